// A seeded edit mix in the real window for N minutes: typing through real key
// events, deletes, undo, saves, mode switches, outside writes while clean and
// while dirty, find, theme toggles and explorer round trips. After every step
// the editor's text is checked against a model of what was typed (and the
// file against it after every save); every difference is printed. Prints the
// PSS of the app's process tree (UI + web + network process) and keystroke →
// preview painted as the mean of the first and of the last five minutes of
// the run (--window-min), as ratios, with model mismatches.
//
//   node bench/soak.js [--minutes=5] [--seed=1] [--doc=stream.md] [--diagrams=6]
//                      [--off=type,delete,undo,save,modes,outside,dirty,find,theme,explorer]
//                      [--head-kb=N] [--gc] [--maps] [--idle] [--idle-read] [--sample-s=10] [--binary=…]
//                      [--window-min=5] [--out=samples.json]
//
// --off leaves kinds of step out of the mix (to see which of them makes the
// memory grow); --idle runs no step at all, the control: the same document
// open for the same time. Needs build/tessary (or TESSARY_BINARY) and Xvfb +
// WebKitWebDriver, as the end-to-end tests do. Prints figures; asserts nothing.
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchApp, sleep, waitFor } from '../e2e/harness.js';
import { basename } from 'node:path';
import { REPO, processesUnder, roleOf, treeMemory, withDiagrams } from './lib.js';

const option = (name, fallback) =>
  process.argv.find((arg) => arg.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const MINUTES = Number(option('minutes', 5));
const SEED = Number(option('seed', 1));
const DOC = option('doc', 'stream.md');
const DIAGRAMS = Number(option('diagrams', 6));
// Only the first N KB of the document (at a blank line), e.g. below the size
// from which an edit is parsed in the worker.
const HEAD_KB = Number(option('head-kb', 0));
const OFF = new Set(option('off', '').split(',').filter(Boolean));
const IDLE = process.argv.includes('--idle');
// The idle control reads the editor's text once a second, as the checks of
// the mix do after every step: what reading it through the driver costs.
const IDLE_READ = process.argv.includes('--idle-read');
const SAMPLE_MS = Number(option('sample-s', 10)) * 1000;
const BINARY_OPTION = option('binary', null);
// The goal's windows, in minutes: the first and the last of the run.
const WINDOW_MIN = Number(option('window-min', 5));
// Every sample and latency as JSON, to read the run again later.
const OUT = option('out', null);
// Before each sample, press the page's heap into a full collection: WebKit
// gives a page no way to ask for one (no window.gc, no performance.memory),
// but a burst of large buffers counts as memory the collector must answer
// for. What is still there after it is held, not garbage waiting.
const GC = process.argv.includes('--gc');
// With --maps, the web process's PSS by kind of mapping at each sample, and
// which kinds grew between the first and the last.
const MAPS = process.argv.includes('--maps');
// Variables for this run's app (the web process inherits them), e.g.
// --env=GLIBC_TUNABLES=glibc.malloc.arena_max=2
const ENV = Object.fromEntries(
  option('env', '')
    .split(',')
    .filter(Boolean)
    .map((pair) => [pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1)]),
);
// At the end, what glibc's allocator in the web process holds and how much of
// it it gives back when asked (malloc_trim through gdb): memory freed but kept
// by the allocator, not held by the page or the engine.
const TRIM = process.argv.includes('--trim');
// Minutes the app is left alone after the mix, still sampled (not part of
// the windows): whether memory falls back by itself.
const REST_MS = Number(option('rest-min', 0)) * 60000;
const COLLECT = `for (let i = 0; i < 16; i++) new Uint8Array(8 << 20).fill(i);`;

// A small seeded generator (mulberry32): the same seed gives the same mix.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (items) => items[int(items.length)] };
}
const random = generator(SEED);

const WORDS = [
  'alpha',
  'soak',
  'model',
  'preview',
  'word',
  'render',
  'quiet',
  'table',
  'note',
  'draft',
  'line',
  'café',
  'naïve',
  'edit',
  'the',
  'of',
  'and',
  'memory',
  'flat',
  'hours',
];

// Kinds of step and how often each comes.
const MIX = [
  ['type', 30],
  ['delete', 14],
  ['undo', 10],
  ['save', 10],
  ['modes', 6],
  ['outside', 5],
  ['dirty', 4],
  ['find', 7],
  ['theme', 5],
  ['explorer', 5],
].filter(([kind]) => !OFF.has(kind));
const MIX_TOTAL = MIX.reduce((sum, [, weight]) => sum + weight, 0);
function nextKind() {
  let roll = random.next() * MIX_TOTAL;
  for (const [kind, weight] of MIX) if ((roll -= weight) < 0) return kind;
  return MIX[MIX.length - 1][0];
}

