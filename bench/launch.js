// Launch → what a person sees, by screen grabs: each program started by hand
// (no driver) on an Xvfb display of its own the size of the window, the
// screen grabbed every 15 ms (e2e/support/screen.js). For each document:
//   first frame  the first grab with anything drawn in the window
//   first text   the first grab with something drawn below the tool bar
//   complete     the last change before the screen stood still for a second
//                with text below the tool bar
// for this build, optionally another one (--against, e.g. main's binary built
// in another folder), and the bare GTK + WebKitGTK program
// (bench/startup_bare.cpp) showing the same document as static HTML:
// markdown-it's HTML with highlight.js's classes under a GitHub-like style
// sheet. Launches are interleaved, the order turning every run. Every frame
// of the app's launches with a document is compared with the start screen
// (from a launch without one): a frame showing most of its text counts.
// Prints figures; asserts nothing.
//
//   node bench/launch.js [--runs=5] [--docs=note,150kb,1mb,20mb] [--against=other/build/tessary]
//   node bench/launch.js --trace[=folder] [--docs=…]
//
// --trace launches each program once per document and prints every change of
// the screen from the first frame on: when, how many pixels changed and where
// (the box, in the half-size frame's pixels), so a late "complete" can be put
// down to what changed (icons, code colours, fonts, a diagram, a scroll bar).
// With a folder, each changed frame is also written there as a PPM image.
//
// Documents, all real text: a 1.9 KB README (acorn-jsx's), the 150 KB corpus
// document (stream.md), 1 MB of different real files one after another (the
// corpus, then the Markdown files that npm put in node_modules, each once),
// and 20 MB of those files repeated.
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { BINARY } from '../e2e/harness.js';
import { buildGrabber, startScreenInk, startScreenShare, watchLaunch } from '../e2e/support/screen.js';
import { REPO, buildBare } from './lib.js';

const option = (name, fallback) => process.argv.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback;
const RUNS = Math.max(1, Number(option('runs', 5)));
const AGAINST = option('against', null) ? resolve(option('against', null)) : null;
const CHOSEN = option('docs', 'note,150kb,1mb,20mb').split(',');
const START_SCREEN = 0.5;
const TRACE = process.argv.find((arg) => arg === '--trace' || arg.startsWith('--trace='));
const TRACE_FOLDER = TRACE?.includes('=') ? resolve(TRACE.split('=')[1]) : null;

const require = createRequire(import.meta.url);
const MarkdownIt = require('markdown-it');
const hljs = require('highlight.js');

// ---- the documents ------------------------------------------------------------------

const CORPUS = '/work/shared/corpus';
const corpus = (name) =>
  readFileSync(process.env.TESSARY_CORPUS ? join(process.env.TESSARY_CORPUS, name) : join(CORPUS, name), 'utf8');

function markdownFiles(folder, found = []) {
  for (const name of readdirSync(folder).sort()) {
    const path = join(folder, name);
    const info = statSync(path, { throwIfNoEntry: false });
    if (info?.isDirectory()) markdownFiles(path, found);
    else if (info?.isFile() && /\.md$/i.test(name)) found.push(path);
  }
  return found;
}

// Real Markdown, each text once: the corpus, then node_modules' files.
function distinctRealTexts() {
  const seen = new Set();
  const texts = [];
  const take = (text) => {
    const key = createHash('sha256').update(text).digest('hex');
    if (seen.has(key) || text.trim() === '') return;
    seen.add(key);
    texts.push(text);
  };
  for (const name of ['stream.md', 'buffer.md', 'README.md']) take(corpus(name));
  for (const path of markdownFiles(join(REPO, 'node_modules'))) take(readFileSync(path, 'utf8'));
  return texts;
}

function concatenated(bytes, repeat) {
  const texts = distinctRealTexts();
  const parts = [];
  let length = 0;
  for (let round = 0; length < bytes; round++) {
    if (round > 0 && !repeat) break;
    for (const text of texts) {
      if (length >= bytes) break;
      parts.push(text);
      length += Buffer.byteLength(text) + 2;
    }
  }
  return parts.join('\n\n');
}

const DOCUMENTS = {
  note: {
    label: 'note (1.9 KB README)',
    text: () => readFileSync(join(REPO, 'node_modules', 'acorn-jsx', 'README.md'), 'utf8'),
  },
  '150kb': { label: '150 KB real document', text: () => corpus('stream.md') },
  '1mb': { label: '1 MB of different real files', text: () => concatenated(1e6, false) },
  '20mb': { label: '20 MB real text', text: () => concatenated(20e6, true), maxSeconds: 120 },
};

// ---- the bare page ------------------------------------------------------------------

