import { describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
const documentState = { currentPath: null, switched: [] };

// The fake as the page sees it: the mocked shell module survives resetModules,
// a plain import of the fake after a reset would be another instance.
const { fake } = await import('../shell/index.js');
let explorer;

// A fresh page: skeleton, storage as given, module state read from it.
async function loadPage(storage = {}) {
  loadSkeleton();
  localStorage.clear();
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  documentState.currentPath = null;
  documentState.switched = [];
  fake.reset();
  vi.resetModules();
  explorer = await import('../app/explorer.js');
  explorer.initExplorer({
    currentPath: () => documentState.currentPath,
    switchDocument: (path) => documentState.switched.push(path),
  });
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

const files = () => document.getElementById('files');
const rows = () =>
  [...files().querySelectorAll('.file-item')].map((row) => ({
    icon: row.querySelector('.fi-icon').textContent,
    name: row.querySelector('.fi-name').textContent,
    classes: row.className,
  }));

const LISTINGS = {
  '/home/u/docs': {
    dir: '/home/u/docs',
    parent: '/home/u',
    entries: [
      { name: 'Zeta', path: '/home/u/docs/Zeta', is_dir: true },
      { name: 'b.md', path: '/home/u/docs/b.md', is_dir: false },
      { name: 'a.md', path: '/home/u/docs/a.md', is_dir: false },
    ],
  },
  '/home/u': { dir: '/home/u', parent: '/home', entries: [{ name: 'docs', path: '/home/u/docs', is_dir: true }] },
  '/home/u/docs/Zeta': { dir: '/home/u/docs/Zeta', parent: '/home/u/docs', entries: [] },
  '/': { dir: '/', parent: null, entries: [{ name: 'home', path: '/home', is_dir: true }] },
};

function serveListings() {
  fake.commands.list_dir = ({ path }) => {
    if (!(path in LISTINGS)) throw `Failed to list ${path}: No such file or directory`;
    return LISTINGS[path];
  };
}

describe('directoryOf', () => {
  test.each([
    { name: 'posix path', path: '/home/u/a.md', expected: '/home/u' },
    { name: 'windows path', path: 'C:\\docs\\a.md', expected: 'C:\\docs' },
    { name: 'mixed, last separator wins', path: 'C:\\docs/sub\\a.md', expected: 'C:\\docs/sub' },
    { name: 'file at the root', path: '/a.md', expected: '' },
    { name: 'no separator', path: 'a.md', expected: 'a.md' },
  ])('$name', ({ path, expected }) => {
    return loadPage().then(() => expect(explorer.directoryOf(path)).toBe(expected));
  });
});

describe('file menu position', () => {
  test.each([
    { name: 'at the pointer', x: 100, y: 50, width: 900, expected: { left: 100, top: 50 } },
    { name: 'exactly 180 from the edge', x: 720, y: 50, width: 900, expected: { left: 720, top: 50 } },
    { name: 'clamped near the right edge', x: 850, y: 50, width: 900, expected: { left: 720, top: 50 } },
    { name: 'top never clamped', x: 10, y: 715, width: 900, expected: { left: 10, top: 715 } },
  ])('$name', async ({ x, y, width, expected }) => {
    await loadPage();
    expect(explorer.fileMenuPosition(x, y, width)).toEqual(expected);
  });
});

describe('panel visibility', () => {
  test.each([
    { stored: 'true', open: true },
    { stored: 'false', open: false },
    { stored: 'yes', open: false },
    { stored: undefined, open: false },
  ])('stored filesOpen $stored', async ({ stored, open }) => {
    await loadPage(stored === undefined ? {} : { filesOpen: stored });
    expect(document.getElementById('layout').classList.contains('files-open')).toBe(open);
  });

  test('toggling stores the choice; with no document the panel shows only the hint', async () => {
    await loadPage();
    serveListings();
    document.getElementById('files-btn').click();
    expect(document.getElementById('layout').classList.contains('files-open')).toBe(true);
    expect(localStorage.getItem('filesOpen')).toBe('true');
    await flush();
    expect(files().children).toHaveLength(1);
    expect(files().firstElementChild.className).toBe('files-hint');
    expect(files().textContent).toBe('開啟檔案後可瀏覽其目錄');
    expect(fake.calls).toEqual([]);

    explorer.toggleExplorer();
    expect(document.getElementById('layout').classList.contains('files-open')).toBe(false);
    expect(localStorage.getItem('filesOpen')).toBe('false');
    expect(files().textContent).toBe('開啟檔案後可瀏覽其目錄');
  });

  test('showing again lists the document folder, not the folder being browsed', async () => {
    await loadPage({ filesOpen: 'true' });
    serveListings();
    documentState.currentPath = '/home/u/docs/a.md';
    await explorer.renderExplorer('/home/u');
    explorer.toggleExplorer();
    explorer.toggleExplorer();
    await flush();
    expect(fake.calls.at(-1)).toEqual({ command: 'list_dir', args: { path: '/home/u/docs' } });
    expect(files().querySelector('.files-path').value).toBe('/home/u/docs');
  });
});

describe('listing', () => {
  test('path field, parent row and entries in the host order, the open file active', async () => {
    await loadPage({ filesOpen: 'true' });
    serveListings();
    documentState.currentPath = '/home/u/docs/a.md';
    await explorer.renderExplorer('/home/u/docs');
    const field = files().firstElementChild;
    expect(field.className).toBe('files-path');
    expect([field.value, field.title, field.spellcheck]).toEqual(['/home/u/docs', '/home/u/docs', false]);
    expect(rows()).toEqual([
      { icon: '📁', name: '..', classes: 'file-item muted' },
      { icon: '📁', name: 'Zeta', classes: 'file-item' },
      { icon: '📄', name: 'b.md', classes: 'file-item' },
      { icon: '📄', name: 'a.md', classes: 'file-item active' },
    ]);
  });

  test('no ".." row at a root', async () => {
    await loadPage();
    serveListings();
    await explorer.renderExplorer('/');
    expect(rows().map((row) => row.name)).toEqual(['home']);
  });

  test('names are text, never markup', async () => {
    await loadPage();
    fake.commands.list_dir = () => ({
      dir: '/x',
      parent: '',
      entries: [{ name: '<img src=x onerror=alert(1)>.md', path: '/x/evil.md', is_dir: false }],
    });
    await explorer.renderExplorer('/x');
    expect(files().querySelector('img')).toBeNull();
    expect(rows()[0].name).toBe('<img src=x onerror=alert(1)>.md');
  });

  test('folder rows walk down and up; file rows switch documents', async () => {
    await loadPage();
    serveListings();
    await explorer.renderExplorer('/home/u/docs');
    const row = (name) =>
      [...files().querySelectorAll('.file-item')].find((el) => el.querySelector('.fi-name').textContent === name);

    const click = row('Zeta').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(click).toBe(false); // default navigation suppressed
    await flush();
    expect(files().querySelector('.files-path').value).toBe('/home/u/docs/Zeta');

    row('..').click();
    await flush();
    expect(files().querySelector('.files-path').value).toBe('/home/u/docs');

    row('b.md').click();
    expect(documentState.switched).toEqual(['/home/u/docs/b.md']);
  });

  test('a failed listing shows the host error and leaves the panel as it was', async () => {
    await loadPage();
    serveListings();
    await explorer.renderExplorer('/home/u/docs');
    const field = files().querySelector('.files-path');
    field.value = '/nope';
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await flush();
    expect(document.getElementById('toast').hidden).toBe(false);
    expect(document.getElementById('toast').textContent).toBe('Failed to list /nope: No such file or directory');
    expect(files().querySelector('.files-path')).toBe(field);
    expect(field.value).toBe('/nope');
  });
});

describe('path field keys', () => {
  const press = (field, key) =>
    field.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

  test.each([
    { name: 'Enter lists the trimmed path', typed: '  /home/u  ', key: 'Enter', listed: '/home/u', value: '/home/u' },
    { name: 'Enter on blanks lists nothing', typed: '   ', key: 'Enter', listed: null, value: '   ' },
    { name: 'Enter on empty lists nothing', typed: '', key: 'Enter', listed: null, value: '' },
    {
      name: 'Escape restores the listed path',
      typed: '/elsewhere',
      key: 'Escape',
      listed: null,
      value: '/home/u/docs',
    },
  ])('$name', async ({ typed, key, listed, value }) => {
    await loadPage();
    serveListings();
    await explorer.renderExplorer('/home/u/docs');
    fake.calls = [];
    const field = files().querySelector('.files-path');
    field.focus();
    field.value = typed;
    const notPrevented = press(field, key);
    await flush();
    expect(fake.calls.map((call) => call.args.path)).toEqual(listed ? [listed] : []);
    expect(files().querySelector('.files-path').value).toBe(value);
    if (key === 'Enter') expect(notPrevented).toBe(false);
    if (key === 'Escape') expect(document.activeElement).not.toBe(field);
  });
});

describe('file menu', () => {
  async function listed() {
    await loadPage();
    serveListings();
    fake.commands.open_new_window = () => null;
    await explorer.renderExplorer('/home/u/docs');
    return (name) =>
      [...files().querySelectorAll('.file-item')].find((el) => el.querySelector('.fi-name').textContent === name);
  }
  const rightClick = (row, x, y) =>
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }));

  test('right-click on a file opens one menu at the pointer; its entry opens a new window', async () => {
    const row = await listed();
    expect(rightClick(row('a.md'), 30, 40)).toBe(false);
    const menus = document.querySelectorAll('.ctx-menu');
    expect(menus).toHaveLength(1);
    expect(menus[0].parentElement).toBe(document.body);
    expect([menus[0].style.left, menus[0].style.top]).toEqual(['30px', '40px']);
    const button = menus[0].querySelector('button');
    expect(button.textContent).toBe('在新視窗開啟');
    button.click();
    expect(document.querySelector('.ctx-menu')).toBeNull();
    expect(fake.calls.at(-1)).toEqual({ command: 'open_new_window', args: { path: '/home/u/docs/a.md' } });
  });

  test('a second right-click replaces the menu; folders have none', async () => {
    const row = await listed();
    rightClick(row('a.md'), 10, 10);
    rightClick(row('b.md'), 20, 20);
    expect(document.querySelectorAll('.ctx-menu')).toHaveLength(1);
    expect(document.querySelector('.ctx-menu').style.left).toBe('20px');
    rightClick(row('Zeta'), 30, 30);
    expect(document.querySelector('.ctx-menu').style.left).toBe('20px');
  });

  test.each([
    { name: 'any click', close: () => document.body.click() },
    { name: 'window blur', close: () => window.dispatchEvent(new Event('blur')) },
  ])('closed by $name', async ({ close }) => {
    const row = await listed();
    rightClick(row('a.md'), 10, 10);
    close();
    expect(document.querySelector('.ctx-menu')).toBeNull();
  });

  test('a refused new window shows nothing', async () => {
    const row = await listed();
    fake.commands.open_new_window = () => {
      throw 'spawn failed';
    };
    rightClick(row('a.md'), 10, 10);
    document.querySelector('.ctx-menu button').click();
    await flush();
    expect(document.getElementById('toast').hidden).toBe(true);
  });
});
