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
  { id: 'open-btn', text: '📂', title: 'Open file (Ctrl+O)', label: 'Open file', hidden: false },
  { id: 'files-btn', text: '🗂', title: 'File explorer (Ctrl+B)', label: 'File explorer', hidden: false },
  { id: 'font-dec', text: 'A\u2212', title: 'Decrease font (Ctrl+-)', label: 'A\u2212 Decrease font size', hidden: false },
  { id: 'font-inc', text: 'A+', title: 'Increase font (Ctrl++)', label: 'A+ Increase font size', hidden: false },
  { id: 'wide-toggle', text: '↔', title: '寬版 / 窄版切換 (Ctrl+Shift+\\)', label: 'Toggle wide content', hidden: false },
  { id: 'theme-toggle', text: '\u{1F5A5}\uFE0F', title: '主題:跟隨系統 (點擊切換)', label: 'Toggle color theme', hidden: false },
  { id: 'settings-btn', text: '⚙', title: '設定', label: 'Settings', hidden: false },
  { id: 'save-btn', text: '💾 Save', title: 'Save (Ctrl+S)', label: 'Save', hidden: true },
  { id: 'export-btn', text: '⬇ HTML', title: 'Export to HTML', label: 'Export to HTML', hidden: false },
  { id: 'print-btn', text: '🖨', title: 'Print or save as PDF (Ctrl+P)', label: 'Print', hidden: false },
  { id: 'edit-toggle', text: '✎ Edit', title: 'Toggle edit mode (Ctrl+E)', label: 'Toggle edit mode', hidden: false },
  { id: 'toc-toggle', text: '☰', title: 'Toggle outline (Ctrl+\\)', label: 'Toggle outline', hidden: false },
  { id: 'close-doc-btn', text: '✕', title: 'Close document — back to home', label: 'Close document', hidden: true },
  { id: 'toast', text: '', hidden: true },
  { id: 'find-bar', hidden: true },
  { id: 'find-prev', text: '↑', title: 'Previous (Shift+Enter)', label: 'Previous match' },
  { id: 'find-next', text: '↓', title: 'Next (Enter)', label: 'Next match' },
  { id: 'find-close', text: '✕', title: 'Close (Esc)', label: 'Close find' },
  { id: 'diagram-modal', hidden: true },
  { id: 'dg-zoomout', text: '\u2212', title: 'Zoom out' },
  { id: 'dg-zoom', text: '100%' },
  { id: 'dg-zoomin', text: '+', title: 'Zoom in' },
  { id: 'dg-reset', text: 'Reset', title: 'Fit to screen' },
  { id: 'dg-close', text: '✕', title: 'Close (Esc)' },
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
  { id: 'modal-save', text: '儲存並關閉' },
  { id: 'modal-discard', text: '不儲存關閉' },
  { id: 'modal-cancel', text: '取消' },
  { id: 'empty-open', text: 'open one' },
  { id: 'about-open', text: '關於 / About' },
];

describe('the skeleton as served', () => {
  let app;
  before(async () => {
    app = await launchApp();
    // drawn once start-up has found no document to open
    await waitFor(() => app.execute('return Boolean(document.getElementById("empty-open"))'), { what: 'the start screen' });
  });
  after(async () => { await app?.close(); });

  test('every fixed element is there with its texts, labels and hidden state', async () => {
    const seen = await app.execute(`return arguments[0].map((id) => {
      const element = document.getElementById(id);
      return element && { id, text: element.textContent, title: element.getAttribute('title'),
        label: element.getAttribute('aria-label'), hidden: element.hidden,
        shown: element.getClientRects().length > 0 };
    });`, ELEMENTS.map((row) => row.id));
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
    assert.deepEqual(view, { heading: 'Tessary', paragraph: 'Drag a .md file here, or open one.', recent: 0 });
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
      await waitFor(() => app.execute('return document.querySelector("#content h1")?.textContent === "Doc"'),
        { what: 'the document' });
      await app.click('#files-btn');
      await waitFor(() => app.execute('return !!document.querySelector("#files .files-path")'), { what: 'the listing' });
      const toast = () => app.execute(`const t = document.getElementById('toast'); return { text: t.textContent, hidden: t.hidden };`);

      await app.click('#export-btn');
      await waitFor(() => app.execute('return !document.getElementById("replace-modal").hidden'), { what: 'the replace question' });
      await app.click('#replace-confirm');
      await waitFor(async () => (await toast()).text.startsWith('匯出失敗: '), { what: 'the export failure' });
      const first = Date.now();
      await sleep(1000);
      const field = await app.find('#files .files-path');
      await app.wd('POST', `/element/${field}/clear`, {});
      await app.wd('POST', `/element/${field}/value`, { text: `${join(app.files, 'gone', 'deeper')}\uE007` });
      await waitFor(async () => (await toast()).text.includes('No such file or directory'), { what: 'the listing error' });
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
