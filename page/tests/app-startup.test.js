import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('../render/pipeline.js', () => ({
  renderMarkdown: vi.fn(async () => {}),
  initRenderer: vi.fn(),
  getRenderedText: vi.fn(() => ''),
}));
vi.mock('../render/outline.js', () => ({ buildOutline: vi.fn() }));

const FAKED = ['setTimeout', 'clearTimeout', 'Date'];

let fake;
let doc;
let startup;
let disk;

const byId = (id) => document.getElementById(id);

async function flush() {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
}

function hostCommands(initial = {}) {
  fake.commands.frontend_ready = () => null;
  fake.commands.get_initial_path = () => initial.path ?? null;
  fake.commands.start_in_edit = () => initial.edit ?? false;
  fake.commands.start_zoom = () => initial.zoom ?? null;
  fake.commands.start_untitled = () => initial.untitled ?? false;
  fake.commands.read_md = ({ path }) => {
    if (!disk.has(path)) throw `Failed to read ${path}: No such file or directory`;
    return disk.get(path);
  };
  fake.commands.watch_file = () => null;
  fake.commands.write_md = ({ path, content }) => {
    disk.set(path, content);
    return null;
  };
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: FAKED });
  vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
  vi.resetModules();
  localStorage.clear();
  loadSkeleton();
  ({ fake } = await import('../shell/index.js'));
  fake.reset();
  disk = new Map([
    ['/docs/a.md', '# A\n'],
    ['/docs/B.MARKDOWN', '# B\n'],
  ]);
  hostCommands();
  doc = await import('../app/document.js');
  startup = await import('../app/startup.js');
  doc.initDocument();
  startup.initStartupHandlers();
  await (await import('../app/editor.js')).loadEditorView();
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('start-up sequence', () => {
  test('subscribes everything before frontend_ready, then opens the initial document, edit mode and zoom', async () => {
    disk.set('/docs/start.md', 'start text');
    hostCommands({ path: '/docs/start.md', edit: true, zoom: 1.5 });
    await startup.startUp();
    expect(fake.calls.map((c) => c.command)).toEqual([
      'frontend_ready',
      'get_initial_path',
      'read_md',
      'read_draft',
      'watch_file',
      'find_recovery',
      'start_in_edit',
      'start_zoom',
    ]);
    expect(doc.getCurrentPath()).toBe('/docs/start.md');
    expect(doc.getEditMode()).toBe(true);
    expect(byId('editor').value).toBe('start text');
    expect(fake.zoom).toBe(1.5);
    // Every subscription is live: md-changed, drop and close.
    doc.setEditMode(false);
    disk.set('/docs/start.md', 'changed');
    fake.emit('md-changed', '/docs/start.md');
    await flush();
    expect(doc.getSavedText()).toBe('changed');
    fake.drop(['/docs/a.md']);
    await flush();
    expect(doc.getCurrentPath()).toBe('/docs/a.md');
    expect(await fake.requestClose()).toBe(true);
  });

  test('the subscriptions already work when frontend_ready is asked', async () => {
    let closeVetoed = null;
    fake.commands.frontend_ready = async () => {
      doc.setEditMode(true);
      byId('editor').value = 'x';
      byId('editor').dispatchEvent(new Event('input'));
      closeVetoed = !(await fake.requestClose());
      fake.drop(['/docs/a.md']);
      return null;
    };
    await startup.startUp();
    await flush();
    expect(closeVetoed).toBe(true);
    // The drop reached the page too: with unsaved edits it asks before opening.
    byId('modal-discard').click();
    await flush();
    expect(doc.getCurrentPath()).toBe('/docs/a.md');
  });

  test.each([
    { name: 'no initial path', initial: {}, editAsked: false },
    { name: 'an empty initial path', initial: { path: '' }, editAsked: false },
    { name: 'an unreadable initial path with --edit', initial: { path: '/gone.md', edit: true }, editAsked: true },
  ])('$name', async ({ initial, editAsked }) => {
    hostCommands(initial);
    await startup.startUp();
    expect(fake.calls.some((c) => c.command === 'start_in_edit')).toBe(editAsked);
    if (initial.path === '/gone.md') {
      expect(byId('content').textContent).toBe('Failed to read /gone.md: No such file or directory');
      expect(doc.getEditMode()).toBe(true);
      expect(byId('editor').value).toBe('');
    } else {
      expect(byId('empty-open')).not.toBeNull();
    }
  });

  test.each([
    {
      name: 'a window opened for a new document starts an untitled one',
      initial: { untitled: true },
      title: '未命名 — Tessary',
      editing: true,
    },
    {
      name: 'a document named on the command line comes first',
      initial: { path: '/docs/a.md', untitled: true },
      title: 'a.md — Tessary',
      editing: false,
    },
    { name: 'a plain start shows the start screen', initial: {}, title: 'Tessary', editing: false },
  ])('$name', async ({ initial, title, editing }) => {
    hostCommands(initial);
    await startup.startUp();
    expect(document.title).toBe(title);
    expect(doc.getEditMode()).toBe(editing);
    expect(fake.calls.some((c) => c.command === 'start_untitled')).toBe(initial.path === undefined);
  });

  test('an older host without the question still finishes the start-up', async () => {
    hostCommands({ zoom: 1.5 });
    delete fake.commands.start_untitled;
    await startup.startUp();
    expect(fake.zoom).toBe(1.5);
    expect(document.title).toBe('Tessary');
  });

  test.each([
    { zoom: null, expected: 1 },
    { zoom: 0, expected: 1 },
    { zoom: -2, expected: 1 },
    { zoom: 1.5, expected: 1.5 },
  ])('start zoom $zoom leaves the factor at $expected', async ({ zoom, expected }) => {
    hostCommands({ zoom });
    await startup.startUp();
    expect(fake.zoom).toBe(expected);
  });

  test.each([
    {
      what: 'a host command',
      fail: () => {
        fake.commands.frontend_ready = () => {
          throw 'bridge down';
        };
      },
      asked: ['frontend_ready'],
    },
    {
      // the subscriptions are asked together: one failing still stops the rest
      what: 'a subscription',
      fail: async () => {
        const { webview } = await import('../shell/index.js');
        vi.spyOn(webview, 'onDragDrop').mockRejectedValue('bridge down');
      },
      asked: [],
    },
  ])('$what failing ends the sequence there, with the start screen in place of a document', async ({ fail, asked }) => {
    disk.set('/docs/start.md', 'start text');
    hostCommands({ path: '/docs/start.md' });
    await fail();
    await expect(startup.startUp()).rejects.toBe('bridge down');
    expect(fake.calls.map((c) => c.command)).toEqual(asked);
    expect(byId('empty-open')).not.toBeNull();
  });

  test('without a document the start screen shows the recent files', async () => {
    localStorage.setItem('recents', JSON.stringify(['/docs/old.md']));
    await startup.startUp();
    expect(byId('recent-list').querySelector('.rf-path').textContent).toBe('/docs/old.md');
  });

  // The start screen is not in the page's markup: a launch with a document,
  // readable or not, must never put it on screen, even for a moment.
  test.each([
    { name: 'a readable document', path: '/docs/a.md', shown: '# A\n' },
    { name: 'an unreadable one', path: '/gone.md', shown: 'Failed to read /gone.md: No such file or directory' },
  ])('a launch with $name never shows the start screen', async ({ path, shown }) => {
    localStorage.setItem('recents', JSON.stringify(['/docs/old.md']));
    expect(byId('content').childElementCount).toBe(0);
    const added = [];
    const watcher = new MutationObserver((records) => {
      for (const record of records) added.push(...record.addedNodes);
    });
    watcher.observe(byId('content'), { childList: true, subtree: true });
    hostCommands({ path });
    const { renderMarkdown } = await import('../render/pipeline.js');
    renderMarkdown.mockImplementation(async (text) => {
      byId('content').textContent = text;
    });
    await startup.startUp();
    watcher.disconnect();
    expect(
      added.some(
        (node) =>
          node instanceof Element
          && (node.matches('#empty-open, #recent-list') || node.querySelector('#empty-open, #recent-list')),
      ),
    ).toBe(false);
    expect(byId('content').textContent).toBe(shown);
  });
});

