// Replace all in the source editor: 10,000 matches in a 1 MB document, in the
// real window. Prints the time of the task that replaces (the call, and the
// call until the next frame is drawn) and how many undo steps it made.
//   node bench/replace-all.js [--runs=5]
// build/tessary (or TESSARY_BINARY), as the end-to-end tests run it.
import { launchApp, waitFor } from '../e2e/harness.js';

const option = (name, fallback) => {
  const found = process.argv.find((arg) => arg.startsWith(`--${name}=`));
  return found ? found.slice(name.length + 3) : fallback;
};
const RUNS = Number(option('runs', 5));
const MATCHES = 10_000;

// About 1 MB of prose with the word "needle" 10,000 times.
const LINE = 'The quick brown fox jumps over the lazy dog and looks for a needle in the hay. ';
const TEXT =
  Array.from({ length: MATCHES }, (_, n) => `${LINE}${n % 7 === 0 ? '\n\n' : ''}`).join('')
  + 'x '.repeat(Math.max(0, (1_000_000 - MATCHES * LINE.length) / 2));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': 'start\n' } });
  try {
    await app.pressKeys('Control', 'e');
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'));
    const calls = [];
    const frames = [];
    const steps = [];
    for (let run = 0; run < RUNS; run++) {
      await app.execute('document.getElementById("editor").editor.replaceText(arguments[0])', TEXT);
      const result = await app.executeAsync(`const done = arguments[arguments.length - 1];
        const editor = document.getElementById('editor').editor;
        const find = editor.find;
        const before = editor.undoDepth();
        const { total } = find.setQuery({ search: 'needle', replace: 'pin' });
        const start = performance.now();
        find.replaceAll();
        const call = performance.now() - start;
        requestAnimationFrame(() => setTimeout(() => done({ total, call, frame: performance.now() - start,
          steps: editor.undoDepth() - before, left: find.setQuery({ search: 'needle' }).total })));`);
      if (result.total !== MATCHES || result.left !== 0)
        throw new Error(`replaced ${result.total}, left ${result.left}`);
      calls.push(result.call);
      frames.push(result.frame);
      steps.push(result.steps);
    }
    console.log(`replace all of ${MATCHES} matches in ${(TEXT.length / 1e6).toFixed(2)} MB, ${RUNS} runs`);
    console.log(
      `  the replacing call: median ${median(calls).toFixed(0)} ms, max ${Math.max(...calls).toFixed(0)} ms (goal ≤ 200 ms)`,
    );
    console.log(
      `  call → next frame drawn: median ${median(frames).toFixed(0)} ms, max ${Math.max(...frames).toFixed(0)} ms`,
    );
    console.log(`  undo steps it made: ${[...new Set(steps)].join(', ')} (goal 1)`);
  } finally {
    await app.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
