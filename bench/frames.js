// What one frame costs once a long document has settled in the real window,
// and how style-sheet variants change it (the DOM stays as rendered): a
// colour change of one shown block, a 1 px scroll, a jump of three screens,
// a block appended at the end (what the background fill does), one shown
// block growing by a line, a row added at the end of a table (what the fill
// does to a long table); and wheel turns (`wheel`: the longest main-thread task while they go in,
// and in the last column the longest gap between two frames).
// Each is timed three ways: the whole rendering update after the frame's
// animation callbacks (style, layout, painting the layers), a forced style
// update, and a forced layout right after it. Variants are measured in
// rounds, interleaved in one launch, so their ratios to the app's own
// style sheet compare like with like.
//
//   node bench/frames.js [--doc=paras|list|headings|code|table|1mb] [--blocks=20000] [--rounds=3] [--reps=5]
//                        [--variants=base,kids-layout,...] [--op=scroll,...] [--width=1000]
//
// Needs build/tessary (or TESSARY_BINARY), Xvfb and WebKitWebDriver, as the
// end-to-end tests do. Prints figures; asserts nothing.
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, sleep, waitFor } from '../e2e/harness.js';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const option = (name, fallback) => process.argv.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback;
const DOC = option('doc', 'paras');
const BLOCKS = Number(option('blocks', 20_000));
const ROUNDS = Number(option('rounds', 3));
const REPS = Number(option('reps', 5));
const WIDTH = Number(option('width', 1000));

const corpus = (name) => readFileSync(join(REPO, 'tests', 'corpus', name), 'utf8');
const DOCUMENTS = {
  paras: () =>
    Array.from({ length: BLOCKS }, (_, i) => `Paragraph ${i} of a long document, a line of ordinary text.`).join('\n\n')
    + '\n',
  list: () => Array.from({ length: BLOCKS * 2.5 }, (_, i) => `- item ${i}`).join('\n') + '\n',
  headings: () => Array.from({ length: BLOCKS / 2 }, (_, i) => `## Heading ${i}\n\ntext ${i}\n`).join('\n'),
  code: () =>
    Array.from({ length: BLOCKS / 4 }, (_, i) => `\`\`\`js\nconst value${i} = compute(${i}, "text");\n\`\`\`\n`).join(
      '\n',
    ),
  table: () =>
    '|'
    + Array.from({ length: 20 }, (_, i) => ` h${i} `).join('|')
    + '|\n|'
    + '---|'.repeat(20)
    + '\n'
    + Array.from(
      { length: BLOCKS / 4 },
      (_, r) => '|' + Array.from({ length: 20 }, (_, c) => ` ${r}.${c} `).join('|') + '|',
    ).join('\n')
    + '\n',
  '1mb': () => {
    const real = corpus('stream.md') + '\n\n' + corpus('buffer.md') + '\n\n';
    return real.repeat(Math.ceil(1e6 / real.length));
  },
};