describe('dropped files', () => {
  const cases = [
    {
      name: 'a Markdown file in capitals after a text file',
      paths: ['/docs/notes.txt', '/docs/B.MARKDOWN'],
      opens: '/docs/B.MARKDOWN',
    },
    { name: 'the first of two Markdown files', paths: ['/docs/a.md', '/docs/B.MARKDOWN'], opens: '/docs/a.md' },
    { name: 'only other types', paths: ['/docs/a.txt', '/docs/md'], opens: null },
    { name: 'nothing', paths: [], opens: null },
  ];

  test.each(cases)('$name', async ({ paths, opens }) => {
    await startup.startUp();
    fake.calls = [];
    fake.drop(paths);
    await flush();
    expect(doc.getCurrentPath()).toBe(opens);
    expect(fake.calls.filter((c) => c.command === 'read_md').length).toBe(opens ? 1 : 0);
    expect(byId('toast').hidden).toBe(true);
  });

  test('the enter, over and leave phases open nothing', async () => {
    const { webview } = await import('../shell/index.js');
    let handler;
    vi.spyOn(webview, 'onDragDrop').mockImplementation(async (h) => {
      handler = h;
    });
    await startup.startUp();
    for (const type of ['enter', 'over', 'leave']) handler({ type, paths: ['/docs/a.md'] });
    await flush();
    expect(doc.getCurrentPath()).toBe(null);
  });

  test('a drop while dirty asks before replacing the unsaved edits', async () => {
    await startup.startUp();
    await doc.openDocument('/docs/a.md');
    doc.setEditMode(true);
    byId('editor').value = 'edits';
    byId('editor').dispatchEvent(new Event('input'));
    fake.drop(['/docs/B.MARKDOWN']);
    await flush();
    expect(doc.getCurrentPath()).toBe('/docs/a.md');
    expect(byId('close-modal').hidden).toBe(false);
    byId('modal-discard').click();
    await flush();
    expect(doc.getCurrentPath()).toBe('/docs/B.MARKDOWN');
  });
});

