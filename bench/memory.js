// Memory in the real window: the PSS (from /proc/PID/smaps_rollup) of the app
// and every process of its WebKit tree, split by process (UI, web, network)
// and by kind (anonymous, file-backed, shared memory).
//
//  1. The 150 KB corpus document shown by the app, against a bare GTK +
//     WebKitGTK program (bench/startup_bare.cpp) showing the same document as
//     static HTML: the app's own settled DOM with its style sheets and no
//     script. Beside them, to explain the difference: the bare program with an
//     empty page and with markdown-it's plain HTML of the document, the app
//     with a 2 KB note, and what the page loaded (chunks, caches' sizes).
//     The app's view of the 2 KB note as static HTML too (staticNote), so the
//     app's fixed cost splits into what its view costs and what its script
//     and state cost.
//  2. Growth of the 1 MB document (the corpus repeated): 20 reloads after
//     outside saves, and 20 live-preview renders in edit mode, against the PSS
//     after the first render. Measured right after the last render and again
//     once settled: the engine collects garbage on its own idle timer, and
//     every "settled" figure here is read after its next full collection.
//
//  3. (--parts=big) The 20 MB document (the corpus repeated) against the
//     2 KB note: read 5 s after its first paint, while the background fill
//     is still putting blocks in, and again once every block is in and the
//     engine has collected. Beside it the bare program showing markdown-it's
//     HTML of the same text under the app's style sheet, scrolled to its end:
//     what the engine itself costs per element, without the page's script.
//     The web process's PSS a second at a time for --timeline-s after the
//     first paint shows the parse worker's memory coming and going.
//     --big-mb sets the document's size; --fill-limit-s how long the fill
//     may take before the figures are read with blocks still to come (0:
//     only the timeline and what is in by then); --rows without static
//     leaves out the bare program.
//
//  4. (--parts=edit) An edit --edit-after-s after the first paint of that
//     document, in edit mode: keys → the preview shows it. After a long
//     text's parse the worker may be gone, and the edit then waits for a new one.
//
//   node bench/memory.js [--runs=3] [--reloads=20] [--renders=20] [--quiet-ms=20000] [--parts=compare,growth,big,edit]
//                        [--rows=doc,static,plain,note,staticNote,empty] [--against=path/to/other/tessary]
//                        [--env=NAME=value,...] [--big-mb=20] [--timeline-s=30] [--fill-limit-s=1800] [--edit-after-s=8]
//
// --against adds the rows of the app for a second build (main's, built in
// another folder), interleaved with the others, so a change is measured
// before and after in one run. --rows picks the rows of part 1 (doc and
// static give the goal's ratio). --env sets variables for this build's app
// rows only (the engine's processes inherit them), so that with --against
// set to the same binary one engine setting is measured on its own, e.g.
// --env=JSC_useJIT=0 for what the script's compiled code holds.
//
// Needs build/tessary (or TESSARY_BINARY), Xvfb and WebKitWebDriver, as the
// end-to-end tests do. Prints figures; asserts nothing.
import { mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import MarkdownIt from 'markdown-it';
import { BINARY, launchApp, sleep, waitFor } from '../e2e/harness.js';
import { BUILD, KINDS, REPO, buildBare, treeMemory } from './lib.js';

const option = (name, fallback) =>
  process.argv.find((arg) => arg.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const RUNS = Number(option('runs', 3));
const RELOADS = Number(option('reloads', 20));
const RENDERS = Number(option('renders', 20));
const PARTS = option('parts', 'compare,growth').split(',');
const ROWS = option('rows', 'doc,static,plain,note,staticNote,empty').split(',');
const AGAINST = option('against', null) && resolve(option('against', null));
const APP_ENV = Object.fromEntries(
  (option('env', '') || '')
    .split(',')
    .filter(Boolean)
    .map((pair) => {
      const at = pair.indexOf('=');
      return [pair.slice(0, at), pair.slice(at + 1)];
    }),
);
// From the page saying it is done to reading the PSS, the same for every row:
// the engine collects the garbage of loading and rendering on an idle timer
// (here about 10 s after the load), and the figure before it says more about
// when that timer ran than about what the page keeps.
const QUIET_MS = Number(option('quiet-ms', 20_000));

const corpus = (name) => readFileSync(join(REPO, 'tests', 'corpus', name), 'utf8');
const DOC = corpus('stream.md');
const realText = corpus('stream.md') + '\n\n' + corpus('buffer.md') + '\n\n';
const MB_DOC = realText.repeat(Math.ceil(1e6 / realText.length));
const BIG_MB = Number(option('big-mb', 20));
const BIG_DOC = realText.repeat(Math.ceil((BIG_MB * 1e6) / realText.length));
const NOTE =
  '# A note\n\n' + 'A short paragraph of an ordinary note, a line or two long. '.repeat(30) + '\n\n- one\n- two\n';

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const mb = (kb) => `${(kb / 1024).toFixed(1)} MB`;
const pct = (part, whole) => `${part >= whole ? '+' : ''}${(((part - whole) / whole) * 100).toFixed(1)}%`;

// ---- the bare program and its pages ------------------------------------------------

// A folder the bare program serves as app://localhost/: `html` as index.html
// beside the page build's assets (its style sheets and fonts).
function bareRoot(html) {
  const root = mkdtempSync(join(tmpdir(), 'tessary-memory-'));
  writeFileSync(join(root, 'index.html'), html);
  symlinkSync(join(BUILD, 'page-dist', 'assets'), join(root, 'assets'));
  return root;
}

// ---- what the app shows, and what it holds -------------------------------------------

const PAINTED =
  '!document.querySelector("#content > .empty-state") && document.querySelector("#content h1, #content h2")';
const FILLED = '!document.getElementById("content").hasAttribute("data-filling")';
const SHOWN = `${PAINTED} && ${FILLED}`;

// The app's view as a static page: the live DOM with every script and module
// preload taken out; style sheets (linked and inserted) stay. Taken once the
// view has stopped changing (see viewSettled).
const STATIC_COPY = `
  const copy = document.documentElement.cloneNode(true);
  for (const node of copy.querySelectorAll('script, link[rel="modulepreload"]')) node.remove();
  return '<!DOCTYPE html>\\n' + copy.outerHTML;`;

// The page's script files it loaded: the entry and every chunk a dynamic
// import brought in (the bundler preloads those through link elements).
const LOADED = `return [...document.querySelectorAll('script[src], link[rel="modulepreload"][href]')]
  .map((node) => new URL(node.src || node.href).pathname);`;

// The document is shown before its code is highlighted, which goes on in the
// background and adds about as many elements again: the view is settled once
// its element count and markup length have stayed the same for a while.
const VIEW_STATE = 'return document.getElementsByTagName("*").length + " " + document.documentElement.outerHTML.length';
const STILL_MS = 2000;
async function viewSettled(app) {
  let last = await app.execute(VIEW_STATE);
  let since = Date.now();
  const deadline = Date.now() + 60_000;
  while (Date.now() - since < STILL_MS && Date.now() < deadline) {
    await sleep(250);
    const now = await app.execute(VIEW_STATE);
    if (now !== last) [last, since] = [now, Date.now()];
  }
}

const DOM_SIZE = `const content = document.getElementById('content');
  return { nodes: document.getElementsByTagName('*').length, contentNodes: content.getElementsByTagName('*').length,
    markup: content.innerHTML.length };`;

// The engine's own count of its garbage-collected heap: with JSC_logGC=1 the
// web process logs every collection; the size after the last full one is
// what the page's script objects (and the DOM wrappers) hold.
const GC_LOG = { JSC_logGC: '1' };
function jsHeapKb(app) {
  const lines = app.stdout().split('\n');
  let kind = null;
  let last = null;
  for (const line of lines) {
    const start = /^\[GC<[^>]+>: START M \d+kb => (\w+)Collection/.exec(line);
    if (start) kind = start[1];
    const end = /=> (\d+)kb, p=[\d.]+ms \(max [\d.]+\), cycle [\d.]+ms END\]/.exec(line);
    if (end && kind === 'Full') last = Number(end[1]);
  }
  return last;
}

const fullCollections = (app) => (app.stdout().match(/: START M \d+kb => FullCollection/g) ?? []).length;

// The PSS once the work before it has settled: at least QUIET_MS later, and
// for the app after the engine's next full collection (the garbage of the
// work just done is then gone), waiting at most FULL_GC_WAIT_MS more for it.
const FULL_GC_WAIT_MS = 40_000;
async function settledPss(app, binary) {
  const before = fullCollections(app);
  await sleep(QUIET_MS);
  let collected = null;
  if (binary === BINARY || binary === AGAINST) {
    const deadline = Date.now() + FULL_GC_WAIT_MS;
    while (fullCollections(app) === before && Date.now() < deadline) await sleep(500);
    collected = fullCollections(app) > before;
  }
  // the allocator hands the freed pages back over the next seconds: the
  // lowest of a few readings
  let lowest = treeMemory(app.driver.pid, binary);
  for (let reading = 0; reading < 5; reading++) {
    await sleep(1000);
    const next = treeMemory(app.driver.pid, binary);
    if (next.total < lowest.total) lowest = next;
  }
  return { ...lowest, jsHeap: jsHeapKb(app), collected };
}

// `other` marks the rows of the --against build, which --env leaves alone.
async function launchDocument(text, binary = BINARY, shown = SHOWN, other = false) {
  const env = other ? GC_LOG : { ...GC_LOG, ...APP_ENV };
  const app = await launchApp({ binary, args: ['@/doc.md'], files: { 'doc.md': text }, env });
  await waitFor(() => app.execute(`return Boolean(${shown})`), {
    what: 'the document',
    timeoutMs: 120_000,
    intervalMs: 50,
  });
  return app;
}

async function launchBare(bare, root) {
  return launchApp({ binary: bare, args: [`--root=${root}`] });
}

// ---- printing -------------------------------------------------------------------

function medianMemory(samples) {
  const roles = {};
  for (const role of Object.keys(samples[0].roles)) {
    roles[role] = Object.fromEntries(KINDS.map((kind) => [kind, median(samples.map((s) => s.roles[role][kind]))]));
  }
  const heaps = samples.map((s) => s.jsHeap).filter((kb) => typeof kb === 'number');
  const privateOf = (sample) =>
    Object.values(sample.roles).reduce((sum, role) => sum + role.Private_Clean + role.Private_Dirty, 0);
  return {
    total: median(samples.map((s) => s.total)),
    roles,
    all: samples.map((s) => s.total),
    privateTotal: median(samples.map(privateOf)),
    jsHeap: heaps.length > 0 ? median(heaps) : null,
    uncollected: samples.filter((s) => s.collected === false).length,
  };
}

function printRow(label, memory) {
  const { ui, web, network, other } = memory.roles;
  console.log(
    `  ${label.padEnd(36)} ${mb(memory.total).padStart(9)}   [${memory.all.map((kb) => (kb / 1024).toFixed(0)).join(' ')}];`
      + ` private ${mb(memory.privateTotal)}`,
  );
  const split = (role) =>
    `${mb(role.Pss)} (anon ${mb(role.Pss_Anon)}, file ${mb(role.Pss_File)}, shmem ${mb(role.Pss_Shmem)};`
    + ` private ${mb(role.Private_Clean + role.Private_Dirty)})`;
  console.log(`      UI ${split(ui)}`);
  console.log(`      web ${split(web)}`);
  console.log(`      network ${split(network)}${other.Pss > 0 ? `; other ${mb(other.Pss)}` : ''}`);
  if (memory.jsHeap !== null)
    console.log(`      of the web process: JS heap after the engine's last full collection ${mb(memory.jsHeap)}`);
  if (memory.uncollected > 0)
    console.log(`      (in ${memory.uncollected} run(s) no full collection came within ${FULL_GC_WAIT_MS / 1000} s)`);
}

// ---- part 1: the app against the bare program ------------------------------------------

async function compare() {
  const bare = buildBare();
  // The static copy of the app's view, taken once from a settled app.
  const staticCopy = async (text) => {
    const app = await launchDocument(text);
    try {
      await viewSettled(app);
      return await app.execute(STATIC_COPY);
    } finally {
      await app.close();
    }
  };
  const staticHtml = await staticCopy(DOC);
  const staticNoteHtml = ROWS.includes('staticNote') ? await staticCopy(NOTE) : '';
  const plainHtml = `<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>doc</title></head><body>${new MarkdownIt(
    'default',
    { html: true, linkify: true, typographer: true },
  ).render(DOC)}</body></html>`;
  const roots = {
    empty: bareRoot(
      '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>empty</title></head><body></body></html>',
    ),
    plain: bareRoot(plainHtml),
    static: bareRoot(staticHtml),
    staticNote: bareRoot(staticNoteHtml),
  };
  const order = ['static', 'doc', 'empty', 'note', 'plain', 'staticNote', 'againstDoc', 'againstNote'].filter((row) =>
    row.startsWith('against') ? AGAINST && ROWS.includes(row === 'againstDoc' ? 'doc' : 'note') : ROWS.includes(row),
  );
  const rows = Object.fromEntries(order.map((row) => [row, []]));
  const texts = { doc: DOC, note: NOTE, againstDoc: DOC, againstNote: NOTE };
  let details = null;
  try {
    for (let run = 0; run < RUNS; run++) {
      // one at a time, in an order that turns, so drift on the shared
      // machine falls on every row alike
      for (let i = 0; i < order.length; i++) {
        const which = order[(i + run) % order.length];
        const app =
          texts[which] !== undefined
            ? await launchDocument(
                texts[which],
                which.startsWith('against') ? AGAINST : BINARY,
                SHOWN,
                which.startsWith('against'),
              )
            : await launchBare(bare, roots[which]);
        try {
          if (which === 'doc' && !details) {
            await viewSettled(app);
            details = { loaded: await app.execute(LOADED), dom: await app.execute(DOM_SIZE) };
          }
          rows[which].push(await settledPss(app, app.binary));
        } finally {
          await app.close();
        }
      }
    }
  } finally {
    for (const root of Object.values(roots)) rmSync(root, { recursive: true, force: true });
  }
  const m = Object.fromEntries(Object.entries(rows).map(([key, samples]) => [key, medianMemory(samples)]));
  console.log(
    `memory with the 150 KB corpus document (stream.md), PSS of the whole process tree, median of ${RUNS} runs`,
  );
  const labels = {
    doc: 'tessary, the document',
    static: 'bare, the same view as static HTML',
    plain: 'bare, markdown-it HTML, no style',
    note: 'tessary, a 2 KB note',
    staticNote: "bare, the note's view as static HTML",
    empty: 'bare, an empty page',
    againstDoc: 'other build, the document',
    againstNote: 'other build, a 2 KB note',
  };
  for (const row of ['doc', 'againstDoc', 'static', 'plain', 'note', 'againstNote', 'staticNote', 'empty'])
    if (m[row]) printRow(labels[row], m[row]);
  if (AGAINST) console.log(`  (other build: ${AGAINST})`);
  if (Object.keys(APP_ENV).length > 0)
    console.log(
      `  (this build's rows with ${Object.entries(APP_ENV)
        .map(([name, value]) => `${name}=${value}`)
        .join(' ')})`,
    );
  if (!m.doc || !m.static) return;
  // Memory no other process shares is not moved by how many other programs
  // on the machine map the same libraries, which PSS is.
  const ratios = (doc) =>
    `${(doc.total / m.static.total).toFixed(2)}× (goal ≤ 1.15×); of private memory ${(doc.privateTotal / m.static.privateTotal).toFixed(2)}×`;
  console.log(`  ratio tessary / bare static HTML: ${ratios(m.doc)}`);
  if (m.againstDoc) console.log(`  ratio other build / bare static HTML: ${ratios(m.againstDoc)}`);
  if (!m.note || !m.empty) return;
  console.log('  where the difference goes:');
  const diff = (a, b, role, kind = 'Pss') => a.roles[role][kind] - b.roles[role][kind];
  for (const role of ['ui', 'web', 'network']) {
    console.log(
      `    ${role.padEnd(8)} ${mb(diff(m.doc, m.static, role))} (anon ${mb(diff(m.doc, m.static, role, 'Pss_Anon'))}, file ${mb(diff(m.doc, m.static, role, 'Pss_File'))})`,
    );
  }
  console.log(
    `    the app's fixed cost (note − empty page): ${mb(m.note.total - m.empty.total)}; the document's cost in the app (document − note): ${mb(m.doc.total - m.note.total)},`
      + ` in the bare program (static − empty): ${mb(m.static.total - m.empty.total)}`,
  );
  if (m.staticNote) {
    const part = (from, to, role) => mb(from.roles[role].Pss - to.roles[role].Pss);
    console.log(
      `    of the app's fixed cost, its view (note's static view − empty page): ${mb(m.staticNote.total - m.empty.total)}`
        + ` (web ${part(m.staticNote, m.empty, 'web')}); its script and state (note − the note's static view): ${mb(m.note.total - m.staticNote.total)}`
        + ` (web ${part(m.note, m.staticNote, 'web')}, UI ${part(m.note, m.staticNote, 'ui')}, network ${part(m.note, m.staticNote, 'network')})`,
    );
    if (m.againstNote) {
      console.log(
        `    other build, its script and state: ${mb(m.againstNote.total - m.staticNote.total)} (web ${part(m.againstNote, m.staticNote, 'web')})`,
      );
    }
  }
  if (details) {
    const { loaded, dom } = details;
    const scripts = [...new Set(loaded)].map((name) => ({
      name: basename(name),
      size: statSync(join(BUILD, 'page-dist', name)).size,
    }));
    const total = scripts.reduce((sum, entry) => sum + entry.size, 0);
    console.log(
      `    the page loaded ${scripts.length} script files, ${(total / 1024).toFixed(0)} KiB:`
        + ` ${scripts.map((entry) => `${entry.name} ${(entry.size / 1024).toFixed(0)} KiB`).join(', ')}`,
    );
    console.log(
      `    DOM: ${dom.nodes} elements (${dom.contentNodes} in #content, ${(dom.markup / 1024).toFixed(0)} KiB of markup); static copy ${(staticHtml.length / 1024).toFixed(0)} KiB`,
    );
  }
}

// ---- part 2: growth over reloads and live-preview renders ------------------------------------

async function growthOverReloads() {
  const app = await launchDocument(MB_DOC);
  const path = join(app.files, 'doc.md');
  try {
    const base = await settledPss(app, BINARY);
    for (let run = 0; run < RELOADS; run++) {
      const marker = `Reload marker ${run}`;
      writeFileSync(path, `${MB_DOC}\n\n${marker}\n`);
      await waitFor(
        () =>
          app.execute(`const last = document.getElementById('content').lastElementChild;
        return Boolean(last && last.textContent.includes(${JSON.stringify(marker)})) && ${SHOWN}`),
        { what: `reload ${run}`, timeoutMs: 60_000, intervalMs: 50 },
      );
      await sleep(300);
    }
    const right = treeMemory(app.driver.pid, BINARY);
    const after = await settledPss(app, BINARY);
    return { base, right, after };
  } finally {
    await app.close();
  }
}

async function growthOverRenders() {
  const app = await launchDocument(MB_DOC);
  try {
    await app.pressKeys('Control', 'e');
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    const render = async (marker) => {
      await app.typeInEditor(` ${marker}`);
      await waitFor(
        () =>
          app.execute(`const last = document.getElementById('content').lastElementChild;
        return Boolean(last && last.textContent.includes(${JSON.stringify(marker)})) && ${SHOWN}`),
        { what: `render ${marker}`, timeoutMs: 60_000, intervalMs: 50 },
      );
      await sleep(300);
    };
    await render('first');
    const base = await settledPss(app, BINARY);
    for (let run = 0; run < RENDERS; run++) await render(`edit${run}`);
    const right = treeMemory(app.driver.pid, BINARY);
    const after = await settledPss(app, BINARY);
    return { base, right, after };
  } finally {
    await app.close();
  }
}

function printGrowth(label, { base, right, after }, count) {
  const by = (sample) =>
    `${mb(sample.total)} (web ${mb(sample.roles.web.Pss)}, anon ${mb(sample.roles.web.Pss_Anon)}`
    + `${sample.jsHeap ? `, JS heap ${mb(sample.jsHeap)}` : ''}; UI ${mb(sample.roles.ui.Pss)})`
    + `${sample.collected === false ? ' before any full collection' : ''}`;
  console.log(`  ${label}: after the first render ${by(base)}`);
  console.log(`    right after the last of ${count}: ${by(right)} → ${pct(right.total, base.total)}`);
  console.log(
    `    settled (after the engine's next full collection): ${by(after)} → ${pct(after.total, base.total)} (goal ≤ +10%);`
      + ` the web process's anonymous memory ${pct(after.roles.web.Pss_Anon, base.roles.web.Pss_Anon)}`,
  );
}

async function growth() {
  console.log(
    `memory growth with the 1 MB document (${(Buffer.byteLength(MB_DOC) / 1e6).toFixed(2)} MB), one launch each`,
  );
  printGrowth(`${RELOADS} reloads after outside saves`, await growthOverReloads(), RELOADS);
  printGrowth(`${RENDERS} live-preview renders in edit mode`, await growthOverRenders(), RENDERS);
}

// ---- part 3: the 20 MB document ------------------------------------------------------

// How long the web process's PSS is followed after the first paint, a
// reading a second: the parse worker's whole parse, its answer going in and
// the worker's memory going back all fall in it.
const TIMELINE_S = Number(option('timeline-s', 30));
// How long the fill may take before the figures are read with blocks still
// to come (said so beside them): on a busy machine a 20 MB fill has taken
// more than 15 minutes.
const FILL_LIMIT_S = Number(option('fill-limit-s', 1800));

const FILL_STATE = `const content = document.getElementById('content');
  return { filling: content.hasAttribute('data-filling'), blocks: content.childElementCount };`;

async function bigDocument(binary) {
  const app = await launchDocument(BIG_DOC, binary, PAINTED, binary !== BINARY);
  try {
    const paintedAt = Date.now();
    const timeline = [];
    let early = null;
    for (let second = 1; second <= Math.max(TIMELINE_S, 5); second++) {
      await sleep(paintedAt + second * 1000 - Date.now());
      const memory = treeMemory(app.driver.pid, binary);
      const { filling } = await app.execute(FILL_STATE);
      timeline.push({ second, web: memory.roles.web.Pss, total: memory.total, filling });
      if (second === 5) early = { ...memory, filling };
    }
    const start = Date.now();
    let state = await app.execute(FILL_STATE);
    while (state.filling && Date.now() - start < FILL_LIMIT_S * 1000) {
      await sleep(1000);
      state = await app.execute(FILL_STATE);
    }
    const fillMs = Date.now() - start;
    const dom = await app.execute(DOM_SIZE);
    const settled = await settledPss(app, binary);
    return { early, timeline, settled, fillMs, dom, unfinished: state.filling ? state.blocks : null };
  } finally {
    await app.close();
  }
}

// The web process's PSS a second at a time, as "second:MB" with the seconds
// the fill still ran marked "*"; consecutive readings within 2 MB of each
// other are shown once, so the steps stand out.
function printTimeline(timeline) {
  const shown = [];
  let last = null;
  for (const { second, web, filling } of timeline) {
    if (last !== null && Math.abs(web - last) < 2048 && second !== timeline.length) continue;
    shown.push(`${second}:${(web / 1024).toFixed(0)}${filling ? '*' : ''}`);
    last = web;
  }
  console.log(`    web process PSS (MB) s after the first paint (* fill still running): ${shown.join(' ')}`);
}

const ELEMENTS = 'return document.getElementsByTagName("*").length';

async function bareBigDocument() {
  const css = readFileSync(join(BUILD, 'page-dist', 'index.html'), 'utf8').match(
    /href="\/(assets\/index-[^"]+\.css)"/,
  )?.[1];
  const html = new MarkdownIt('default', { html: true, linkify: true, typographer: true }).render(BIG_DOC);
  const root = bareRoot(
    `<!DOCTYPE html>\n<html><head><meta charset="utf-8">${css ? `<link rel="stylesheet" href="${css}">` : ''}</head>`
      + `<body><div id="layout"><article id="content" class="markdown-body">${html}</article></div></body></html>`,
  );
  const app = await launchBare(buildBare(), root);
  try {
    await waitFor(() => app.execute('return document.readyState === "complete"'), {
      what: 'the static page',
      timeoutMs: 900_000,
      intervalMs: 500,
    });
    const elements = await app.execute(ELEMENTS);
    await app.execute('document.getElementById("content").scrollTop = 1e9; document.scrollingElement.scrollTop = 1e9');
    return { ...(await settledPss(app, app.binary)), elements };
  } finally {
    await app.close();
    rmSync(root, { recursive: true, force: true });
  }
}

