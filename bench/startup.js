// Start-up: launch → the page's module has run, for build/tessary against a
// bare GTK + WebKitGTK program that loads the same index.html from the same
// kind of scheme with no app logic. Runs interleaved, prints both medians and
// their ratio, then the executable's size and the bundle's served and stored
// sizes. Prints figures; asserts nothing.
//
//   node bench/startup.js [--runs=10]
//
// "Launch" is the moment the driver is asked for a session (it then starts
// the program); "the module has run" is the page's DOMContentLoaded, which
// follows the evaluation of its module script. Both instants are wall-clock
// times on this machine, so they compare across processes.
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { BINARY, launchApp } from '../e2e/harness.js';
import { BUILD, buildBare } from './lib.js';

const option = (name, fallback) => process.argv.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback;
const RUNS = Math.max(10, Number(option('runs', 10)));

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const kib = (bytes) => `${bytes.toLocaleString('en-US')} bytes (${(bytes / 1024).toFixed(1)} KiB)`;

async function timeOneStart(binary, args) {
  const app = await launchApp({ binary, args });
  try {
    const moduleRanAt = await app.execute(
      'return performance.timeOrigin + performance.getEntriesByType("navigation")[0].domContentLoadedEventStart',
    );
    return moduleRanAt - app.sessionRequestedAt;
  } finally {
    await app.close();
  }
}

// The bundle as the build compressed it: served = the bodies' sizes, stored =
// the compressed bodies, each shared body counted once.
function bundleSizes() {
  const generated = readFileSync(join(BUILD, 'generated', 'bundle_data.cpp'), 'utf8');
  const entry = /\{"([^"]+)", "[^"]*", (body_\d+), (\d+), (\d+)\}/g;
  let served = 0;
  let stored = 0;
  let entries = 0;
  const bodies = new Set();
  for (const [, , body, storedSize, servedSize] of generated.matchAll(entry)) {
    entries += 1;
    served += Number(servedSize);
    if (!bodies.has(body)) stored += Number(storedSize);
    bodies.add(body);
  }
  return { entries, bodies: bodies.size, served, stored };
}

const bare = buildBare();
const pageDist = join(BUILD, 'page-dist');
const appTimes = [];
const bareTimes = [];
// A warm-up pair so the first measured run does not pay for a cold disk cache.
await timeOneStart(BINARY, []);
await timeOneStart(bare, [`--root=${pageDist}`]);
for (let run = 0; run < RUNS; run += 1) {
  // Alternate which one goes first, so drift on the shared machine hits both.
  const order = run % 2 === 0 ? ['app', 'bare'] : ['bare', 'app'];
  for (const which of order) {
    if (which === 'app') appTimes.push(await timeOneStart(BINARY, []));
    else bareTimes.push(await timeOneStart(bare, [`--root=${pageDist}`]));
  }
}

const appMedian = median(appTimes);
const bareMedian = median(bareTimes);
console.log(`start-up, launch → page module has run (${RUNS} interleaved runs each)`);
console.log(
  `  tessary            median ${appMedian.toFixed(1)} ms   [${appTimes.map((t) => t.toFixed(0)).join(' ')}]`,
);
console.log(
  `  bare GTK+WebKitGTK median ${bareMedian.toFixed(1)} ms   [${bareTimes.map((t) => t.toFixed(0)).join(' ')}]`,
);
console.log(`  ratio tessary / bare: ${(appMedian / bareMedian).toFixed(2)}`);
const sizes = bundleSizes();
console.log(`executable ${BINARY}: ${kib(statSync(BINARY).size)}`);
console.log(
  `bundle: ${sizes.entries} entries (${sizes.bodies} distinct bodies), served ${kib(sizes.served)}, stored ${kib(sizes.stored)}`,
);
