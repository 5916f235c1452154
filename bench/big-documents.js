// Big documents in the real window, each launch interleaved with one of a 2 KB
// note: first paint (launch → the document's first block shown), the longest
// main-thread task in the first 5 s after it, the PSS of the app and all its
// WebKit processes once the render has settled, typing in edit mode on the
// 1 MB document, and the ratios the goals are stated in.
//
//   node bench/big-documents.js [--runs=5] [--docs=1mb,list,...] [--typing-runs=15] [--settle-ms=30000] [--type-at=0.5] [--typing-doc=repeated|real]
//
// Documents: 1mb 20mb 50mb list backticks table headings code mermaid. Needs
// build/tessary (or TESSARY_BINARY), Xvfb and WebKitWebDriver, as the end-to-end
// tests do. Prints figures; asserts nothing.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, sleep, waitFor } from '../e2e/harness.js';
import { treePss, typingPlace } from './lib.js';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const option = (name, fallback) => process.argv.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback;
const RUNS = Number(option('runs', 5));
const TYPING_RUNS = Number(option('typing-runs', 15));
const SETTLE_MS = Number(option('settle-ms', 30_000));
const corpus = (name) => readFileSync(join(REPO, 'tests', 'corpus', name), 'utf8');

const TYPE_AT = option('type-at', null);
// The text typed into: `repeated` is the 1 MB document above (two files
// repeated, which the block caches see again and again), `real` 1 MB of
// different real files, each once (the shared corpus, then node_modules'
// Markdown), as people's long documents are.
const TYPING_DOC = option('typing-doc', 'repeated');

function markdownFiles(folder, found = []) {
  for (const name of readdirSync(folder).sort()) {
    const path = join(folder, name);
    const info = statSync(path, { throwIfNoEntry: false });
    if (info?.isDirectory()) markdownFiles(path, found);
    else if (info?.isFile() && /\.md$/i.test(name)) found.push(path);
  }
  return found;
}

function realMixedText(bytes) {
  const seen = new Set();
  const parts = [];
  let length = 0;
  const shared = ['stream.md', 'buffer.md', 'README.md'].map((name) => join('/work/shared/corpus', name));
  for (const path of [...shared, ...markdownFiles(join(REPO, 'node_modules'))]) {
    if (length >= bytes) break;
    const text = readFileSync(path, 'utf8');
    if (text.trim() === '' || seen.has(text)) continue;
    seen.add(text);
    parts.push(text);
    length += Buffer.byteLength(text) + 2;
  }
  return parts.join('\n\n');
}

const realText = corpus('stream.md') + '\n\n' + corpus('buffer.md') + '\n\n';
const repeatTo = (bytes) => realText.repeat(Math.ceil(bytes / realText.length));
// The start screen is an .empty-state with a heading of its own; the error
// view is one without the recent list.
const SHOWN = (css) =>
  `(!document.querySelector("#content > .empty-state") && document.querySelector(${JSON.stringify(css)}))`;
const HEADING = SHOWN('#content h1, #content h2, #content h3');
const ANY_BLOCK = SHOWN('#content > *');
const ERROR_VIEW = 'document.querySelector("#content > .empty-state:not(:has(#recent-list))")';

const NOTE =
  '# A note\n\n' + 'A short paragraph of an ordinary note, a line or two long. '.repeat(30) + '\n\n- one\n- two\n';
const DOCUMENTS = {
  '1mb': { label: '1 MB real document', text: () => repeatTo(1e6), painted: HEADING, goal: 1.5 },
  '20mb': { label: '20 MB real document', text: () => repeatTo(20e6), painted: HEADING, goal: 3 },
  '50mb': { label: '50 MB real document', text: () => repeatTo(50e6), painted: `${HEADING} || ${ERROR_VIEW}`, goal: 6 },
  list: {
    label: '50,000 list items',
    text: () => Array.from({ length: 50_000 }, (_, i) => `- item ${i}`).join('\n') + '\n',
    painted: SHOWN('#content li'),
    goal: 2,
  },
  backticks: { label: '1 MB of backticks', text: () => '`'.repeat(1_000_000) + '\n', painted: ANY_BLOCK, goal: 2 },
  table: {
    label: '5,000 × 20 table',
    text: () =>
      '|'
      + Array.from({ length: 20 }, (_, i) => ` h${i} `).join('|')
      + '|\n|'
      + '---|'.repeat(20)
      + '\n'
      + Array.from(
        { length: 5000 },
        (_, r) => '|' + Array.from({ length: 20 }, (_, c) => ` ${r}.${c} `).join('|') + '|',
      ).join('\n')
      + '\n',
    painted: SHOWN('#content td'),
    goal: 2,
  },
  headings: {
    label: '10,000 headings',
    text: () => Array.from({ length: 10_000 }, (_, i) => `## Heading ${i}\n\ntext ${i}\n`).join('\n'),
    painted: HEADING,
    goal: 2,
  },
  code: {
    label: '5,000 code blocks',
    text: () =>
      Array.from({ length: 5000 }, (_, i) => `\`\`\`js\nconst value${i} = compute(${i}, "text");\n\`\`\`\n`).join('\n'),
    painted: SHOWN('#content pre'),
    goal: 2,
  },
  mermaid: {
    label: '2,000 mermaid blocks',
    text: () =>
      '# Diagrams\n\n'
      + Array.from({ length: 2000 }, (_, i) => `\`\`\`mermaid\ngraph TD; A${i}-->B${i}\n\`\`\`\n`).join('\n'),
    painted: HEADING,
    goal: 2,
  },
};
const chosen = option('docs', Object.keys(DOCUMENTS).join(',')).split(',');

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}
const median = (values) => quantile(values, 0.5);
const ms = (value) => `${Math.round(value)} ms`;
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;

