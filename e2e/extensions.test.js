// The Markdown extensions in the real window: heading anchors followed from
// links, task boxes that change the file or the editor, printing to a PDF,
// and the HTML export of a formula read by another browser without network.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, waitFor } from './harness.js';

const filler = (count) =>
  Array.from({ length: count }, (_, i) => `Filler paragraph ${i} with some words in it.\n`).join('\n');

const isEditing = (app) => app.execute('return document.getElementById("layout").classList.contains("mode-edit")');

describe('links to headings', () => {
  const DOC = `# Guide\n\n[x](#installation) and [y](#待辦事項)\n\n${filler(60)}\n## Installation\n\n${filler(60)}\n## 待辦事項\n\n${filler(60)}`;

  test('a click on #installation or #待辦事項 scrolls that heading to just below the toolbar', async () => {
    const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': DOC } });
    try {
      await waitFor(() => app.execute('return document.querySelectorAll("#content h2").length === 2'), {
        what: 'the headings',
      });
      for (const [link, heading] of [
        ['#content p a:first-child', 'Installation'],
        ['#content p a:last-child', '待辦事項'],
      ]) {
        await app.execute('document.getElementById("content").scrollTop = 0');
        await app.click(link);
        const place = await waitFor(
          async () => {
            const answer = await app.execute(
              `
            const heading = [...document.querySelectorAll('#content h2')].find((h) => h.textContent === arguments[0]);
            const top = heading.getBoundingClientRect().top;
            const toolbar = document.getElementById('toolbar').getBoundingClientRect().bottom;
            return { top, toolbar, scrolled: document.getElementById('content').scrollTop, url: location.href };`,
              heading,
            );
            return answer.scrolled > 0 && answer.top >= answer.toolbar - 1 && answer.top < answer.toolbar + 80
              ? answer
              : null;
          },
          { what: `${heading} scrolled into view` },
        );
        assert.ok(!place.url.includes('#'), `the page address keeps no fragment: ${place.url}`);
      }
    } finally {
      await app.close();
    }
  });
});

describe('the copy-link mark of a heading', () => {
  const DOC = `# A heading long enough to wrap over two lines when the window is as narrow as this one is made\n\n${filler(4)}\n## Installation\n\n${filler(4)}`;
  const pointerTo = (app, x, y) =>
    app.wd('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) }],
        },
      ],
    });
  // the heading's box, its mark's box and how much of the mark shows
  const MARK = `const heading = document.querySelector(arguments[0]); const mark = heading.querySelector('.heading-anchor');
    const h = heading.getBoundingClientRect(); const m = mark.getBoundingClientRect();
    return { left: h.left, middle: h.top + (h.height - parseFloat(getComputedStyle(heading).borderBottomWidth)) / 2,
      text: heading.firstChild.getBoundingClientRect?.() ?? null, markRight: m.right, markLeft: m.left, markMiddle: m.top + m.height / 2,
      opacity: getComputedStyle(mark).opacity };`;

  test('shows left of the heading, centred on it, while the pointer is over it, and a click copies the link', async () => {
    const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': DOC } });
    try {
      await app.wd('POST', '/window/rect', { width: 700, height: 700 });
      await waitFor(() => app.execute('return document.querySelectorAll("#content .heading-anchor").length === 2'), {
        what: 'the marks',
      });
      await app.painted();
      for (const css of ['#content h1', '#content h2']) {
        const box = await app.execute(
          'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + 20, y: r.top + r.height / 2 };',
          css,
        );
        await pointerTo(app, box.x, box.y);
        const shown = await waitFor(
          async () => {
            const mark = await app.execute(MARK, css);
            return mark.opacity === '1' ? mark : null;
          },
          { what: `the mark of ${css} to show` },
        );
        assert.ok(
          shown.markRight <= shown.left && shown.markLeft > shown.left - 40,
          `the mark (${shown.markLeft}–${shown.markRight}) sits just left of ${shown.left}`,
        );
        assert.ok(
          Math.abs(shown.markMiddle - shown.middle) <= 1,
          `the mark's middle ${shown.markMiddle} is the heading's ${shown.middle}`,
        );
        // from the heading to its mark the pointer never leaves the heading
        await pointerTo(app, (shown.markLeft + shown.markRight) / 2, shown.markMiddle);
        assert.equal((await app.execute(MARK, css)).opacity, '1', 'the mark stays while the pointer is on it');
      }
      await app.wd('POST', '/actions', {
        actions: [
          {
            type: 'pointer',
            id: 'mouse',
            parameters: { pointerType: 'mouse' },
            actions: [
              { type: 'pointerDown', button: 0 },
              { type: 'pointerUp', button: 0 },
            ],
          },
        ],
      });
      await waitFor(
        () => app.execute('return document.getElementById("toast")?.textContent.includes("#installation")'),
        { what: 'the link copied' },
      );
      await pointerTo(app, 690, 690);
      const away = await app.execute(MARK, '#content h2');
      assert.equal(away.opacity, '0', 'the mark hides again');
      const width = await app.execute(
        'const c = document.getElementById("content"); return [c.scrollWidth, c.clientWidth]',
      );
      assert.equal(width[0], width[1], 'the hidden marks widen nothing');
      // the unseen mark stands in the heading's last line: it must not make the heading taller or wrap it again
      const heights =
        await app.execute(`return [...document.querySelectorAll('#content h1, #content h2')].map((heading) => {
        const mark = heading.querySelector('.heading-anchor'); const shown = heading.getBoundingClientRect().height;
        mark.remove(); const bare = heading.getBoundingClientRect().height; heading.append(mark); return [shown, bare]; })`);
      for (const [shown, bare] of heights)
        assert.equal(shown, bare, 'a heading is as tall with its unseen mark as without');
    } finally {
      await app.close();
    }
  });
});

