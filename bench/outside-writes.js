// A burst of outside writes to an open 1 MB document, in the real window: how
// many times the page reads the file, and how long after the last write the
// view shows the last content. Compare two builds with --binary.
//   node bench/outside-writes.js [--runs=3] [--writes=100] [--gap=20] [--binary=build/tessary]
import { writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchApp, sleep, waitFor, BINARY } from '../e2e/harness.js';

const option = (name, fallback) => process.argv.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback;
const RUNS = Number(option('runs', 3));
const WRITES = Number(option('writes', 100));
const GAP_MS = Number(option('gap', 20));
const binary = resolve(option('binary', BINARY));

const FILLER = Array.from(
  { length: 10000 },
  (_, i) => `Paragraph ${i} of the filler, long enough to look like a real document's text and wrap a line or two.\n\n`,
).join('');
const versionText = (n) => `# version ${n}\n\n${FILLER}`;
const heading = (app) => app.execute('return document.querySelector("#content h1")?.textContent ?? null');

// Counts the page's read_md calls at the bridge.
const COUNT_READS = `window.__reads = 0;
  const original = window.fetch;
  window.fetch = function (url, options) {
    if (options && typeof options.body === 'string' && options.body.includes('"read_md"')) window.__reads += 1;
    return original.apply(this, arguments);
  };`;

console.log(
  `${binary}: ${WRITES} writes ${GAP_MS} ms apart to a ${(versionText(0).length / 1e6).toFixed(1)} MB document`,
);
for (let run = 1; run <= RUNS; run += 1) {
  const app = await launchApp({ binary, args: ['@/big.md'], files: { 'big.md': versionText('start') } });
  try {
    await waitFor(async () => (await heading(app)) === 'version start', { timeoutMs: 20000, what: 'the document' });
    await app.execute(COUNT_READS);
    const path = join(app.files, 'big.md');
    const started = Date.now();
    for (let n = 0; n < WRITES; n += 1) {
      writeFileSync(path, versionText(n));
      await sleep(GAP_MS);
    }
    const lastWrite = Date.now();
    let shown = 'not within 30 s';
    try {
      await waitFor(async () => (await heading(app)) === `version ${WRITES - 1}`, { timeoutMs: 30000, intervalMs: 20 });
      shown = `${Date.now() - lastWrite} ms`;
    } catch {
      // reported as not shown
    }
    await sleep(1000);
    const reads = await app.execute('return window.__reads');
    console.log(
      `run ${run}: burst ${lastWrite - started} ms, ${reads} reads (${(reads / WRITES).toFixed(2)} per write), last content ${shown} after the last write`,
    );
  } finally {
    await app.close();
  }
}