// A message-channel loop: the longest gap between two of its turns is the
// longest main-thread task while it ran. The gaps over the 100 ms goal are
// counted too: one slow task (a library's first load) and a window that
// stutters through every frame of a fill can share the same longest task.
// The page logs its slices of background work while `tessarySliceLog` is set
// (a build without the log leaves it empty): `benchSplit()` answers the
// longest gaps with the script time of the slices in each, by kind; the rest
// of a gap is the engine's own style, layout and paint (and collection).
const LOOP = `
  window.benchGaps = { max: 0, over: 0, overMs: 0, running: true, long: [] };
  globalThis.tessarySliceLog = [];
  const channel = new MessageChannel();
  let last = performance.now();
  channel.port1.onmessage = () => {
    const now = performance.now();
    const gaps = window.benchGaps;
    gaps.max = Math.max(gaps.max, now - last);
    if (now - last > 100) { gaps.over++; gaps.overMs += now - last; }
    if (now - last > 50 && gaps.long.length < 5000) gaps.long.push([last, now]);
    last = now;
    if (gaps.running) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  window.benchSplit = () => {
    const log = globalThis.tessarySliceLog;
    const longest = [...window.benchGaps.long].sort((a, b) => (b[1] - b[0]) - (a[1] - a[0])).slice(0, 32);
    return longest.map(([from, to]) => {
      const kinds = {};
      let script = 0;
      for (const [kind, start, end] of log) {
        const overlap = Math.min(to, end) - Math.max(from, start);
        if (overlap > 0) { kinds[kind] = (kinds[kind] ?? 0) + overlap; script += overlap; }
      }
      return { gap: to - from, script, kinds };
    });
  };`;

// One launch: first paint, the longest task in the 5 s after it, PSS once settled.
async function measure(text, painted, timeoutMs = 600_000) {
  const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': text } });
  try {
    await waitFor(() => app.execute(`return Boolean(${painted})`), {
      what: 'the first paint',
      timeoutMs,
      intervalMs: 10,
    });
    const firstPaint = Date.now() - app.sessionRequestedAt;
    // the loop below sees no task that was running before it started: a
    // long task right after the first paint shows as a late answer here
    const seen = Date.now();
    const tooLarge = await app.execute(`return Boolean(${ERROR_VIEW})`);
    const answered = Date.now() - seen;
    await app.execute(LOOP);
    await sleep(5000);
    // the loop goes on until the render has settled: the outline and the
    // last slices come after these 5 s in the long documents
    // only the figures: the whole record holds up to 5,000 long gaps, which
    // the driver fails to read back ("Could not parse script result")
    const { max: longestTask, over: overIn5s } = await app.execute(
      'return { max: window.benchGaps.max, over: window.benchGaps.over }',
    );
    // settled: the render's last slice and the outline are in (a long
    // document is measured after SETTLE_MS all the same, and says so)
    const settleStart = Date.now();
    let settled = false;
    while (!settled && Date.now() - settleStart < SETTLE_MS) {
      settled = await app.execute('return !document.getElementById("content").hasAttribute("data-filling")');
      if (!settled) await sleep(200);
    }
    const settleMs = Date.now() - app.sessionRequestedAt;
    await sleep(1000);
    const {
      max: longestUntilSettled,
      over: overUntilSettled,
      overMs: overMsUntilSettled,
      split,
    } = await app.execute(`window.benchGaps.running = false; const gaps = window.benchGaps;
      return { max: gaps.max, over: gaps.over, overMs: gaps.overMs, split: window.benchSplit() }`);
    const pss = treePss(app.driver.pid);
    return {
      firstPaint,
      longestTask,
      overIn5s,
      longestUntilSettled,
      overUntilSettled,
      overMsUntilSettled,
      split,
      answered,
      pss,
      tooLarge,
      settled,
      settleMs,
      app,
    };
  } catch (error) {
    await app.close();
    throw error;
  }
}