const KEY = { Enter: '\uE007', Backspace: '\uE003', Escape: '\uE00C', Control: '\uE009', Shift: '\uE008' };

// Page-side probes, as in bench/preview.js: "painted" is the first frame after
// a change of #content's children.
const PROBES = `
  const content = document.getElementById('content');
  const editor = document.getElementById('editor');
  window.soak = { lastInput: 0, paints: [] };
  editor.addEventListener('input', () => { window.soak.lastInput = performance.now(); }, true);
  new MutationObserver((records) => {
    if (!records.some((r) => r.target === content && (r.addedNodes.length || r.removedNodes.length))) return;
    requestAnimationFrame(() => setTimeout(() => window.soak.paints.push(performance.now()), 0));
  }).observe(content, { childList: true });
`;

// What the page holds that could grow, counted from outside its modules.
const COUNTS = `return {
  nodes: document.getElementsByTagName('*').length,
  content: document.getElementById('content').getElementsByTagName('*').length,
  body: document.body.childElementCount,
  svg: document.getElementsByTagName('svg').length,
  styles: document.getElementsByTagName('style').length,
  undo: document.getElementById('editor').editor.undoDepth(),
}`;

// The web process's PSS in kB by kind of mapping: glibc's heap, anonymous
// regions by size (the engine's own allocators reserve large ones), shared
// memory, stacks, and file-backed mappings by file.
function mappingKinds(pid) {
  const kinds = {};
  let kind = null;
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return kinds;
  }
  for (const line of text.split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const size = (parseInt(head[2], 16) - parseInt(head[1], 16)) / 1024;
      const name = head[3];
      if (name === '') kind = size >= 65536 ? 'anon ≥64 MB' : size >= 1024 ? 'anon 1–64 MB' : 'anon <1 MB';
      else if (name.startsWith('/memfd:') || name.startsWith('/dev/shm')) kind = `shm ${name.split(' ')[0]}`;
      else if (name.startsWith('/'))
        kind = name.endsWith('.so') || name.includes('.so.') ? 'libraries' : `file ${basename(name)}`;
      else kind = name;
      continue;
    }
    const pss = /^Pss:\s+(\d+)/.exec(line);
    if (pss && kind) kinds[kind] = (kinds[kind] ?? 0) + Number(pss[1]);
  }
  return kinds;
}

// The places typing goes: the end of a line of prose with a blank line after it.
function typingPlaces(text) {
  const places = [];
  const line = /\n[A-Za-z][^\n]*(?=\n\n)/g;
  for (let found = line.exec(text); found; found = line.exec(text)) places.push(found.index + found[0].length);
  return places;
}

function phrase() {
  const count = 1 + random.int(5);
  let text = '';
  for (let i = 0; i < count; i++) text += ` ${random.pick(WORDS)}`;
  // Now and then a new paragraph of its own.
  if (random.int(5) === 0) text += `\n\nSoak paragraph ${random.int(1000)} ${random.pick(WORDS)}.`;
  return text;
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)] : NaN;
};
const mean = (values) => values.reduce((sum, v) => sum + v, 0) / values.length;

function firstDifference(a, b) {
  let at = 0;
  while (at < a.length && at < b.length && a[at] === b[at]) at++;
  return {
    at,
    expected: JSON.stringify(a.slice(Math.max(0, at - 20), at + 20)),
    found: JSON.stringify(b.slice(Math.max(0, at - 20), at + 20)),
  };
}

// glibc's totals in the web process (malloc_stats through gdb: "system bytes",
// "in use bytes", "max mmap bytes" of all its arenas).
async function allocatorTotals(app, web) {
  const from = app.stdout().length;
  spawnSync('gdb', ['-p', String(web.pid), '-batch', '-nx', '-ex', 'call (void)malloc_stats()'], { encoding: 'utf8' });
  await sleep(500);
  return app
    .stdout()
    .slice(from)
    .split('\n')
    .filter((line) => /bytes/.test(line))
    .slice(-3)
    .map((line) => line.replace(/\s+/g, ' ').trim())
    .join(', ');
}

const webProcess = (app) =>
  processesUnder(app.driver.pid).find((row) => roleOf(row.comm, basename(app.binary)) === 'web');

