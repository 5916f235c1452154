import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('../render/pipeline.js', () => ({
  renderMarkdown: vi.fn(async () => {}),
  initRenderer: vi.fn(),
  getRenderedText: vi.fn(() => ''),
}));
vi.mock('../render/outline.js', () => ({ buildOutline: vi.fn() }));
vi.mock('../render/content-blocks.js', () => ({ blockSourceLines: vi.fn(() => []) }));

const A = '/docs/a.md';
const B = '/docs/b.md';

let fake;
let doc;
let history;
// A host in small: the files, and the versions each save with `history` kept.
let disk;
let kept;

const byId = (id) => document.getElementById(id);
const labels = () => [...document.querySelectorAll('#history-list .history-version')].map((b) => b.textContent);

async function flush() {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
}

function type(text) {
  byId('editor').value = text;
  byId('editor').dispatchEvent(new Event('input'));
}

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  localStorage.setItem('language', 'en');
  loadSkeleton();
  ({ fake } = await import('../shell/index.js'));
  fake.reset();
  disk = new Map([
    [A, 'one\n'],
    [B, 'b\n'],
  ]);
  kept = new Map();
  let clock = Date.UTC(2027, 0, 4, 9, 30);
  fake.commands.read_md = ({ path }) => ({ content: disk.get(path), identity: `id:${disk.get(path)}` });
  fake.commands.write_md = ({ path, content, history: keep }) => {
    const old = disk.get(path);
    if (keep === true && old !== undefined && old !== content) {
      const list = kept.get(path) ?? [];
      clock += 60_000;
      list.unshift({ id: `v${list.length}`, saved_at: clock, size: new TextEncoder().encode(old).length, text: old });
      kept.set(path, list);
    }
    disk.set(path, content);
    return `id:${content}`;
  };
  fake.commands.list_history = ({ path }) =>
    (kept.get(path) ?? []).map(({ id, saved_at, size }) => ({ id, saved_at, size }));
  fake.commands.read_history = ({ path, id }) => {
    const found = (kept.get(path) ?? []).find((version) => version.id === id);
    if (!found) throw 'no such version';
    return found.text;
  };
  for (const name of ['watch_file', 'save_draft', 'discard_draft', 'find_recovery']) fake.commands[name] = () => null;
  fake.commands.read_draft = () => null;
  const i18n = await import('../app/i18n.js');
  i18n.initLanguage();
  doc = await import('../app/document.js');
  doc.initDocument();
  // The page loads these on first use; here they are in from the start.
  await (await import('../app/editor.js')).loadEditorView();
  await doc.compareReady();
  history = await import('../app/history.js');
  history.initHistory();
});

afterEach(() => {
  vi.restoreAllMocks();
});

async function saveTwice() {
  await doc.openDocument(A);
  doc.setEditMode(true);
  type('one\ntwo\n');
  await doc.saveDocument();
  type('one\ntwo\nthree\n');
  await doc.saveDocument();
}

describe('the history dialog', () => {
  test('saves keep versions; the dialog lists them newest first and compares the newest with the editor', async () => {
    await saveTwice();
    byId('history-btn').click();
    await flush();
    expect(byId('history-modal').hidden).toBe(false);
    expect(labels()).toHaveLength(2);
    expect(labels()[0]).toMatch(/ · 8 B$/);
    expect(labels()[1]).toMatch(/ · 4 B$/);
    expect(labels()[0]).toContain(new Date(Date.UTC(2027, 0, 4, 9, 32)).toLocaleString('en'));
    const view = byId('history-diff').querySelector('.compare-view');
    expect([...view.querySelectorAll('h4')].slice(0, 2).map((h) => h.textContent)).toEqual([
      'Current text',
      'This version',
    ]);
    expect(view.textContent).toContain('three');
  });

  test('restoring from the preview puts the version in the editor unsaved and leaves the file alone', async () => {
    await saveTwice();
    doc.setEditMode(false);
    history.openHistory();
    await flush();
    document.querySelectorAll('#history-list .history-version')[1].click();
    await flush();
    byId('history-restore').click();
    await flush();
    expect(byId('history-modal').hidden).toBe(true);
    expect(doc.getEditMode()).toBe(true);
    expect(byId('editor').value).toBe('one\n');
    expect(doc.isDirty()).toBe(true);
    expect(disk.get(A)).toBe('one\ntwo\nthree\n');
    // One step of the editor's undo takes the whole restore back.
    doc.getEditor().undo();
    expect(byId('editor').value).toBe('one\ntwo\nthree\n');
  });

  test('a version the same as the editor says so instead of an empty comparison', async () => {
    await saveTwice();
    type('one\ntwo\n');
    history.openHistory();
    await flush();
    expect(byId('history-diff').textContent).toBe('This version is the same as the current text.');
  });

  test.each([
    {
      name: 'the list cannot be read',
      setup: () => {
        fake.commands.list_history = () => {
          throw '<b>disk</b> gone';
        };
      },
      status: 'The history cannot be read (<b>disk</b> gone).',
    },
    {
      name: 'a version cannot be read',
      setup: () => {
        fake.commands.read_history = () => {
          throw 'no such version';
        };
      },
      status: 'The history cannot be read (no such version).',
    },
    {
      name: 'nothing saved yet',
      setup: () => {
        kept.clear();
      },
      status: 'No earlier versions yet: each save keeps the text it replaces.',
    },
  ])('$name: the dialog says so as text', async ({ setup, status }) => {
    await saveTwice();
    setup();
    history.openHistory();
    await flush();
    expect(byId('history-status').textContent).toBe(status);
    expect(byId('history-status').querySelector('b')).toBeNull();
    expect(byId('history-restore').disabled).toBe(true);
  });

  test('an answer that arrives after the dialog closed or the document changed shows nothing', async () => {
    await saveTwice();
    let answer;
    fake.commands.list_history = () =>
      new Promise((resolve) => {
        answer = resolve;
      });
    history.openHistory();
    await flush();
    history.closeHistory();
    await doc.openDocument(B);
    answer([{ id: 'v0', saved_at: 0, size: 3 }]);
    await flush();
    expect(byId('history-modal').hidden).toBe(true);
    expect(labels()).toEqual([]);
  });

  test('with no document open the toast says to open one and the host is not asked', async () => {
    history.openHistory();
    await flush();
    expect(byId('history-modal').hidden).toBe(true);
    expect(byId('toast').textContent).toBe('Open a document first.');
    expect(fake.calls.some((call) => call.command === 'list_history')).toBe(false);
  });
});

describe('sizes', () => {
  test.each([
    [0, '0 B'],
    [1023, '1,023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024 + 200_000, '5.2 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(history.versionSize(bytes)).toBe(text);
  });
});