describe('task boxes', () => {
  const DOC = '# Tasks\n\n- [ ] first\n- [x] second\n\n<input type="checkbox"> raw box\n';

  test('ticking in reading mode writes one character, survives a reopen, and Ctrl+Z takes it back', async () => {
    const app = await launchApp({ args: ['@/tasks.md'], files: { 'tasks.md': DOC } });
    const file = join(app.files, 'tasks.md');
    try {
      await waitFor(
        () => app.execute('return document.querySelectorAll("#content .task-list-item-checkbox").length === 2'),
        { what: 'the task boxes' },
      );
      assert.equal(
        await app.execute(
          'return document.querySelector("#content li:not(.task-list-item) input, #content p > input")?.disabled ?? null',
        ),
        true,
        'a box written in raw HTML is read-only',
      );
      await app.click('#content .task-list-item-checkbox');
      await waitFor(() => readFileSync(file, 'utf8') !== DOC, { what: 'the file to change' });
      const written = readFileSync(file, 'utf8');
      assert.equal(written, DOC.replace('- [ ] first', '- [x] first'));
      assert.equal(written.length, DOC.length);
      await waitFor(() => app.execute('return document.querySelector("#content .task-list-item-checkbox").checked'), {
        what: 'the re-rendered box to show the tick',
      });
      assert.match(await app.wd('GET', '/title'), /^tasks\.md/, 'nothing is left unsaved');

      await app.restart();
      await waitFor(
        () => app.execute('return document.querySelector("#content .task-list-item-checkbox")?.checked === true'),
        { what: 'the tick after a reopen' },
      );

      await app.click('#content .task-list-item-checkbox:checked');
      await waitFor(() => readFileSync(file, 'utf8') === DOC, { what: 'the untick to be written' });
      await app.pressKeys('Control', 'z');
      await waitFor(() => readFileSync(file, 'utf8') === DOC.replace('- [ ] first', '- [x] first'), {
        what: 'Ctrl+Z to take the untick back',
      });
    } finally {
      await app.close();
    }
  });

  // A slow disk: Ctrl+Z pressed before the tick's write is done still takes
  // that tick back, once it is written.
  test('Ctrl+Z while the tick is still being written takes it back after the write', async () => {
    const app = await launchApp({
      args: ['@/tasks.md'],
      files: { 'tasks.md': DOC },
      env: { TESSARY_TEST_COMMAND_DELAYS: 'write_md=1500' },
    });
    const file = join(app.files, 'tasks.md');
    try {
      await waitFor(
        () => app.execute('return document.querySelectorAll("#content .task-list-item-checkbox").length === 2'),
        { what: 'the task boxes' },
      );
      await app.click('#content .task-list-item-checkbox');
      await app.pressKeys('Control', 'z');
      await waitFor(() => readFileSync(file, 'utf8') === DOC.replace('- [ ] first', '- [x] first'), {
        what: 'the tick to be written',
      });
      await waitFor(() => readFileSync(file, 'utf8') === DOC, {
        what: 'Ctrl+Z to take the tick back',
        timeoutMs: 15000,
      });
      await waitFor(() => app.execute('return !document.querySelector("#content .task-list-item-checkbox").checked'), {
        what: 'the box without the tick',
      });
    } finally {
      await app.close();
    }
  });

  test('with unsaved edits a tick changes the editor only', async () => {
    const app = await launchApp({ args: ['--edit', '@/tasks.md'], files: { 'tasks.md': DOC } });
    const file = join(app.files, 'tasks.md');
    try {
      await waitFor(() => isEditing(app), { what: 'edit mode' });
      await app.typeInEditor('more');
      await waitFor(() => app.execute('return document.title.startsWith("●")'), { what: 'unsaved edits' });
      const edited = await app.execute('return document.getElementById("editor").value');
      assert.ok(edited.endsWith('more'), edited);
      const ticked = edited.replace('- [ ] first', '- [x] first');
      // the tick reads the line from the view's own text: it waits for the
      // view of the edit
      await waitFor(() => app.execute('return document.getElementById("content").textContent.includes("more")'), {
        what: 'the preview of the edit',
      });
      await app.click('#content .task-list-item-checkbox');
      await waitFor(async () => (await app.execute('return document.getElementById("editor").value')) === ticked, {
        what: 'the editor text to change',
      });
      assert.equal(readFileSync(file, 'utf8'), DOC, 'the file is untouched');
      assert.ok(await app.execute('return document.title.startsWith("●")'), 'still unsaved');
      await waitFor(() => app.execute('return document.querySelector("#content .task-list-item-checkbox").checked'), {
        what: 'the preview to show the tick',
      });

      // Ctrl+Z in the editor is the editor's own undo, which takes the tick back as one step
      await app.execute('document.getElementById("editor").focus()');
      await app.pressKeys('Control', 'z');
      await waitFor(async () => (await app.execute('return document.getElementById("editor").value')) === edited, {
        what: 'Ctrl+Z in the editor to take the tick back',
      });
      assert.equal(readFileSync(file, 'utf8'), DOC);

      // reading mode with the edits still unsaved: the tick still goes to the
      // editor, and Ctrl+Z outside it takes the tick back there
      await app.execute('document.activeElement?.blur()');
      await app.pressKeys('Control', 'e');
      await waitFor(async () => !(await isEditing(app)), { what: 'reading mode' });
      await waitFor(() => app.execute('return !document.querySelector("#content .task-list-item-checkbox").checked'), {
        what: 'the preview without the tick',
      });
      await app.click('#content .task-list-item-checkbox');
      await waitFor(async () => (await app.execute('return document.getElementById("editor").value')) === ticked, {
        what: 'the hidden editor text to change',
      });
      assert.equal(readFileSync(file, 'utf8'), DOC, 'the file is still untouched');
      await app.pressKeys('Control', 'z');
      await waitFor(async () => (await app.execute('return document.getElementById("editor").value')) === edited, {
        what: 'Ctrl+Z in reading mode to take the tick back',
      });
    } finally {
      await app.close();
    }
  });
});

