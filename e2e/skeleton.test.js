// The page as the executable serves it: every fixed element with its texts and
// hidden state after the page's load-time work, and the toast's one timer.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, sleep, waitFor } from './harness.js';

// id → what the window shows at start with no document. `text` and `title` are
// compared exactly; the theme button shows the "system" setting of an empty
// storage, the save button the text it has before any document opened.
const ELEMENTS = [
  // Icons are drawn by the stylesheet: the buttons hold words only where they show them.
  { id: 'open-btn', text: '', title: '開啟檔案（Ctrl+O）', label: '開啟檔案', hidden: false },
  { id: 'files-btn', text: '', title: '檔案總管（Ctrl+B）', label: '檔案總管', hidden: false },
  { id: 'theme-toggle', text: '', title: '主題：跟隨系統（點擊切換）', label: '切換色彩主題', hidden: false },
  { id: 'settings-btn', text: '', title: '設定', label: '設定', hidden: false },
  { id: 'more-btn', text: '', title: '更多', label: '更多', hidden: false },
  // what needs a document waits for one
  { id: 'font-dec', title: '縮小文字（Ctrl+-）', label: '縮小文字', hidden: true },
  { id: 'font-inc', title: '放大文字（Ctrl++）', label: '放大文字', hidden: true },
  { id: 'wide-toggle', title: '寬版 / 窄版切換（Ctrl+Shift+\\）', label: '寬版 / 窄版切換', hidden: true },
  { id: 'export-btn', text: 'HTML', title: '匯出成 HTML', label: '匯出成 HTML', hidden: true },
  { id: 'print-btn', title: '列印或存成 PDF（Ctrl+P）', label: '列印', hidden: true },
  { id: 'edit-toggle', text: '編輯', title: '切換編輯模式（Ctrl+E）', label: '編輯', hidden: true },
  { id: 'toc-toggle', title: '顯示或隱藏大綱（Ctrl+\\）', label: '大綱', hidden: true },
  { id: 'save-btn', title: '儲存（Ctrl+S）', hidden: true },
  { id: 'close-doc-btn', text: '', title: '關閉文件，回到首頁', label: '關閉文件', hidden: true },
  { id: 'toast', text: '', hidden: true },
  { id: 'find-bar', hidden: true },
  { id: 'find-prev', text: '↑', title: '上一個（Shift+Enter）', label: '上一個相符項目' },
  { id: 'find-next', text: '↓', title: '下一個（Enter）', label: '下一個相符項目' },
  { id: 'find-close', text: '✕', title: '關閉（Esc）', label: '關閉尋找列' },
  { id: 'diagram-modal', hidden: true },
  { id: 'dg-zoomout', text: '\u2212', title: '縮小' },
  { id: 'dg-zoom', text: '100%' },
  { id: 'dg-zoomin', text: '+', title: '放大' },
  { id: 'dg-reset', text: '符合視窗', title: '縮放到符合視窗' },
  { id: 'dg-close', text: '✕', title: '關閉（Esc）' },
  { id: 'settings-modal', hidden: true },
  { id: 'font-latin-custom', hidden: true },
  { id: 'font-cjk-custom', hidden: true },
  { id: 'font-preview', text: 'The quick brown fox — 敏捷的棕色狐狸 0123' },
  { id: 'update-current', text: 'v1.2.1' },
  { id: 'update-check', text: '檢查更新' },
  { id: 'update-status', hidden: true },
  { id: 'settings-reset', text: '重設字型' },
  { id: 'settings-close', text: '關閉' },
  { id: 'about-modal', hidden: true },
  { id: 'about-version', text: 'v1.2.1' },
  { id: 'about-github', text: 'GitHub ↗' },
  { id: 'about-close', text: '關閉' },
  { id: 'close-modal', hidden: true },
  { id: 'modal-save', text: '儲存並結束' },
  { id: 'modal-discard', text: '不儲存結束' },
  { id: 'modal-cancel', text: '取消' },
  { id: 'empty-open', text: '開啟一個檔案' },
  { id: 'about-open', text: '關於 / About' },
];

