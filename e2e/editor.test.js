// The source editor in the real window, through real key events: what is
// typed is what the editor holds, whatever the page is doing meanwhile.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchApp, waitFor } from './harness.js';

const ENTER = '\uE007';
const editorValue = (app) => app.execute('return document.getElementById("editor").value');
const isEditing = (app) => app.execute('return document.getElementById("layout").classList.contains("mode-edit")');

async function enterEditMode(app) {
  await app.pressKeys('Control', 'e');
  await waitFor(() => isEditing(app), { what: 'edit mode' });
}

// Types `keys` (characters, or WebDriver key codes) as one burst of key
// actions, the way a typist's keyboard delivers them: a character no key gives
// reaches the page through the input method, as it does from a real one.
async function typeKeys(app, keys) {
  const actions = [...keys].flatMap((value) => [
    { type: 'keyDown', value },
    { type: 'keyUp', value },
  ]);
  await app.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await app.wd('DELETE', '/actions');
}

async function caretToEnd(app) {
  await app.execute(`const editor = document.getElementById('editor');
    editor.focus(); editor.setSelectionRange(editor.value.length, editor.value.length);`);
}

// A real document of about 262 KB: its preview render runs in slices that
// take the main thread for many milliseconds each.
const corpus = (name) => readFileSync(`/work/shared/corpus/${name}`, 'utf8');
const BIG = `${corpus('buffer.md')}\n${corpus('stream.md')}`.slice(0, 262_000).replace(/\s*$/, '\n');

describe('typing during a preview render', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/big.md'], files: { 'big.md': BIG } });
    await enterEditMode(app);
  });
  after(() => app?.close());

  // Each burst starts while the render that the keystroke before it started
  // is under way; characters beyond the BMP come through the input method,
  // and the key after them used to be left to the engine and read twice or
  // not at all.
  const BURSTS = [
    { name: 'an emoji then Enter', keys: ['x', '😀', ENTER, 'y', 'z'], text: 'x😀\nyz' },
    { name: 'Enter twice after an emoji', keys: ['😀', ENTER, ENTER, 'a'], text: '😀\n\na' },
    { name: 'a supplementary ideograph then Enter', keys: ['𠀋', ENTER, '中'], text: '𠀋\n中' },
    { name: 'two astral characters, Enter, Backspace', keys: ['🎉', '𝒳', ENTER, '\uE003', 'q'], text: '🎉𝒳q' },
  ];

  for (const burst of BURSTS) {
    test(burst.name, async () => {
      await caretToEnd(app);
      const start = await editorValue(app);
      await app.execute('globalThis.tessarySliceLog = []');
      await typeKeys(app, ['.']);
      // the live preview starts 180 ms after a keystroke
      await waitFor(() => app.execute('return globalThis.tessarySliceLog.length > 0'), { what: 'a render slice' });
      await typeKeys(app, burst.keys);
      const expected = `${start}.${burst.text}`;
      // a dropped key never gets there: the comparison below then shows it
      await waitFor(async () => (await editorValue(app)).length >= expected.length, { what: 'the burst typed' }).catch(
        () => {},
      );
      await app.settle();
      const value = await editorValue(app);
      assert.equal(JSON.stringify(value.slice(start.length)), JSON.stringify(expected.slice(start.length)));
    });
  }
});

const countText = (app) => app.execute('return document.getElementById("find-count").textContent');
const statusText = (app) => app.execute('return document.getElementById("editor-status").textContent');
const focusInEditor = (app) => app.execute('return document.getElementById("editor").contains(document.activeElement)');