describe('printing', () => {
  // The first page as 8-bit grey levels (P5), read by pdftoppm.
  function firstPageGreys(pdf, folder) {
    const prefix = join(folder, 'page');
    execFileSync('pdftoppm', ['-gray', '-r', '72', '-f', '1', '-l', '1', '-singlefile', pdf, prefix]);
    const image = readFileSync(`${prefix}.pgm`);
    const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(image.toString('latin1', 0, 64));
    return image.subarray(header[0].length);
  }

  // pdfinfo, pdftotext and pdftoppm come from poppler-utils (scripts/common.sh).
  // Paper is light whatever the screen's theme: white paper, dark text.
  for (const clicks of [0, 2]) {
    test(`the print button prints the document alone to a PDF of several pages, in light colours${clicks ? ' from the dark theme' : ''}`, async () => {
      const DOC = `# Printed heading\n\nFirst paragraph.\n\n\`\`\`js\nconst a = 1;\n\`\`\`\n\n${filler(120)}`;
      const folder = mkdtempSync(join(tmpdir(), 'print-check-'));
      const output = join(folder, 'out.pdf');
      const printing = await launchApp({
        args: ['@/print.md'],
        files: { 'print.md': DOC },
        env: { TESSARY_PRINT_TO_FILE: output },
      });
      try {
        await waitFor(() => printing.execute('return !!document.querySelector("#content h1")'), {
          what: 'the document',
        });
        for (let click = 0; click < clicks; click++) await printing.click('#theme-toggle');
        if (clicks) assert.equal(await printing.execute('return document.documentElement.dataset.theme'), 'dark');
        await printing.click('#print-btn');
        const info = await waitFor(
          () => {
            if (!existsSync(output) || statSync(output).size === 0) return null;
            try {
              return execFileSync('pdfinfo', [output], { encoding: 'utf8' });
            } catch {
              return null; // still being written
            }
          },
          { what: 'the PDF', timeoutMs: 30000 },
        );
        const pages = Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]);
        assert.ok(pages >= 2, `${pages} pages`);
        const first = execFileSync('pdftotext', ['-f', '1', '-l', '1', '-layout', output, '-'], { encoding: 'utf8' });
        assert.match(first, /Printed heading/);
        assert.match(first, /const a = 1;/);
        assert.doesNotMatch(first, /HTML|Edit|📂/, 'no toolbar on paper');
        const greys = firstPageGreys(output, folder);
        const white = greys.filter((grey) => grey > 240).length;
        const darkest = greys.reduce((low, grey) => Math.min(low, grey), 255);
        assert.ok(white > greys.length / 2, `${white} of ${greys.length} pixels are paper white`);
        assert.ok(darkest < 90, `the darkest pixel is ${darkest}: the text is dark`);
      } finally {
        await printing.close();
        rmSync(folder, { recursive: true, force: true });
      }
    });
  }
});

