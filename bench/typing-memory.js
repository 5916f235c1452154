// Where typing's memory goes: N minutes of bursts typed at the end of a
// paragraph of the 150 KB corpus document in edit mode, the same way each
// time but by one input path:
//   keys      real key events into the source editor (the soak's typing)
//   dispatch  the same text put in through the editor's own transactions, no key events
//   textarea  real key events into a plain <textarea> added to the page, cleared
//             now and then (the engine's own editing, with no editor and no preview)
// Before each sample the page's heap is pressed into a full collection, so
// what grows is held. Prints PSS of the web process and the host per sample,
// the web process's mappings that grew, and growth per 1,000 characters.
//
//   node bench/typing-memory.js [--by=keys|dispatch|textarea] [--minutes=6] [--sample-s=30] [--binary=…]
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, resolve } from 'node:path';
import { launchApp, sleep, waitFor } from '../e2e/harness.js';
import { REPO, processesUnder, roleOf, treeMemory, typingPlace, withDiagrams } from './lib.js';

const option = (name, fallback) =>
  process.argv.find((arg) => arg.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const BY = option('by', 'keys');
const MINUTES = Number(option('minutes', 6));
const SAMPLE_MS = Number(option('sample-s', 30)) * 1000;
const BINARY_OPTION = option('binary', null);
const COLLECT = `for (let i = 0; i < 16; i++) new Uint8Array(8 << 20).fill(i);`;
// Variables for the app's processes (the web process inherits them), e.g.
// --env=GLIBC_TUNABLES=glibc.malloc.arena_max=2
const ENV = Object.fromEntries(
  option('env', '')
    .split(',')
    .filter(Boolean)
    .map((pair) => [pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1)]),
);
const TRIM = process.argv.includes('--trim');
const BURST = ' typing memory probe words';

function mappings(pid) {
  const kinds = {};
  let kind = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const size = (parseInt(head[2], 16) - parseInt(head[1], 16)) / 1024;
      const name = head[3];
      if (name === '') kind = size >= 65536 ? 'anon ≥64 MB' : size >= 1024 ? 'anon 1–64 MB' : 'anon <1 MB';
      else if (name.startsWith('/')) kind = name.includes('.so') ? 'libraries' : `file ${basename(name)}`;
      else kind = name;
      continue;
    }
    const pss = /^Pss:\s+(\d+)/.exec(line);
    if (pss && kind) kinds[kind] = (kinds[kind] ?? 0) + Number(pss[1]);
  }
  return kinds;
}

function jsHeapKb(app) {
  let kind = null;
  let last = null;
  for (const line of app.stdout().split('\n')) {
    const start = /^\[GC<[^>]+>: START M \d+kb => (\w+)Collection/.exec(line);
    if (start) kind = start[1];
    const end = /=> (\d+)kb, p=[\d.]+ms \(max [\d.]+\), cycle [\d.]+ms END\]/.exec(line);
    if (end && kind === 'Full') last = Number(end[1]);
  }
  return last;
}

