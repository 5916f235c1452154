// Benchmark of the document renderer in a real engine (WebKitGTK's MiniBrowser
// under Xvfb, driven by WebKitWebDriver): renderMarkdown on each corpus
// document and on a ~1 MB concatenation, against bare markdown-it with the same
// settings plus innerHTML. Prints medians and ratios.
//
//   node bench/render-bench/run.js [--runs=10] [--corpus=tests/corpus]
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname, extname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { startEngine } from './engine.js';
import { waitFor } from '../../e2e/harness.js';

const HERE = dirname(fileURLToPath(import.meta.url));
const REPO = resolve(HERE, '../..');
const option = (name, fallback) => process.argv.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback;
const RUNS = Number(option('runs', 10));
const CORPUS = resolve(REPO, option('corpus', 'tests/corpus'));
const ONE_MB = 1_000_000;

function documents() {
  const names = readdirSync(CORPUS)
    .filter((name) => extname(name) === '.md' && name !== 'README.md')
    .sort();
  const texts = new Map(names.map((name) => [name, readFileSync(join(CORPUS, name), 'utf8')]));
  // Whole documents in turn until the text passes 1 MB, so no block is cut.
  let big = '';
  for (let i = 0; big.length < ONE_MB; i++) big += texts.get(names[i % names.length]) + '\n\n';
  texts.set('corpus concatenation', big);
  return texts;
}

async function main() {
  const out = mkdtempSync(join(tmpdir(), 'render-bench-'));
  try {
    await build({
      root: HERE,
      configFile: false,
      logLevel: 'warn',
      base: '/',
      resolve: { alias: [{ find: /^\.\.\/shell\/index\.js$/, replacement: join(HERE, 'shell-stub.js') }] },
      build: { outDir: out, emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 8192 },
    });
    const texts = documents();
    const list = [...texts.keys()].map((name, i) => ({ name, url: `/doc/${i}` }));
    const bodies = [...texts.values()];
    const server = createServer((request, response) => {
      const url = new URL(request.url, 'http://x');
      if (url.pathname === '/documents.json') return response.end(JSON.stringify(list));
      if (url.pathname.startsWith('/doc/')) {
        response.setHeader('Content-Type', 'text/plain; charset=utf-8');
        return response.end(bodies[Number(url.pathname.slice(5))]);
      }
      const file = join(out, url.pathname === '/' ? 'index.html' : url.pathname);
      if (!file.startsWith(out) || !existsSync(file)) {
        response.statusCode = 404;
        return response.end();
      }
      response.setHeader(
        'Content-Type',
        file.endsWith('.js') ? 'text/javascript' : file.endsWith('.html') ? 'text/html' : 'application/octet-stream',
      );
      response.end(readFileSync(file));
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    const pageUrl = `http://127.0.0.1:${server.address().port}/?runs=${RUNS}${process.argv.includes('--profile') ? '&profile=1' : ''}`;

    const engine = await startEngine();
    let result;
    try {
      await engine.open(pageUrl);
      result = await waitFor(() => engine.execute('return window.benchResult || null'), {
        what: 'the bench page',
        timeoutMs: 30 * 60 * 1000,
      });
    } finally {
      await engine.close();
      server.close();
    }
    if (result.error) throw new Error(result.error);

    if (result.profile) {
      console.log(`where a cold render of the corpus concatenation goes, median ms of ${result.runs} runs`);
      for (const [piece, ms] of result.profile) console.log(`${piece.padEnd(24)}${ms.toFixed(1).padStart(10)}`);
      return;
    }
    console.log(`renderMarkdown vs bare markdown-it + innerHTML, median of ${result.runs} runs`);
    console.log(`engine: ${result.engine}`);
    console.log('bare = markdown-it render + innerHTML + layout; bare script = the same without the layout');
    console.log(
      'cold = renderMarkdown with nothing kept from earlier renders (it lays out when it sets the scroll offset);',
    );
    console.log('warm = the same text rendered again with keepScroll (live preview): every block kept');
    const pad = (value, width) => String(value).padStart(width);
    const columns = [
      ['chars', 9],
      ['bare', 8],
      ['script', 8],
      ['cold', 8],
      ['warm', 8],
      ['cold×', 7],
      ['warm×', 7],
      ['cold×script', 12],
    ];
    console.log('document'.padEnd(22) + columns.map(([name, width]) => pad(name, width)).join(''));
    for (const r of result.results) {
      const cells = [
        r.chars,
        r.bareMs.toFixed(0),
        r.bareScriptMs.toFixed(0),
        r.coldMs.toFixed(0),
        r.warmMs.toFixed(0),
        r.coldRatio.toFixed(2),
        r.warmRatio.toFixed(2),
        (r.coldMs / r.bareScriptMs).toFixed(2),
      ];
      console.log(r.name.padEnd(22) + cells.map((cell, i) => pad(cell, columns[i][1])).join(''));
    }
    console.log('(times in ms)');
    console.log('');
    console.log("parser alone: the page's markdown-it against the same settings without the extension plugins,");
    console.log("both with the page's fence callback and an empty highlight cache (same run, side by side)");
    console.log('document'.padEnd(22) + pad('without', 9) + pad('with', 9) + pad('with×', 8));
    for (const r of result.results) {
      console.log(
        r.name.padEnd(22)
          + pad(r.parseBareMs.toFixed(1), 9)
          + pad(r.parsePageMs.toFixed(1), 9)
          + pad((r.parsePageMs / r.parseBareMs).toFixed(2), 8),
      );
    }
    console.log('');
    console.log('hostile inputs, renderMarkdown until laid out, median of 3 runs');
    for (const [name, ms] of result.pathological) console.log(`${name.padEnd(34)}${ms.toFixed(0).padStart(8)} ms`);
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