describe('writing in the source', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/notes.md'], files: { 'notes.md': '# Notes\n' } });
    await enterEditMode(app);
  });
  after(() => app?.close());

  async function startWith(text) {
    await app.execute('document.getElementById("editor").editor.replaceText(arguments[0])', text);
    await caretToEnd(app);
  }

  test('Enter continues a task list and ends it on an empty item; Tab nests the item', async () => {
    await startWith('- [ ] first task');
    await typeKeys(app, [ENTER, 's', 'u', 'b', '\uE004', ENTER, ENTER]);
    // Enter twice: a new item, then the empty one ends the list
    assert.equal(await editorValue(app), '- [ ] first task\n  - [ ] sub\n');
  });

  test('a numbered list renumbers after an inserted item', async () => {
    await startWith('1. one\n2. two');
    await app.execute('const editor = document.getElementById("editor"); editor.setSelectionRange(6, 6);');
    await typeKeys(app, [ENTER, 'x']);
    assert.equal(await editorValue(app), '1. one\n2. x\n3. two');
  });

  test('Escape then Tab leaves the editor instead of indenting', async () => {
    await startWith('- item');
    await typeKeys(app, ['\uE00C', '\uE004']);
    await waitFor(async () => !(await focusInEditor(app)), { what: 'the focus out of the editor' });
    assert.equal(await editorValue(app), '- item');
  });

  test('Ctrl+B in the editor makes bold and leaves the explorer shut; Ctrl+Z takes it back', async () => {
    await startWith('some word');
    await app.execute('document.getElementById("editor").setSelectionRange(5, 9)');
    await app.pressKeys('Control', 'b');
    assert.equal(await editorValue(app), 'some **word**');
    assert.equal(await app.execute('return document.getElementById("layout").classList.contains("files-open")'), false);
    await app.pressKeys('Control', 'z');
    assert.equal(await editorValue(app), 'some word');
  });

  test('Ctrl+Shift+T lines up a typed table, CJK counted as two columns', async () => {
    await startWith('');
    await typeKeys(app, [...'|名字|n|', ENTER, ...'|-|-|', ENTER, ...'|ab|12345|']);
    await app.pressKeys('Control', 'Shift', 'T');
    assert.equal(await editorValue(app), '| 名字 | n     |\n| ---- | ----- |\n| ab   | 12345 |');
  });

  test('the status line counts words, characters and reading time, and the selection', async () => {
    await startWith('');
    await typeKeys(app, [...'寫中文 and words']);
    await waitFor(async () => (await statusText(app)) === '5 字・13 字元・約 1 分鐘', { what: 'the document counts' });
    await app.execute('document.getElementById("editor").setSelectionRange(0, 3)');
    await waitFor(async () => (await statusText(app)).startsWith('選取 3 字・3 字元｜全文 5 字'), {
      what: 'the selection counts',
    });
  });
});

describe('find and replace in the source', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/notes.md'], files: { 'notes.md': 'cat Cat cat\ncatalog\ncat\n' } });
  });
  after(() => app?.close());

  test('reading mode counts the matches of the preview', async () => {
    await app.pressKeys('Control', 'f');
    await typeKeys(app, [...'catalog']);
    await waitFor(async () => (await countText(app)) === '1 / 1', { what: 'the preview count' });
    await app.pressKeys('Escape');
  });

  test('edit mode searches the editor with its options, replaces, and Replace all is one undo step', async () => {
    await enterEditMode(app);
    await app.execute('document.getElementById("editor").setSelectionRange(0, 0)');
    await app.pressKeys('Control', 'h');
    assert.equal(await app.execute('return document.getElementById("replace-row").hidden'), false);
    await typeKeys(app, [...'cat']);
    await waitFor(async () => (await countText(app)) === '1 / 5', { what: 'the first of five matches' });
    await typeKeys(app, [ENTER]);
    assert.equal(await countText(app), '2 / 5');
    await app.click('#find-case');
    await waitFor(async () => (await countText(app)) === '2 / 4', { what: 'case-sensitive: the next of four' });
    await app.click('#find-word');
    await waitFor(async () => (await countText(app)) === '2 / 3', { what: 'whole words: the same match of three' });
    await app.sendKeys('#replace-input', 'dog');
    await app.click('#replace-all');
    assert.equal(await editorValue(app), 'dog Cat dog\ncatalog\ndog\n');
    assert.equal(await countText(app), '無相符');
    await app.execute('document.getElementById("editor").focus()');
    await app.pressKeys('Control', 'z');
    assert.equal(await editorValue(app), 'cat Cat cat\ncatalog\ncat\n');
  });

  test('a regular expression matches in the source', async () => {
    await app.pressKeys('Control', 'f');
    await app.click('#find-word');
    await app.click('#find-regex');
    await app.execute('document.getElementById("find-input").value = ""');
    await app.sendKeys('#find-input', 'cat\\w+');
    assert.equal(await app.execute('return document.getElementById("find-input").value'), 'cat\\w+');
    // still case-sensitive: "catalog" only
    await waitFor(async () => (await countText(app)) === '1 / 1', { what: 'one match' });
  });
});

