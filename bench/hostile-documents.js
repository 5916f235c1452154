// Documents built to hold the window (long runs of inline markers, thousands
// of formulas), in the real window, for this build and another one
// (`--against`) interleaved: the longest main-thread task and the worst
// round trip of a script call through the driver while such a document goes in (opened from a note's link,
// the view already up and answering), first paint against a 2 KB note's, and
// the longest task while keys are typed into it in edit mode.
//
//   node bench/hostile-documents.js [--runs=3] [--docs=stars,brackets,...] [--against=other/build/tessary]
//                                   [--typing-runs=5] [--parts=open,launch,typing]
//
// Documents: stars underscores backticks brackets images blob math-many math-one.
// Needs build/tessary (or TESSARY_BINARY), Xvfb and WebKitWebDriver, as the
// end-to-end tests do. Prints figures; asserts nothing.
import { launchApp, sleep, waitFor, BINARY } from '../e2e/harness.js';

const option = (name, fallback) => process.argv.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback;
const RUNS = Number(option('runs', 3));
const TYPING_RUNS = Number(option('typing-runs', 5));
const AGAINST = option('against', null);
const PARTS = option('parts', 'open,launch,typing').split(',');

const run = (marker) => `# Runs\n\n${marker.repeat(200_000)}\n\nAfter *it*.\n`;
const formulas = (from, count) => Array.from({ length: count }, (_, i) => `$x_{${from + i}}$`).join(' ');
const DOCUMENTS = {
  stars: { label: '"*a" × 200,000', text: () => run('*a'), typing: true },
  underscores: { label: '"_a" × 200,000', text: () => run('_a'), typing: true },
  backticks: { label: '"`a" × 200,000', text: () => run('`a'), typing: true },
  brackets: { label: '"[a" × 200,000', text: () => run('[a'), typing: true },
  images: { label: '"![a" × 130,000', text: () => `# Runs\n\n${'![a'.repeat(130_000)}\n\nAfter *it*.\n` },
  blob: {
    label: 'a 400 KB word (pasted base64)',
    text: () =>
      `# Runs\n\n${Buffer.from('x'.repeat(300_000).replace(/x/g, (_, i) => String.fromCharCode(i % 251)))
        .toString('base64')
        .slice(0, 400_000)}\n\nAfter *it*.\n`,
  },
  'math-many': {
    label: '20,000 formulas, 20 to a paragraph',
    text: () =>
      '# Math\n\n' + Array.from({ length: 1000 }, (_, p) => `Text ${formulas(p * 20, 20)} more.`).join('\n\n') + '\n',
  },
  'math-one': { label: '3,000 formulas in one paragraph', text: () => `# Math\n\nText ${formulas(0, 3000)} end.\n` },
};
const chosen = option('docs', Object.keys(DOCUMENTS).join(',')).split(',');
const NOTE =
  '# A note\n\n' + 'A short paragraph of an ordinary note, a line or two long. '.repeat(30) + '\n\n- one\n- two\n';
const SHOWN_DOC =
  '!document.querySelector("#content > .empty-state") && document.querySelector("#content h1")?.textContent !== "A note" && !!document.querySelector("#content p")';
// every block in, every formula drawn
const SETTLED =
  '!document.getElementById("content").hasAttribute("data-filling") && !document.querySelector("#content .math-inline:not(.math-drawn), #content .math-display:not(.math-drawn)")';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const ms = (value) => `${Math.round(value)} ms`;

// A message-channel loop: the longest gap between two of its turns is the
// longest main-thread task while it ran; the page's logged slices split it.
const LOOP = `
  window.benchGaps = { max: 0, over: 0, running: true, long: [] };
  globalThis.tessarySliceLog = [];
  const channel = new MessageChannel();
  let last = performance.now();
  channel.port1.onmessage = () => {
    const now = performance.now();
    const gaps = window.benchGaps;
    gaps.max = Math.max(gaps.max, now - last);
    if (now - last > 50) { gaps.over++; if (gaps.long.length < 2000) gaps.long.push([last, now]); }
    last = now;
    if (gaps.running) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  window.benchSplit = () => {
    const log = globalThis.tessarySliceLog;
    const [from, to] = [...window.benchGaps.long].sort((a, b) => (b[1] - b[0]) - (a[1] - a[0]))[0] ?? [0, 0];
    const kinds = {};
    for (const [kind, start, end] of log) {
      const overlap = Math.min(to, end) - Math.max(from, start);
      if (overlap > 0) kinds[kind] = Math.round((kinds[kind] ?? 0) + overlap);
    }
    return { gap: to - from, kinds };
  };`;

// A probe that runs one script in the page through the driver: the worst
// round trip of its calls is how long the window kept a caller waiting.
function timedProbe(app, script, worst) {
  return async () => {
    const start = Date.now();
    const value = await app.execute(script);
    worst.ms = Math.max(worst.ms, Date.now() - start);
    return value;
  };
}

// The note is up; the document opens from its link. Answers the longest task
// from the click until every block is in and every formula drawn (plus 1 s),
// the worst driver round trip meanwhile, click → first shown, and the kinds
// of page script inside the longest task.
async function open(binary, text) {
  const app = await launchApp({
    binary,
    args: ['@/note.md'],
    files: { 'note.md': `${NOTE}\n[doc](doc.md)\n`, 'doc.md': text },
  });
  try {
    await waitFor(() => app.execute('return document.querySelector("#content h1")?.textContent === "A note"'), {
      what: 'the note',
    });
    await app.execute(LOOP);
    await sleep(300);
    const worst = { ms: 0 };
    const clicked = Date.now();
    await app.execute('document.querySelector("#content a[href=\'doc.md\']").click()');
    await waitFor(timedProbe(app, `return ${SHOWN_DOC}`, worst), {
      what: 'the document',
      timeoutMs: 120_000,
      intervalMs: 10,
    });
    const shown = Date.now() - clicked;
    await waitFor(timedProbe(app, `return ${SETTLED}`, worst), {
      what: 'every block and formula',
      timeoutMs: 300_000,
      intervalMs: 50,
    });
    const settled = Date.now() - clicked;
    await sleep(1000);
    const figures = await app.execute(
      'window.benchGaps.running = false; return { max: window.benchGaps.max, over: window.benchGaps.over, split: window.benchSplit() }',
    );
    return { ...figures, ping: worst.ms, shown, settled };
  } finally {
    await app.close();
  }
}