// Each variant is a style sheet added after the app's own.
const VARIANTS = {
  base: '',
  // the same again, later in each round: how far the order moves a figure
  'base-again': '',
  'kids-layout': '#content > * { contain: layout; }',
  'kids-paint': '#content > * { contain: paint; }',
  'kids-style': '#content > * { contain: style; }',
  'kids-content': '#content > * { contain: content; }',
  'kids-isolate': '#content > * { isolation: isolate; }',
  'kids-cv': '#content > * { content-visibility: auto; contain-intrinsic-size: auto 24px; }',
  'content-style': '#content { contain: layout paint style; }',
  'content-strict': '#content { contain: strict; }',
  'content-flow-root': '#content { display: flow-root; }',
  'content-layer': '#content { will-change: transform; }',
  'content-anchor-none': '#content { overflow-anchor: none; }',
  'pre-visible': '.markdown-body pre { overflow: visible; }',
  'pre-x-auto': '.markdown-body pre { overflow-x: auto; overflow-y: hidden; }',
  'pre-contain': '.markdown-body pre { contain: paint; }',
  'pre-clip': '.markdown-body pre { overflow: clip; }',
  'pre-hidden': '.markdown-body pre { overflow: hidden; }',
  'pre-no-scrollbar': '.markdown-body pre { scrollbar-width: none; }',
  'pre-layout': '.markdown-body pre { contain: layout; }',
  'pre-thin': '.markdown-body pre { scrollbar-width: thin; }',
  'pre-static': '.markdown-body pre.has-copy { position: static; }',
  'btn-none': '.markdown-body pre .copy-btn { display: none; }',
  'btn-opaque': '.markdown-body pre .copy-btn { opacity: 1; }',
  'btn-static': '.markdown-body pre .copy-btn { position: static; }',
  'btn-transparent':
    '.markdown-body pre .copy-btn { opacity: 1; color: transparent; background: transparent; border-color: transparent; }',
  'anchor-none': '.markdown-body .heading-anchor { display: none; }',
  'anchor-plain': '.markdown-body .heading-anchor { position: static; transform: none; opacity: 1; }',
  'heading-static': '.markdown-body :is(h1, h2, h3, h4, h5, h6) { position: static; }',
  // the copy button's box only while it can be seen
  'btn-hover-only':
    '.markdown-body pre.has-copy { position: static; } .markdown-body pre.has-copy:is(:hover, :focus-within) { position: relative; }'
    + ' .markdown-body pre .copy-btn { top: auto; }',
  // the tables' collapsed borders and the positioned headings as they were
  'collapsed-tables':
    '.markdown-body table { border-collapse: collapse; border-top: none; border-left: none; } .markdown-body :is(th, td) { border-width: 1px; }',
  'positioned-headings':
    '.markdown-body :is(h1, h2, h3, h4, h5, h6) { position: relative; }'
    + ' .markdown-body .heading-anchor { left: -1.1em; top: 50%; transform: translateY(-50%); }',
  'pre-no-radius': '.markdown-body pre { border-radius: 0; }',
  'table-fixed': '.markdown-body table { table-layout: fixed; }',
  'table-fixed-width': '.markdown-body table { table-layout: fixed; width: 1600px; max-width: none; }',
  'table-separate': '.markdown-body table { border-collapse: separate; border-spacing: 0; }',
  'cells-no-border': '.markdown-body :is(th, td) { border: none; }',
  'wrap-visible': '.markdown-body .md-table-wrap { overflow: visible; }',
  'wrap-contain': '.markdown-body .md-table-wrap { contain: layout paint; }',
  // the unseen mark in the heading's line, with no width, instead of out of the flow
  'anchor-inflow':
    '.markdown-body :is(h1, h2, h3, h4, h5, h6):not(:hover, :focus-within) > .heading-anchor { position: static; display: inline-block; width: 0; }',
  'items-block': '.markdown-body li { display: block; }',
  'items-inside': '.markdown-body li { list-style-position: inside; }',
  'list-flow-root': '.markdown-body ul { display: flow-root; }',
  'table-no-stripe': '.markdown-body tr:nth-child(2n) { background: none; }',
};
const chosen = option('variants', Object.keys(VARIANTS).join(',')).split(',');
const OPS = option('op', 'repaint,scroll,append,grow').split(',');

// In the page: one measurement of `op` as { frame, style, layout } in ms.
// `frame` is the rendering update itself: from the end of the animation
// callbacks to the first task after them. The forced figures come from a
// second mutation of the same kind.
const MEASURE = `
  const [op, forced] = arguments;
  const content = document.getElementById('content');
  const tick = () => new Promise((done) => { const c = new MessageChannel(); c.port1.onmessage = () => done(performance.now()); c.port2.postMessage(0); });
  const frame = () => new Promise((done) => requestAnimationFrame(() => { const start = performance.now(); tick().then((end) => done(end - start)); }));
  // a block shown near the top of the view
  const top = content.getBoundingClientRect().top;
  let shown = null;
  for (const child of content.children) { const box = child.getBoundingClientRect(); if (box.bottom > top + 40) { shown = child; break; } }
  window.benchUndo?.();
  window.benchUndo = null;
  await frame(); await frame();
  const mutate = {
    repaint: () => { shown.style.color = shown.style.color ? '' : 'rgb(1, 2, 3)'; },
    scroll: () => { content.scrollTop += content.scrollTop % 2 ? -1 : 1; },
    // three screens on or back: everything shown is new
    jump: () => { content.scrollTop += content.scrollTop % 2 ? -2401 : 2401; },
    append: () => { const p = document.createElement('p'); p.textContent = 'An appended block.'; content.append(p); window.benchUndo = () => p.remove(); },
    // what the fill does to a long table: rows added at its end
    row: () => { const rows = content.querySelector('tbody'); const tr = rows.lastElementChild.cloneNode(true); rows.append(tr); window.benchUndo = () => tr.remove(); },
    // what the fill does to a long list: items added at its end
    item: () => { const list = content.querySelector('ul, ol'); const li = list.lastElementChild.cloneNode(true); list.append(li); window.benchUndo = () => li.remove(); },
    grow: () => { const br = document.createElement('div'); br.textContent = 'one more line'; shown.append(br); window.benchUndo = () => br.remove(); },
  }[op];
  const mutated = performance.now();
  mutate();
  if (!forced) { const rendering = await frame(); return { frame: rendering, total: performance.now() - mutated }; }
  const start = performance.now();
  getComputedStyle(shown).color;
  const styled = performance.now();
  content.scrollHeight;
  const laid = performance.now();
  return { style: styled - start, layout: laid - styled, frame: await frame() };`;