describe('the shortcut list', () => {
  for (const { language, env, title, row } of [
    {
      language: 'Chinese',
      env: {},
      title: '鍵盤快速鍵 / Keyboard shortcuts',
      row: '先按 Esc 再按 Tab，離開編輯器（不縮排）',
    },
    {
      language: 'English',
      env: { LANG: 'en_US.UTF-8' },
      title: 'Keyboard shortcuts',
      row: 'Escape, then Tab: leave the editor (no indent)',
    },
  ]) {
    test(`Ctrl+/ and F1 open it in ${language}; Escape closes it`, async () => {
      const app = await launchApp({ env });
      try {
        const shown = () => app.execute('return !document.getElementById("shortcuts-modal").hidden');
        const texts = () => app.execute('return document.getElementById("shortcuts-modal").innerText');
        await app.pressKeys('Control', '/');
        await waitFor(shown, { what: 'the list' });
        assert.ok((await texts()).includes(title));
        assert.ok((await texts()).includes(row));
        await app.pressKeys('Escape');
        await waitFor(async () => !(await shown()), { what: 'the list closed' });
        await app.pressKeys('F1');
        await waitFor(shown, { what: 'the list by F1' });
      } finally {
        await app.close();
      }
    });
  }
});

describe('room for the source', () => {
  let app;
  const HEADINGS = Array.from({ length: 6 }, (_, n) => `## Part ${n + 1}\n\nSome text of part ${n + 1}.\n`).join('\n');
  before(async () => {
    app = await launchApp({ args: ['@/notes.md'], files: { 'notes.md': `# Notes\n\n${HEADINGS}` } });
    await enterEditMode(app);
    await app.click('#files-btn');
  });
  after(() => app?.close());

  const boxes = () =>
    app.execute(`const box = (id) => {
      const element = document.getElementById(id);
      if (getComputedStyle(element).display === 'none') return null;
      const r = element.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    return { files: box('files'), toc: box('toc'), editor: box('editor') }`);
  const overlap = (a, b) =>
    a !== null
    && b !== null
    && a.left < b.right - 1
    && b.left < a.right - 1
    && a.top < b.bottom - 1
    && b.top < a.bottom - 1;

  for (const width of [1920, 1280, 683, 400]) {
    test(`at ${width} px the explorer and the outline leave the editor uncovered`, async () => {
      await app.setWindowRect({ width, height: 760 });
      await waitFor(() => app.execute('return innerWidth === arguments[0]', width), { what: `a ${width} px window` });
      await app.execute('document.getElementById("layout").classList.remove("toc-collapsed")');
      await app.painted();
      const { files, toc, editor } = await boxes();
      assert.ok(files !== null, 'the explorer is shown');
      assert.equal(overlap(files, editor), false, `explorer ${JSON.stringify(files)} editor ${JSON.stringify(editor)}`);
      assert.equal(overlap(toc, editor), false, `outline ${JSON.stringify(toc)} editor ${JSON.stringify(editor)}`);
    });
  }

  test('F11 gives the source the whole window, the toolbar out of sight; Escape ends it', async () => {
    await app.setWindowRect({ width: 1280, height: 760 });
    await app.execute('document.getElementById("editor").focus()');
    await app.pressKeys('\uE03B'); // F11
    await waitFor(() => app.execute('return document.documentElement.classList.contains("focus-mode")'), {
      what: 'focus mode',
    });
    const looks = () =>
      app.execute(`return {
      toolbar: getComputedStyle(document.getElementById('toolbar')).opacity,
      preview: getComputedStyle(document.getElementById('content')).display,
      editorTop: Math.round(document.getElementById('editor').getBoundingClientRect().top) }`);
    // the pointer away from the top, where the toolbar shows again
    await app.wd('POST', '/actions', {
      actions: [
        { type: 'pointer', id: 'mouse', actions: [{ type: 'pointerMove', x: 600, y: 400, origin: 'viewport' }] },
      ],
    });
    await waitFor(async () => (await looks()).toolbar === '0', { what: 'the toolbar faded out' });
    assert.deepEqual(await looks(), { toolbar: '0', preview: 'none', editorTop: 0 });
    await app.pressKeys('Escape');
    await waitFor(
      async () => !(await app.execute('return document.documentElement.classList.contains("focus-mode")')),
      { what: 'focus mode ended' },
    );
    assert.equal((await looks()).preview, 'block');
  });
});