async function big() {
  const builds = [['this build', BINARY], ...(AGAINST ? [['other build', AGAINST]] : [])];
  const rows = Object.fromEntries(builds.map(([label]) => [label, { doc: [], note: [] }]));
  for (let run = 0; run < RUNS; run++) {
    for (const [label, binary] of run % 2 ? [...builds].reverse() : builds) {
      rows[label].doc.push(await bigDocument(binary));
      const note = await launchDocument(NOTE, binary, SHOWN, binary !== BINARY);
      try {
        rows[label].note.push(await settledPss(note, binary));
      } finally {
        await note.close();
      }
    }
  }
  console.log(
    `memory with the ${BIG_MB} MB document (${(Buffer.byteLength(BIG_DOC) / 1e6).toFixed(1)} MB) against the 2 KB note, median of ${RUNS} runs`,
  );
  for (const [label] of builds) {
    const { doc, note } = rows[label];
    const noteMemory = medianMemory(note);
    const early = medianMemory(doc.map((sample) => sample.early));
    const settled = medianMemory(doc.map((sample) => sample.settled));
    const stillFilling = doc.filter((sample) => sample.early.filling).length;
    console.log(`  ${label}: the note ${mb(noteMemory.total)}`);
    console.log(
      `    5 s after the first paint (the fill still running in ${stillFilling} of ${doc.length}): ${mb(early.total)}`
        + ` → ${(early.total / noteMemory.total).toFixed(2)}× the note (goal ≤ 3×)`,
    );
    for (const sample of doc) printTimeline(sample.timeline);
    const unfinished = doc.filter((sample) => sample.unfinished !== null);
    const when =
      unfinished.length > 0
        ? `the fill unfinished after ${FILL_LIMIT_S} s in ${unfinished.length} of ${doc.length} (${unfinished.map((sample) => sample.unfinished).join(', ')} blocks in), read anyway`
        : `every block in (median ${(median(doc.map((sample) => sample.fillMs)) / 1000).toFixed(0)} s after the timeline)`;
    console.log(
      `    ${when}, collected: ${mb(settled.total)} → ${(settled.total / noteMemory.total).toFixed(2)}× the note`,
    );
    printRow('    settled, by process', settled);
    const { dom } = doc[0];
    console.log(
      `    DOM: ${dom.nodes} elements (${dom.contentNodes} in #content, ${(dom.markup / 1e6).toFixed(1)} M characters of markup);`
        + ` ${((settled.total - noteMemory.total) / dom.nodes).toFixed(1)} kB per element above the note`,
    );
  }
  if (!ROWS.includes('static')) return;
  const bare = await bareBigDocument();
  console.log(
    `  bare program, markdown-it's HTML of the same text with the app's style sheet: ${mb(bare.total)}, private ${mb(
      Object.values(bare.roles).reduce((sum, role) => sum + role.Private_Clean + role.Private_Dirty, 0),
    )}; ${bare.elements} elements,`
      + ` ${((bare.total - medianMemory(rows[builds[0][0]].note).total) / bare.elements).toFixed(1)} kB per element above the app's note`,
  );
}