describe('the export of a formula', () => {
  test("another browser shows it from the file alone, with KaTeX's fonts embedded", async () => {
    const DOC = '# Math\n\nEuler: $e^{i\\pi} + 1 = 0$\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n';
    const app = await launchApp({ args: ['@/math.md'], files: { 'math.md': DOC } });
    const output = join(app.files, 'math.html');
    try {
      await waitFor(() => app.execute('return document.querySelectorAll("#content .katex").length === 2'), {
        what: 'the formulas',
      });
      await app.click('#export-btn');
      await waitFor(() => existsSync(output), { what: 'the exported file', timeoutMs: 20000 });
      const exported = readFileSync(output, 'utf8');
      assert.match(exported, /@font-face\{[^}]*font-family:KaTeX_Main;[^}]*src:url\(data:font\/woff2;base64,/);
      assert.doesNotMatch(exported, /url\((?!data:)/, 'nothing is fetched from elsewhere');

      await app.browseWithMiniBrowser(output);
      const shown = await waitFor(
        () =>
          app
            .executeAsync(
              `
        const done = arguments[arguments.length - 1];
        document.fonts.ready.then(() => {
          const main = [...document.fonts].filter((face) => face.family.replace(/"/g, '') === 'KaTeX_Main' && face.status === 'loaded');
          const formula = document.querySelector('.math-inline .katex-html');
          done({ fonts: main.length, width: formula?.getBoundingClientRect().width ?? 0, mathml: getComputedStyle(document.querySelector('.katex-mathml')).position });
        });`,
            )
            .then((answer) => (answer.fonts > 0 ? answer : null)),
        { what: 'the math font to load in the other browser' },
      );
      assert.ok(shown.width > 20, `the formula is laid out (${shown.width}px)`);
      assert.equal(shown.mathml, 'absolute', "KaTeX's own rules hide the MathML copy");
    } finally {
      await app.close();
    }
  });
});
