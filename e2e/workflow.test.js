// The document workflow through the real window: start-up options, editing
// with live preview, saving, the unsaved-changes dialog, reloads, drops, the
// window-size memory, web links and the HTML export.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  realpathSync,
  renameSync,
  rmSync,
  truncateSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { BINARY, launchApp, waitFor, x11Tool } from './harness.js';
import { bridge } from './support/bridge.js';

const HERE = dirname(fileURLToPath(import.meta.url));

// A document long enough to scroll in both panes.
const LONG_DOC = [
  '# Long',
  '',
  ...Array.from({ length: 160 }, (_, i) => `Paragraph ${i} of some text to fill the page.\n`),
].join('\n');

const text = (app, css) => app.execute(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
const isHidden = (app, css) => app.execute(`return document.querySelector(${JSON.stringify(css)}).hidden`);
const title = (app) => app.wd('GET', '/title');
const editorValue = (app) => app.execute('return document.getElementById("editor").value');
const isEditing = (app) => app.execute('return document.getElementById("layout").classList.contains("mode-edit")');
const waitForText = (app, css, expected) =>
  waitFor(async () => (await text(app, css)) === expected, { what: `${css} to read ${JSON.stringify(expected)}` });
const waitForTitle = (app, expected) =>
  waitFor(async () => (await title(app)) === expected, { what: `the title ${JSON.stringify(expected)}` });

// By element reference: app.click() takes a reference that begins with a letter for a selector.
const clickElement = (app, element) => app.wd('POST', `/element/${element}/click`, {});

async function enterEditMode(app) {
  await app.pressKeys('Control', 'e');
  await waitFor(() => isEditing(app), { what: 'edit mode' });
}

async function leaveEditMode(app) {
  await app.pressKeys('Control', 'e');
  await waitFor(async () => !(await isEditing(app)), { what: 'preview mode' });
}

// Counts whole-view renders: each one replaces the children of #content at once.
async function countRenders(app) {
  await app.execute(`
    window.renderCount = 0;
    const content = document.getElementById('content');
    new MutationObserver((records) => {
      if (records.some((r) => r.target === content && r.addedNodes.length && r.removedNodes.length)) window.renderCount += 1;
    }).observe(content, { childList: true });`);
}
const renders = (app) => app.execute('return window.renderCount');

function requestWindowClose(app, windowTitle) {
  execFileSync(x11Tool(), ['close', windowTitle], { env: { ...app.env } });
}

// Processes of our executable on the app's display.
function appProcesses(app) {
  const binary = realpathSync(BINARY);
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.includes(`DISPLAY=${app.display}`)) found.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

describe('start-up from the command line', () => {
  test('the named document opens, titled by its name', async () => {
    const app = await launchApp({ args: ['@/notes/first.md'], files: { 'notes/first.md': '# First\n\nbody\n' } });
    try {
      await waitForText(app, '#content h1', 'First');
      assert.equal(await title(app), 'first.md — Tessary');
      assert.equal(await isHidden(app, '#close-doc-btn'), false);
    } finally {
      await app.close();
    }
  });

  // The host passes over a path that does not exist, so the unreadable initial
  // document is a folder with a Markdown name.
  test('an unreadable initial document shows the host text in the error view', async () => {
    const app = await launchApp({ args: ['@/folder.md'], files: { 'folder.md/inside.txt': 'x' } });
    try {
      const path = join(app.files, 'folder.md');
      const answer = await bridge(app, 'command', 'read_md', { path });
      assert.equal(answer.ok, false);
      assert.match(answer.error, new RegExp(`^Failed to read ${path}: Is a directory`));
      await waitForText(app, '#content .empty-state p', answer.error);
      assert.equal(await app.execute('return document.querySelectorAll("#content .empty-state > *").length'), 1);
      assert.equal(await title(app), 'Tessary');
    } finally {
      await app.close();
    }
  });

  // A sparse file: the host refuses it by its size before reading a byte.
  for (const { locale, shown } of [
    {
      locale: 'zh_TW.UTF-8',
      shown: (path) =>
        `檔案太大，無法開啟：${path} 有 65 MB，上限為 64 MB。/ This document is too large to open: ${path} is 65 MB; the limit is 64 MB.`,
    },
    {
      locale: 'en_US.UTF-8',
      shown: (path) => `This document is too large to open: ${path} is 65 MB; the limit is 64 MB.`,
    },
  ]) {
    test(`a document above the size limit is said to be too large, under ${locale}`, async () => {
      const app = await launchApp({ files: { 'big.md': '' }, env: { LANG: locale } });
      try {
        const path = join(app.files, 'big.md');
        truncateSync(path, 64 * 2 ** 20 + 1);
        await app.restart({ args: [path] });
        await waitForText(app, '#content .empty-state p', shown(path));
        assert.equal(await title(app), 'Tessary');
      } finally {
        await app.close();
      }
    });
  }

  test('--edit starts in edit mode with the file text', async () => {
    const source = '# Edit me\n\n- one\n- two\n';
    const app = await launchApp({ args: ['--edit', '@/e.md'], files: { 'e.md': source } });
    try {
      await waitFor(() => isEditing(app), { what: 'edit mode' });
      assert.equal(await editorValue(app), source);
      assert.equal(await text(app, '#edit-toggle'), '預覽');
      assert.equal(await isHidden(app, '#save-btn'), false);
      assert.equal(await text(app, '#save-btn'), '已儲存');
    } finally {
      await app.close();
    }
  });

  test('--zoom=1.5 scales the page by one and a half', async () => {
    const app = await launchApp({ args: ['--zoom=1.5', '@/z.md'], files: { 'z.md': '# Z\n' } });
    try {
      await waitFor(async () => (await app.execute('return innerWidth')) === 600, { what: 'the zoomed viewport' });
      assert.equal(await app.execute('return innerHeight'), 480);
    } finally {
      await app.close();
    }
  });
});

describe('editing and saving', () => {
  let app;
  let doc;
  before(async () => {
    app = await launchApp({ args: ['@/long.md'], files: { 'long.md': LONG_DOC } });
    doc = join(app.files, 'long.md');
    await waitForText(app, '#content h1', 'Long');
  });
  after(async () => {
    await app?.close();
  });

  test('typing marks the title and the save button; deleting it again clears them', async () => {
    await enterEditMode(app);
    assert.equal(await title(app), 'long.md — Tessary');
    assert.equal(await app.execute('return document.getElementById("save-btn").disabled'), true);
    await app.typeInEditor('!');
    await waitForTitle(app, '● long.md — Tessary');
    assert.equal(await text(app, '#save-btn'), '儲存*');
    assert.equal(await app.execute('return document.getElementById("save-btn").disabled'), false);
    await app.pressKeys('Backspace');
    await waitForTitle(app, 'long.md — Tessary');
    assert.equal(await text(app, '#save-btn'), '已儲存');
    assert.equal(await app.execute('return document.getElementById("save-btn").disabled'), true);
  });

  test('a burst of typing renders the preview once after the pause, keeping its scroll', async () => {
    // Caret and editor at the end, so typing does not scroll the editor; the
    // preview follows the editor down.
    await app.execute(`const editor = document.getElementById('editor');
      editor.focus();
      editor.setSelectionRange(editor.value.length, editor.value.length);
      editor.scrollTop = editor.scrollHeight;`);
    await waitFor(() => app.execute('return document.getElementById("content").scrollTop > 0'), {
      what: 'the preview to follow the editor',
    });
    const before = await app.execute('return document.getElementById("content").scrollTop');
    await countRenders(app);
    const keys = [...' closing words'].flatMap((key) => [
      { type: 'keyDown', value: key },
      { type: 'keyUp', value: key },
    ]);
    await app.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
    await app.wd('DELETE', '/actions');
    await waitFor(
      async () => await app.execute('return document.getElementById("content").textContent.includes("closing words")'),
      { what: 'the live preview' },
    );
    await app.settle();
    assert.equal(await renders(app), 1);
    const after = await app.execute('return document.getElementById("content").scrollTop');
    assert.ok(Math.abs(after - before) < 40, `preview scroll ${before} became ${after}`);
  });

  test('Ctrl+S writes the exact editor text', async () => {
    await app.typeInEditor(' — 中文 é');
    await app.pressKeys('Control', 's');
    await waitForTitle(app, 'long.md — Tessary');
    const written = readFileSync(doc, 'utf8');
    assert.equal(written, await editorValue(app));
    assert.ok(written.endsWith(' closing words — 中文 é'));
  });

  test('a failing save keeps the edits, stays dirty and says why', async () => {
    // Root ignores read-only modes, so the file is made unwritable by putting a folder in its place.
    const original = readFileSync(doc, 'utf8');
    rmSync(doc);
    mkdirSync(doc);
    try {
      await app.typeInEditor(' unsaved');
      await waitForTitle(app, '● long.md — Tessary');
      await app.pressKeys('Control', 's');
      // The folder's arrival is also reported as a change the page cannot
      // read, in the same toast; the save's failure is the one looked for.
      // The toast is read once: the watcher's message may replace it a moment later.
      const toast = await waitFor(
        async () => {
          if (await isHidden(app, '#toast')) return false;
          const shown = await text(app, '#toast');
          return shown.startsWith('儲存失敗') && shown;
        },
        { what: 'the save failure in the toast' },
      );
      assert.match(toast, /^儲存失敗：Failed to write /);
      assert.ok(toast.includes(doc), toast);
      assert.equal(await title(app), '● long.md — Tessary');
      assert.ok((await editorValue(app)).endsWith(' unsaved'));
      assert.match(app.stdout(), /save failed/);
    } finally {
      rmSync(doc, { recursive: true });
      writeFileSync(doc, original);
    }
    // Nothing was lost: the next save writes it all.
    await app.pressKeys('Control', 's');
    await waitForTitle(app, 'long.md — Tessary');
    assert.ok(readFileSync(doc, 'utf8').endsWith('中文 é unsaved'));
  });
});

describe('entering edit mode', () => {
  test('keeps the preview where the reader was and brings the editor along', async () => {
    const app = await launchApp({ args: ['@/long.md'], files: { 'long.md': LONG_DOC } });
    try {
      await waitForText(app, '#content h1', 'Long');
      const ratioOf = (id) =>
        app.execute(`const e = document.getElementById(${JSON.stringify(id)});
        return e.scrollTop / Math.max(1, e.scrollHeight - e.clientHeight);`);
      await app.execute(`const c = document.getElementById('content');
        c.scrollTop = (c.scrollHeight - c.clientHeight) / 2;`);
      await app.settle();
      const reading = await app.execute('return document.getElementById("content").scrollTop');
      await enterEditMode(app);
      await app.settle();
      const after = await app.execute('return document.getElementById("content").scrollTop');
      // The split halves the preview's width, which reflows it; the position
      // is kept as a share of the document.
      const previewRatio = await ratioOf('content');
      const editorRatio = await ratioOf('editor');
      assert.ok(reading > 0);
      assert.ok(
        Math.abs(previewRatio - 0.5) < 0.1,
        `preview moved from ${reading} to ${after} (ratio ${previewRatio})`,
      );
      assert.ok(Math.abs(editorRatio - previewRatio) < 0.1, `editor at ${editorRatio}, preview at ${previewRatio}`);
      assert.equal(await app.execute('return document.activeElement.closest("#editor") !== null'), true);
    } finally {
      await app.close();
    }
  });
});

describe('scroll sync', () => {
  // The sync's own move of a pane raises that pane's scroll event a frame
  // later; answered as the reader's scroll, the panes went on moving each
  // other at every frame, each move a layout read of both.
  test('the panes come to rest once the reader stops scrolling', async () => {
    const paragraphs = Array.from(
      { length: 120 },
      (_, i) =>
        `${i % 10 === 0 ? `## Part ${i}\n\n` : ''}Paragraph ${i}, `
        + 'with text that wraps over more than one line in either pane. '.repeat((i % 3) + 1)
        + '\n',
    ).join('\n');
    const app = await launchApp({ args: ['@/rest.md'], files: { 'rest.md': `# Rest\n\n${paragraphs}` } });
    try {
      await waitForText(app, '#content h1', 'Rest');
      await enterEditMode(app);
      await app.settle();
      await app.execute(`window.scrollsSeen = 0;
        for (const id of ['editor', 'content']) document.getElementById(id).addEventListener('scroll', () => { window.scrollsSeen++; });
        const host = document.getElementById('editor'); host.scrollTop = host.editor.heightOfLine(200);`);
      await waitFor(() => app.execute('return window.scrollsSeen > 0'), { what: 'the editor to scroll' });
      // The fault moved the panes at every frame: at rest, ten frames go by
      // without a scroll of either pane.
      const scrollsOverFrames = (count) =>
        app.evaluate(`new Promise((done) => {
        const start = window.scrollsSeen;
        let left = ${count};
        const tick = () => (--left > 0 ? requestAnimationFrame(tick) : done(window.scrollsSeen - start));
        requestAnimationFrame(tick);
      })`);
      await waitFor(async () => (await scrollsOverFrames(10)) === 0, {
        what: 'the panes to come to rest',
        timeoutMs: 5000,
      });
      assert.equal(await scrollsOverFrames(30), 0, 'the panes moved again after coming to rest');
    } finally {
      await app.close();
    }
  });

  // An image thousands of pixels tall is one line of the source: by share of
  // the way down, the preview would stop far inside or past it while the
  // editor shows the heading below it.
  test('editor and preview stay on the same section around a tall image', async () => {
    const SVG =
      '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="3000"><rect width="400" height="3000" fill="#bbb"/></svg>';
    const paragraphs = (count, word) =>
      Array.from({ length: count }, (_, i) => `${word} paragraph ${i}, a line of text.\n`).join('\n');
    const source = `# Top\n\n${paragraphs(20, 'Before')}\n![tall](tall.svg)\n\n## After the image\n\n${paragraphs(60, 'After')}`;
    const line = source.split('\n').indexOf('## After the image') + 1;
    const app = await launchApp({ args: ['@/tall.md'], files: { 'tall.md': source, 'tall.svg': SVG } });
    try {
      await waitFor(
        () =>
          app.execute(
            'const image = document.querySelector("#content img"); return Boolean(image?.complete && image.naturalHeight > 0)',
          ),
        { what: 'the tall image' },
      );
      await enterEditMode(app);
      await app.settle();
      const headingTop = () =>
        app.execute(`const content = document.getElementById('content');
        const heading = [...content.querySelectorAll('h2')].find((h) => h.textContent.includes('After the image'));
        return heading.getBoundingClientRect().top - content.getBoundingClientRect().top;`);
      await app.execute(
        `const host = document.getElementById('editor'); host.scrollTop = host.editor.heightOfLine(${line});`,
      );
      await app.settle();
      const shown = await headingTop();
      assert.ok(Math.abs(shown) < 150, `the heading below the image is ${shown} px from the preview's top`);
      // and back: the preview at the heading puts the editor at its line
      await app.execute(`const content = document.getElementById('content');
        const heading = [...content.querySelectorAll('h2')].find((h) => h.textContent.includes('After the image'));
        content.scrollTop += heading.getBoundingClientRect().top - content.getBoundingClientRect().top;`);
      await app.settle();
      const editorLine = await app.execute(
        'const host = document.getElementById("editor"); return host.editor.lineAtHeight(host.scrollTop)',
      );
      assert.ok(Math.abs(editorLine - line) < 3, `the editor's top line is ${editorLine}, the heading's ${line}`);
    } finally {
      await app.close();
    }
  });
});

describe('the unsaved-changes dialog', () => {
  let app;
  let docs;
  const FILES = { 'docs/a.md': '# A\n', 'docs/b.md': '# B\n' };
  before(async () => {
    app = await launchApp({ args: ['@/docs/a.md'], files: FILES });
    docs = join(app.files, 'docs');
    await waitForText(app, '#content h1', 'A');
  });
  after(async () => {
    await app?.close();
  });

  async function makeDirty(extra) {
    if (!(await isEditing(app))) await enterEditMode(app);
    await app.typeInEditor(extra);
    await waitFor(async () => (await title(app)).startsWith('● '), { what: 'the dirty mark' });
  }

  async function reopenFromRecents(name) {
    const items = await app.findAll('#recent-list .recent-item');
    for (const item of items) {
      if ((await app.wd('GET', `/element/${item}/text`)).includes(name)) {
        await clickElement(app, item);
        return;
      }
    }
    throw new Error(`no recent entry ${name}`);
  }

  test('close button: 取消 keeps everything, 不儲存關閉 closes without writing', async () => {
    await makeDirty('x');
    await app.click('#close-doc-btn');
    await waitFor(async () => !(await isHidden(app, '#close-modal')), { what: 'the dialog' });
    await app.click('#modal-cancel');
    assert.equal(await isHidden(app, '#close-modal'), true);
    assert.equal(await title(app), '● a.md — Tessary');
    assert.equal(await editorValue(app), '# A\nx');

    await app.click('#close-doc-btn');
    await waitFor(async () => !(await isHidden(app, '#close-modal')), { what: 'the dialog' });
    await app.click('#modal-discard');
    await waitForTitle(app, 'Tessary');
    assert.notEqual(await app.execute('return document.getElementById("empty-open")'), null);
    assert.equal(await isEditing(app), false);
    assert.equal(readFileSync(join(docs, 'a.md'), 'utf8'), '# A\n');
  });

  test('close button: 儲存並關閉 writes, then closes', async () => {
    await reopenFromRecents('a.md');
    await waitForTitle(app, 'a.md — Tessary');
    await makeDirty('saved by the dialog');
    await app.click('#close-doc-btn');
    await waitFor(async () => !(await isHidden(app, '#close-modal')), { what: 'the dialog' });
    await app.click('#modal-save');
    await waitForTitle(app, 'Tessary');
    assert.equal(readFileSync(join(docs, 'a.md'), 'utf8'), '# A\nsaved by the dialog');
  });

  test('explorer switch: 儲存並關閉 writes the old file, then opens the other', async () => {
    await reopenFromRecents('a.md');
    await waitForTitle(app, 'a.md — Tessary');
    await app.pressKeys('Control', 'b');
    await waitFor(() => app.execute('return document.querySelectorAll("#files .file-item").length >= 2'), {
      what: 'the explorer listing',
    });
    await makeDirty('!');
    const index = await app.execute(`return [...document.querySelectorAll('#files .file-item')]
      .findIndex((row) => row.querySelector('.fi-name').textContent === 'b.md')`);
    await clickElement(app, (await app.findAll('#files .file-item'))[index]);
    await waitFor(async () => !(await isHidden(app, '#close-modal')), { what: 'the dialog' });
    assert.equal(await text(app, '#content h1'), 'A');
    await app.click('#modal-save');
    await waitForTitle(app, 'b.md — Tessary');
    assert.equal(readFileSync(join(docs, 'a.md'), 'utf8'), '# A\nsaved by the dialog!');
    assert.equal(await editorValue(app), '# B\n');
  });
});

describe('closing the window while dirty', () => {
  test('取消 keeps the window; 不儲存關閉 ends the process without asking again', async () => {
    const app = await launchApp({ args: ['--edit', '@/w.md'], files: { 'w.md': 'start' } });
    try {
      await waitFor(() => isEditing(app), { what: 'edit mode' });
      await app.typeInEditor(' typed');
      await waitForTitle(app, '● w.md — Tessary');
      requestWindowClose(app, 'w.md — Tessary');
      await waitFor(async () => !(await isHidden(app, '#close-modal')), { what: 'the dialog' });
      await app.click('#modal-cancel');
      await waitFor(() => isHidden(app, '#close-modal'), { what: 'the dialog to close' });
      await app.settle();
      assert.equal(appProcesses(app).length, 1);
      assert.equal(await title(app), '● w.md — Tessary');

      requestWindowClose(app, 'w.md — Tessary');
      await waitFor(async () => !(await isHidden(app, '#close-modal')), { what: 'the dialog' });
      await app.click('#modal-discard').catch(() => {}); // the session may end with the window
      await waitFor(() => appProcesses(app).length === 0, { what: 'the process to end' });
      assert.equal(readFileSync(join(app.files, 'w.md'), 'utf8'), 'start');
    } finally {
      await app.close();
    }
  });

  test('儲存並關閉 writes the file and ends the process; a failed save keeps the window', async () => {
    const app = await launchApp({ args: ['--edit', '@/w.md'], files: { 'w.md': 'start' } });
    const file = join(app.files, 'w.md');
    try {
      await waitFor(() => isEditing(app), { what: 'edit mode' });
      await app.typeInEditor(' kept');
      await waitForTitle(app, '● w.md — Tessary');

      rmSync(file);
      mkdirSync(file);
      // The coalesced change report's read error first, so it cannot replace the save's.
      await waitFor(async () => (await text(app, '#toast'))?.includes('Failed to read'), {
        what: 'the change noticed',
      });
      requestWindowClose(app, 'w.md — Tessary');
      await waitFor(async () => !(await isHidden(app, '#close-modal')), { what: 'the dialog' });
      await app.click('#modal-save');
      await waitFor(async () => (await text(app, '#toast'))?.startsWith('儲存失敗：'), { what: 'the failure toast' });
      assert.equal(appProcesses(app).length, 1);
      assert.equal(await title(app), '● w.md — Tessary');
      assert.equal(await editorValue(app), 'start kept');
      rmSync(file, { recursive: true });
      writeFileSync(file, 'start');

      requestWindowClose(app, 'w.md — Tessary');
      await waitFor(async () => !(await isHidden(app, '#close-modal')), { what: 'the dialog' });
      await app.click('#modal-save').catch(() => {});
      await waitFor(() => appProcesses(app).length === 0, { what: 'the process to end' });
      assert.equal(readFileSync(file, 'utf8'), 'start kept');
    } finally {
      await app.close();
    }
  });
});

describe('reload when the file changes', () => {
  let app;
  let doc;
  before(async () => {
    app = await launchApp({ args: ['@/r.md'], files: { 'r.md': LONG_DOC } });
    doc = join(app.files, 'r.md');
    await waitForText(app, '#content h1', 'Long');
  });
  after(async () => {
    await app?.close();
  });

  const shows = (fragment) =>
    app.execute(`return document.getElementById('content').textContent.includes(${JSON.stringify(fragment)})`);

  test('an external write reloads in place, keeping the scroll position', async () => {
    await app.execute('document.getElementById("content").scrollTop = 900');
    writeFileSync(doc, LONG_DOC + '\nWritten by another program.\n');
    await waitFor(() => shows('Written by another program.'), { what: 'the reload' });
    assert.equal(await app.execute('return document.getElementById("content").scrollTop'), 900);
  });

  test('our own save is not taken for an outside change', async () => {
    await enterEditMode(app);
    await app.typeInEditor('\nOur own line.');
    await app.recordHostEvents();
    await app.pressKeys('Control', 's');
    await waitForTitle(app, 'r.md — Tessary');
    await app.waitForHostEvents('md-changed');
    assert.equal(await isHidden(app, '#alert-bar'), true);
    assert.ok((await editorValue(app)).endsWith('\nOur own line.'));
    await leaveEditMode(app);
    assert.equal(await shows('Our own line.'), true);
  });

  test('a write in edit mode with nothing unsaved is shown in the editor and the preview', async () => {
    await enterEditMode(app);
    writeFileSync(doc, '# While editing\n');
    await waitFor(async () => (await editorValue(app)) === '# While editing\n', { what: 'the editor to take it' });
    await waitFor(() => shows('While editing'), { what: 'the preview to take it' });
    await leaveEditMode(app);
  });

  test('a write while edits are unsaved does not replace them, and asks', async () => {
    await enterEditMode(app);
    await app.typeInEditor(' Unsaved words.');
    await leaveEditMode(app);
    await waitForTitle(app, '● r.md — Tessary');
    await app.recordHostEvents();
    writeFileSync(doc, '# Would overwrite\n');
    await waitFor(async () => !(await isHidden(app, '#alert-bar')), { what: 'the conflict bar' });
    assert.equal(await shows('Would overwrite'), false);
    assert.equal(await shows('Unsaved words.'), true);
    await app.click('#alert-keep');
    await enterEditMode(app);
    assert.ok((await editorValue(app)).endsWith(' Unsaved words.'));
    await app.pressKeys('Control', 's');
    await waitForTitle(app, 'r.md — Tessary');
    assert.ok(readFileSync(doc, 'utf8').endsWith(' Unsaved words.'));
    await leaveEditMode(app);
  });

  test('a save by rename from another program reloads', async () => {
    const temporary = join(app.files, '.r.md.tmp');
    writeFileSync(temporary, '# Renamed into place\n');
    renameSync(temporary, doc);
    await waitForText(app, '#content h1', 'Renamed into place');
    assert.equal(await title(app), 'r.md — Tessary');
  });
});

describe('dropping files on the window', () => {
  // A real GTK drag from another X client, with real pointer events.
  test('the Markdown file of a drop opens', async () => {
    const app = await launchApp({ files: { 'notes.txt': 'plain', 'Dropped.MD': '# Dropped here\n' } });
    try {
      execFileSync(x11Tool(), ['drag', '450', '400', join(app.files, 'notes.txt'), join(app.files, 'Dropped.MD')], {
        env: { ...app.env },
        timeout: 20000,
      });
      await waitForText(app, '#content h1', 'Dropped here');
      assert.equal(await title(app), 'Dropped.MD — Tessary');
      assert.ok((await app.execute('return location.href')).startsWith('app://localhost/'));
    } finally {
      await app.close();
    }
  });
});

describe('window size memory', () => {
  const storedSize = (app) => app.execute('return localStorage.getItem("winSize")');
  const innerSize = (app) => app.execute('return [innerWidth, innerHeight]');

  test('a resize is stored after the pause and applied at the next start; a screen-wide one is not', async () => {
    const app = await launchApp();
    try {
      await app.setWindowRect({ width: 1000, height: 640 });
      await waitFor(async () => (await storedSize(app)) === '{"width":1000,"height":640}', { what: 'the stored size' });

      // As wide as the screen, as a maximised window is: not a size to keep.
      await app.recordHostEvents();
      await app.setWindowRect({ width: 1600, height: 900 });
      await waitFor(async () => (await app.hostEvents('tessary://resized')).some((size) => size.width === 1600), {
        what: 'the page to learn of the screen-wide size',
      });
      // A size is stored a pause after the page learns of it; a timer of the
      // page set now runs after that one would have.
      await app.evaluate('new Promise((done) => setTimeout(done, 300))');
      assert.equal(await storedSize(app), '{"width":1000,"height":640}');

      await app.restart();
      await waitFor(async () => JSON.stringify(await innerSize(app)) === '[1000,640]', { what: 'the restored size' });
    } finally {
      await app.close();
    }
  });

  test('a stored size below 400 by 300 is ignored at start', async () => {
    const app = await launchApp();
    try {
      await app.execute(`localStorage.setItem("winSize", JSON.stringify({ width: 399, height: 800 }));
        localStorage.setItem("recents", JSON.stringify([${JSON.stringify(join(app.files, 'recent.md'))}]));`);
      await app.restart();
      // The recent files are drawn once the stored size has been dealt with.
      await waitFor(() => app.execute('return !!document.querySelector("#recent-list .recent-item")'), {
        what: 'the start-up past the window size',
      });
      await app.settle();
      assert.deepEqual(await innerSize(app), [900, 720]);
      assert.equal(await storedSize(app), '{"width":399,"height":800}');
    } finally {
      await app.close();
    }
  });
});

describe('links in the document', () => {
  test('an https link goes to the system handler and the page stays', async () => {
    const app = await launchApp({
      args: ['@/l.md'],
      files: { 'l.md': '# Links\n\n[the site](HTTPS://Example.com/page)\n' },
    });
    try {
      await waitForText(app, '#content h1', 'Links');
      await app.click('#content a');
      await waitFor(() => app.openedUrls().length > 0, { what: 'the recorder' });
      assert.deepEqual(app.openedUrls(), ['HTTPS://Example.com/page']);
      assert.ok((await app.execute('return location.href')).startsWith('app://localhost/'));
      assert.equal(await text(app, '#content h1'), 'Links');
    } finally {
      await app.close();
    }
  });
});

describe('HTML export', () => {
  // 2×2 red PNG.
  const PNG = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACAQMAAABIeJ9nAAAAA1BMVEX/AAAZ4gk3AAAADElEQVQI12NgYGAAAAAEAAEnNCcKAAAAAElFTkSuQmCC',
    'base64',
  );
  const SOURCE = '# Report\n\n![pic](<pics/red dot.png>)\n\n## Details\n\n```js\nconst a = 1;\n```\n';

  test('the written file has the fixed structure, the unsaved edits and images a browser loads', async () => {
    const app = await launchApp({
      args: ['--edit', '@/docs/Report.md'],
      files: { 'docs/Report.md': SOURCE, 'docs/pics/red dot.png': PNG },
    });
    const output = join(app.files, 'docs', 'Report.html');
    try {
      await waitFor(() => isEditing(app), { what: 'edit mode' });
      await app.typeInEditor('\n### Unsaved section\n');
      await app.click('#export-btn');
      await waitForText(app, '#toast', '已匯出 Report.html');
      assert.equal(readFileSync(join(app.files, 'docs', 'Report.md'), 'utf8'), SOURCE, 'the document is not saved');
      assert.equal(await title(app), '● Report.md — Tessary');

      const lines = readFileSync(output, 'utf8').split('\n');
      assert.deepEqual(lines.slice(0, 6), [
        '<!doctype html>',
        '<html lang="zh-Hant">',
        '<head>',
        '<meta charset="UTF-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
        '<title>Report</title>',
      ]);
      assert.equal(lines[6], '<style>');
      // One colour set, the one the page was exported in.
      assert.equal(
        lines[7],
        ':root{color-scheme:light;--bg:#fff;--fg:#1f2328;--muted:#59636e;--border:#d1d9e0;--code-bg:#f6f8fa;--accent:#0969da;--stripe:#f6f8fa}',
      );
      const styleEnd = lines.indexOf('</style>');
      assert.equal(styleEnd - 7, 31, 'the stylesheet has 31 rule lines');
      assert.equal(
        lines[13],
        '.toc .l1{font-weight:600}.toc .l2{padding-left:22px}.toc .l3{padding-left:34px;font-size:13px}',
      );
      // The code style is highlight.js's own text, which spans several lines.
      const exported = lines.join('\n');
      const highlight = readFileSync(
        join(HERE, '..', 'node_modules', 'highlight.js', 'styles', 'github.min.css'),
        'utf8',
      );
      assert.equal(lines[styleEnd + 1], `<style>${highlight.split('\n')[0]}`);
      // It is followed by the darker colours of its faintest tokens.
      const codeStyle = exported.indexOf(`<style>${highlight}\n.hljs-doctag,`);
      assert.ok(codeStyle > 0, 'the github style follows the stylesheet');
      const afterStyles = exported.indexOf('</style>\n', codeStyle) + '</style>\n'.length;
      const tail = exported.slice(afterStyles).split('\n');
      assert.deepEqual(tail.slice(0, 7), [
        '</head>',
        '<body>',
        '<nav class="toc">',
        '<a class="l1" href="#user-content-report">Report</a>',
        '<a class="l2" href="#user-content-details">Details</a>',
        '<a class="l3" href="#user-content-unsaved-section">Unsaved section</a>',
        '</nav>',
      ]);
      assert.equal(tail[7], '<article class="markdown-body">');
      assert.deepEqual(lines.slice(-3), ['</article>', '</body>', '</html>']);
      const article = tail.slice(8, -3).join('\n');
      assert.ok(article.includes(`src="data:image/png;base64,${PNG.toString('base64')}"`), article);
      assert.ok(!article.includes('copy-btn'));
      assert.ok(article.includes('Unsaved section'));

      // A browser other than ours opens the file and loads its image.
      await app.browseWithMiniBrowser(output);
      await waitFor(
        () =>
          app.execute(
            'const img = document.querySelector("article img"); return img?.complete && img.naturalWidth === 2',
          ),
        { what: 'the exported image to load in the browser' },
      );
      assert.equal(await app.execute('return document.title'), 'Report');
      assert.equal(await app.execute('return document.querySelectorAll("nav.toc a").length'), 3);
    } finally {
      await app.close();
    }
  });
});