async function firstPaint(binary, text) {
  const app = await launchApp({ binary, args: ['@/doc.md'], files: { 'doc.md': text } });
  try {
    await waitFor(
      () =>
        app.execute(
          'return !document.querySelector("#content > .empty-state") && !!document.querySelector("#content h1")',
        ),
      {
        what: 'the first paint',
        timeoutMs: 120_000,
        intervalMs: 10,
      },
    );
    return Date.now() - app.sessionRequestedAt;
  } finally {
    await app.close();
  }
}

// Bursts of five keys typed at the end of the document in edit mode: the
// longest task while the keys went in, and until the preview shows them.
async function typing(binary, text) {
  const app = await launchApp({ binary, args: ['@/doc.md'], files: { 'doc.md': text } });
  try {
    await waitFor(() => app.execute(`return ${SHOWN_DOC} && ${SETTLED}`), { what: 'the document', timeoutMs: 120_000 });
    await app.pressKeys('Control', 'e');
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    await app.execute(`const editor = document.getElementById('editor'); editor.focus();
      editor.setSelectionRange(editor.value.length - 1, editor.value.length - 1);`);
    await sleep(1000);
    const keysTasks = [];
    const previewTasks = [];
    for (let burst = 0; burst < TYPING_RUNS; burst++) {
      const word = `w${burst}`;
      await app.execute(LOOP);
      const keys = [...` ${word}`].flatMap((key) => [
        { type: 'keyDown', value: key },
        { type: 'keyUp', value: key },
      ]);
      await app.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
      await app.wd('DELETE', '/actions');
      keysTasks.push(await app.execute('return window.benchGaps.max'));
      await waitFor(
        () =>
          app.execute(
            `return document.getElementById("content").textContent.includes(${JSON.stringify(word)}) && ${SETTLED}`,
          ),
        {
          what: 'the preview',
          timeoutMs: 60_000,
        },
      );
      await sleep(300);
      previewTasks.push(await app.execute('window.benchGaps.running = false; return window.benchGaps.max'));
    }
    return { keysTasks, previewTasks };
  } finally {
    await app.close();
  }
}

async function main() {
  const builds = [{ name: 'this build', binary: BINARY }];
  if (AGAINST) builds.push({ name: AGAINST, binary: AGAINST });
  console.log(`hostile documents, ${RUNS} runs each, builds interleaved: ${builds.map((b) => b.name).join(' | ')}`);
  for (const key of chosen) {
    const doc = DOCUMENTS[key];
    if (!doc) throw new Error(`unknown document ${key}`);
    const text = doc.text();
    console.log(`${doc.label} (${(text.length / 1000).toFixed(0)} KB)`);
    const rows = builds.map(() => ({ open: [], launch: [], note: [], keys: [], preview: [] }));
    for (let r = 0; r < RUNS; r++) {
      for (const [index, build] of builds.entries()) {
        const row = rows[index];
        if (PARTS.includes('open')) row.open.push(await open(build.binary, text));
        if (PARTS.includes('launch')) {
          row.launch.push(await firstPaint(build.binary, text));
          row.note.push(await firstPaint(build.binary, NOTE));
        }
      }
    }
    if (PARTS.includes('typing') && doc.typing) {
      for (const [index, build] of builds.entries()) {
        const { keysTasks, previewTasks } = await typing(build.binary, text);
        rows[index].keys.push(...keysTasks);
        rows[index].preview.push(...previewTasks);
      }
    }
    for (const [index, build] of builds.entries()) {
      const row = rows[index];
      console.log(`  ${build.name}:`);
      if (row.open.length > 0) {
        const worst = [...row.open].sort((a, b) => b.max - a.max)[0];
        console.log(
          `    opened from a note: longest main-thread task median ${ms(median(row.open.map((o) => o.max)))}, max ${ms(worst.max)}`
            + ` (page script in it: ${JSON.stringify(worst.split.kinds)}); tasks over 50 ms median ${median(row.open.map((o) => o.over))};`
            + ` worst driver round trip median ${ms(median(row.open.map((o) => o.ping)))}, max ${ms(Math.max(...row.open.map((o) => o.ping)))};`
            + ` click → shown median ${ms(median(row.open.map((o) => o.shown)))}, → settled ${ms(median(row.open.map((o) => o.settled)))}`,
        );
      }
      if (row.launch.length > 0) {
        console.log(
          `    first paint from launch: median ${ms(median(row.launch))} against the note's ${ms(median(row.note))} → ${(median(row.launch) / median(row.note)).toFixed(2)}× (goal ≤ 2×)`,
        );
      }
      if (row.keys.length > 0) {
        console.log(
          `    typing in edit mode: longest task while the keys went in median ${ms(median(row.keys))}, max ${ms(Math.max(...row.keys))} (goal ≤ 50 ms);`
            + ` until the preview showed them median ${ms(median(row.preview))}, max ${ms(Math.max(...row.preview))}`,
        );
      }
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