async function allocatorReport(app, atStart) {
  const web = webProcess(app);
  const before = { memory: treeMemory(app.driver.pid, app.binary).roles.web, maps: mappingKinds(web.pid) };
  const totals = await allocatorTotals(app, web);
  const trimmed = spawnSync('gdb', ['-p', String(web.pid), '-batch', '-nx', '-ex', 'call (int)malloc_trim(0)'], {
    encoding: 'utf8',
  });
  await sleep(1000);
  const after = { memory: treeMemory(app.driver.pid, app.binary).roles.web, maps: mappingKinds(web.pid) };
  const mbOf = (kb) => `${(kb / 1024).toFixed(1)} MB`;
  const kinds = Object.keys(before.maps)
    .map((kind) => [kind, (after.maps[kind] ?? 0) - before.maps[kind]])
    .filter(([, change]) => change < -1024)
    .map(([kind, change]) => `${kind} ${mbOf(change)}`);
  return (
    `  web process's glibc allocator at the start: ${atStart}\n`
    + `  and at the end: ${totals}${trimmed.status === 0 ? '' : ` (gdb: ${trimmed.stderr.trim()})`}\n`
    + `  after malloc_trim(0): web PSS ${mbOf(before.memory.Pss)} → ${mbOf(after.memory.Pss)}${kinds.length ? ` (${kinds.join(', ')})` : ''}`
  );
}