// Wheel turns over the content, sent by the driver as a reader's would be
// (the engine scrolls them off the main thread where it can): the longest
// main-thread task and the longest gap between two frames while they go in.
const WHEEL_START = `
  window.benchWheel = { gap: 0, frame: 0, running: true };
  const channel = new MessageChannel();
  let last = performance.now();
  channel.port1.onmessage = () => { const now = performance.now(); benchWheel.gap = Math.max(benchWheel.gap, now - last); last = now; if (benchWheel.running) channel.port2.postMessage(0); };
  channel.port2.postMessage(0);
  let lastFrame = performance.now();
  const onFrame = (now) => { benchWheel.frame = Math.max(benchWheel.frame, now - lastFrame); lastFrame = now; if (benchWheel.running) requestAnimationFrame(onFrame); };
  requestAnimationFrame(onFrame);`;
async function wheel(app) {
  const box = await app.execute(
    'const r = document.getElementById("content").getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }',
  );
  await app.painted();
  await app.execute(WHEEL_START);
  for (let turn = 0; turn < 6; turn++) await app.wheel(box.x, box.y, turn % 2 ? -120 : 240);
  await sleep(300);
  return app.execute(
    'benchWheel.running = false; return { frame: benchWheel.gap, style: 0, layout: 0, forcedFrame: benchWheel.frame }',
  );
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function main() {
  const text = DOCUMENTS[DOC]();
  const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': text } });
  try {
    await app.wd('POST', '/window/rect', { width: WIDTH, height: 800 }).catch(() => {});
    await waitFor(
      () =>
        app.execute(
          'return !document.querySelector("#content > .empty-state") && document.getElementById("content").childElementCount > 0'
            + ' && !document.getElementById("content").hasAttribute("data-filling")',
        ),
      { what: 'the settled document', timeoutMs: 600_000, intervalMs: 250 },
    );
    // highlighting and diagrams go on after the fill
    await sleep(3000);
    const children = await app.execute('return document.getElementById("content").childElementCount');
    await app.execute(
      'document.getElementById("content").scrollTop = document.getElementById("content").scrollHeight / 2',
    );
    console.log(
      `frames with ${DOC} (${(Buffer.byteLength(text) / 1e6).toFixed(2)} MB, ${children} children of #content), ${ROUNDS} rounds × ${REPS} reps, window ${WIDTH} px`,
    );
    const results = Object.fromEntries(
      chosen.map((name) => [
        name,
        Object.fromEntries(OPS.map((op) => [op, { frame: [], total: [], style: [], layout: [], forcedFrame: [] }])),
      ]),
    );
    for (let round = 0; round < ROUNDS; round++) {
      for (const name of chosen) {
        if (!(name in VARIANTS)) throw new Error(`unknown variant ${name}`);
        await app.execute(
          `let sheet = document.getElementById('bench-variant');
          if (!sheet) { sheet = document.createElement('style'); sheet.id = 'bench-variant'; document.head.append(sheet); }
          sheet.textContent = arguments[0]; document.getElementById('content').scrollHeight;`,
          VARIANTS[name],
        );
        await sleep(300);
        process.stderr.write(`round ${round + 1}: ${name}\n`);
        for (const op of OPS) {
          const row = results[name][op];
          const frames = [];
          const totals = [];
          const forcedRuns = [];
          for (let rep = 0; rep < REPS; rep++) {
            if (op === 'wheel') {
              const turns = await wheel(app);
              frames.push(turns.frame);
              totals.push(turns.frame);
              forcedRuns.push(turns);
            } else {
              const unforced = await app.execute(MEASURE, op, false);
              frames.push(unforced.frame);
              totals.push(unforced.total);
              forcedRuns.push(await app.execute(MEASURE, op, true));
            }
          }
          row.frame.push(median(frames));
          row.total.push(median(totals));
          row.style.push(median(forcedRuns.map((r) => r.style)));
          row.layout.push(median(forcedRuns.map((r) => r.layout)));
          row.forcedFrame.push(median(forcedRuns.map((r) => r.frame)));
        }
      }
    }
    await app.execute('window.benchUndo?.()');
    const fmt = (value) => `${value.toFixed(1)}`.padStart(7);
    for (const op of OPS) {
      console.log(
        `\n${op}: median over rounds, ms — frame: the rendering update; total: the change → the end of that update,`
          + ' with any layout the engine ran before it; style, layout: forced after a second change; rest: that frame after them',
      );
      console.log(`  ${'variant'.padEnd(20)}  frame   total   style  layout    rest   ratio of total`);
      const base = results.base ? median(results.base[op].total) : null;
      for (const name of chosen) {
        const row = results[name][op];
        const total = median(row.total);
        console.log(
          `  ${name.padEnd(20)}${fmt(median(row.frame))} ${fmt(total)} ${fmt(median(row.style))} ${fmt(median(row.layout))} ${fmt(median(row.forcedFrame))}`
            + `   ${base ? `${(total / base).toFixed(2)}×` : ''}`,
        );
      }
    }
  } finally {
    await app.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