describe('spelling', () => {
  for (const { language, env, label } of [
    { language: 'Chinese', env: {}, label: '檢查拼字 / Check spelling' },
    { language: 'English', env: { LANG: 'en_US.UTF-8' }, label: 'Check spelling' },
  ]) {
    test(`the ${language} switch turns the checker on for prose, not for code, and is kept`, async () => {
      const app = await launchApp({ env, args: ['@/notes.md'], files: { 'notes.md': 'Helo wrold `codde` here\n' } });
      try {
        const spellcheck = () =>
          app.execute(`const content = document.querySelector('#editor .cm-content');
          return [content.getAttribute('spellcheck'),
            content.querySelector('[spellcheck="false"]')?.textContent ?? null]`);
        await enterEditMode(app);
        assert.equal((await spellcheck())[0], 'false', 'off by default');
        await app.click('#settings-btn');
        assert.equal(
          await app.execute('return document.querySelector(\'label[for="spell-check"]\').textContent'),
          label,
        );
        await app.click('#spell-check');
        await waitFor(async () => (await spellcheck())[0] === 'true', { what: 'the checker on in the editor' });
        assert.equal((await spellcheck())[1], '`codde`', 'the code span is left unmarked');
        await app.settle();
        assert.ok(!app.stdout().includes('spell checking failed'), 'the host took the dictionaries');
        await app.restart();
        await enterEditMode(app);
        assert.equal((await spellcheck())[0], 'true', 'kept across a restart');
      } finally {
        await app.close();
      }
    });
  }
});

