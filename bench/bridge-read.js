// Reading a big document through the bridge, against fetching the same bytes
// through a page's own scheme, both timed in the page of a real window: from
// the call to the text in hand.
//
//   node bench/bridge-read.js [--runs=7] [--mb=20]
//
// The bridge side is the app's own client (`invoke('read_md', …)`, the call the
// page makes when it opens a document, answer decoding included). The scheme
// side is a GET of the same file from app:// in the bare GTK + WebKitGTK
// program of the start-up benchmark (bench/startup_bare.cpp): the app's policy
// lets its page fetch nothing but its own bundle and the bridge, so the plain
// scheme is timed in the same engine beside it. Needs build/tessary (or
// TESSARY_BINARY), Xvfb and WebKitWebDriver. Prints figures; asserts nothing.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp } from '../e2e/harness.js';
import { REPO, buildBare } from './lib.js';

const option = (name, fallback) => process.argv.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback;
const RUNS = Number(option('runs', 7));
const MEGABYTES = Number(option('mb', 20));

const corpus = (name) => readFileSync(join(REPO, 'tests', 'corpus', name), 'utf8');
const realText = corpus('stream.md') + '\n\n' + corpus('buffer.md') + '\n\n';
const text = realText.repeat(Math.ceil((MEGABYTES * 1e6) / realText.length));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${Math.round(value)} ms`;

// One read through the app's own bridge client, as the page reads a document.
const BRIDGE_READ = `
  const [path, length, done] = arguments;
  const start = performance.now();
  window.__tessaryShell.invoke('read_md', { path, identity: true }).then((answer) => {
    done({ total: performance.now() - start, length: answer?.content?.length });
  }, (error) => done({ error: String(error) }));`;

// The same call by hand, for its phases: the host's answer starting (its
// headers), its last byte in; and the same call answered as one JSON text,
// which is what the client read before the framed answer.
const request = (accept) => `fetch('/__bridge', { method: 'POST',
  headers: { 'Content-Type': 'application/json', 'X-Tessary-Bridge': '1', Accept: ${JSON.stringify(accept)} },
  body: JSON.stringify({ kind: 'command', name: 'read_md', args: { path, identity: true } }) })`;
const BRIDGE_PHASES = `
  const [path, length, done] = arguments;
  const start = performance.now();
  let answered;
  ${request('application/x-tessary-answer')}.then((response) => { answered = performance.now() - start; return response.arrayBuffer(); })
    .then((body) => done({ answered, received: performance.now() - start, length }), (error) => done({ error: String(error) }));`;
const BRIDGE_JSON = `
  const [path, length, done] = arguments;
  const start = performance.now();
  ${request('application/json')}.then((response) => response.json())
    .then((answer) => done({ total: performance.now() - start, length: answer.value.content.length }), (error) => done({ error: String(error) }));`;

const SCHEME_READ = `
  const [url, length, done] = arguments;
  const start = performance.now();
  fetch(url).then((response) => response.text()).then((got) => done({ total: performance.now() - start, length: got.length }),
    (error) => done({ error: String(error) }));`;

async function timed(app, script, target) {
  const result = await app.executeAsync(script, target, text.length);
  if (result.error || result.length !== text.length) {
    throw new Error(`read failed: ${result.error ?? `${result.length} characters instead of ${text.length}`}`);
  }
  return result;
}

const bareRoot = mkdtempSync(join(tmpdir(), 'tessary-bridge-bench-'));
writeFileSync(join(bareRoot, 'index.html'), '<!doctype html><meta charset="utf-8"><title>bare</title><p>bare page</p>');
writeFileSync(join(bareRoot, 'doc.md'), text);
const app = await launchApp({ files: { 'doc.md': text } });
const bare = await launchApp({ binary: buildBare(), args: [`--root=${bareRoot}`] });
try {
  const path = join(app.files, 'doc.md');
  // once each first: the file in the page cache, both engines warm
  await timed(app, BRIDGE_READ, path);
  await timed(app, BRIDGE_JSON, path);
  await timed(bare, SCHEME_READ, '/doc.md');
  const runs = { bridge: [], phases: [], json: [], scheme: [] };
  const sides = Object.keys(runs);
  for (let run = 0; run < RUNS; run++) {
    // a different side first each run
    for (const side of [...sides.slice(run % sides.length), ...sides.slice(0, run % sides.length)]) {
      if (side === 'bridge') runs.bridge.push(await timed(app, BRIDGE_READ, path));
      else if (side === 'phases') runs.phases.push(await timed(app, BRIDGE_PHASES, path));
      else if (side === 'json') runs.json.push(await timed(app, BRIDGE_JSON, path));
      else runs.scheme.push(await timed(bare, SCHEME_READ, '/doc.md'));
    }
  }
  const list = (rows) => `[${rows.map((r) => Math.round(r.total)).join(' ')}]`;
  const bridge = median(runs.bridge.map((r) => r.total));
  const scheme = median(runs.scheme.map((r) => r.total));
  const json = median(runs.json.map((r) => r.total));
  const answered = median(runs.phases.map((r) => r.answered));
  const received = median(runs.phases.map((r) => r.received));
  console.log(
    `read_md of ${(Buffer.byteLength(text) / 1e6).toFixed(1)} MB (${text.length.toLocaleString('en-US')} characters), ${RUNS} runs each`,
  );
  console.log(`  bridge, the page's client (invoke → text in hand): median ${ms(bridge)}   ${list(runs.bridge)}`);
  console.log(
    `    by hand: host answering ${ms(answered)}, the rest of the answer in ${ms(received - answered)}; `
      + `decoding in the client ≈ ${ms(bridge - received)}`,
  );
  console.log(`  the same call answered as one JSON text: median ${ms(json)}   ${list(runs.json)}`);
  console.log(`  same bytes by GET from app:// (bare program): median ${ms(scheme)}   ${list(runs.scheme)}`);
  console.log(
    `  ratio bridge / scheme: ${(bridge / scheme).toFixed(2)}× (goal ≤ 2×); one JSON text / scheme: ${(json / scheme).toFixed(2)}×`,
  );
} finally {
  await app.close();
  await bare.close();
  rmSync(bareRoot, { recursive: true, force: true });
}