const GITHUB_LIKE = `
body { margin: 0; background: #fff; color: #1f2328; font: 16px/1.5 -apple-system, "Segoe UI", "Noto Sans", Helvetica, Arial, sans-serif; }
main { box-sizing: border-box; max-width: 980px; margin: 0 auto; padding: 32px; }
h1, h2 { border-bottom: 1px solid #d1d9e0; padding-bottom: .3em; }
h1, h2, h3, h4 { margin: 24px 0 16px; font-weight: 600; line-height: 1.25; }
p, ul, ol, pre, table, blockquote { margin: 0 0 16px; }
a { color: #0969da; }
code { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 85%; background: #eff1f3; padding: .2em .4em; border-radius: 6px; }
pre { background: #f6f8fa; padding: 16px; overflow: auto; border-radius: 6px; }
pre code { background: none; padding: 0; font-size: 85%; }
table { border-collapse: collapse; } td, th { border: 1px solid #d1d9e0; padding: 6px 13px; }
blockquote { color: #59636e; border-left: .25em solid #d1d9e0; padding: 0 1em; }
img { max-width: 100%; }`;

function bareHtml(text) {
  const markdown = new MarkdownIt({
    html: true,
    linkify: true,
    typographer: true,
    highlight: (code, language) => {
      if (language && hljs.getLanguage(language)) {
        try {
          return `<pre class="hljs"><code>${hljs.highlight(code, { language, ignoreIllegals: true }).value}</code></pre>`;
        } catch {
          /* plain below */
        }
      }
      return '';
    },
  });
  const style = readFileSync(join(REPO, 'node_modules', 'highlight.js', 'styles', 'github.css'), 'utf8');
  return (
    `<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>bare</title><style>${GITHUB_LIKE}\n${style}</style></head>`
    + `<body><main>${markdown.render(text)}</main></body></html>`
  );
}

// ---- the runs -----------------------------------------------------------------------

const median = (values) => {
  const sorted = values.filter((value) => value !== null).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const grabber = buildGrabber();
const bare = buildBare();
const folder = mkdtempSync(join(tmpdir(), 'tessary-launch-'));
const programs = [
  { key: 'app', label: 'tessary', binary: BINARY },
  ...(AGAINST ? [{ key: 'against', label: 'other build', binary: AGAINST }] : []),
  { key: 'bare', label: 'bare static HTML' },
];

// The start screen of each build, from a launch without a document.
const startScreens = {};
for (const program of programs.filter((each) => each.binary)) {
  const empty = await watchLaunch({ grabber, command: program.binary });
  startScreens[program.key] = empty.frames.at(-1).pixels;
}

function firstInked(seen) {
  return seen.frames.find((frame) => frame.at >= 0 && frame.inked)?.at ?? null;
}

// The pixels that differ between two half-size frames, and their box.
function changedBox(before, after, width) {
  let count = 0;
  let [left, top, right, bottom] = [Infinity, Infinity, -1, -1];
  for (let at = 0; at < after.length; at++) {
    if (before[at] === after[at]) continue;
    count++;
    const [x, y] = [at % width, Math.floor(at / width)];
    left = Math.min(left, x);
    right = Math.max(right, x);
    top = Math.min(top, y);
    bottom = Math.max(bottom, y);
  }
  return count === 0 ? { count } : { count, box: `${left},${top}–${right},${bottom}` };
}

function writePpm(file, pixels, width, height) {
  const body = Buffer.alloc(width * height * 3);
  for (let at = 0; at < width * height; at++) {
    const value = pixels[at];
    body[at * 3] = (value >> 16) & 0xff;
    body[at * 3 + 1] = (value >> 8) & 0xff;
    body[at * 3 + 2] = value & 0xff;
  }
  writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), body]));
}

async function trace() {
  if (TRACE_FOLDER) mkdirSync(TRACE_FOLDER, { recursive: true });
  for (const key of CHOSEN) {
    const doc = DOCUMENTS[key];
    const text = doc.text();
    const path = join(folder, `${key}.md`);
    writeFileSync(path, text);
    const root = mkdtempSync(join(folder, `bare-${key}-`));
    writeFileSync(join(root, 'index.html'), bareHtml(text));
    for (const program of programs) {
      const launch = () =>
        watchLaunch({
          grabber,
          command: program.binary ?? bare,
          args: program.binary ? [path] : [`--root=${root}`],
          maxSeconds: doc.maxSeconds ?? 60,
        });
      await launch(); // warm the caches
      const seen = await launch();
      console.log(
        `\n${doc.label}, ${program.label}: ${seen.frames.length} changes, complete ${Math.round(seen.completeMs)} ms`,
      );
      let before = null;
      seen.frames.forEach((frame, index) => {
        if (!frame.pixels) return;
        const change = before ? changedBox(before, frame.pixels, seen.width) : { count: frame.pixels.length };
        before = frame.pixels;
        if (frame.at < 0) return;
        console.log(
          `  ${String(Math.round(frame.at)).padStart(6)} ms  ${String(change.count).padStart(7)} px  ${change.box ?? ''}`,
        );
        if (TRACE_FOLDER)
          writePpm(join(TRACE_FOLDER, `${key}-${program.key}-${index}.ppm`), frame.pixels, seen.width, seen.height);
      });
    }
  }
}