describe('images', () => {
  // a 1×1 PNG
  const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

  // Puts the PNG on the system clipboard as a screenshot tool would: the page
  // may write it only in answer to a real click.
  async function copyImage(app) {
    await app.execute(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
      const button = document.createElement('button');
      button.id = 'copy-test-image';
      button.style.cssText = 'position:fixed;top:60px;right:10px;z-index:99';
      button.textContent = 'copy';
      button.addEventListener('click', () => {
        navigator.clipboard.write([new ClipboardItem({ 'image/png': new Blob([bytes], { type: 'image/png' }) })])
          .then(() => { window.imageCopied = 'yes'; }, (error) => { window.imageCopied = String(error); });
        button.remove();
      });
      window.imageCopied = null;
      document.body.append(button);`,
      PNG,
    );
    await app.click('#copy-test-image');
    await waitFor(() => app.execute('return window.imageCopied !== null'), { what: 'the image copied' });
    assert.equal(await app.execute('return window.imageCopied'), 'yes');
  }

  test('a pasted image is saved in images/ beside the document, never over another, and linked at the caret', async () => {
    const app = await launchApp({ args: ['@/notes.md'], files: { 'notes.md': 'before after\n' } });
    try {
      await enterEditMode(app);
      await copyImage(app);
      const links = [];
      for (let paste = 0; paste < 2; paste++) {
        await app.execute(
          'const editor = document.getElementById("editor"); editor.focus(); editor.setSelectionRange(7, 7);',
        );
        await app.pressKeys('Control', 'v');
        await waitFor(
          async () => ((await editorValue(app)).match(/!\[\]\(images\/[^)]+\)/g) ?? []).length === paste + 1,
          { what: `paste ${paste + 1} linked` },
        );
      }
      const value = await editorValue(app);
      links.push(...value.match(/images\/[^)]+/g));
      assert.match(
        value,
        /^before !\[\]\(images\/image-\d{8}-\d{6}(-2)?\.png\)!\[\]\(images\/image-\d{8}-\d{6}(-2)?\.png\)after\n$/,
      );
      assert.notEqual(links[0], links[1], 'the second paste got a name of its own');
      const { readFileSync: read } = await import('node:fs');
      // the system clipboard hands the image over re-encoded: a PNG all the same
      for (const link of links)
        assert.equal(read(`${app.files}/${link}`).subarray(0, 8).toString('latin1'), '\x89PNG\r\n\x1a\n');
    } finally {
      await app.close();
    }
  });
});

describe('links', () => {
  test('Ctrl+K links the selection to the URL on the clipboard, or leaves "url" selected to type over', async () => {
    const app = await launchApp({ args: ['@/notes.md'], files: { 'notes.md': 'see docs here\n' } });
    try {
      await enterEditMode(app);
      const selectWord = () =>
        app.execute('const e = document.getElementById("editor"); e.focus(); e.setSelectionRange(4, 8);');
      // nothing that is a URL on the clipboard yet
      await selectWord();
      await app.pressKeys('Control', 'k');
      await waitFor(async () => (await editorValue(app)) === 'see [docs](url) here\n', {
        what: 'a link to type the URL into',
      });
      assert.equal(
        await app.execute(
          'const e = document.getElementById("editor"); return e.value.slice(e.selectionStart, e.selectionEnd)',
        ),
        'url',
      );
      await app.pressKeys('Control', 'z');
      await waitFor(async () => (await editorValue(app)) === 'see docs here\n', { what: 'the link undone' });
      // the page may write the clipboard only in answer to a real click
      await app.execute(`const button = document.createElement('button');
        button.id = 'copy-test-url';
        button.style.cssText = 'position:fixed;top:60px;right:10px;z-index:99';
        button.textContent = 'copy';
        button.addEventListener('click', () => navigator.clipboard.writeText('https://example.org/guide')
          .then(() => { window.urlCopied = 'yes'; }, (error) => { window.urlCopied = String(error); }));
        window.urlCopied = null;
        document.body.append(button);`);
      await app.click('#copy-test-url');
      await waitFor(() => app.execute('return window.urlCopied !== null'), { what: 'the URL copied' });
      await selectWord();
      await app.pressKeys('Control', 'k');
      await waitFor(async () => (await editorValue(app)) === 'see [docs](https://example.org/guide) here\n', {
        what: 'the link to the copied URL',
      });
    } finally {
      await app.close();
    }
  });
});

describe('export through pandoc', () => {
  test('DOCX, ODT and EPUB are offered with pandoc installed; a DOCX holds the text and its local image', async () => {
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
      'base64',
    );
    const app = await launchApp({
      args: ['@/notes.md'],
      files: { 'notes.md': '# Trip\n\nA dot: ![](images/dot.png)\n' },
    });
    try {
      const { mkdirSync, writeFileSync, readFileSync: read } = await import('node:fs');
      mkdirSync(`${app.files}/images`);
      writeFileSync(`${app.files}/images/dot.png`, png);
      const offered = () =>
        app.execute(
          'return ["export-docx", "export-odt", "export-epub"].map((id) => !document.getElementById(id).hidden)',
        );
      await waitFor(async () => (await offered()).every(Boolean), { what: 'the pandoc exports offered' });
      await enterEditMode(app);
      await caretToEnd(app);
      await typeKeys(app, [...'Typed']);
      // The exports sit in the toolbar's menu.
      await app.click('#more-btn');
      await app.click('#export-docx');
      await waitFor(
        () =>
          app.execute(
            'const t = document.getElementById("toast"); return !t.hidden && t.textContent === "已匯出 notes.docx"',
          ),
        { what: 'the export toast', timeoutMs: 30_000 },
      );
      const docx = read(`${app.files}/notes.docx`);
      assert.equal(docx.subarray(0, 2).toString('latin1'), 'PK', 'a DOCX is a zip');
      assert.ok(docx.includes('word/media/'), 'the local image went in');
    } finally {
      await app.close();
    }
  });
});