describe('links in the document', () => {
  const cases = [
    { href: 'https://example.com/a', external: true },
    { href: 'HTTPS://EXAMPLE.COM/', external: true },
    { href: 'Http://example.com', external: true },
    { href: '#h-2', external: false },
    { href: 'other.md', external: false },
    { href: 'mailto:someone@example.com', external: false },
    { href: 'https:/broken', external: false },
  ];

  test.each(cases)('$href', ({ href, external }) => {
    const anchor = document.createElement('a');
    anchor.setAttribute('href', href);
    const inner = document.createElement('strong');
    inner.textContent = 'link';
    anchor.append(inner);
    byId('content').replaceChildren(anchor);
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    inner.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(external);
    expect(fake.opened).toEqual(external ? [href] : []);
  });

  test('the empty state links open the file dialog and the About dialog', async () => {
    doc.showStartScreen();
    const open = new MouseEvent('click', { bubbles: true, cancelable: true });
    byId('empty-open').dispatchEvent(open);
    await flush();
    expect(open.defaultPrevented).toBe(true);
    expect(fake.dialogRequests).toHaveLength(1);
    const about = new MouseEvent('click', { bubbles: true, cancelable: true });
    byId('about-open').dispatchEvent(about);
    expect(about.defaultPrevented).toBe(true);
    expect(byId('about-modal').hidden).toBe(false);
  });

  test('the empty state links still work after a close re-created them', async () => {
    await doc.openDocument('/docs/a.md');
    doc.closeDocument();
    byId('about-open').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(byId('about-modal').hidden).toBe(false);
  });
});

describe('outline toggle', () => {
  test('each click flips toc-collapsed', () => {
    const layout = byId('layout');
    byId('toc-toggle').click();
    expect(layout.classList.contains('toc-collapsed')).toBe(true);
    startup.toggleOutline();
    expect(layout.classList.contains('toc-collapsed')).toBe(false);
  });
});