async function typing(text) {
  const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': text } });
  try {
    await waitFor(() => app.execute(`return Boolean(${HEADING})`), { what: 'the document', timeoutMs: 120_000 });
    await sleep(3000);
    await app.pressKeys('Control', 'e');
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    const place = typingPlace(text, TYPE_AT, null);
    await app.execute(
      `const editor = document.getElementById('editor'); editor.focus();
      if (arguments[0] !== null) editor.setSelectionRange(arguments[0], arguments[0]);
      window.bench = { lastInput: 0, paints: [] };
      editor.addEventListener('input', () => { window.bench.lastInput = performance.now(); }, true);
      new MutationObserver(() => requestAnimationFrame(() => setTimeout(() => window.bench.paints.push(performance.now()), 0)))
        .observe(document.getElementById('content'), { childList: true, subtree: true, characterData: true });`,
      place,
    );
    await sleep(500);
    const previews = [];
    const typingTasks = [];
    const renderTasks = [];
    // whether the blocks of the last render (the document's own at first)
    // were still going in when the keys began
    const filling = [];
    for (let run = 0; run < TYPING_RUNS; run++) {
      const before = await app.execute('return window.bench.paints.length');
      filling.push(await app.execute('return document.getElementById("content").hasAttribute("data-filling")'));
      await app.execute(LOOP);
      const keys = [...' word'].flatMap((key) => [
        { type: 'keyDown', value: key },
        { type: 'keyUp', value: key },
      ]);
      await app.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
      await app.wd('DELETE', '/actions');
      const typedLongest = await app.execute('return window.benchGaps.max');
      await waitFor(
        () =>
          app.execute(
            `return window.bench.paints.some((p) => p > window.bench.lastInput) && window.bench.paints.length > ${before}`,
          ),
        { what: 'the preview', timeoutMs: 30_000, intervalMs: 10 },
      );
      const renderLongest = await app.execute('window.benchGaps.running = false; return window.benchGaps.max');
      const { lastInput, paint } = await app.execute(
        'const b = window.bench; return { lastInput: b.lastInput, paint: b.paints.find((p) => p > b.lastInput) }',
      );
      previews.push(paint - lastInput);
      typingTasks.push(typedLongest);
      renderTasks.push(renderLongest);
      await sleep(300);
    }
    return { previews, typingTasks, renderTasks, filling };
  } finally {
    await app.close();
  }
}

