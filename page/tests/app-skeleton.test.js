import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';

beforeEach(() => loadSkeleton());

describe('document head', () => {
  test('language, character set, viewport, title and the two bundled files', () => {
    expect(document.documentElement.lang).toBe('en');
    expect(document.querySelector('meta[charset]').getAttribute('charset')).toBe('UTF-8');
    expect(document.querySelector('meta[name="viewport"]').content).toBe('width=device-width, initial-scale=1.0');
    expect(document.title).toBe('Tessary');
    const scripts = document.querySelectorAll('script');
    expect(scripts).toHaveLength(1);
    expect(scripts[0].type).toBe('module');
    expect(scripts[0].getAttribute('src')).toBe('./main.js');
    expect(scripts[0].textContent).toBe('');
    expect(document.querySelectorAll('link[rel="stylesheet"]')).toHaveLength(1);
  });
});

describe('body order and hidden defaults', () => {
  test('top-level blocks in order', () => {
    const ids = [...document.body.children].map((el) => el.id);
    expect(ids).toEqual([
      'toolbar',
      'toast',
      'alert-bar',
      'find-bar',
      'layout',
      'diagram-modal',
      'settings-modal',
      'shortcuts-modal',
      'about-modal',
      'close-modal',
      'replace-modal',
      'start-screen',
    ]);
  });

  test('layout children left to right', () => {
    const children = [...document.getElementById('layout').children];
    expect(children.map((el) => `${el.tagName.toLowerCase()}#${el.id}`)).toEqual([
      'nav#files',
      'nav#toc',
      'div#editor',
      'div#editor-status',
      'article#content',
    ]);
    expect(document.getElementById('files').getAttribute('aria-label')).toBe('檔案總管');
    expect(document.getElementById('toc').getAttribute('aria-label')).toBe('大綱');
    expect(document.getElementById('content').className).toBe('markdown-body');
  });

  test('exactly these elements start hidden', () => {
    const hidden = [...document.querySelectorAll('[hidden]')].map((el) => el.id);
    expect(hidden.sort()).toEqual(
      [
        'about-modal',
        'alert-bar',
        'alert-bar-detail',
        'close-doc-btn',
        'close-modal',
        'diagram-modal',
        'find-bar',
        'font-cjk-custom',
        'font-cjk-missing',
        'font-latin-custom',
        'font-latin-missing',
        'replace-modal',
        'save-as-btn',
        'save-btn',
        'settings-modal',
        'toast',
        'update-status',
        'find-options',
        'replace-row',
        'shortcuts-modal',
        'export-docx',
        'export-odt',
        'export-epub',
        // what needs a document waits for one
        'font-dec',
        'font-inc',
        'wide-toggle',
        'export-btn',
        'print-btn',
        'history-btn',
        'edit-toggle',
        'toc-toggle',
      ].sort(),
    );
  });

  test('ids are unique', () => {
    const ids = [...document.querySelectorAll('[id]')].map((el) => el.id);
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe('toolbar', () => {
  test.each([
    ['open-btn', 'icon-btn', '', '開啟檔案（Ctrl+O）', '開啟檔案'],
    ['files-btn', 'icon-btn', '', '檔案總管（Ctrl+B）', '檔案總管'],
    ['font-dec', 'icon-btn needs-doc', '', '縮小文字（Ctrl+-）', '縮小文字'],
    ['font-inc', 'icon-btn needs-doc', '', '放大文字（Ctrl++）', '放大文字'],
    ['wide-toggle', 'icon-btn needs-doc', '', '寬版 / 窄版切換（Ctrl+Shift+\\）', '寬版 / 窄版切換'],
    ['theme-toggle', 'icon-btn', '', '主題：跟隨系統（點擊切換）', '切換色彩主題'],
    ['settings-btn', 'icon-btn', '', '設定', '設定'],
    ['save-btn', 'word-btn', '儲存', '儲存（Ctrl+S）', '儲存'],
    ['export-btn', 'needs-doc', 'HTML', '匯出成 HTML', '匯出成 HTML'],
    ['print-btn', 'icon-btn needs-doc', '', '列印或存成 PDF（Ctrl+P）', '列印'],
    ['history-btn', 'needs-doc', '版本記錄', '版本記錄 / History', null],
    ['edit-toggle', 'word-btn needs-doc', '編輯', '切換編輯模式（Ctrl+E）', '編輯'],
    ['toc-toggle', 'icon-btn needs-doc', '', '顯示或隱藏大綱（Ctrl+\\）', '大綱'],
    ['close-doc-btn', 'icon-btn', '', '關閉文件，回到首頁', '關閉文件'],
    ['more-btn', 'icon-btn', '', '更多', '更多'],
  ])('%s', (id, className, text, title, label) => {
    const button = document.getElementById(id);
    expect(button.tagName).toBe('BUTTON');
    expect(button.className).toBe(className);
    expect(button.textContent).toBe(text);
    expect(button.title).toBe(title);
    expect(button.getAttribute('aria-label')).toBe(label);
  });

  test('buttons in order', () => {
    expect([...document.querySelectorAll('#toolbar button')].map((b) => b.id)).toEqual([
      'open-btn',
      'files-btn',
      'font-dec',
      'font-inc',
      'wide-toggle',
      'theme-toggle',
      'settings-btn',
      'export-btn',
      'print-btn',
      'new-btn',
      'save-as-btn',
      'history-btn',
      'export-docx',
      'export-odt',
      'export-epub',
      'shortcuts-btn',
      'about-btn',
      'save-btn',
      'edit-toggle',
      'toc-toggle',
      'close-doc-btn',
      'more-btn',
    ]);
    // The less-used ones are grouped so a narrow window can fold them into the menu.
    expect([...document.querySelectorAll('#toolbar-extra > button')].map((b) => b.id)).toEqual([
      'font-dec',
      'font-inc',
      'wide-toggle',
      'theme-toggle',
      'settings-btn',
      'export-btn',
      'print-btn',
    ]);
  });
});

describe('find bar, diagram viewer and dialogs', () => {
  test('find bar children', () => {
    const bar = document.getElementById('find-bar');
    expect([...bar.children].map((el) => el.id)).toEqual([
      'find-input',
      'find-count',
      'find-prev',
      'find-next',
      'find-close',
      'find-options',
      'replace-row',
    ]);
    const input = document.getElementById('find-input');
    expect(input.placeholder).toBe('尋找…');
    expect(input.getAttribute('spellcheck')).toBe('false');
    expect(document.getElementById('find-count').textContent).toBe('');
  });

  test.each([
    ['find-prev', '↑', '上一個（Shift+Enter）', '上一個相符項目'],
    ['find-next', '↓', '下一個（Enter）', '下一個相符項目'],
    ['find-close', '✕', '關閉（Esc）', '關閉尋找列'],
    ['dg-zoomout', '\u2212', '縮小', '縮小'],
    ['dg-zoomin', '+', '放大', '放大'],
    ['dg-reset', '符合視窗', '縮放到符合視窗', null],
    ['dg-close', '✕', '關閉（Esc）', '關閉圖表檢視器'],
  ])('%s', (id, text, title, label) => {
    const button = document.getElementById(id);
    expect(button.textContent).toBe(text);
    expect(button.title).toBe(title);
    expect(button.getAttribute('aria-label')).toBe(label);
  });

  test('diagram viewer', () => {
    const toolbar = document.getElementById('diagram-toolbar');
    expect([...toolbar.children].map((el) => el.id)).toEqual([
      'dg-zoomout',
      'dg-zoom',
      'dg-zoomin',
      'dg-reset',
      'dg-close',
    ]);
    expect(document.getElementById('dg-zoom').textContent).toBe('100%');
    expect(document.getElementById('diagram-stage').childElementCount).toBe(0);
  });

  test('settings dialog in order', () => {
    const box = document.querySelector('#settings-modal > .modal-box.settings-box');
    const summary = [...box.children].map((el) => el.id || el.className);
    expect(summary).toEqual([
      'settings-heading',
      'settings-row',
      'font-latin-custom',
      'font-latin-missing',
      'settings-row',
      'font-cjk-custom',
      'font-cjk-missing',
      'font-list',
      'font-preview',
      'settings-row',
      'settings-row',
      'settings-sep',
      'settings-title',
      'settings-row',
      'settings-sep',
      'settings-title',
      'settings-row',
      'update-status',
      'modal-actions',
    ]);
    const titles = box.querySelectorAll('.settings-title');
    expect([...titles].map((el) => el.textContent)).toEqual([
      '設定 / Settings',
      '隱私 / Privacy',
      '軟體更新 / Updates',
    ]);
    expect(box.querySelector('label[for="block-remote-images"]').textContent).toBe(
      '封鎖遠端圖片 / Block remote images',
    );
    expect(document.getElementById('block-remote-images').type).toBe('checkbox');
    expect(box.querySelector('label[for="spell-check"]').textContent).toBe('檢查拼字 / Check spelling');
    expect(document.getElementById('spell-check').checked).toBe(false);
    expect(box.querySelector('label[for="font-latin"]').textContent).toBe('英文字型 / Latin font');
    expect(box.querySelector('label[for="font-cjk"]').textContent).toBe('中文字型 / CJK font');
    for (const id of ['font-latin-custom', 'font-cjk-custom']) {
      const input = document.getElementById(id);
      expect(input.className).toBe('font-custom');
      expect(input.getAttribute('list')).toBe('font-list');
      expect(input.placeholder).toBe('輸入字型名稱…');
      expect(input.getAttribute('spellcheck')).toBe('false');
      expect(input.getAttribute('autocomplete')).toBe('off');
    }
    expect(document.getElementById('font-preview').textContent).toBe('The quick brown fox — 敏捷的棕色狐狸 0123');
    expect(document.querySelector('.settings-ver').textContent).toBe('目前版本 ');
    expect(document.getElementById('update-current').textContent).toBe('');
    expect(document.getElementById('update-check').textContent).toBe('檢查更新');
    expect(document.getElementById('settings-reset').textContent).toBe('重設字型');
    expect(document.getElementById('settings-close').textContent).toBe('關閉');
  });

  test('About dialog', () => {
    const box = document.querySelector('#about-modal > .modal-box.about-box');
    // the app's own icon, drawn by the stylesheet; nothing for a screen reader
    expect(box.querySelector('.about-logo').getAttribute('aria-hidden')).toBe('true');
    expect(box.querySelector('.about-name').textContent).toBe('Tessary');
    expect(document.getElementById('about-version').className).toBe('about-ver');
    const desc = box.querySelector('p.about-desc');
    expect(desc.querySelector('br')).not.toBeNull();
    expect(desc.textContent.startsWith('輕量、完全本機、開源的 Markdown 檢視器與編輯器。')).toBe(true);
    expect(document.getElementById('about-github').textContent).toBe('GitHub ↗');
    expect(document.getElementById('about-close').textContent).toBe('關閉');
  });

  test('unsaved-changes dialog', () => {
    const box = document.querySelector('#close-modal > .modal-box');
    expect(box.querySelector('p').textContent).toBe('有未存檔的變更，要在結束前儲存嗎？');
    expect([...box.querySelectorAll('.modal-actions button')].map((b) => [b.id, b.textContent])).toEqual([
      ['modal-save', '儲存並結束'],
      ['modal-discard', '不儲存結束'],
      ['modal-cancel', '取消'],
    ]);
  });
});

describe('empty-state view', () => {
  test('#content starts empty: the start screen is a template, shown only without a document', () => {
    expect(document.getElementById('content').childNodes).toHaveLength(0);
    expect(document.getElementById('start-screen').tagName).toBe('TEMPLATE');
  });

  test('heading, open link, About link and the recent list', () => {
    loadSkeleton({ startScreen: true });
    const view = document.querySelector('#content > .empty-state');
    expect(view.children[0].outerHTML).toBe('<h1>Tessary</h1>');
    expect(view.children[1].textContent).toBe('把 .md 檔案拖到這裡，或開啟一個檔案。');
    expect(view.children[1].querySelector('code').textContent).toBe('.md');
    const open = document.getElementById('empty-open');
    expect([open.getAttribute('href'), open.textContent]).toEqual(['#', '開啟一個檔案']);
    expect(view.children[2].className).toBe('app-version');
    const about = document.getElementById('about-open');
    expect([about.getAttribute('href'), about.textContent]).toEqual(['#', '關於 / About']);
    expect(view.children[3].id).toBe('recent-list');
    expect(view.children[3].childElementCount).toBe(0);
  });
});

describe('showToast', () => {
  afterEach(() => vi.useRealTimers());

  test('a second toast replaces the first and hides 2800 ms after the second call', async () => {
    vi.useFakeTimers();
    vi.resetModules();
    const { showToast } = await import('../app/toast.js');
    const toast = document.getElementById('toast');
    showToast('<b>first</b>');
    expect(toast.hidden).toBe(false);
    expect(toast.textContent).toBe('<b>first</b>');
    expect(toast.children).toHaveLength(0);
    vi.advanceTimersByTime(1000);
    showToast('second');
    expect(toast.textContent).toBe('second');
    vi.advanceTimersByTime(2799);
    expect(toast.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(toast.hidden).toBe(true);
    expect(toast.textContent).toBe('second');
  });
});
