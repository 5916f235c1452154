// How the window looks at the widths people use, in both languages: the
// toolbar shows what works, the dialogs keep their grids, the outline follows
// the reading position after any jump, and the details of a document are
// drawn for the dark theme too.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, waitFor } from './harness.js';
import { TABLES } from '../page/app/i18n.js';

const SECTIONS = 40;
const DOC = [
  '# First',
  '',
  '- [ ] open',
  '- [x] done',
  '',
  'Press <kbd>Ctrl</kbd>+<kbd>S</kbd>.',
  '',
  ...Array.from({ length: SECTIONS }, (_, i) => `## Section ${i}\n\n${'Words to fill the section. '.repeat(80)}\n`),
].join('\n');

const shownToolbar = (app) =>
  app.execute(`return [...document.querySelectorAll('#toolbar > button, #toolbar-extra > button')]
  .filter((b) => b.getClientRects().length > 0).map((b) => b.id)`);

async function resize(app, width) {
  await app.setWindowRect({ width, height: 760 });
  await waitFor(async () => (await app.execute('return innerWidth')) === width, { what: `a ${width} px window` });
}

describe('the toolbar shows only what works', () => {
  test('the start screen has open, explorer, theme, settings and the menu; a document brings the rest', async () => {
    const app = await launchApp({ files: { 'doc.md': DOC } });
    try {
      await resize(app, 1280);
      assert.deepEqual(await shownToolbar(app), ['open-btn', 'files-btn', 'theme-toggle', 'settings-btn', 'more-btn']);
      await app.restart({ args: [`${app.files}/doc.md`] });
      await waitFor(() => app.execute('return !!document.querySelector("#content h2")'), { what: 'the document' });
      await resize(app, 1280);
      assert.deepEqual(await shownToolbar(app), [
        'open-btn',
        'files-btn',
        'font-dec',
        'font-inc',
        'wide-toggle',
        'theme-toggle',
        'settings-btn',
        'export-btn',
        'print-btn',
        'edit-toggle',
        'toc-toggle',
        'close-doc-btn',
        'more-btn',
      ]);
      await app.click('#close-doc-btn');
      await waitFor(() => app.execute('return !!document.querySelector("#content .empty-state")'), {
        what: 'the start screen',
      });
      await waitFor(async () => (await shownToolbar(app)).length === 5, { what: 'the document buttons to go' });
      // Edit mode without a file still has a text to act on.
      await app.pressKeys('Control', 'e');
      await waitFor(async () => (await shownToolbar(app)).includes('edit-toggle'), { what: 'the edit button' });
    } finally {
      await app.close();
    }
  });
});

