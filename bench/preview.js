// Live preview and reload in the real window, on a 150 KB document of the
// corpus: last keystroke → preview painted (median, p95), the longest
// main-thread task while typing, and an external save → new content painted.
// Then the same document with 18 mermaid diagrams between its paragraphs,
// one paragraph edited, against the same edit without them.
//
//   node bench/preview.js [--runs=15] [--doc=stream.md] [--diagrams=18] [--type-at=0.5]
//
// Needs build/tessary (or TESSARY_BINARY) and Xvfb + WebKitWebDriver, as the
// end-to-end tests do. Prints figures; asserts nothing.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, sleep, waitFor } from '../e2e/harness.js';
import { typingPlace, withDiagrams } from './lib.js';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const option = (name, fallback) => process.argv.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback;
const RUNS = Number(option('runs', 15));
const DOC = option('doc', 'stream.md');
const CORPUS = resolve(REPO, 'tests', 'corpus', DOC);
const DIAGRAMS = Number(option('diagrams', 18));

const TYPE_AT = option('type-at', null);

const LIVE_PREVIEW_MS = 180;

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}
const median = (values) => quantile(values, 0.5);
const ms = (value) => `${value.toFixed(1)} ms`;

// Page-side probes. Every whole-view render replaces the children of #content;
// "painted" is the first animation frame after that, plus a task so the frame
// has been produced. A message-channel loop measures the longest main-thread
// task as the longest gap between two of its turns.
const PROBES = `
  const content = document.getElementById('content');
  const editor = document.getElementById('editor');
  window.bench = { lastInput: 0, paints: [], gaps: [], looping: false };
  editor.addEventListener('input', () => { window.bench.lastInput = performance.now(); }, true);
  new MutationObserver((records) => {
    // A render may now replace, insert or remove only some blocks: any change
    // of #content's children is a new view (one callback per render).
    if (!records.some((r) => r.target === content && (r.addedNodes.length || r.removedNodes.length))) return;
    requestAnimationFrame(() => setTimeout(() => {
      window.bench.paints.push({ page: performance.now(), epoch: Date.now() });
    }, 0));
  }).observe(content, { childList: true });
  window.benchLoop = (on) => {
    const b = window.bench;
    b.looping = on;
    if (!on) return;
    b.gaps = [];
    const channel = new MessageChannel();
    let last = performance.now();
    channel.port1.onmessage = () => {
      const now = performance.now();
      b.gaps.push({ end: now, length: now - last });
      last = now;
      if (b.looping) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
  };
`;

// Opens `text` in edit mode, caret at the end, with the probes in.
async function openForTyping(text, ready) {
  const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': text } });
  try {
    await waitFor(() => app.execute(`return document.title === "doc.md — Tessary" && (${ready})`), {
      what: 'the document',
      timeoutMs: 30000,
    });
    await app.execute(PROBES);
    await app.pressKeys('Control', 'e');
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    await app.execute(
      `const editor = document.getElementById('editor');
      editor.focus(); editor.setSelectionRange(arguments[0], arguments[0]);`,
      typingPlace(text, TYPE_AT, text.length),
    );
    await sleep(500);
    return app;
  } catch (error) {
    await app.close();
    throw error;
  }
}

// Typing: a short burst at the end of the last paragraph, then the pause
// that lets the preview render; the figures go into `into`.
async function typeBurst(app, into) {
  const { typed, typingGaps, renderGaps } = into;
  const before = await app.execute('return window.bench.paints.length');
  await app.execute('window.benchLoop(true)');
  const keys = [...' word'].flatMap((key) => [
    { type: 'keyDown', value: key },
    { type: 'keyUp', value: key },
  ]);
  await app.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
  await app.wd('DELETE', '/actions');
  await waitFor(() => app.execute(`return window.bench.paints.length > ${before}`), {
    what: 'the preview',
    timeoutMs: 10000,
  });
  await sleep(100);
  await app.execute('window.benchLoop(false)');
  const { lastInput, paint, gaps } = await app.execute(`const b = window.bench;
    return { lastInput: b.lastInput, paint: b.paints[b.paints.length - 1].page, gaps: b.gaps }`);
  typed.push(paint - lastInput);
  // Before the pause ends only the keystrokes themselves run; after it, the render.
  typingGaps.push(Math.max(...gaps.filter((g) => g.end < lastInput + LIVE_PREVIEW_MS).map((g) => g.length)));
  renderGaps.push(Math.max(...gaps.map((g) => g.length)));
  await sleep(200);
}

