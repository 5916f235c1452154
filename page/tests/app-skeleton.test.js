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
    expect(ids).toEqual(['toolbar', 'toast', 'alert-bar', 'find-bar', 'layout', 'diagram-modal',
      'settings-modal', 'about-modal', 'close-modal', 'replace-modal']);
  });

  test('layout children left to right', () => {
    const children = [...document.getElementById('layout').children];
    expect(children.map((el) => `${el.tagName.toLowerCase()}#${el.id}`))
      .toEqual(['nav#files', 'nav#toc', 'div#editor', 'article#content']);
    expect(document.getElementById('files').getAttribute('aria-label')).toBe('File explorer');
    expect(document.getElementById('toc').getAttribute('aria-label')).toBe('Table of contents');
    expect(document.getElementById('content').className).toBe('markdown-body');
  });

  test('exactly these elements start hidden', () => {
    const hidden = [...document.querySelectorAll('[hidden]')].map((el) => el.id);
    expect(hidden.sort()).toEqual(['about-modal', 'alert-bar', 'alert-bar-detail', 'close-doc-btn', 'close-modal',
      'diagram-modal', 'find-bar', 'font-cjk-custom', 'font-cjk-missing', 'font-latin-custom', 'font-latin-missing',
      'replace-modal', 'save-btn', 'settings-modal', 'toast', 'update-status'].sort());
  });

  test('ids are unique', () => {
    const ids = [...document.querySelectorAll('[id]')].map((el) => el.id);
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe('toolbar', () => {
  test.each([
    ['open-btn', 'icon-btn', '📂', 'Open file (Ctrl+O)', 'Open file'],
    ['files-btn', 'icon-btn', '🗂', 'File explorer (Ctrl+B)', 'File explorer'],
    ['font-dec', 'icon-btn', 'A\u2212', 'Decrease font (Ctrl+-)', 'A\u2212 Decrease font size'],
    ['font-inc', 'icon-btn', 'A+', 'Increase font (Ctrl++)', 'A+ Increase font size'],
    ['wide-toggle', 'icon-btn', '↔', '寬版 / 窄版切換 (Ctrl+Shift+\\)', 'Toggle wide content'],
    ['theme-toggle', 'icon-btn', '\u{1F5A5}\uFE0F', '主題:跟隨系統 (點擊切換)', 'Toggle color theme'],
    ['settings-btn', 'icon-btn', '⚙', '設定', 'Settings'],
    ['save-btn', '', '💾 Save', 'Save (Ctrl+S)', 'Save'],
    ['export-btn', '', '⬇ HTML', 'Export to HTML', 'Export to HTML'],
    ['print-btn', 'icon-btn', '🖨', 'Print or save as PDF (Ctrl+P)', 'Print'],
    ['history-btn', '', '🕘 版本記錄', '版本記錄 / History', '版本記錄 / History'],
    ['edit-toggle', '', '✎ Edit', 'Toggle edit mode (Ctrl+E)', 'Toggle edit mode'],
    ['toc-toggle', '', '☰', 'Toggle outline (Ctrl+\\)', 'Toggle outline'],
    ['close-doc-btn', 'icon-btn', '✕', 'Close document — back to home', 'Close document'],
    ['more-btn', 'icon-btn', '⋯', '更多', 'More'],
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
      'open-btn', 'files-btn', 'font-dec', 'font-inc', 'wide-toggle', 'theme-toggle', 'settings-btn',
      'export-btn', 'print-btn', 'history-btn', 'save-btn', 'edit-toggle', 'toc-toggle', 'close-doc-btn', 'more-btn']);
    // The less-used ones are grouped so a narrow window can fold them into the menu.
    expect([...document.querySelectorAll('#toolbar-extra > button')].map((b) => b.id)).toEqual([
      'font-dec', 'font-inc', 'wide-toggle', 'theme-toggle', 'settings-btn', 'export-btn', 'print-btn', 'history-btn']);
  });
});

describe('find bar, diagram viewer and dialogs', () => {
  test('find bar children', () => {
    const bar = document.getElementById('find-bar');
    expect([...bar.children].map((el) => el.id))
      .toEqual(['find-input', 'find-count', 'find-prev', 'find-next', 'find-close']);
    const input = document.getElementById('find-input');
    expect(input.placeholder).toBe('Find…');
    expect(input.getAttribute('spellcheck')).toBe('false');
    expect(document.getElementById('find-count').textContent).toBe('');
  });

  test.each([
    ['find-prev', '↑', 'Previous (Shift+Enter)', 'Previous match'],
    ['find-next', '↓', 'Next (Enter)', 'Next match'],
    ['find-close', '✕', 'Close (Esc)', 'Close find'],
    ['dg-zoomout', '\u2212', 'Zoom out', 'Zoom out'],
    ['dg-zoomin', '+', 'Zoom in', 'Zoom in'],
    ['dg-reset', 'Reset', 'Fit to screen', null],
    ['dg-close', '✕', 'Close (Esc)', 'Close diagram viewer'],
  ])('%s', (id, text, title, label) => {
    const button = document.getElementById(id);
    expect(button.textContent).toBe(text);
    expect(button.title).toBe(title);
    expect(button.getAttribute('aria-label')).toBe(label);
  });

  test('diagram viewer', () => {
    const toolbar = document.getElementById('diagram-toolbar');
    expect([...toolbar.children].map((el) => el.id))
      .toEqual(['dg-zoomout', 'dg-zoom', 'dg-zoomin', 'dg-reset', 'dg-close']);
    expect(document.getElementById('dg-zoom').textContent).toBe('100%');
    expect(document.getElementById('diagram-stage').childElementCount).toBe(0);
  });

  test('settings dialog in order', () => {
    const box = document.querySelector('#settings-modal > .modal-box.settings-box');
    const summary = [...box.children].map((el) => el.id || el.className);
    expect(summary).toEqual(['settings-heading', 'settings-row', 'font-latin-custom', 'font-latin-missing',
      'settings-row', 'font-cjk-custom', 'font-cjk-missing', 'font-list', 'font-preview', 'settings-row',
      'settings-sep', 'settings-title', 'settings-row', 'settings-sep', 'settings-title', 'settings-row',
      'update-status', 'modal-actions']);
    const titles = box.querySelectorAll('.settings-title');
    expect([...titles].map((el) => el.textContent)).toEqual(['設定 / Settings', '隱私 / Privacy', '軟體更新 / Updates']);
    expect(box.querySelector('label[for="block-remote-images"]').textContent).toBe('封鎖遠端圖片 / Block remote images');
    expect(document.getElementById('block-remote-images').type).toBe('checkbox');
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
    expect(box.querySelector('.about-logo').textContent).toBe('📘');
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
    expect(box.querySelector('p').textContent).toBe('有未存檔的變更,要在關閉前儲存嗎?');
    expect([...box.querySelectorAll('.modal-actions button')].map((b) => [b.id, b.textContent])).toEqual([
      ['modal-save', '儲存並關閉'], ['modal-discard', '不儲存關閉'], ['modal-cancel', '取消']]);
  });
});

describe('empty-state view', () => {
  test('heading, open link, About link and the recent list', () => {
    const view = document.querySelector('#content > .empty-state');
    expect(view.children[0].outerHTML).toBe('<h1>Tessary</h1>');
    expect(view.children[1].textContent).toBe('Drag a .md file here, or open one.');
    expect(view.children[1].querySelector('code').textContent).toBe('.md');
    const open = document.getElementById('empty-open');
    expect([open.getAttribute('href'), open.textContent]).toEqual(['#', 'open one']);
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