async function main() {
  const note = { firstPaint: [], longestTask: [], pss: [] };
  const results = {};
  if (RUNS > 0) console.log(`big documents, ${RUNS} runs each, every launch followed by one of the 2 KB note`);
  for (const key of chosen) {
    const doc = DOCUMENTS[key];
    if (!doc) throw new Error(`unknown document ${key}`);
    // --runs=0: only the typing rows
    if (RUNS === 0) continue;
    const text = doc.text();
    const rows = {
      firstPaint: [],
      longestTask: [],
      overIn5s: [],
      longestUntilSettled: [],
      overUntilSettled: [],
      overMsUntilSettled: [],
      answered: [],
      pss: [],
      noteFirstPaint: [],
      notePss: [],
      tooLarge: false,
      settle: [],
      split: [],
    };
    for (let run = 0; run < RUNS; run++) {
      const big = await measure(text, doc.painted);
      await big.app.close();
      const small = await measure(NOTE, HEADING);
      await small.app.close();
      rows.firstPaint.push(big.firstPaint);
      rows.longestTask.push(big.longestTask);
      rows.longestUntilSettled.push(big.longestUntilSettled);
      rows.overIn5s.push(big.overIn5s);
      rows.overUntilSettled.push(big.overUntilSettled);
      rows.overMsUntilSettled.push(big.overMsUntilSettled);
      rows.split.push(...big.split);
      rows.answered.push(big.answered);
      rows.pss.push(big.pss);
      rows.tooLarge ||= big.tooLarge;
      rows.settle.push(big.settled ? big.settleMs : Infinity);
      rows.noteFirstPaint.push(small.firstPaint);
      rows.notePss.push(small.pss);
      note.firstPaint.push(small.firstPaint);
      note.pss.push(small.pss);
    }
    results[key] = rows;
    const ratio = median(rows.firstPaint) / median(rows.noteFirstPaint);
    console.log(
      `${doc.label} (${(Buffer.byteLength(text) / 1e6).toFixed(1)} MB)${rows.tooLarge ? ' — refused as too large' : ''}`,
    );
    console.log(
      `  first paint: median ${ms(median(rows.firstPaint))} against the note's ${ms(median(rows.noteFirstPaint))} → ${ratio.toFixed(2)}× (goal ≤ ${doc.goal}×)`,
    );
    console.log(
      `  longest main-thread task in the 5 s after first paint: median ${ms(median(rows.longestTask))}, max ${ms(Math.max(...rows.longestTask))} (goal ≤ 100 ms)`,
    );
    console.log(
      `  longest main-thread task from first paint until every block is in, plus 1 s: median ${ms(median(rows.longestUntilSettled))}, max ${ms(Math.max(...rows.longestUntilSettled))}`,
    );
    console.log(
      `  tasks over 100 ms: median ${median(rows.overIn5s)} in the 5 s; median ${median(rows.overUntilSettled)} until every block is in, taking ${ms(median(rows.overMsUntilSettled))} together`,
    );
    if (rows.split.length > 0) {
      // the longest tasks of all runs, a few per run
      const longest = [...rows.split].sort((a, b) => b.gap - a.gap).slice(0, RUNS * 3);
      const sum = (values) => values.reduce((total, value) => total + value, 0);
      const share = sum(longest.map((each) => each.script)) / sum(longest.map((each) => each.gap));
      const kinds = {};
      for (const each of longest)
        for (const [kind, time] of Object.entries(each.kinds)) kinds[kind] = (kinds[kind] ?? 0) + time;
      const worst = longest[0];
      if (Object.keys(kinds).length === 0) {
        console.log(
          `  the ${longest.length} longest tasks until every block is in: the page logged no slices in them (a build without the log)`,
        );
      } else {
        console.log(
          `  the ${longest.length} longest tasks until every block is in: the page's logged script ${(share * 100).toFixed(0)}% of their time`
            + ` (${Object.entries(kinds)
              .map(([kind, time]) => `${kind} ${ms(time)}`)
              .join(', ')}), the rest the engine's;`
            + ` the longest ${ms(worst.gap)} held ${ms(worst.script)} of script; most script in one of them ${ms(Math.max(...longest.map((each) => each.script)))}`,
        );
      }
    }
    console.log(
      `  first script call after the first paint answered in: median ${ms(median(rows.answered))}, max ${ms(Math.max(...rows.answered))}`,
    );
    const settledRuns = rows.settle.filter(Number.isFinite);
    console.log(
      `  launch → every block in: ${settledRuns.length === RUNS ? `median ${ms(median(settledRuns))}` : `not within ${SETTLE_MS / 1000} s in ${RUNS - settledRuns.length} of ${RUNS} runs`}`,
    );
    console.log(
      `  PSS then: median ${mb(median(rows.pss))} against the note's ${mb(median(rows.notePss))} → ${(median(rows.pss) / median(rows.notePss)).toFixed(2)}×`,
    );
  }
  if (chosen.includes('1mb') && TYPING_RUNS > 0) {
    const typed = TYPING_DOC === 'real' ? realMixedText(1e6) : DOCUMENTS['1mb'].text();
    const { previews, typingTasks, renderTasks, filling } = await typing(typed);
    console.log(
      `typing in edit mode on the 1 MB ${TYPING_DOC === 'real' ? 'real mixed' : 'repeated'} document, ${TYPING_RUNS} bursts of 5 keys`,
    );
    console.log(
      `  longest main-thread task while the keys went in: median ${ms(median(typingTasks))}, max ${ms(Math.max(...typingTasks))} (goal ≤ 50 ms)`,
    );
    for (const [during, label] of [
      [true, 'while blocks were still going in'],
      [false, 'with every block in'],
    ]) {
      const tasks = typingTasks.filter((_, run) => filling[run] === during);
      if (tasks.length > 0)
        console.log(`    ${label}: ${tasks.length} bursts, median ${ms(median(tasks))}, max ${ms(Math.max(...tasks))}`);
    }
    console.log(
      `  last keystroke → preview painted: median ${ms(median(previews))}, p95 ${ms(quantile(previews, 0.95))} (goal ≤ 240 ms)`,
    );
    console.log(
      `  longest main-thread task from the keys until the preview painted: median ${ms(median(renderTasks))}, max ${ms(Math.max(...renderTasks))}`,
    );
  }
  if (note.firstPaint.length > 0) {
    console.log(
      `2 KB note over all runs: first paint median ${ms(median(note.firstPaint))}, PSS median ${mb(median(note.pss))}`,
    );
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