const results = {};
if (TRACE) {
  try {
    await trace();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  process.exit(0);
}
try {
  for (const key of CHOSEN) {
    const doc = DOCUMENTS[key];
    if (!doc) throw new Error(`no document "${key}" (${Object.keys(DOCUMENTS).join(', ')})`);
    const text = doc.text();
    const path = join(folder, `${key}.md`);
    writeFileSync(path, text);
    const root = mkdtempSync(join(folder, `bare-${key}-`));
    writeFileSync(join(root, 'index.html'), bareHtml(text));
    results[key] = Object.fromEntries(
      programs.map((program) => [
        program.key,
        { first: [], text: [], complete: [], unsettled: 0, startScreen: 0, worst: 0 },
      ]),
    );
    // one launch each to warm the disk cache and the engine's caches
    for (const program of programs) {
      await watchLaunch({
        grabber,
        command: program.binary ?? bare,
        args: program.binary ? [path] : [`--root=${root}`],
        maxSeconds: doc.maxSeconds,
      });
    }
    for (let run = 0; run < RUNS; run++) {
      const order = programs.map((_, index) => programs[(index + run) % programs.length]);
      for (const program of order) {
        const seen = await watchLaunch({
          grabber,
          command: program.binary ?? bare,
          args: program.binary ? [path] : [`--root=${root}`],
          maxSeconds: doc.maxSeconds ?? 60,
        });
        const row = results[key][program.key];
        row.first.push(seen.firstFrameMs);
        row.text.push(firstInked(seen));
        row.complete.push(seen.completeMs);
        if (!seen.settled) row.unsettled++;
        if (program.binary) {
          const ink = startScreenInk(startScreens[program.key], seen.width, seen.frames.at(-1).pixels);
          const worst = Math.max(
            0,
            ...seen.frames.filter((frame) => frame.pixels).map((frame) => startScreenShare(frame.pixels, ink)),
          );
          row.worst = Math.max(row.worst, worst);
          if (worst >= START_SCREEN) row.startScreen++;
        }
      }
    }
    rmSync(path);
    const ms = (value) => `${Math.round(value)} ms`.padStart(8);
    console.log(
      `\n${doc.label} (${(Buffer.byteLength(text) / 1024).toFixed(0)} KiB), ${RUNS} interleaved launches each`,
    );
    const base = results[key].bare;
    for (const program of programs) {
      const row = results[key][program.key];
      const [first, shown, complete] = [median(row.first), median(row.text), median(row.complete)];
      const ratios =
        program.key === 'bare'
          ? ''
          : `   ×bare: first frame ${(first / median(base.first)).toFixed(2)}, complete ${(complete / median(base.complete)).toFixed(2)}`;
      const start = program.binary
        ? `; start screen painted in ${row.startScreen} of ${RUNS} (most alike frame ${Math.round(row.worst * 100)}%)`
        : '';
      const unsettled = row.unsettled ? `; ${row.unsettled} not at rest by the limit` : '';
      console.log(
        `  ${program.label.padEnd(17)} first frame ${ms(first)}  first text ${ms(shown)}  complete ${ms(complete)}${ratios}${start}${unsettled}`,
      );
      console.log(`  ${''.padEnd(17)} complete each: ${row.complete.map((value) => Math.round(value)).join(' ')}`);
    }
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}

// ---- the goal rows -------------------------------------------------------------------

console.log('\ngoal rows');
for (const program of programs.filter((each) => each.binary)) {
  const row = (key) => results[key]?.[program.key];
  const complete = (key) => (row(key) ? median(row(key).complete) / median(results[key].bare.complete) : NaN);
  const parts = ['note', '150kb', '1mb']
    .filter((key) => results[key])
    .map((key) => `${key} ${complete(key).toFixed(2)}×`);
  if (parts.length > 0)
    console.log(`  ${program.label}: complete ×bare ${parts.join(', ')} (goal ≤ 1.15× each; note ≤ 1.05×)`);
  // the screen comes to rest once the first screen is in: the rest of a
  // long document goes in below it
  if (results['20mb'])
    console.log(`  ${program.label}: 20 MB first screen at rest ×bare ${complete('20mb').toFixed(2)}×`);
  const launches = CHOSEN.reduce((sum) => sum + RUNS, 0);
  const painted = CHOSEN.reduce((sum, key) => sum + row(key).startScreen, 0);
  console.log(
    `  ${program.label}: start screen painted before a launch document in ${painted} of ${launches} launches (goal 0)`,
  );
  if (results['1mb'] && results.note) {
    const ratio = median(row('1mb').text) / median(row('note').text);
    console.log(`  ${program.label}: first text of 1 MB ×note ${ratio.toFixed(2)}× (goal ≤ 1.3×)`);
  }
}