async function main() {
  let whole = readFileSync(resolve(REPO, 'tests', 'corpus', DOC), 'utf8');
  if (HEAD_KB > 0) whole = whole.slice(0, whole.lastIndexOf('\n\n', HEAD_KB * 1024) + 1);
  const original = withDiagrams(whole, DIAGRAMS);
  const other = '# Other\n\nThe explorer round trip opens this file and goes back.\n';
  const app = await launchApp({
    args: ['@/doc.md'],
    files: { 'doc.md': original, 'other.md': other },
    env: ENV,
    ...(BINARY_OPTION ? { binary: BINARY_OPTION } : {}),
  });
  const doc = join(app.files, 'doc.md');
  const editorText = () => app.execute('return document.getElementById("editor").value');
  const title = () => app.execute('return document.title');
  const isEditing = () => app.execute('return document.getElementById("layout").classList.contains("mode-edit")');
  const keys = async (...sequence) => {
    const actions = sequence.flatMap((key) => [
      { type: 'keyDown', value: key },
      { type: 'keyUp', value: key },
    ]);
    await app.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await app.wd('DELETE', '/actions');
  };
  const chord = async (...held) => {
    const down = held.map((key) => ({ type: 'keyDown', value: key }));
    const up = [...held].reverse().map((key) => ({ type: 'keyUp', value: key }));
    await app.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    await app.wd('DELETE', '/actions');
  };

  let model = original;
  let caret = 0;
  const mismatches = [];
  const latencies = []; // { at: ms since start, value }
  const samples = []; // { at, total, web, ui, counts }
  const steps = {};
  let step = 0;
  let trimReport = null;
  let restReport = null;
  // Reset once the document is in: the run's minutes are of editing.
  let start = Date.now();

  const check = async (kind, what = 'editor') => {
    const found = what === 'editor' ? await editorText() : readFileSync(doc, 'utf8');
    if (found === model) return;
    const difference = firstDifference(model, found);
    mismatches.push({ step, kind, what });
    console.log(
      `  mismatch at step ${step} (${kind}, ${what}): at ${difference.at} expected ${difference.expected} found ${difference.found}`,
    );
    // Go on from what the editor holds, so one fault is counted once.
    if (what === 'editor') model = found;
  };

  const editMode = async (on) => {
    if ((await isEditing()) !== on) await chord(KEY.Control, 'e');
    await waitFor(async () => (await isEditing()) === on, { what: on ? 'edit mode' : 'reading mode' });
  };
  const placeCaret = async (at) => {
    await editMode(true);
    await app.execute(
      `const editor = document.getElementById('editor');
      editor.focus(); editor.setSelectionRange(arguments[0], arguments[0]);`,
      at,
    );
    caret = at;
  };
  // Types `text` where the caret is and waits for the preview to show it.
  const typeText = async (text) => {
    const before = await app.execute('return window.soak.paints.length');
    await keys(...[...text].map((ch) => (ch === '\n' ? KEY.Enter : ch)));
    model = model.slice(0, caret) + text + model.slice(caret);
    caret += text.length;
    const painted = await waitFor(
      () =>
        app.execute(`const s = window.soak;
      return s.paints.length > ${before} && s.paints[s.paints.length - 1] > s.lastInput
        ? s.paints[s.paints.length - 1] - s.lastInput : 0`),
      { what: 'the preview', timeoutMs: 20000 },
    ).catch(() => null);
    if (painted) latencies.push({ at: Date.now() - start, value: painted });
  };
  const clean = async () => !(await title()).startsWith('● ');
  // Every save is checked on disk: the file must hold what the model says.
  const save = async (kind) => {
    await chord(KEY.Control, 's');
    await waitFor(clean, { what: 'the save', timeoutMs: 20000 });
    await check(kind, 'file');
  };
  const sample = async () => {
    if (GC) {
      await app.execute(COLLECT);
      await sleep(2000);
    }
    const memory = treeMemory(app.driver.pid, app.binary);
    const counts = await app.execute(COUNTS);
    const web = MAPS ? webProcess(app) : null;
    samples.push({
      at: Date.now() - start,
      total: memory.total,
      web: memory.roles.web.Pss,
      ui: memory.roles.ui.Pss,
      webUi: memory.roles.web.Pss + memory.roles.ui.Pss,
      webAnon: memory.roles.web.Pss_Anon,
      counts,
      maps: web ? mappingKinds(web.pid) : null,
    });
  };

  const run = {
    async type() {
      const places = typingPlaces(model);
      await placeCaret(random.pick(places));
      await typeText(phrase());
      await check('type');
    },
    // Backspaces into text typed just before, so the model knows what each removes.
    async delete() {
      const places = typingPlaces(model);
      await placeCaret(random.pick(places));
      const word = ` ${random.pick(WORDS)}${random.pick(WORDS)}`;
      await typeText(word);
      const count = 1 + random.int(word.length);
      await keys(...Array(count).fill(KEY.Backspace));
      model = model.slice(0, caret - count) + model.slice(caret);
      caret -= count;
      await waitFor(async () => (await editorText()) === model, { timeoutMs: 3000 }).catch(() => {});
      await check('delete');
    },
    // A burst after a pause is one undo step; a burst split by a slow machine
    // takes more than one Ctrl+Z, so up to five are pressed until it is gone.
    async undo() {
      const places = typingPlaces(model);
      await placeCaret(random.pick(places));
      await sleep(700);
      const before = model;
      const beforeCaret = caret;
      await typeText(` undo${random.int(1000)}`);
      await sleep(700);
      for (let presses = 0; presses < 5 && (await editorText()) !== before; presses++) await chord(KEY.Control, 'z');
      model = before;
      caret = beforeCaret;
      await check('undo');
    },
    async save() {
      if (await clean()) return;
      await save('save');
    },
    async modes() {
      await editMode(!(await isEditing()));
      await sleep(300);
      await editMode(!(await isEditing()));
      await check('modes');
    },
    // An outside write while nothing is unsaved: the editor takes the file's text.
    async outside() {
      if (!(await clean())) await save('outside');
      model = `${model.replace(/\n*$/, '')}\n\nOutside line ${step}.\n`;
      writeFileSync(doc, model);
      await waitFor(async () => (await editorText()) === model, { what: 'the reload', timeoutMs: 10000 }).catch(
        () => {},
      );
      await check('outside');
    },
    // An outside write under unsaved edits: the conflict bar, Keep mine, and the
    // next save writes the editor's text over the outside one.
    async dirty() {
      if (await clean()) {
        await placeCaret(random.pick(typingPlaces(model)));
        await typeText(phrase());
      }
      writeFileSync(doc, `${readFileSync(doc, 'utf8')}\nOutside under edits ${step}.\n`);
      const bar = await waitFor(
        () =>
          app.execute('return !document.getElementById("alert-bar").hidden && !!document.getElementById("alert-keep")'),
        { what: 'the conflict bar', timeoutMs: 10000 },
      ).catch(() => false);
      if (!bar) {
        mismatches.push({ step, kind: 'dirty', what: 'no conflict bar' });
        console.log(`  step ${step} (dirty): no conflict bar`);
        return;
      }
      await app.click('#alert-keep');
      await check('dirty');
      await save('dirty');
    },
    async find() {
      await chord(KEY.Control, 'f');
      await waitFor(() => app.execute('return !document.getElementById("find-bar").hidden'), { what: 'the find bar' });
      await app.execute('const input = document.getElementById("find-input"); input.value = ""; input.focus();');
      await keys(...random.pick(WORDS), KEY.Enter, KEY.Enter);
      await keys(KEY.Escape);
      await waitFor(() => app.execute('return document.getElementById("find-bar").hidden'), {
        what: 'the find bar to close',
      }).catch(() => app.click('#find-close'));
      await check('find');
    },
    async theme() {
      await app.click('#theme-toggle');
      await sleep(200);
      await check('theme');
    },
    // To the other file and back, with nothing unsaved.
    async explorer() {
      if (!(await clean())) await save('explorer');
      const open = () => app.execute('return document.getElementById("layout").classList.contains("files-open")');
      // The tool bar's button: Ctrl+B in the editor is bold.
      if (!(await open())) await app.click('#files-btn');
      await waitFor(
        () =>
          app.execute(
            'return [...document.querySelectorAll("#files .file-item")].some((a) => a.textContent.includes("other.md"))',
          ),
        { what: 'the listing' },
      );
      const go = async (name, heading) => {
        await app.execute(
          `[...document.querySelectorAll("#files .file-item")].find((a) => a.textContent.includes(${JSON.stringify(name)})).click()`,
        );
        await waitFor(() => app.execute(`return document.title.startsWith(${JSON.stringify(name)})`), {
          what: name,
          timeoutMs: 20000,
        });
        if (heading)
          await waitFor(
            () =>
              app.execute(`return document.getElementById('content').textContent.includes(${JSON.stringify(heading)})`),
            { what: heading },
          );
      };
      await go('other.md', 'explorer round trip');
      await go('doc.md');
      await waitFor(async () => (await editorText()) === model, { what: 'the document back', timeoutMs: 20000 }).catch(
        () => {},
      );
      await app.click('#files-btn');
      await check('explorer');
    },
  };

  try {
    await waitFor(
      () =>
        app.execute(
          'return document.title.startsWith("doc.md") && document.querySelectorAll("#content pre").length > 20',
        ),
      { what: 'the document', timeoutMs: 60000 },
    );
    await app.execute(PROBES);
    await editMode(true);
    await sleep(2000);
    start = Date.now();
    await sample();
    const startTotals = TRIM ? await allocatorTotals(app, webProcess(app)) : null;
    let lastSample = Date.now();
    const end = start + MINUTES * 60000;
    while (Date.now() < end) {
      if (IDLE || IDLE_READ) {
        if (IDLE_READ) await check('read');
        await sleep(1000);
      } else {
        const kind = nextKind();
        steps[kind] = (steps[kind] ?? 0) + 1;
        step++;
        try {
          await run[kind]();
        } catch (error) {
          mismatches.push({ step, kind, what: 'error' });
          console.log(
            `  step ${step} (${kind}) failed: ${error.message} (title ${JSON.stringify(await title().catch(() => '?'))},`
              + ` bar ${JSON.stringify(await app.execute('const bar = document.getElementById("alert-bar"); return bar.hidden ? "" : bar.textContent').catch(() => '?'))})`,
          );
          await app.execute('document.getElementById("find-close")?.click()').catch(() => {});
          model = await editorText();
        }
      }
      if (Date.now() - lastSample >= SAMPLE_MS) {
        await sample();
        lastSample = Date.now();
      }
    }
    await sample();
    // Whether what the mix left behind goes by itself: the app left alone,
    // sampled as before, its PSS at the end of the mix against the end of the rest.
    if (REST_MS > 0) {
      const restStart = Date.now();
      const atEnd = samples.at(-1);
      while (Date.now() - restStart < REST_MS) {
        await sleep(Math.min(SAMPLE_MS, REST_MS - (Date.now() - restStart)));
        await sample();
        samples.at(-1).rest = true;
      }
      const last = samples.at(-1);
      restReport = `  at rest for ${REST_MS / 60000} min after the mix: web PSS ${(atEnd.web / 1024).toFixed(0)} → ${(last.web / 1024).toFixed(0)} MB, host ${(atEnd.ui / 1024).toFixed(0)} → ${(last.ui / 1024).toFixed(0)} MB`;
    }
    if (TRIM) trimReport = await allocatorReport(app, startTotals);
  } finally {
    await app.close();
  }

  // The goal's windows: the first and the last WINDOW minutes of the run (a
  // fifth of a run shorter than five windows, so they never overlap).
  const windowMs = Math.min(WINDOW_MIN, MINUTES / 5) * 60000;
  const windows = (items) => ({
    first: items.filter((item) => item.at <= windowMs),
    last: items.filter((item) => item.at >= MINUTES * 60000 - windowMs),
  });
  const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;
  const minutes = (windowMs / 60000).toFixed(windowMs % 60000 ? 1 : 0);
  // The sample taken before the first step is the document opened, not yet
  // edited (the editor not built): the first window is of editing.
  const mixed = samples.filter((item) => !item.rest);
  const memory = windows(IDLE || IDLE_READ ? mixed : mixed.slice(1));
  const lat = windows(latencies);
  const of = (list, field) => mean(list.map((item) => item[field]));
  console.log(
    `soak ${MINUTES} min, seed ${SEED}, ${DOC} with ${DIAGRAMS} diagrams (${(Buffer.byteLength(original) / 1024).toFixed(0)} KB)`
      + `${IDLE ? ', idle control' : IDLE_READ ? ', idle control reading the text' : `, off: ${[...OFF].join(',') || 'none'}`}`
      + `${GC ? ', collected before each sample' : ''}, ${basename(app.binary)} ${app.binary}`,
  );
  if (!IDLE)
    console.log(
      `  steps: ${step} (${Object.entries(steps)
        .map(([k, v]) => `${k} ${v}`)
        .join(', ')})`,
    );
  console.log(`  model mismatches: ${mismatches.length}`);
  // Means over each window's samples. PSS moves when other programs that map
  // the same libraries start or end; the web process's anonymous memory is
  // its own.
  for (const [label, field] of [
    ['web process', 'web'],
    ['host', 'ui'],
    ['web + host', 'webUi'],
    ['whole tree', 'total'],
    ['web anonymous', 'webAnon'],
  ]) {
    const first = of(memory.first, field);
    const last = of(memory.last, field);
    console.log(
      `  PSS ${label}: mean of first ${minutes} min ${mb(first)} (${memory.first.length} samples), last ${minutes} min ${mb(last)}`
        + ` (${memory.last.length}) → last ÷ first ${(last / first).toFixed(3)}`,
    );
  }
  const countsFirst = memory.first[0]?.counts;
  const countsLast = memory.last[memory.last.length - 1]?.counts;
  if (countsFirst && countsLast) {
    console.log(
      `  page counts, start → end: ${Object.keys(countsFirst)
        .map((k) => `${k} ${countsFirst[k]} → ${countsLast[k]}`)
        .join(', ')}`,
    );
  }
  if (lat.first.length && lat.last.length) {
    const values = (list) => list.map((item) => item.value);
    const med = (list) => quantile(values(list), 0.5);
    const p95 = (list) => quantile(values(list), 0.95);
    console.log(
      `  keystroke → preview painted: first ${minutes} min median ${med(lat.first).toFixed(0)} ms (mean ${of(lat.first, 'value').toFixed(0)}, p95 ${p95(lat.first).toFixed(0)}, ${lat.first.length} bursts),`
        + ` last ${minutes} min median ${med(lat.last).toFixed(0)} ms (mean ${of(lat.last, 'value').toFixed(0)}, p95 ${p95(lat.last).toFixed(0)}, ${lat.last.length})`
        + ` → last ÷ first median ${(med(lat.last) / med(lat.first)).toFixed(3)}, mean ${(of(lat.last, 'value') / of(lat.first, 'value')).toFixed(3)}`,
    );
  }
  if (MAPS && samples.length > 1) {
    const first = samples[1].maps; // the first sample is taken before any step, the editor not built
    const last = samples[samples.length - 1].maps;
    const grown = Object.keys({ ...first, ...last })
      .map((k) => [k, (last[k] ?? 0) - (first[k] ?? 0), last[k] ?? 0])
      .sort((a, b) => b[1] - a[1])
      .slice(0, 8);
    console.log(
      `  web process PSS grown by mapping, second sample → last: ${grown.map(([k, d, v]) => `${k} ${d >= 0 ? '+' : ''}${(d / 1024).toFixed(0)} MB (now ${(v / 1024).toFixed(0)})`).join(', ')}`,
    );
  }
  if (restReport) console.log(restReport);
  if (trimReport) console.log(trimReport);
  console.log(`  PSS total over time (MB): ${samples.map((s) => (s.total / 1024).toFixed(0)).join(' ')}`);
  console.log(`  PSS web over time (MB): ${samples.map((s) => (s.web / 1024).toFixed(0)).join(' ')}`);
  if (OUT) writeFileSync(OUT, JSON.stringify({ minutes: MINUTES, idle: IDLE, samples, latencies, mismatches, steps }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