describe('looks', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': DOC } });
    await waitFor(() => app.execute(`return document.querySelectorAll('#content h2').length === ${SECTIONS}`), {
      what: 'the document',
    });
  });
  after(async () => {
    await app?.close();
  });

  test('the unsaved-changes buttons stay on one row from 400 px up, for every action, in both languages', async () => {
    const rows = [];
    for (const width of [400, 683, 1280]) {
      await resize(app, width);
      for (const lang of ['zh', 'en']) {
        const texts = TABLES[lang];
        for (const [question, save, discard] of [
          ['unsaved.question.doc', 'unsaved.save', 'unsaved.discard'],
          ['unsaved.question.switch', 'unsaved.save.switch', 'unsaved.discard.switch'],
          ['unsaved.question', 'unsaved.save.window', 'unsaved.discard.window'],
        ]) {
          const tops = await app.execute(
            `const [q, s, d, c] = arguments[0];
            document.getElementById('close-question').textContent = q;
            document.getElementById('modal-save').textContent = s;
            document.getElementById('modal-discard').textContent = d;
            document.getElementById('modal-cancel').textContent = c;
            document.getElementById('close-modal').hidden = false;
            const boxes = ['modal-save', 'modal-discard', 'modal-cancel'].map((id) => document.getElementById(id).getBoundingClientRect());
            const box = document.querySelector('#close-modal .modal-box').getBoundingClientRect();
            document.getElementById('close-modal').hidden = true;
            return { tops: boxes.map((b) => Math.round(b.top)), inside: boxes.every((b) => b.left >= box.left && b.right <= box.right),
              heights: boxes.map((b) => Math.round(b.height)) };`,
            [texts[question], texts[save], texts[discard], texts['unsaved.cancel']],
          );
          rows.push({ width, lang, question, ...tops });
        }
      }
    }
    const wrapped = rows.filter(
      (row) => new Set(row.tops).size !== 1 || !row.inside || new Set(row.heights).size !== 1,
    );
    assert.deepEqual(wrapped, []);
  });

  test('settings controls start at one x in both languages; below 480 px labels stand over them', async () => {
    const lefts = async () =>
      app.execute(`document.getElementById('settings-modal').hidden = false;
      const controls = ['font-latin', 'font-cjk', 'ui-language', 'block-remote-images', 'update-check']
        .map((id) => Math.round(document.getElementById(id).getBoundingClientRect().left));
      const labels = [...document.querySelectorAll('#settings-modal .settings-row > :first-child')]
        .map((el) => Math.round(el.getBoundingClientRect().left));
      const box = document.querySelector('#settings-modal .modal-box').getBoundingClientRect();
      const overflow = [...document.querySelectorAll('#settings-modal .modal-box *')]
        .some((el) => el.getClientRects().length > 0 && el.getBoundingClientRect().right > box.right + 0.5);
      document.getElementById('settings-modal').hidden = true;
      return { controls, labels, overflow };`);
    const setLanguage = (lang) =>
      app.execute(
        `const select = document.getElementById('ui-language');
      select.value = arguments[0]; select.dispatchEvent(new Event('change'));`,
        lang,
      );
    try {
      for (const width of [1280, 683]) {
        await resize(app, width);
        for (const lang of ['zh', 'en']) {
          await setLanguage(lang);
          const seen = await lefts();
          assert.equal(new Set(seen.controls).size, 1, `${width} px ${lang}: ${JSON.stringify(seen)}`);
          assert.equal(new Set(seen.labels).size, 1, `${width} px ${lang}: ${JSON.stringify(seen)}`);
          assert.ok(seen.controls[0] > seen.labels[0], `${width} px ${lang}: two columns`);
          assert.equal(seen.overflow, false);
        }
      }
      await resize(app, 400);
      const narrow = await lefts();
      assert.equal(new Set([...narrow.controls, ...narrow.labels]).size, 1, JSON.stringify(narrow));
      assert.equal(narrow.overflow, false);
    } finally {
      await setLanguage('system');
    }
  });

  test('the outline marks the heading holding the top of the view after a jump past many', async () => {
    await resize(app, 1280);
    // a resize puts the reader back at their place once the layout is done:
    // jump only once the view has stopped moving
    let last = null;
    await waitFor(
      async () => {
        await app.settle();
        const now = await app.execute('return document.getElementById("content").scrollTop');
        const still = now === last;
        last = now;
        return still;
      },
      { what: 'the view to settle', intervalMs: 200 },
    );
    for (const target of [30, 7, 22, 0]) {
      // one instant jump, as a scrollbar drag or the End key makes, to the
      // middle of the section: no heading is in the top band afterwards, so
      // none crosses it
      const band = await app.execute(
        `const content = document.getElementById('content');
        const heading = content.querySelectorAll('h2')[arguments[0]];
        content.scrollTop += heading.getBoundingClientRect().top - content.getBoundingClientRect().top + 100;
        const view = content.getBoundingClientRect();
        return [...content.querySelectorAll('h1, h2')].filter((h) => {
          const top = h.getBoundingClientRect().top;
          return top >= view.top && top <= view.top + view.height * 0.2;
        }).length;`,
        target,
      );
      assert.equal(band, 0, 'the jump leaves a heading in the band');
      await waitFor(
        async () =>
          (await app.execute('return document.querySelector("#toc .toc-link.active")?.textContent'))
          === `Section ${target}`,
        { what: `Section ${target} marked` },
      ).catch(async (error) => {
        const seen = await app.execute(
          `const c = document.getElementById('content');
          return { active: document.querySelector('#toc .active')?.textContent, links: document.querySelectorAll('#toc a').length,
            top: c.getBoundingClientRect().top, height: c.clientHeight, layout: document.getElementById('layout').className,
            tops: [...c.querySelectorAll('h2')].slice(arguments[0] - 1, arguments[0] + 2).map((h) => Math.round(h.getBoundingClientRect().top)) }`,
          target,
        );
        throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
      });
      assert.equal(await app.execute('return document.querySelectorAll("#toc .active").length'), 1);
    }
  });

  test('the first heading starts at the top of the content, and the view has no blank band above it', async () => {
    await app.execute('document.getElementById("content").scrollTop = 0');
    const gap = await app.execute(`const content = document.getElementById('content');
      return content.querySelector('h1').getBoundingClientRect().top - content.getBoundingClientRect().top
        - parseFloat(getComputedStyle(content).paddingTop)`);
    assert.ok(Math.abs(gap) < 1, `the first heading sits ${gap} px below the content's padding`);
  });

  test('in the dark theme task boxes and keys take the dark colours', async () => {
    await app.execute('document.documentElement.dataset.theme = "dark"');
    try {
      const seen = await app.execute(`const [open, done] = document.querySelectorAll('#content .task-list-item input');
        const kbd = document.querySelector('#content kbd');
        const root = getComputedStyle(document.documentElement);
        const probe = document.createElement('div');
        document.body.append(probe);
        const colour = (value) => { probe.style.color = value; return getComputedStyle(probe).color; };
        const result = { open: getComputedStyle(open).backgroundColor, done: getComputedStyle(done).backgroundColor,
          kbdBorder: getComputedStyle(kbd).borderBottomWidth, kbdBg: getComputedStyle(kbd).backgroundColor,
          bg: colour(root.getPropertyValue('--bg')), accent: colour(root.getPropertyValue('--accent')),
          codeBg: colour(root.getPropertyValue('--code-bg')) };
        probe.remove();
        return result;`);
      assert.equal(seen.open, seen.bg, JSON.stringify(seen));
      assert.equal(seen.done, seen.accent, JSON.stringify(seen));
      assert.equal(seen.kbdBg, seen.codeBg);
      assert.equal(seen.kbdBorder, '2px');
    } finally {
      await app.execute('document.documentElement.dataset.theme = "system"');
    }
  });

  test('a click leaves no focus ring; the keyboard does', async () => {
    const ring = () =>
      app.execute('return getComputedStyle(document.activeElement).outlineStyle + " " + document.activeElement.id');
    await app.click('#toc-toggle');
    assert.equal(await ring(), 'none toc-toggle');
    await app.click('#toc-toggle');
    await app.pressKeys('Shift', 'Tab');
    await app.pressKeys('Tab');
    const [style, id] = (await ring()).split(' ');
    assert.equal(id, 'toc-toggle');
    assert.notEqual(style, 'none');
  });
});