async function main() {
  const original = readFileSync(CORPUS, 'utf8');
  const app = await openForTyping(original, 'document.querySelectorAll("#content pre").length > 50');
  const doc = join(app.files, 'doc.md');
  const figures = () => ({ typed: [], typingGaps: [], renderGaps: [] });
  const plain = figures();
  const diagrams = figures();
  const reloads = [];
  try {
    // With diagrams, each burst follows one without, in a window of its own
    // open at the same time, so both see the same load of the machine. Every
    // diagram is drawn before typing starts: a re-render that drew one again
    // would show.
    const withThem =
      DIAGRAMS > 0
        ? // diagrams are drawn as the reader comes near them: each poll brings the
          // first one not yet drawn into view
          await openForTyping(
            withDiagrams(original, DIAGRAMS),
            `(() => {
        const waiting = [...document.querySelectorAll("#content pre.mermaid")].find((pre) => !pre.querySelector("svg"));
        waiting?.scrollIntoView();
        return document.querySelectorAll("#content pre.mermaid svg").length >= ${DIAGRAMS}; })()`,
          )
        : null;
    try {
      for (let run = 0; run < RUNS; run++) {
        await typeBurst(app, plain);
        if (withThem) await typeBurst(withThem, diagrams);
      }
    } finally {
      await withThem?.close();
    }

    // Back to preview mode with nothing unsaved, so external saves reload.
    await app.pressKeys('Control', 's');
    await waitFor(async () => !(await app.wd('GET', '/title')).startsWith('● '), { what: 'the save' });
    await app.pressKeys('Control', 'e');
    await sleep(1500);

    const saved = readFileSync(doc, 'utf8');
    for (let run = 0; run < RUNS; run++) {
      const before = await app.execute('return window.bench.paints.length');
      const marker = `Reload marker ${run}`;
      const start = Date.now();
      writeFileSync(doc, `${saved}\n\n${marker}\n`);
      await waitFor(() => app.execute(`return window.bench.paints.length > ${before}`), {
        what: 'the reload',
        timeoutMs: 10000,
      });
      const { epoch } = await app.execute('const p = window.bench.paints; return p[p.length - 1]');
      const shown = await app.execute(
        `return document.getElementById('content').textContent.includes(${JSON.stringify(marker)})`,
      );
      if (!shown) throw new Error('the reload did not show the new text');
      reloads.push(epoch - start);
      await sleep(300);
    }
  } finally {
    await app.close();
  }

  const size = Buffer.byteLength(original);
  const { typed, typingGaps, renderGaps } = plain;
  console.log(`live preview and reload, ${DOC} (${(size / 1024).toFixed(0)} KB), ${RUNS} runs each`);
  console.log(
    `  last keystroke → preview painted: median ${ms(median(typed))}, p95 ${ms(quantile(typed, 0.95))}`
      + `  (goal p95 ≤ 250 ms; the pause is at least ${LIVE_PREVIEW_MS} ms)`,
  );
  console.log(
    `    beyond the shortest pause (render + paint): median ${ms(median(typed) - LIVE_PREVIEW_MS)}, p95 ${ms(quantile(typed, 0.95) - LIVE_PREVIEW_MS)}`,
  );
  console.log(
    `  longest main-thread task while keys are typed: median ${ms(median(typingGaps))}, max ${ms(Math.max(...typingGaps))}  (goal ≤ 50 ms)`,
  );
  console.log(
    `  longest main-thread task including the preview render: median ${ms(median(renderGaps))}, max ${ms(Math.max(...renderGaps))}`,
  );
  console.log(
    `  external save → new content painted: median ${ms(median(reloads))}, p95 ${ms(quantile(reloads, 0.95))}  (goal ≤ 100 ms)`,
  );

  if (DIAGRAMS > 0) {
    const ratio = (of) => of(diagrams.typed) / of(typed);
    console.log(`the same document with ${DIAGRAMS} mermaid diagrams, one paragraph edited, ${RUNS} runs`);
    console.log(
      `  last keystroke → preview painted: median ${ms(median(diagrams.typed))} → ${ratio(median).toFixed(2)}× without diagrams,`
        + ` p95 ${ms(quantile(diagrams.typed, 0.95))} → ${ratio((v) => quantile(v, 0.95)).toFixed(2)}×  (goal ≤ 1.5×)`,
    );
    console.log(
      `  longest main-thread task including the preview render: median ${ms(median(diagrams.renderGaps))}, max ${ms(Math.max(...diagrams.renderGaps))}`,
    );
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