describe('window size memory', () => {
  let windowSize;

  beforeEach(async () => {
    windowSize = await import('../app/window-size.js');
  });

  const stored = [
    { name: 'absent', value: null, applied: null },
    { name: 'not JSON', value: '{width:800', applied: null },
    { name: 'not an object', value: '800', applied: null },
    { name: 'a width of 399', value: '{"width":399,"height":800}', applied: null },
    { name: 'a height of 299', value: '{"width":800,"height":299}', applied: null },
    { name: 'numbers as strings', value: '{"width":"800","height":"600"}', applied: null },
    { name: 'exactly 400 by 300', value: '{"width":400,"height":300}', applied: { width: 400, height: 300 } },
    { name: 'a large size', value: '{"width":1600,"height":1000}', applied: { width: 1600, height: 1000 } },
  ];

  test.each(stored)('a stored size that is $name', async ({ value, applied }) => {
    if (value !== null) localStorage.setItem('winSize', value);
    await windowSize.initWindowSize();
    expect(fake.windowSize).toEqual(applied ?? { width: 900, height: 720 });
    // An invalid value stays until a valid store overwrites it.
    expect(localStorage.getItem('winSize')).toBe(value);
  });

  test.each([
    {
      name: 'a million by a million',
      value: '{"width":1000000,"height":1000000}',
      applied: { width: 1920, height: 1040 },
    },
    {
      name: 'wider than the work area only',
      value: '{"width":5000,"height":700}',
      applied: { width: 1920, height: 700 },
    },
  ])('a stored size of $name is cut to the work area at start-up', async ({ value, applied }) => {
    fake.monitor = { width: 1920, height: 1080, work_area: { width: 1920, height: 1040 } };
    localStorage.setItem('winSize', value);
    await windowSize.initWindowSize();
    expect(fake.windowSize).toEqual(applied);
  });

  const resizes = [
    { name: 'an ordinary size, rounded', size: { width: 1000.4, height: 700.6 }, stored: { width: 1000, height: 701 } },
    { name: 'too narrow', size: { width: 399, height: 700 }, stored: null },
    { name: 'too low', size: { width: 800, height: 299 }, stored: null },
    { name: 'maximised', size: { width: 1920, height: 1050 }, stored: null },
    { name: '2 pixels narrower than the monitor', size: { width: 1918, height: 900 }, stored: null },
    {
      name: '3 pixels narrower than the monitor',
      size: { width: 1917, height: 900 },
      stored: { width: 1917, height: 900 },
    },
  ];

  test.each(resizes)('a resize to $name', async ({ size, stored: expected }) => {
    await windowSize.initWindowSize();
    fake.resize(size);
    vi.advanceTimersByTime(299);
    expect(localStorage.getItem('winSize')).toBe(null);
    vi.advanceTimersByTime(1);
    expect(JSON.parse(localStorage.getItem('winSize'))).toEqual(expected);
  });

  test('without a monitor the screen-wide rule does not apply', async () => {
    fake.monitor = null;
    await windowSize.initWindowSize();
    fake.resize({ width: 1920, height: 1000 });
    vi.advanceTimersByTime(300);
    expect(JSON.parse(localStorage.getItem('winSize'))).toEqual({ width: 1920, height: 1000 });
  });

  test('only the last size of a burst under 300 ms apart is stored', async () => {
    await windowSize.initWindowSize();
    for (const width of [800, 850, 900, 950]) {
      fake.resize({ width, height: 600 });
      vi.advanceTimersByTime(200);
      expect(localStorage.getItem('winSize')).toBe(null);
    }
    vi.advanceTimersByTime(100);
    expect(JSON.parse(localStorage.getItem('winSize'))).toEqual({ width: 950, height: 600 });
  });

  test('gaining the focus leaves the size alone, even when another window stored a new one', async () => {
    await windowSize.initWindowSize();
    localStorage.setItem('winSize', '{"width":1200,"height":800}');
    fake.focus(false);
    fake.focus(true);
    await flush();
    expect(fake.windowSize).toEqual({ width: 900, height: 720 });
    // and the user's next resize right after is stored as usual
    fake.resize({ width: 700, height: 500 });
    vi.advanceTimersByTime(300);
    expect(JSON.parse(localStorage.getItem('winSize'))).toEqual({ width: 700, height: 500 });
  });

  test('focus refreshes the monitor width used by the screen-wide rule', async () => {
    await windowSize.initWindowSize();
    fake.monitor = { width: 1280, height: 1024 };
    fake.focus(true);
    await flush();
    fake.resize({ width: 1279, height: 900 });
    vi.advanceTimersByTime(300);
    expect(localStorage.getItem('winSize')).toBe(null);
  });
});