describe('paper', () => {
  // Sections of a heading and a table, between paragraphs of growing length,
  // so that some heading falls near the foot of a page: each heading is on
  // the page of its table's first row.
  test('a heading is printed on the page of the table that follows it', async () => {
    const sections = Array.from({ length: 14 }, (_, i) =>
      [
        'Filler words for the page. '.repeat(8 + i * 9),
        '',
        `## Keep ${i}`,
        '',
        '| name | value |',
        '|---|---|',
        ...Array.from({ length: 8 }, (_, row) => `| item ${i}.${row} | ${row} |`),
        '',
      ].join('\n'),
    );
    const folder = mkdtempSync(join(tmpdir(), 'print-keep-'));
    const output = join(folder, 'out.pdf');
    const app = await launchApp({
      args: ['@/keep.md'],
      files: { 'keep.md': `# Paper\n\n${sections.join('\n')}` },
      env: { TESSARY_PRINT_TO_FILE: output },
    });
    try {
      await waitFor(() => app.execute('return document.querySelectorAll("#content table").length === 14'), {
        what: 'the document',
      });
      await app.click('#print-btn');
      const pages = await waitFor(
        () => {
          if (!existsSync(output) || statSync(output).size === 0) return null;
          try {
            return Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [output], { encoding: 'utf8' }))?.[1]);
          } catch {
            return null; // still being written
          }
        },
        { what: 'the PDF', timeoutMs: 30000 },
      );
      assert.ok(pages >= 3, `${pages} pages`);
      const apart = [];
      for (let page = 1; page <= pages; page++) {
        const text = execFileSync('pdftotext', ['-f', String(page), '-l', String(page), output, '-'], {
          encoding: 'utf8',
        });
        for (const [, section] of text.matchAll(/Keep (\d+)/g)) {
          if (!text.includes(`item ${section}.0`)) apart.push(`Keep ${section} on page ${page}`);
        }
      }
      assert.deepEqual(apart, []);
    } finally {
      await app.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