async function main() {
  const text = withDiagrams(readFileSync(resolve(REPO, 'tests', 'corpus', 'stream.md'), 'utf8'), 6);
  // JSC_logGC: the web process logs every collection, and the heap's size
  // after the last full one is what the page's script objects hold.
  const app = await launchApp({
    args: ['@/doc.md'],
    files: { 'doc.md': text },
    env: { JSC_logGC: '1', ...ENV },
    ...(BINARY_OPTION ? { binary: BINARY_OPTION } : {}),
  });
  const keys = async (sequence) => {
    const actions = [...sequence].flatMap((key) => [
      { type: 'keyDown', value: key },
      { type: 'keyUp', value: key },
    ]);
    await app.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await app.wd('DELETE', '/actions');
  };
  const samples = [];
  let typed = 0;
  const sample = async () => {
    await app.execute(COLLECT);
    await sleep(2000);
    const memory = treeMemory(app.driver.pid, app.binary);
    const web = processesUnder(app.driver.pid).find((row) => roleOf(row.comm, basename(app.binary)) === 'web');
    const counts = await app.execute(`return { nodes: document.getElementsByTagName('*').length,
      undo: document.getElementById('editor').editor.undoDepth(), length: document.getElementById('editor').value.length }`);
    samples.push({
      typed,
      jsHeap: jsHeapKb(app),
      web: memory.roles.web.Pss,
      ui: memory.roles.ui.Pss,
      maps: mappings(web.pid),
      counts,
    });
    const last = samples.at(-1);
    console.log(
      `  ${typed} chars: web ${(last.web / 1024).toFixed(1)} MB (JS heap ${(last.jsHeap / 1024).toFixed(1)} MB), host ${(last.ui / 1024).toFixed(1)} MB, nodes ${counts.nodes}, undo ${counts.undo}`,
    );
  };
  try {
    await waitFor(() => app.execute('return document.querySelectorAll("#content pre").length > 20'), {
      what: 'the document',
      timeoutMs: 60000,
    });
    await app.wd('POST', '/actions', {
      actions: [
        {
          type: 'key',
          id: 'keyboard',
          actions: ['\uE009', 'e']
            .map((value) => ({ type: 'keyDown', value }))
            .concat(['e', '\uE009'].map((value) => ({ type: 'keyUp', value }))),
        },
      ],
    });
    await app.wd('DELETE', '/actions');
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    const at = typingPlace(text, 0.5, 0);
    if (BY === 'textarea')
      await app.execute(`const area = document.createElement('textarea'); area.id = 'probe-area';
        area.style.cssText = 'position:fixed;left:10px;bottom:10px;width:300px;height:60px;z-index:99';
        document.body.append(area); area.focus();`);
    else
      await app.execute(
        `const editor = document.getElementById('editor'); editor.focus(); editor.setSelectionRange(arguments[0], arguments[0]);`,
        at,
      );
    await sleep(1000);
    await sample();
    const start = Date.now();
    let lastSample = Date.now();
    while (Date.now() - start < MINUTES * 60000) {
      if (BY === 'dispatch')
        await app.execute(
          `const view = document.getElementById('editor').editor.view;
           for (const ch of arguments[0]) view.dispatch(view.state.replaceSelection(ch), { userEvent: 'input.type' });`,
          BURST,
        );
      else await keys(BURST);
      typed += BURST.length;
      if (BY === 'textarea' && typed % (BURST.length * 20) === 0)
        await app.execute(`document.getElementById('probe-area').value = ''`);
      await sleep(250);
      if (Date.now() - lastSample >= SAMPLE_MS) {
        await sample();
        lastSample = Date.now();
      }
    }
    await sample();
    // What the allocator holds free: glibc's arena totals, then its heap
    // handed back to the system (malloc_trim), and the web process again.
    if (TRIM) {
      const web = processesUnder(app.driver.pid).find((row) => roleOf(row.comm, basename(app.binary)) === 'web');
      const before = app.stdout().length;
      const gdb = (call) =>
        spawnSync('gdb', ['-p', String(web.pid), '-batch', '-nx', '-ex', `call ${call}`], { encoding: 'utf8' });
      gdb('(void)malloc_stats()');
      await sleep(500);
      console.log(
        `  glibc malloc_stats of the web process:\n${app
          .stdout()
          .slice(before)
          .split('\n')
          .filter((l) => /bytes/.test(l))
          .slice(-3)
          .join('\n')}`,
      );
      const result = gdb('(int)malloc_trim(0)');
      if (result.status !== 0) console.log(`  gdb: ${result.stderr}`);
      await sleep(1000);
      const memory = treeMemory(app.driver.pid, app.binary);
      const maps = mappings(web.pid);
      console.log(
        `  after malloc_trim(0): web ${(memory.roles.web.Pss / 1024).toFixed(1)} MB, [heap] ${((maps['[heap]'] ?? 0) / 1024).toFixed(1)} MB`
          + ` (before it ${((samples.at(-1).maps['[heap]'] ?? 0) / 1024).toFixed(1)} MB)`,
      );
    }
  } finally {
    await app.close();
  }
  const first = samples[1] ?? samples[0];
  const last = samples.at(-1);
  const per = (kb) => ((kb / 1024) * (1000 / Math.max(1, last.typed - first.typed))).toFixed(2);
  console.log(
    `typing by ${BY}, ${MINUTES} min, ${last.typed} characters${Object.keys(ENV).length ? `, ${JSON.stringify(ENV)}` : ''}`,
  );
  console.log(
    `  web ${(first.web / 1024).toFixed(1)} → ${(last.web / 1024).toFixed(1)} MB, [heap] ${((first.maps['[heap]'] ?? 0) / 1024).toFixed(1)} → ${((last.maps['[heap]'] ?? 0) / 1024).toFixed(1)} MB`,
  );
  console.log(
    `  second sample → last: web ${((last.web - first.web) / 1024).toFixed(1)} MB (${per(last.web - first.web)} MB per 1,000 chars),`
      + ` JS heap ${((last.jsHeap - first.jsHeap) / 1024).toFixed(1)} MB, host ${((last.ui - first.ui) / 1024).toFixed(1)} MB (${per(last.ui - first.ui)} MB per 1,000 chars)`,
  );
  const grown = Object.keys({ ...first.maps, ...last.maps })
    .map((k) => [k, (last.maps[k] ?? 0) - (first.maps[k] ?? 0)])
    .sort((a, b) => b[1] - a[1])
    .slice(0, 5);
  console.log(`  web mappings grown: ${grown.map(([k, d]) => `${k} ${(d / 1024).toFixed(1)} MB`).join(', ')}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