describe('the skeleton as served', () => {
  let app;
  before(async () => {
    app = await launchApp();
    // drawn once start-up has found no document to open
    await waitFor(() => app.execute('return Boolean(document.getElementById("empty-open"))'), {
      what: 'the start screen',
    });
  });
  after(async () => {
    await app?.close();
  });

  test('every fixed element is there with its texts, labels and hidden state', async () => {
    const seen = await app.execute(
      `return arguments[0].map((id) => {
      const element = document.getElementById(id);
      return element && { id, text: element.textContent, title: element.getAttribute('title'),
        label: element.getAttribute('aria-label'), hidden: element.hidden,
        shown: element.getClientRects().length > 0 };
    });`,
      ELEMENTS.map((row) => row.id),
    );
    for (const [index, row] of ELEMENTS.entries()) {
      const element = seen[index];
      assert.ok(element, `#${row.id} is missing`);
      for (const key of ['text', 'title', 'label', 'hidden']) {
        if (row[key] !== undefined) assert.equal(element[key], row[key], `#${row.id} ${key}`);
      }
      // The attribute must also win in the real layout.
      if (row.hidden === true) assert.equal(element.shown, false, `#${row.id} is laid out although hidden`);
    }
  });

  test('the empty state: heading, the two links and an empty recent list', async () => {
    const view = await app.execute(`const state = document.querySelector('#content > .empty-state');
      return state && { heading: state.querySelector('h1')?.textContent,
        paragraph: state.querySelector('p')?.textContent,
        recent: document.getElementById('recent-list')?.children.length };`);
    assert.deepEqual(view, { heading: 'Tessary', paragraph: '把 .md 檔案拖到這裡，或開啟一個檔案。', recent: 0 });
    assert.equal(await app.wd('GET', '/title'), 'Tessary');
  });
});

describe('the toast', () => {
  test('a second message replaces the first and the toast hides 2800 ms after the second', async () => {
    // Two messages the page raises by itself: an export that cannot be written
    // (its target is a folder) and a listing of a folder that does not exist.
    const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': '# Doc\n' } });
    try {
      mkdirSync(join(app.files, 'doc.html'));
      await waitFor(() => app.execute('return document.querySelector("#content h1")?.textContent === "Doc"'), {
        what: 'the document',
      });
      await app.click('#files-btn');
      await waitFor(() => app.execute('return !!document.querySelector("#files .files-path")'), {
        what: 'the listing',
      });
      const toast = () =>
        app.execute(`const t = document.getElementById('toast'); return { text: t.textContent, hidden: t.hidden };`);

      await app.click('#export-btn');
      await waitFor(() => app.execute('return !document.getElementById("replace-modal").hidden'), {
        what: 'the replace question',
      });
      await app.click('#replace-confirm');
      await waitFor(async () => (await toast()).text.startsWith('匯出失敗：'), { what: 'the export failure' });
      const first = Date.now();
      // The toast's timers are what this case is about: the second message
      // comes a second after the first and is checked past the first's time.
      await sleep(1000);
      const field = await app.find('#files .files-path');
      await app.wd('POST', `/element/${field}/clear`, {});
      await app.wd('POST', `/element/${field}/value`, { text: `${join(app.files, 'gone', 'deeper')}\uE007` });
      await waitFor(async () => (await toast()).text.includes('No such file or directory'), {
        what: 'the listing error',
      });
      const second = Date.now();

      // Past the first message's 2800 ms the second is still up...
      await sleep(Math.max(0, first + 2800 + 500 - Date.now()));
      const between = await toast();
      assert.equal(between.hidden, false, 'the first timer hid the second message');
      assert.match(between.text, /No such file or directory/);
      // ...and it goes once its own 2800 ms are over.
      await waitFor(async () => (await toast()).hidden, { what: 'the toast to hide', timeoutMs: 6000 });
      const hiddenAfter = Date.now() - second;
      assert.ok(hiddenAfter >= 2800 - 200, `hid ${hiddenAfter} ms after the second message`);
    } finally {
      await app.close();
    }
  });
});