// ---- part 4: the edit after a long document's parse -------------------------------------

// The next edit after the document's parse (the worker may have been stopped
// once its answer was in): `--edit-after-s` after the first paint, a word is
// typed at the end of the first heading in edit mode, and the time until the
// preview's first heading shows it is read (polled every 50 ms, the same for
// every build). The worker, if still there, then answers without starting
// anew. Alternates the builds, --runs times each.
const EDIT_AFTER_S = Number(option('edit-after-s', 8));

async function editAfterParse(binary) {
  const app = await launchDocument(BIG_DOC, binary, PAINTED, binary !== BINARY);
  try {
    await sleep(EDIT_AFTER_S * 1000);
    await app.pressKeys('Control', 'e');
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    const place = BIG_DOC.indexOf('\n');
    await app.execute(
      'const editor = document.getElementById("editor"); editor.focus(); editor.setSelectionRange(arguments[0], arguments[0]);',
      place,
    );
    await sleep(500);
    const keys = [...' edited'].flatMap((key) => [
      { type: 'keyDown', value: key },
      { type: 'keyUp', value: key },
    ]);
    const start = Date.now();
    await app.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
    await waitFor(
      () => app.execute('return Boolean(document.querySelector("#content h1")?.textContent.includes("edited"))'),
      { what: 'the edit in the preview', timeoutMs: 300_000, intervalMs: 50 },
    );
    return Date.now() - start;
  } finally {
    await app.close();
  }
}

async function nextEdit() {
  const builds = [['this build', BINARY], ...(AGAINST ? [['other build', AGAINST]] : [])];
  const times = Object.fromEntries(builds.map(([label]) => [label, []]));
  for (let run = 0; run < RUNS; run++) {
    for (const [label, binary] of run % 2 ? [...builds].reverse() : builds)
      times[label].push(await editAfterParse(binary));
  }
  console.log(
    `an edit ${EDIT_AFTER_S} s after the first paint of the ${BIG_MB} MB document, keys → the preview shows it, median of ${RUNS} runs`,
  );
  for (const [label] of builds) console.log(`  ${label}: ${median(times[label])} ms [${times[label].join(' ')}]`);
  if (AGAINST)
    console.log(
      `  this build / other build: ${(median(times[builds[0][0]]) / median(times[builds[1][0]])).toFixed(2)}×`,
    );
}

async function main() {
  if (PARTS.includes('compare')) await compare();
  if (PARTS.includes('growth')) await growth();
  if (PARTS.includes('big')) await big();
  if (PARTS.includes('edit')) await nextEdit();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
