// Whether a style change keeps what the reader sees: the same document shown
// by two builds (or by one build with a style sheet added) at 400, 1000 and
// 1400 px wide, light and dark, reading and editing, screenshot by screenshot,
// with the number of pixels that differ (text rendering alone moves a few
// thousand between two launches) and of element boxes that moved. Saves both
// sets of PNGs.
//
//   node bench/screenshots.js --against=other/build/tessary [--doc=tables|code|corpus] [--out=folder]
//   node bench/screenshots.js --css='.markdown-body table { ... }' [--doc=...]
//
// Needs build/tessary (or TESSARY_BINARY), Xvfb, WebKitWebDriver and
// ImageMagick's compare, as the end-to-end tests do. Prints figures; asserts nothing.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { BINARY, launchApp, sleep, waitFor } from '../e2e/harness.js';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const option = (name, fallback) => {
  const arg = process.argv.find((each) => each.startsWith(`--${name}=`));
  return arg ? arg.slice(name.length + 3) : fallback;
};
const AGAINST = option('against', null);
const CSS = option('css', '');
const OUT = option('out', join(tmpdir(), `tessary-screens-${process.pid}`));

const cells = (row, count) => '|' + Array.from({ length: count }, (_, c) => ` ${row}.${c} `).join('|') + '|';
const DOCUMENTS = {
  tables: () =>
    [
      '# Tables',
      '| Left | Centre | Right | Code |\n|:---|:---:|---:|---|\n| a | **bold** | 1.5 | `x = 1` |\n| a longer cell that wraps when the window is narrow enough to make it wrap | b | 22 | `y` |\n| | empty before | 333 | [link](#x) |',
      'A paragraph between the tables.',
      '| '
        + Array.from({ length: 14 }, (_, i) => `column ${i}`).join(' | ')
        + ' |\n|'
        + '---|'.repeat(14)
        + '\n'
        + Array.from({ length: 6 }, (_, r) => cells(r, 14)).join('\n'),
      '<table><tr><th rowspan="2">span</th><th colspan="2">two wide</th></tr><tr><td>b</td><td>c</td></tr><tr><td>d</td><td>e</td><td>f</td></tr></table>',
      '<table><tbody><tr><td>no head</td><td>row</td></tr><tr><td>second</td><td>row</td></tr></tbody></table>',
      '- a list with a table inside\n\n  | in | list |\n  |---|---|\n  | 1 | 2 |',
      '> | quoted | table |\n> |---|---|\n> | 1 | 2 |',
    ].join('\n\n') + '\n',
  code: () =>
    '# Code\n\n'
    + Array.from(
      { length: 6 },
      (_, i) => `\`\`\`js\nconst value${i} = compute(${i}, "text"); // ${'a long line '.repeat(i * 3)}\n\`\`\`\n`,
    ).join('\n'),
  corpus: () => readFileSync(join(REPO, 'tests', 'corpus', 'stream.md'), 'utf8').slice(0, 20_000),
};
const DOC = option('doc', 'tables');
const WIDTHS = [400, 1000, 1400];
const THEMES = ['light', 'dark'];
const MODES = ['reading', 'editing'];

async function shoot(binary, css, folder) {
  mkdirSync(folder, { recursive: true });
  const shots = [];
  const boxes = [];
  for (const theme of THEMES) {
    const app = await launchApp({ binary, args: ['@/doc.md'], files: { 'doc.md': DOCUMENTS[DOC]() } });
    try {
      await waitFor(
        () =>
          app.execute(
            'return !document.querySelector("#content > .empty-state") && !!document.querySelector("#content h1")'
              + ' && !document.getElementById("content").hasAttribute("data-filling")',
          ),
        { what: 'the document', timeoutMs: 60_000 },
      );
      await app.execute(
        `localStorage.setItem('theme', arguments[0]); document.documentElement.dataset.theme = arguments[0];
        if (arguments[1]) { const sheet = document.createElement('style'); sheet.textContent = arguments[1]; document.head.append(sheet); }`,
        theme,
        css,
      );
      // the first screenshot of a launch may show an older frame
      await app.painted();
      await app.wd('GET', '/screenshot');
      for (const mode of MODES) {
        if (mode === 'editing') {
          await app.pressKeys('Control', 'e');
          await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
            what: 'edit mode',
          });
        }
        for (const width of WIDTHS) {
          await app.wd('POST', '/window/rect', { width, height: 900 });
          await sleep(800);
          const file = join(folder, `${theme}-${mode}-${width}.png`);
          writeFileSync(file, Buffer.from(await app.wd('GET', '/screenshot'), 'base64'));
          // the document view alone: the toolbar's and the editor's own
          // states (hover, caret) are not what is compared
          const box = await app.execute(
            'const r = document.getElementById("content").getBoundingClientRect(); return [r.width, r.height, r.left, r.top].map(Math.round)',
          );
          execFileSync('convert', [file, '-crop', `${box[0]}x${box[1]}+${box[2]}+${box[3]}`, '+repage', file]);
          shots.push(file);
          boxes.push(await app.execute(BOXES));
        }
      }
    } finally {
      await app.close();
    }
  }
  return { shots, boxes };
}

// Every element's box in the document view, relative to the view's content,
// which text rendering's sub-pixel noise does not move.
const BOXES = `const content = document.getElementById('content');
  const origin = content.getBoundingClientRect();
  return [...content.querySelectorAll('*')].map((node) => { const r = node.getBoundingClientRect();
    return [r.left - origin.left + content.scrollLeft, r.top - origin.top + content.scrollTop, r.width, r.height,
      node.localName + (node.classList.length ? '.' + [...node.classList].join('.') : '')]; });`;

// How many boxes moved or changed size, and by how much at most.
function boxChange(before, after) {
  if (before.length !== after.length) return `${before.length} → ${after.length} elements`;
  let moved = 0;
  let most = 0;
  const kinds = new Set();
  before.forEach((box, i) => {
    const change = Math.max(...box.slice(0, 4).map((value, k) => Math.abs(value - after[i][k])));
    if (change > 0.01) {
      moved++;
      kinds.add(box[4]);
    }
    most = Math.max(most, change);
  });
  return `${moved} of ${before.length} boxes differ, by at most ${most.toFixed(2)} px${kinds.size ? ` (${[...kinds].slice(0, 6).join(', ')})` : ''}`;
}

function differing(a, b) {
  try {
    execFileSync('compare', ['-metric', 'AE', a, b, 'null:'], { stdio: ['ignore', 'ignore', 'pipe'] });
    return 0;
  } catch (error) {
    return Number.parseFloat(error.stderr.toString()) || error.stderr.toString().trim();
  }
}

async function main() {
  const before = await shoot(AGAINST ?? BINARY, '', join(OUT, 'before'));
  const after = await shoot(BINARY, CSS, join(OUT, 'after'));
  console.log(
    `screenshots of the ${DOC} document, ${AGAINST ? `${AGAINST} against ${BINARY}` : `${BINARY} without and with the added style`}; PNGs in ${OUT}`,
  );
  for (let i = 0; i < before.shots.length; i++) {
    console.log(
      `  ${before.shots[i].split('/').pop().replace('.png', '').padEnd(22)} ${String(differing(before.shots[i], after.shots[i])).padStart(8)} pixels differ;`
        + ` ${boxChange(before.boxes[i], after.boxes[i])}`,
    );
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
