import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
// The renderer is replaced by a marker of what was rendered, so these cases see
// exactly which text reached the view and with which scroll flag.
vi.mock('../render/pipeline.js', () => ({
  renderMarkdown: vi.fn(),
  initRenderer: vi.fn(),
  getRenderedText: vi.fn(() => ''),
}));
vi.mock('../render/outline.js', () => ({ buildOutline: vi.fn() }));
// Where the shown blocks begin in the source; none unless a case lays some out.
vi.mock('../render/content-blocks.js', () => ({ blockSourceLines: vi.fn(() => []) }));

const A = '/docs/a.md';
const B = '/docs/b.md';
const READ_ONLY = '/docs/locked.md';

let fake;
let render;
let outline;
let doc;
let disk;
let drafts;

// The fake host's identity of a file: its text, so any change of the bytes is
// a new identity, as with the real host's size and hash.
const identityOf = (text) => `id:${text}`;
const CHANGED = (path) => `Failed to write ${path}: the file changed on disk since it was read`;

const byId = (id) => document.getElementById(id);

async function flush() {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

function type(text) {
  byId('editor').value = text;
  byId('editor').dispatchEvent(new Event('input'));
}

function click(id) {
  byId(id).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
}

function toolbar() {
  const save = byId('save-btn');
  return {
    title: document.title,
    saveHidden: save.hidden,
    saveDisabled: save.disabled,
    saveText: save.textContent,
    closeHidden: byId('close-doc-btn').hidden,
  };
}

// Timers are fake throughout, so a live preview left pending by one case is
// cleared before it can draw into the next case's page.
const FAKED = ['setTimeout', 'clearTimeout'];

beforeEach(async () => {
  vi.useFakeTimers({ toFake: FAKED });
  vi.resetModules();
  localStorage.clear();
  loadSkeleton();
  ({ fake } = await import('../shell/index.js'));
  fake.reset();
  disk = new Map([
    [A, '# A\n'],
    [B, '# B\n'],
    [READ_ONLY, 'locked\n'],
  ]);
  fake.commands.read_md = ({ path, identity }) => {
    if (!disk.has(path)) throw `Failed to read ${path}: No such file or directory`;
    return identity ? { content: disk.get(path), identity: identityOf(disk.get(path)) } : disk.get(path);
  };
  fake.commands.write_md = ({ path, content, expected_identity: expected, identity, create_new: createNew }) => {
    if (path === READ_ONLY) throw `Failed to write ${path}: Permission denied`;
    // The host's whole answer, as it gives it.
    if (createNew === true && disk.has(path)) throw 'already exists';
    if (expected !== undefined && disk.has(path) && identityOf(disk.get(path)) !== expected) throw CHANGED(path);
    disk.set(path, content);
    return identity ? identityOf(content) : null;
  };
  drafts = new Map();
  fake.commands.save_draft = ({ path, content, base_identity: base, memory_only: memoryOnly }) => {
    drafts.set(path, { content, saved_at: 0, this_run: true, base_identity: base, memory_only: memoryOnly === true });
    return null;
  };
  fake.commands.path_exists = ({ path }) => disk.has(path);
  fake.commands.read_draft = ({ path }) => drafts.get(path) ?? null;
  fake.commands.discard_draft = ({ path }) => {
    drafts.delete(path);
    return null;
  };
  fake.commands.watch_file = () => null;
  fake.commands.list_dir = ({ path }) => ({ dir: path, parent: '', entries: [] });
  ({ renderMarkdown: render } = await import('../render/pipeline.js'));
  // Bound to this case's skeleton: a preview timer left by an earlier case
  // must not draw into this one.
  const content = byId('content');
  render.mockImplementation(async (text) => {
    content.textContent = `rendered:${text}`;
  });
  ({ buildOutline: outline } = await import('../render/outline.js'));
  doc = await import('../app/document.js');
  doc.initDocument();
  // The page loads it when idle; here it is in from the start (the wait for
  // it has cases of its own).
  await (await import('../app/editor.js')).loadEditorView();
  await doc.compareReady();
  // The start-up sequence subscribes this; here it stands alone.
  const { currentWindow } = await import('../shell/index.js');
  await currentWindow.onCloseRequested(doc.requestWindowClose);
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('window title and toolbar', () => {
  const cases = [
    {
      name: 'no document',
      steps: async () => doc.updateTitle(),
      expected: { title: 'Tessary', saveHidden: true, saveDisabled: true, saveText: '已儲存', closeHidden: true },
    },
    {
      name: 'a document open in preview',
      steps: async () => doc.openDocument(A),
      expected: {
        title: 'a.md — Tessary',
        saveHidden: true,
        saveDisabled: true,
        saveText: '已儲存',
        closeHidden: false,
      },
    },
    {
      name: 'a Windows path is named by its last component',
      steps: async () => {
        disk.set('C:\\notes\\w.md', 'w');
        await doc.openDocument('C:\\notes\\w.md');
      },
      expected: {
        title: 'w.md — Tessary',
        saveHidden: true,
        saveDisabled: true,
        saveText: '已儲存',
        closeHidden: false,
      },
    },
    {
      name: 'right after entering edit mode',
      steps: async () => {
        await doc.openDocument(A);
        doc.setEditMode(true);
      },
      expected: {
        title: 'a.md — Tessary',
        saveHidden: false,
        saveDisabled: true,
        saveText: '已儲存',
        closeHidden: false,
      },
    },
    {
      name: 'after an input that differs',
      steps: async () => {
        await doc.openDocument(A);
        doc.setEditMode(true);
        type('# A!\n');
      },
      expected: {
        title: '● a.md — Tessary',
        saveHidden: false,
        saveDisabled: false,
        saveText: '儲存*',
        closeHidden: false,
      },
    },
    {
      name: 'typing a character and deleting it again',
      steps: async () => {
        await doc.openDocument(A);
        doc.setEditMode(true);
        type('# A!\n');
        type('# A\n');
      },
      expected: {
        title: 'a.md — Tessary',
        saveHidden: false,
        saveDisabled: true,
        saveText: '已儲存',
        closeHidden: false,
      },
    },
    {
      name: 'after a successful save',
      steps: async () => {
        await doc.openDocument(A);
        doc.setEditMode(true);
        type('x');
        await doc.saveDocument();
      },
      expected: {
        title: 'a.md — Tessary',
        saveHidden: false,
        saveDisabled: true,
        saveText: '已儲存',
        closeHidden: false,
      },
    },
    {
      name: 'edit mode without a document',
      steps: async () => doc.setEditMode(true),
      expected: { title: 'Tessary', saveHidden: false, saveDisabled: true, saveText: '已儲存', closeHidden: true },
    },
    {
      name: 'a new untitled document',
      steps: async () => {
        await doc.openDocument(A);
        doc.newDocument();
      },
      expected: {
        title: '未命名 — Tessary',
        saveHidden: false,
        saveDisabled: true,
        saveText: '已儲存',
        closeHidden: false,
      },
    },
    {
      name: 'text typed into a new untitled document',
      steps: async () => {
        doc.newDocument();
        type('draft');
      },
      expected: {
        title: '● 未命名 — Tessary',
        saveHidden: false,
        saveDisabled: false,
        saveText: '儲存*',
        closeHidden: false,
      },
    },
    {
      name: 'dirty edits kept in preview mode',
      steps: async () => {
        await doc.openDocument(A);
        doc.setEditMode(true);
        type('x');
        doc.setEditMode(false);
      },
      expected: {
        title: '● a.md — Tessary',
        saveHidden: true,
        saveDisabled: false,
        saveText: '儲存*',
        closeHidden: false,
      },
    },
  ];

  test.each(cases)('$name', async ({ steps, expected }) => {
    await steps();
    expect(toolbar()).toEqual(expected);
  });
});

describe('opening', () => {
  test('a successful open adopts the text, records it, renders from the top and watches', async () => {
    await doc.openDocument(A);
    expect(doc.getCurrentPath()).toBe(A);
    expect(doc.getSavedText()).toBe('# A\n');
    expect(render).toHaveBeenLastCalledWith('# A\n', false);
    expect(fake.calls.map((c) => c.command)).toEqual(['read_md', 'read_draft', 'watch_file', 'find_recovery']);
    expect(fake.calls[0].args).toEqual({ path: A, identity: true });
    expect(fake.calls[2].args).toEqual({ path: A, identity: true });
    expect(JSON.parse(localStorage.getItem('recents'))).toEqual([A]);
  });

  test.each([
    { name: 'restoring puts the old version in the editor as unsaved edits', button: 'alert-recover', restored: true },
    { name: 'keeping the file changes nothing', button: 'alert-recover-keep', restored: false },
  ])('a sidecar left by an interrupted save is offered in the bar: $name', async ({ button, restored }) => {
    const sidecar = '/docs/.a.md.tessary-recovery';
    disk.set(sidecar, '# A, as it was before the save\n');
    fake.commands.find_recovery = ({ path }) => (path === A ? sidecar : null);
    await doc.openDocument(A);
    await flush();
    expect(byId('alert-bar').hidden).toBe(false);
    expect(byId('alert-bar-text').textContent).toContain(`An interrupted save kept the old version at ${sidecar}`);
    byId(button).click();
    await flush();
    expect(byId('alert-bar').hidden).toBe(true);
    expect(doc.getSavedText()).toBe('# A\n');
    expect(disk.get(A)).toBe('# A\n');
    expect(doc.isDirty()).toBe(restored);
    if (restored) expect(doc.getEditorText()).toBe('# A, as it was before the save\n');
  });

  test('no sidecar: no bar', async () => {
    fake.commands.find_recovery = () => null;
    await doc.openDocument(A);
    await flush();
    expect(byId('alert-bar').hidden).toBe(true);
  });

  test('a failed read keeps the previous document, title and toolbar, and shows the host text as text', async () => {
    await doc.openDocument(A);
    const before = toolbar();
    outline.mockClear();
    const missing = '/docs/<b>gone</b>.md';
    await doc.openDocument(missing);
    expect(doc.getCurrentPath()).toBe(A);
    expect(toolbar()).toEqual(before);
    const view = byId('content').firstElementChild;
    expect(view.className).toBe('empty-state');
    expect(view.children).toHaveLength(1);
    expect(view.firstElementChild.localName).toBe('p');
    expect(view.textContent).toBe(`Failed to read ${missing}: No such file or directory`);
    expect(view.querySelector('b')).toBeNull();
    expect(outline).toHaveBeenCalledTimes(1);
  });

  test.each([
    {
      lang: 'zh',
      shown:
        '檔案太大，無法開啟：/docs/big.md 有 287 MB，上限為 64 MB。/ This document is too large to open: /docs/big.md is 287 MB; the limit is 64 MB.',
    },
    { lang: 'en', shown: 'This document is too large to open: /docs/big.md is 287 MB; the limit is 64 MB.' },
  ])(
    "a document above the host's size limit is said to be too large in the interface language ($lang)",
    async ({ lang, shown }) => {
      const { setLanguage } = await import('../app/i18n.js');
      setLanguage(lang);
      fake.commands.read_md = ({ path }) => {
        throw `Failed to read ${path}: file too large to open (287 MB; the limit is 64 MB)`;
      };
      await doc.openDocument('/docs/big.md');
      const view = byId('content').firstElementChild;
      expect(view.className).toBe('empty-state');
      expect(view.textContent).toBe(shown);
    },
  );

  test.each([
    { name: 'render', breakIt: () => render.mockRejectedValueOnce(new Error('render broke')), message: 'render broke' },
    {
      name: 'watch',
      breakIt: () => {
        fake.commands.watch_file = () => {
          throw 'Input watch path is neither a file nor a directory.';
        };
      },
      message: 'Input watch path is neither a file nor a directory.',
    },
  ])('a failed $name after the read shows the error and keeps the new state', async ({ breakIt, message }) => {
    breakIt();
    await doc.openDocument(B);
    expect(doc.getCurrentPath()).toBe(B);
    expect(document.title).toBe('b.md — Tessary');
    expect(byId('content').textContent).toBe(message);
  });

  // A reader who never edits never gets the editor's view; what reads the
  // editor meanwhile sees the open document.
  test("until edit mode the editor is not built and holds the open document's text", async () => {
    await doc.openDocument(A);
    await doc.openDocument(B);
    expect(byId('editor').value).toBe('# B\n');
    expect(byId('editor').querySelector('.cm-editor')).toBeNull();
    doc.setEditMode(true);
    expect(byId('editor').querySelector('.cm-editor')).not.toBeNull();
    type('# B edited\n');
    expect(doc.isDirty()).toBe(true);
  });

  test('closing a document an editor never showed leaves the editor empty', async () => {
    await doc.openDocument(A);
    doc.closeDocument();
    expect(byId('editor').value).toBe('');
    expect(byId('editor').querySelector('.cm-editor')).toBeNull();
  });

  test('in edit mode the editor takes the new text; in preview mode it is left alone', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    await doc.openDocument(B);
    expect(doc.getEditMode()).toBe(true);
    expect(byId('editor').value).toBe('# B\n');
    doc.setEditMode(false);
    byId('editor').value = 'left over';
    await doc.openDocument(A);
    expect(byId('editor').value).toBe('left over');
  });

  test('opening from the dialog while dirty asks first; discarding then opens the file', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('unsaved');
    fake.dialogAnswer = B;
    await doc.openWithDialog();
    expect(doc.getCurrentPath()).toBe(A);
    expect(byId('editor').value).toBe('unsaved');
    expect(byId('close-modal').hidden).toBe(false);
    click('modal-discard');
    await flush();
    expect(doc.getCurrentPath()).toBe(B);
    expect(doc.isDirty()).toBe(false);
    expect(byId('editor').value).toBe('# B\n');
  });

  test('the open-file dialog asks for Markdown files and a cancel does nothing', async () => {
    fake.dialogAnswer = null;
    await doc.openWithDialog();
    expect(fake.dialogRequests).toEqual([{ filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }] }]);
    expect(fake.calls).toEqual([]);
    fake.dialogAnswer = B;
    click('open-btn');
    await flush();
    expect(doc.getCurrentPath()).toBe(B);
  });
});

describe("the editor's code, left out of the first load", () => {
  // A page of its own whose editor code is not in yet, showing `text`.
  async function freshPage(text) {
    vi.resetModules();
    const { fake: shell } = await import('../shell/index.js');
    shell.reset();
    Object.assign(shell.commands, {
      read_md: () => text,
      watch_file: () => null,
      read_draft: () => null,
      find_recovery: () => null,
    });
    const page = await import('../app/document.js');
    const editorCode = await import('../app/editor.js');
    page.initDocument();
    await page.openDocument('/docs/lazy.md');
    return { page, editorCode };
  }

  test('a reader never loads it; the first switch to edit mode waits for it, then edits the text', async () => {
    const { page, editorCode } = await freshPage('# lazy\n');
    expect(editorCode.editorViewLoaded()).toBe(false);
    const entering = page.setEditMode(true);
    expect(byId('layout').classList.contains('mode-edit')).toBe(false);
    await entering;
    expect(editorCode.editorViewLoaded()).toBe(true);
    expect(byId('layout').classList.contains('mode-edit')).toBe(true);
    expect(byId('editor').value).toBe('# lazy\n');
    expect(byId('editor').contains(document.activeElement)).toBe(true);
  });

  test('toggled twice while it loads, the page stays in reading mode', async () => {
    const { page, editorCode } = await freshPage('# lazy\n');
    page.toggleEditMode();
    page.toggleEditMode();
    await editorCode.loadEditorView();
    await flush();
    expect(page.getEditMode()).toBe(false);
    expect(byId('layout').classList.contains('mode-edit')).toBe(false);
  });
});

describe('edit mode', () => {
  test('entering shows the editor with the saved text, focused, without rendering', async () => {
    await doc.openDocument(A);
    render.mockClear();
    click('edit-toggle');
    expect(byId('layout').classList.contains('mode-edit')).toBe(true);
    expect(byId('edit-toggle').textContent).toBe('預覽');
    expect(byId('editor').value).toBe('# A\n');
    expect(byId('editor').contains(document.activeElement)).toBe(true);
    expect(render).not.toHaveBeenCalled();
  });

  test('leaving renders the editor text keeping the scroll, and dirty stays', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('# edited\n');
    doc.toggleEditMode();
    expect(byId('layout').classList.contains('mode-edit')).toBe(false);
    expect(byId('edit-toggle').textContent).toBe('編輯');
    expect(render).toHaveBeenLastCalledWith('# edited\n', true);
    expect(doc.isDirty()).toBe(true);
  });

  test('unsaved text survives leaving and re-entering, and is what the next save writes', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('# my edits\n');
    doc.setEditMode(false);
    doc.setEditMode(true);
    expect(byId('editor').value).toBe('# my edits\n');
    await doc.saveDocument();
    expect(disk.get(A)).toBe('# my edits\n');
  });

  test('without unsaved edits, re-entering refills the editor from the saved text', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    doc.setEditMode(false);
    byId('editor').value = 'stray';
    doc.setEditMode(true);
    expect(byId('editor').value).toBe('# A\n');
  });
});

describe('live preview', () => {
  test('a burst of inputs under 180 ms apart renders once, with the text at that moment', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    render.mockClear();
    type('1');
    vi.advanceTimersByTime(179);
    type('12');
    vi.advanceTimersByTime(179);
    type('123');
    expect(render).not.toHaveBeenCalled();
    byId('editor').value = '1234';
    vi.advanceTimersByTime(180);
    expect(render).toHaveBeenCalledTimes(1);
    expect(render).toHaveBeenCalledWith('1234', true, expect.anything());
  });

  // A render blocks the page while it runs: on a document whose renders are
  // slow, the pause before the preview grows with them, up to a bound, and
  // starts short again for the next document; one slow render alone leaves
  // it as it was. The cost is the renderer's figure, which also counts what
  // runs after the call has returned (a parse from the worker going in, the
  // frame laid out).
  test('the pause before the preview grows with what the last two renders cost', async () => {
    let cost = 600;
    render.mockImplementation((text, keepScroll, { onCost } = {}) => {
      onCost?.(cost);
      return Promise.resolve();
    });
    await doc.openDocument(A);
    doc.setEditMode(true);
    render.mockClear();
    const pauseBeforeRender = () => {
      const before = render.mock.calls.length;
      type(`text ${before}`);
      for (let waited = 1; waited <= 3000; waited++) {
        vi.advanceTimersByTime(1);
        if (render.mock.calls.length > before) return waited;
      }
      return Infinity;
    };
    expect(pauseBeforeRender()).toBe(180);
    // one render's cost alone says little
    expect(pauseBeforeRender()).toBe(180);
    expect(pauseBeforeRender()).toBe(600);
    cost = 5000;
    expect(pauseBeforeRender()).toBe(600);
    // a slow one after a cheaper one: the cheaper
    expect(pauseBeforeRender()).toBe(600);
    expect(pauseBeforeRender()).toBe(1500);
    cost = 20;
    expect(pauseBeforeRender()).toBe(1500);
    expect(pauseBeforeRender()).toBe(180);
    cost = 600;
    expect(pauseBeforeRender()).toBe(180);
    expect(pauseBeforeRender()).toBe(180);
    expect(pauseBeforeRender()).toBe(600);
    await doc.openDocument(B);
    expect(pauseBeforeRender()).toBe(180);
  });

  test("a render of the document before an open does not set the next one's pause", async () => {
    const reports = [];
    render.mockImplementation((text, keepScroll, { onCost } = {}) => {
      if (onCost) reports.push(onCost);
      return Promise.resolve();
    });
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('slow');
    vi.advanceTimersByTime(180);
    expect(reports).toHaveLength(1);
    await doc.openDocument(B);
    reports[0](5000);
    render.mockClear();
    type('next');
    vi.advanceTimersByTime(180);
    expect(render).toHaveBeenCalledTimes(1);
  });

  test('closing the document drops a pending preview instead of drawing over the empty state', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('# A');
    type('# A\n');
    click('close-doc-btn');
    vi.advanceTimersByTime(500);
    expect(byId('empty-open')).not.toBeNull();
    expect(byId('recent-list')).not.toBeNull();
  });
});

describe('saving', () => {
  test('writes the exact editor text and clears dirty', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    const text = 'line 1\n\ttab  \u00a0中文\n';
    type(text);
    click('save-btn');
    await flush();
    expect(fake.calls.find((c) => c.command === 'write_md')).toEqual({
      command: 'write_md',
      args: { path: A, content: text, identity: true, history: true, expected_identity: identityOf('# A\n') },
    });
    expect(doc.getSavedText()).toBe(text);
    expect(doc.isDirty()).toBe(false);
  });

  test('does nothing when not dirty or without a document', async () => {
    await doc.openDocument(A);
    expect(await doc.saveDocument()).toBe(true);
    doc.closeDocument();
    doc.setEditMode(true);
    type('no file for this');
    expect(await doc.saveDocument()).toBe(false);
    expect(fake.calls.filter((c) => c.command === 'write_md')).toEqual([]);
  });

  test('a failed write keeps dirty and the text, logs "save failed" and shows the host error', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await doc.openDocument(READ_ONLY);
    doc.setEditMode(true);
    type('precious');
    expect(await doc.saveDocument()).toBe(false);
    expect(doc.isDirty()).toBe(true);
    expect(document.title).toBe('● locked.md — Tessary');
    expect(byId('editor').value).toBe('precious');
    expect(errors).toHaveBeenCalledWith('save failed', `Failed to write ${READ_ONLY}: Permission denied`);
    expect(byId('toast').hidden).toBe(false);
    expect(byId('toast').textContent).toBe(`儲存失敗：Failed to write ${READ_ONLY}: Permission denied`);
  });

  test.each([
    { name: 'CRLF document keeps CRLF', disk: 'a\r\nb\r\n', typed: 'a\nb\nc\n', written: 'a\r\nb\r\nc\r\n' },
    { name: 'LF document keeps LF', disk: 'a\nb\n', typed: 'a\nb\nc\n', written: 'a\nb\nc\n' },
    {
      name: 'mixed: untouched lines keep theirs, a new last line takes "\\n" on a tie',
      disk: 'a\r\nb\n',
      typed: 'a\nb\nc\n',
      written: 'a\r\nb\nc\n',
    },
    {
      name: 'mixed: a changed line takes the most used ending',
      disk: 'a\r\nb\nc\r\n',
      typed: 'a\nB\nc\n',
      written: 'a\r\nB\r\nc\r\n',
    },
    {
      name: 'mixed: a line inserted in the middle shifts nothing',
      disk: 'a\r\nb\nc\r\n',
      typed: 'a\nnew\nb\nc\n',
      written: 'a\r\nnew\r\nb\nc\r\n',
    },
    {
      name: 'mixed: edits at both ends keep the lines between',
      disk: 'a\nb\r\nc\rd\n',
      typed: 'A\nb\nc\nD\n',
      written: 'A\nb\r\nc\rD\n',
    },
    {
      name: 'mixed: an old last line without ending gets one when a line follows',
      disk: 'a\r\nb\nc',
      typed: 'a\nb\nc\nd',
      written: 'a\r\nb\nc\nd',
    },
  ])('line endings: $name', async ({ disk: text, typed, written }) => {
    disk.set(A, text);
    await doc.openDocument(A);
    doc.setEditMode(true);
    type(typed);
    click('save-btn');
    await flush();
    expect(disk.get(A)).toBe(written);
    expect(doc.isDirty()).toBe(false);
  });

  test('an edit undone in a mixed-ending document leaves it clean', async () => {
    disk.set(A, 'a\r\nb\nc\rd');
    await doc.openDocument(A);
    doc.setEditMode(true);
    const clean = byId('editor').value;
    type(`${clean}x`);
    expect(doc.isDirty()).toBe(true);
    type(clean);
    expect(doc.isDirty()).toBe(false);
  });

  test('an edit undone in a CRLF document leaves it clean', async () => {
    disk.set(A, 'a\r\nb\r\n');
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('a\nb\nx');
    expect(doc.isDirty()).toBe(true);
    type('a\nb\n');
    expect(doc.isDirty()).toBe(false);
  });

  test('typing while the write is under way leaves the document dirty against the written text', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    let finishWrite;
    fake.commands.write_md = () =>
      new Promise((resolve) => {
        finishWrite = resolve;
      });
    type('first');
    const saving = doc.saveDocument();
    await flush();
    type('first and more');
    finishWrite(null);
    await saving;
    expect(doc.getSavedText()).toBe('first');
    expect(doc.isDirty()).toBe(true);
  });
});

// A change made in the view (a ticked task box) goes through the same checked
// write as a save, but its outcome differs: it never writes over unsaved edits,
// and the view shows the written text.
describe('writing a change made in the view', () => {
  const ticked = '- [x] done\n';
  test.each([
    { name: 'written: saved, shown, clean', path: A, outcome: 'written' },
    // nothing is unsaved, so there is nothing to ask about: the view takes the disk's text
    {
      name: "the file changed since it was read: nothing written, the disk's text shown",
      path: A,
      elsewhere: 'other program\n',
      outcome: 'reloaded',
    },
    { name: 'the host refuses: nothing changes, the error is told', path: READ_ONLY, outcome: 'told' },
    { name: 'unsaved edits: nothing written', path: A, typed: 'mine', outcome: 'refused' },
  ])('$name', async ({ path, elsewhere, typed, outcome }) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await doc.openDocument(path);
    const before = disk.get(path);
    if (typed) {
      doc.setEditMode(true);
      type(typed);
    }
    if (elsewhere) disk.set(path, elsewhere);
    render.mockClear();
    fake.calls = [];
    const written = await doc.writeDocumentText(ticked);
    await flush();
    expect(written).toBe(outcome === 'written');
    const writes = fake.calls.filter((c) => c.command === 'write_md');
    if (outcome === 'refused') {
      expect(writes).toEqual([]);
    } else {
      expect(writes[0].args).toEqual({
        path,
        content: ticked,
        identity: true,
        history: true,
        expected_identity: identityOf(before),
      });
    }
    expect(disk.get(path)).toBe(outcome === 'written' ? ticked : (elsewhere ?? before));
    expect(doc.getSavedText()).toBe({ written: ticked, reloaded: elsewhere }[outcome] ?? before);
    expect(doc.isDirty()).toBe(outcome === 'refused');
    expect(render.mock.calls.some(([text]) => text === ticked)).toBe(outcome === 'written');
    if (outcome === 'reloaded') expect(render.mock.calls.at(-1)[0]).toBe(elsewhere);
    expect(byId('alert-bar').hidden).toBe(true);
    expect(byId('toast').hidden).toBe(outcome !== 'told');
    if (outcome === 'told')
      expect(errors).toHaveBeenCalledWith('save failed', `Failed to write ${READ_ONLY}: Permission denied`);
  });

  test('a second write checks the file against the identity the first one wrote', async () => {
    await doc.openDocument(A);
    expect(await doc.writeDocumentText(ticked)).toBe(true);
    expect(await doc.writeDocumentText('- [ ] done\n')).toBe(true);
    const writes = fake.calls.filter((c) => c.command === 'write_md');
    expect(writes[1].args.expected_identity).toBe(identityOf(ticked));
    expect(disk.get(A)).toBe('- [ ] done\n');
  });
});

describe('unsaved-changes dialog', () => {
  const requests = {
    'close button': async () => click('close-doc-btn'),
    'explorer switch': async () => doc.switchDocument(B),
    'window close': async () => fake.requestClose(),
  };
  // What each request leads to once its pending action runs.
  const outcomes = {
    'close button': () => ({
      path: doc.getCurrentPath(),
      destroyed: fake.destroyed,
      expected: { path: null, destroyed: false },
    }),
    'explorer switch': () => ({
      path: doc.getCurrentPath(),
      destroyed: fake.destroyed,
      expected: { path: B, destroyed: false },
    }),
    'window close': () => ({
      path: doc.getCurrentPath(),
      destroyed: fake.destroyed,
      expected: { path: A, destroyed: true },
    }),
  };

  async function dirtyDocument(path = A) {
    await doc.openDocument(path);
    doc.setEditMode(true);
    type('unsaved work');
  }

  test.each(Object.keys(requests))('%s while dirty opens the dialog; 取消 changes nothing', async (request) => {
    await dirtyDocument();
    await requests[request]();
    expect(byId('close-modal').hidden).toBe(false);
    expect(fake.destroyed).toBe(false);
    click('modal-cancel');
    expect(byId('close-modal').hidden).toBe(true);
    expect(doc.getCurrentPath()).toBe(A);
    expect(doc.isDirty()).toBe(true);
    expect(byId('editor').value).toBe('unsaved work');
  });

  test.each(Object.keys(requests))('%s then 不儲存關閉 carries the action out without writing', async (request) => {
    await dirtyDocument();
    await requests[request]();
    click('modal-discard');
    await flush();
    const { path, destroyed, expected } = outcomes[request]();
    expect({ path, destroyed }).toEqual(expected);
    expect(byId('close-modal').hidden).toBe(true);
    expect(disk.get(A)).toBe('# A\n');
  });

  test.each(Object.keys(requests))('%s then 儲存並關閉 writes first, then carries the action out', async (request) => {
    await dirtyDocument();
    await requests[request]();
    click('modal-save');
    await flush();
    const { path, destroyed, expected } = outcomes[request]();
    expect({ path, destroyed }).toEqual(expected);
    expect(disk.get(A)).toBe('unsaved work');
  });

  test.each(Object.keys(requests))(
    '%s then 儲存並關閉 with a failing write keeps the document open and dirty',
    async (request) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      await dirtyDocument(READ_ONLY);
      await requests[request]();
      click('modal-save');
      await flush();
      expect(doc.getCurrentPath()).toBe(READ_ONLY);
      expect(doc.isDirty()).toBe(true);
      expect(fake.destroyed).toBe(false);
      expect(byId('editor').value).toBe('unsaved work');
      expect(byId('close-modal').hidden).toBe(true);
      expect(byId('toast').textContent).toBe(`儲存失敗：Failed to write ${READ_ONLY}: Permission denied`);
    },
  );

  test('儲存並關閉 with text typed before any document asks where; a cancel keeps the text and the mark', async () => {
    doc.setEditMode(true);
    type('notes with no file');
    await fake.requestClose();
    fake.saveAnswer = null;
    click('modal-save');
    await flush();
    expect(fake.saveRequests).toEqual([
      { filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }], defaultName: 'untitled.md' },
    ]);
    expect(fake.destroyed).toBe(false);
    expect(byId('editor').value).toBe('notes with no file');
    expect(document.title).toBe('● 未命名 — Tessary');
    expect(fake.calls.some((c) => c.command === 'write_md')).toBe(false);
  });

  test('儲存並關閉 with text typed before any document writes the chosen file, then closes', async () => {
    doc.setEditMode(true);
    type('notes with no file');
    await fake.requestClose();
    fake.saveAnswer = '/docs/notes.markdown';
    click('modal-save');
    await flush();
    expect(disk.get('/docs/notes.markdown')).toBe('notes with no file');
    expect(fake.destroyed).toBe(true);
  });

  test('不儲存關閉 after a window close request destroys the window without asking again', async () => {
    await dirtyDocument();
    expect(await fake.requestClose()).toBe(false);
    click('modal-discard');
    await flush();
    expect(fake.destroyed).toBe(true);
    expect(byId('close-modal').hidden).toBe(true);
  });

  test('without unsaved edits every request acts at once', async () => {
    await doc.openDocument(A);
    expect(await fake.requestClose()).toBe(true);
    fake.destroyed = false;
    doc.switchDocument(B);
    await flush();
    expect(doc.getCurrentPath()).toBe(B);
    click('close-doc-btn');
    expect(doc.getCurrentPath()).toBe(null);
    expect(byId('close-modal').hidden).toBe(true);
    expect(byId('empty-open')).not.toBeNull();
  });

  test('switching to the document already open does nothing, dirty or not', async () => {
    await doc.openDocument(A);
    fake.calls = [];
    doc.switchDocument(A);
    doc.setEditMode(true);
    type('dirty');
    doc.switchDocument(A);
    await flush();
    expect(fake.calls).toEqual([]);
    expect(byId('close-modal').hidden).toBe(true);
  });
});

describe('closing', () => {
  test('puts the empty state back, leaves edit mode, draws the recent files and the title', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    outline.mockClear();
    doc.closeDocument();
    expect(byId('layout').classList.contains('mode-edit')).toBe(false);
    expect(byId('edit-toggle').textContent).toBe('編輯');
    expect(byId('content').querySelector('.empty-state h1').textContent).toBe('Tessary');
    expect(byId('recent-list').querySelector('.rf-path').textContent).toBe(A);
    expect(outline).toHaveBeenCalledTimes(1);
    expect(toolbar()).toMatchObject({ title: 'Tessary', closeHidden: true });
    expect(doc.getSavedText()).toBe('');
  });
});

describe('outside changes ("md-changed")', () => {
  const changedText = '# changed elsewhere\n';
  const bar = () => byId('alert-bar');
  const barButtons = () => [...byId('alert-bar-actions').children].map((button) => button.textContent);

  async function change(text = changedText, path = A) {
    disk.set(path, text);
    fake.calls = [];
    render.mockClear();
    await doc.handleMdChanged(path);
    await flush();
  }

  const cases = [
    { name: 'viewing', setup: async () => {}, outcome: 'taken' },
    { name: 'editing with nothing unsaved', setup: async () => doc.setEditMode(true), outcome: 'taken' },
    {
      name: 'unsaved edits in edit mode',
      setup: async () => {
        doc.setEditMode(true);
        type('mine');
      },
      outcome: 'asked',
    },
    {
      name: 'unsaved edits kept after leaving edit mode',
      setup: async () => {
        doc.setEditMode(true);
        type('mine');
        doc.setEditMode(false);
      },
      outcome: 'asked',
    },
    { name: 'no document open', setup: async () => doc.closeDocument(), outcome: 'ignored' },
  ];

  test.each(cases)('$name: $outcome', async ({ setup, outcome }) => {
    await doc.openDocument(A);
    await setup();
    await change();
    if (outcome === 'taken') {
      expect(doc.getSavedText()).toBe(changedText);
      expect(render).toHaveBeenCalledWith(changedText, true);
      expect(bar().hidden).toBe(true);
      if (doc.getEditMode()) expect(byId('editor').value).toBe(changedText);
    } else if (outcome === 'asked') {
      expect(doc.getSavedText()).toBe('# A\n');
      expect(byId('editor').value).toBe('mine');
      expect(doc.isDirty()).toBe(true);
      expect(bar().hidden).toBe(false);
      expect(bar().getAttribute('role')).toBe('alertdialog');
      expect(barButtons()).toEqual(['重新載入 / Reload', '保留我的 / Keep mine', '比較 / Compare']);
    } else {
      expect(fake.calls).toEqual([]);
      expect(render).not.toHaveBeenCalled();
    }
  });

  // No event comes for a write that lands after the read but before the watch
  // is in place: the watch's own answer tells.
  test.each([
    { name: 'unchanged', between: () => {}, outcome: 'kept' },
    { name: 'written', between: () => disk.set(A, changedText), outcome: 'taken' },
    { name: 'removed', between: () => disk.delete(A), outcome: 'gone' },
  ])('a file $name between the read and the watch', async ({ between, outcome }) => {
    fake.commands.watch_file = ({ path, identity }) => {
      expect(identity).toBe(true);
      return { identity: disk.has(path) ? identityOf(disk.get(path)) : null };
    };
    const read = fake.commands.read_md;
    fake.commands.read_md = (args) => {
      const answer = read(args);
      if (args.path === A && !fake.calls.some((call) => call.command === 'watch_file')) between();
      return answer;
    };
    fake.calls = [];
    await doc.openDocument(A);
    await flush();
    const reads = fake.calls.filter((call) => call.command === 'read_md').length;
    if (outcome === 'kept') {
      expect(reads).toBe(1);
      expect(byId('content').textContent).toBe('rendered:# A\n');
    } else if (outcome === 'taken') {
      expect(reads).toBe(2);
      expect(doc.getSavedText()).toBe(changedText);
      expect(byId('content').textContent).toBe(`rendered:${changedText}`);
    } else {
      expect(byId('content').firstElementChild.className).toBe('empty-state');
      expect(byId('content').textContent).toContain('No such file or directory');
    }
  });

  test("our own save's echo changes nothing; another program's write right after it is taken", async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('saved by us');
    await doc.saveDocument();
    await change('saved by us');
    expect(render).not.toHaveBeenCalled();
    expect(bar().hidden).toBe(true);
    await change('written by another program');
    expect(byId('editor').value).toBe('written by another program');
    expect(doc.isDirty()).toBe(false);
  });

  test('changes arriving while a reload runs make one more reload, of the latest text', async () => {
    await doc.openDocument(A);
    let release;
    const gate = new Promise((resolve) => {
      release = resolve;
    });
    fake.commands.read_md = async ({ path }) => {
      await gate;
      return disk.get(path);
    };
    fake.calls = [];
    disk.set(A, 'first change');
    doc.handleMdChanged();
    for (let i = 0; i < 5; i += 1) {
      disk.set(A, `change ${i}`);
      doc.handleMdChanged();
    }
    release();
    await flush();
    await flush();
    expect(fake.calls.filter((c) => c.command === 'read_md')).toHaveLength(2);
    expect(doc.getSavedText()).toBe('change 4');
  });

  test.each([
    {
      name: 'a folder renamed with the document in it offers the new place',
      movedTo: '/moved/a.md',
      text: 'The file has moved to: /moved/a.md',
      button: true,
    },
    {
      name: 'a folder deleted names the old path',
      movedTo: null,
      text: `The folder was moved or deleted: ${A}`,
      button: false,
    },
  ])('$name', async ({ movedTo, text, button }) => {
    disk.set('/moved/a.md', '# moved\n');
    await doc.openDocument(A);
    doc.handleMdMoved({ path: A, moved_to: movedTo });
    expect(byId('content').textContent).toContain(text);
    expect(doc.getCurrentPath()).toBe(A);
    const open = byId('content').querySelector('.moved-open');
    expect(Boolean(open)).toBe(button);
    if (open) {
      open.click();
      await flush();
      expect(doc.getCurrentPath()).toBe('/moved/a.md');
    }
  });

  test("a moved folder while editing only shows the toast; another watch's report is ignored", async () => {
    await doc.openDocument(A);
    doc.handleMdMoved({ path: B, moved_to: null });
    expect(byId('content').textContent).toBe('rendered:# A\n');
    doc.setEditMode(true);
    type('mine');
    doc.handleMdMoved({ path: A, moved_to: null });
    expect(byId('toast').textContent).toContain('The folder was moved or deleted');
    expect(byId('editor').value).toBe('mine');
  });

  test('an echo that arrives while our save is still under way is not taken for a change', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('mine');
    let finishWrite;
    const realWrite = fake.commands.write_md;
    // The host has written when the watcher reports it; its answer is still on the way.
    fake.commands.write_md = (args) => {
      const answer = realWrite(args);
      return new Promise((resolve) => {
        finishWrite = () => resolve(answer);
      });
    };
    const saving = doc.saveDocument();
    await flush();
    expect(disk.get(A)).toBe('mine');
    const checking = doc.handleMdChanged(A);
    await flush();
    finishWrite();
    await saving;
    await checking;
    expect(bar().hidden).toBe(true);
    expect(doc.isDirty()).toBe(false);
  });

  test("an event for another path (an earlier document's watch) is dropped", async () => {
    await doc.openDocument(A);
    await doc.openDocument(B);
    await change('# A again\n', A);
    expect(fake.calls).toEqual([]);
    expect(doc.getCurrentPath()).toBe(B);
  });

  test('while editing, the new text keeps the caret and is one step Ctrl+Z takes back', async () => {
    disk.set(A, 'first line\nsecond line\n');
    await doc.openDocument(A);
    doc.setEditMode(true);
    byId('editor').setSelectionRange(14, 14);
    await change('new first line\nsecond line\n');
    expect(byId('editor').selectionStart).toBe(18);
    expect(byId('editor').editor.undo()).toBe(true);
    expect(byId('editor').value).toBe('first line\nsecond line\n');
    expect(doc.isDirty()).toBe(true);
  });

  test('"Reload" gives the disk text and leaves the disk alone; "Keep mine" lets the next save overwrite', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('mine');
    await change();
    click('alert-reload');
    expect(byId('editor').value).toBe(changedText);
    expect(doc.isDirty()).toBe(false);
    expect(bar().hidden).toBe(true);
    expect(disk.get(A)).toBe(changedText);

    type('mine again');
    await change('# third version\n');
    click('alert-keep');
    expect(bar().hidden).toBe(true);
    expect(await doc.saveDocument()).toBe(true);
    expect(disk.get(A)).toBe('mine again');
  });

  test('"Compare" shows both texts side by side and keeps the bar', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('mine');
    await change();
    click('alert-compare');
    expect(bar().hidden).toBe(false);
    expect([...byId('alert-bar-detail').querySelectorAll('pre')].map((pre) => pre.textContent)).toEqual([
      'mine',
      changedText,
    ]);
    // A newer disk text keeps the bar and its comparison, now with that text.
    await change('# newer still\n');
    expect([...byId('alert-bar-detail').querySelectorAll('pre')].map((pre) => pre.textContent)).toEqual([
      'mine',
      '# newer still\n',
    ]);
    click('alert-compare');
    expect(byId('alert-bar-detail').hidden).toBe(true);
    click('alert-reload');
    expect(byId('editor').value).toBe('# newer still\n');
  });

  test('a file that went away shows the read error while viewing and keeps the path', async () => {
    await doc.openDocument(A);
    disk.delete(A);
    await doc.handleMdChanged(A);
    await flush();
    expect(doc.getCurrentPath()).toBe(A);
    expect(byId('content').textContent).toBe(`Failed to read ${A}: No such file or directory`);
  });
});

describe('opens in order', () => {
  test('the last open asked for wins; an earlier slow read is dropped with its watch', async () => {
    let finishSlow;
    const realRead = fake.commands.read_md;
    fake.commands.read_md = (args) =>
      args.path === A
        ? new Promise((resolve) => {
            finishSlow = () => resolve(realRead(args));
          })
        : realRead(args);
    const first = doc.openDocument(A);
    await flush();
    const second = doc.openDocument(B);
    await second;
    finishSlow();
    await first;
    await flush();
    expect(doc.getCurrentPath()).toBe(B);
    expect(document.title).toBe('b.md — Tessary');
    expect(byId('content').textContent).toBe('rendered:# B\n');
    expect(fake.calls.filter((c) => c.command === 'watch_file').map((c) => c.args.path)).toEqual([B]);
  });
});

describe('drafts', () => {
  test("unsaved text goes to the host's memory 300 ms after typing stops, to its disk after a second, with the identity it was based on; a save discards it", async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('draft one');
    vi.advanceTimersByTime(299);
    expect(drafts.has(A)).toBe(false);
    vi.advanceTimersByTime(1);
    expect(drafts.get(A)).toMatchObject({
      content: 'draft one',
      memory_only: true,
      base_identity: identityOf('# A\n'),
    });
    vi.advanceTimersByTime(600);
    type('draft two');
    vi.advanceTimersByTime(999);
    expect(drafts.get(A)).toMatchObject({ content: 'draft two', memory_only: true });
    vi.advanceTimersByTime(1);
    expect(drafts.get(A)).toMatchObject({
      content: 'draft two',
      memory_only: false,
      base_identity: identityOf('# A\n'),
    });
    await doc.saveDocument();
    await flush();
    expect(drafts.has(A)).toBe(false);
  });

  test('a draft of this run (the view was restarted) comes back at once, marked unsaved', async () => {
    drafts.set(A, { content: 'typed before the crash', saved_at: 0, this_run: true });
    await doc.openDocument(A);
    expect(doc.getEditMode()).toBe(true);
    expect(byId('editor').value).toBe('typed before the crash');
    expect(document.title).toBe('● a.md — Tessary');
    expect(byId('toast').textContent).toContain('The view was restarted');
  });

  // Typing back to the saved text leaves the memory draft of the text before
  // until the disk timer fires; a document opened before then must not take
  // that timer, or the left document's stale draft comes back as unsaved text
  // the next time it opens.
  test.each([
    { name: 'nothing typed in the other one', typeInB: false },
    { name: 'typing in the other one at once', typeInB: true },
    { name: 'back to the first one at once', typeInB: false, backAtOnce: true },
  ])(
    'a draft left behind by edits undone just before another document opens is dropped, not restored later: $name',
    async ({ typeInB, backAtOnce }) => {
      await doc.openDocument(A);
      doc.setEditMode(true);
      type('# A\nundone');
      vi.advanceTimersByTime(300);
      expect(drafts.get(A)).toMatchObject({ content: '# A\nundone' });
      type('# A\n');
      vi.advanceTimersByTime(100);
      await doc.openDocument(B);
      if (backAtOnce) await doc.openDocument(A);
      if (typeInB) type('# B\nmore');
      vi.advanceTimersByTime(2000);
      await flush();
      expect(drafts.has(A)).toBe(false);
      if (typeInB) expect(drafts.get(B)).toMatchObject({ content: '# B\nmore' });
      if (typeInB) {
        type('# B\n');
        vi.advanceTimersByTime(2000);
        await flush();
      }
      await doc.openDocument(A);
      expect(byId('editor').value).toBe('# A\n');
      expect(doc.isDirty()).toBe(false);
    },
  );

  test('a draft of an earlier run is offered; "Restore" gives it back, "Discard" drops it', async () => {
    const savedAt = Date.UTC(2026, 0, 2, 3, 4, 5);
    drafts.set(A, { content: 'from last time', saved_at: savedAt, this_run: false });
    await doc.openDocument(A);
    expect(byId('alert-bar').hidden).toBe(false);
    expect(byId('alert-bar-text').textContent).toContain(
      `Restore unsaved changes from ${new Date(savedAt).toLocaleString('zh-Hant')}?`,
    );
    expect(doc.isDirty()).toBe(false);
    click('alert-restore');
    await flush();
    expect(byId('editor').value).toBe('from last time');
    expect(doc.isDirty()).toBe(true);

    drafts.set(B, { content: 'unwanted', saved_at: savedAt, this_run: false });
    await doc.openDocument(B);
    click('alert-discard');
    await flush();
    expect(drafts.has(B)).toBe(false);
    expect(byId('editor').value).toBe('# B\n');
  });
});

describe('scroll sync', () => {
  function pane(element, { scrollHeight, clientHeight }) {
    Object.defineProperty(element, 'scrollHeight', { configurable: true, value: scrollHeight });
    Object.defineProperty(element, 'clientHeight', { configurable: true, value: clientHeight });
  }

  test('moves the other pane to the same proportion, once per frame, only in edit mode', async () => {
    const editor = byId('editor');
    const content = byId('content');
    pane(editor, { scrollHeight: 1100, clientHeight: 100 });
    pane(content, { scrollHeight: 2100, clientHeight: 100 });
    editor.scrollTop = 0;
    content.scrollTop = 0;

    editor.scrollTop = 250;
    doc.syncScroll(editor, content);
    expect(content.scrollTop).toBe(0);

    doc.setEditMode(true);
    editor.scrollTop = 250;
    doc.syncScroll(editor, content);
    expect(content.scrollTop).toBe(500);
    // The target's own scroll event within the same frame must not drive back.
    content.scrollTop = 1000;
    doc.syncScroll(content, editor);
    expect(editor.scrollTop).toBe(250);

    await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    doc.syncScroll(content, editor);
    expect(editor.scrollTop).toBe(500);
  });

  // The engine raises the scroll event of a move made by the sync a frame
  // later. Were it to drive back, a mapping that is not exact both ways (the
  // editor measures lines it only estimated) kept the two panes moving each
  // other at every frame, long after the user stopped.
  test("the scroll event of the sync's own move, a frame later, does not drive back", async () => {
    const editor = byId('editor');
    const content = byId('content');
    pane(editor, { scrollHeight: 1100, clientHeight: 100 });
    pane(content, { scrollHeight: 2100, clientHeight: 100 });
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    doc.setEditMode(true);
    // past the aligning of the frames after entering
    for (let frames = 0; frames < 3; frames++) await frame();
    editor.scrollTop = 250;
    doc.syncScroll(editor, content);
    expect(content.scrollTop).toBe(500);
    // the editor's own correction after measuring the lines it drew
    editor.scrollTop = 251;
    await frame();
    doc.syncScroll(content, editor);
    expect(editor.scrollTop).toBe(251);
    // which itself goes to the preview once
    doc.syncScroll(editor, content);
    expect(content.scrollTop).toBe(502);
    await frame();
    doc.syncScroll(content, editor);
    expect(editor.scrollTop).toBe(251);
    // the user scrolling the preview still moves the editor
    await frame();
    content.scrollTop = 1000;
    doc.syncScroll(content, editor);
    expect(editor.scrollTop).toBe(500);
  });

  // The engine may raise the follower's scroll event again for the same
  // place, after a layout; taken for the reader's, it made the follower lead,
  // and the next change of layout pulled the reader's pane to it.
  test.each([
    { name: 'raised twice for the same place', shrinkTo: null, grownTo: 3100, top: 750 },
    { name: 'after its height shrank below that place', shrinkTo: 400, grownTo: 500, top: 100 },
  ])("the follower's scroll event $name leaves the reader's pane leading", async ({ shrinkTo, grownTo, top }) => {
    const editor = byId('editor');
    const content = byId('content');
    pane(editor, { scrollHeight: 1100, clientHeight: 100 });
    pane(content, { scrollHeight: 2100, clientHeight: 100 });
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    doc.setEditMode(true);
    for (let frames = 0; frames < 3; frames++) await frame();
    editor.scrollTop = 250;
    doc.syncScroll(editor, content);
    expect(content.scrollTop).toBe(500);
    await frame();
    doc.syncScroll(content, editor);
    if (shrinkTo !== null) {
      // the engine holds the pane at its new end
      pane(content, { scrollHeight: shrinkTo, clientHeight: 100 });
      content.scrollTop = shrinkTo - 100;
    }
    await frame();
    doc.syncScroll(content, editor);
    await frame();
    // an image loads: the preview, which only followed, is put at the editor's place
    const image = document.createElement('img');
    content.append(image);
    pane(content, { scrollHeight: grownTo, clientHeight: 100 });
    image.dispatchEvent(new Event('load'));
    await frame();
    expect(editor.scrollTop).toBe(250);
    expect(content.scrollTop).toBeCloseTo(top, 6);
  });

  // A dragged scrollbar raises a scroll event at every frame; the one that
  // comes while the guard of the one before is set is the reader's too, and
  // the last of a drag decides where the reader ends up.
  test("the reader's scroll that comes while the guard is set is answered when it ends", async () => {
    const editor = byId('editor');
    const content = byId('content');
    pane(editor, { scrollHeight: 1100, clientHeight: 100 });
    pane(content, { scrollHeight: 2100, clientHeight: 100 });
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    doc.setEditMode(true);
    for (let frames = 0; frames < 3; frames++) await frame();
    editor.scrollTop = 250;
    doc.syncScroll(editor, content);
    expect(content.scrollTop).toBe(500);
    editor.scrollTop = 400;
    doc.syncScroll(editor, content);
    expect(content.scrollTop).toBe(500);
    await frame();
    expect(content.scrollTop).toBe(800);
    // the preview's event for that move, a frame later, drives nothing back
    doc.syncScroll(content, editor);
    await frame();
    expect(editor.scrollTop).toBe(400);
  });

  // Keys move the editor (PageDown, Ctrl+End) before its scroll event says
  // so; a change of layout in that gap moved it back to the line of the
  // preview, which had led before.
  test('a key in the editor makes it lead before its scroll event comes', async () => {
    const editor = byId('editor');
    const content = byId('content');
    pane(editor, { scrollHeight: 1100, clientHeight: 100 });
    pane(content, { scrollHeight: 2100, clientHeight: 100 });
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    doc.setEditMode(true);
    for (let frames = 0; frames < 3; frames++) await frame();
    content.scrollTop = 1000;
    doc.syncScroll(content, editor);
    await frame();
    editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true }));
    editor.scrollTop = 1000;
    const image = document.createElement('img');
    content.append(image);
    image.dispatchEvent(new Event('load'));
    await frame();
    expect(editor.scrollTop).toBe(1000);
    expect(content.scrollTop).toBe(2000);
  });

  // An image that loads in the document view changes its height under the
  // reader without a scroll; the pane the reader moved last keeps its place
  // and the other one is brought to it.
  test.each([
    { name: 'the editor was moved last: the preview follows it', lead: 'editor', editorTop: 250, contentTop: 750 },
    {
      name: 'the preview was moved last: the editor follows it',
      lead: 'content',
      editorTop: 1000 / 3,
      contentTop: 1000,
    },
  ])('an image loading in the preview: $name', async ({ lead, editorTop, contentTop }) => {
    const editor = byId('editor');
    const content = byId('content');
    pane(editor, { scrollHeight: 1100, clientHeight: 100 });
    pane(content, { scrollHeight: 2100, clientHeight: 100 });
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    doc.setEditMode(true);
    for (let frames = 0; frames < 3; frames++) await frame();
    if (lead === 'editor') {
      editor.scrollTop = 250;
      doc.syncScroll(editor, content);
    } else {
      content.scrollTop = 1000;
      doc.syncScroll(content, editor);
    }
    await frame();
    const image = document.createElement('img');
    content.append(image);
    pane(content, { scrollHeight: 3100, clientHeight: 100 });
    image.dispatchEvent(new Event('load'));
    await frame();
    expect(editor.scrollTop).toBeCloseTo(editorTop, 6);
    expect(content.scrollTop).toBeCloseTo(contentTop, 6);
    // out of edit mode nothing follows
    doc.setEditMode(false);
    await frame();
    const [editorBefore, contentBefore] = [editor.scrollTop, content.scrollTop];
    pane(content, { scrollHeight: 4100, clientHeight: 100 });
    image.dispatchEvent(new Event('load'));
    await frame();
    expect([editor.scrollTop, content.scrollTop]).toEqual([editorBefore, contentBefore]);
  });

  test('entering edit mode keeps the preview at its share and puts the editor there, caret at the start', () => {
    const editor = byId('editor');
    const content = byId('content');
    pane(editor, { scrollHeight: 1100, clientHeight: 100 });
    pane(content, { scrollHeight: 2100, clientHeight: 100 });
    content.scrollTop = 1000;
    doc.setEditMode(true);
    expect(content.scrollTop).toBe(1000);
    expect(editor.scrollTop).toBe(500);
    expect(editor.selectionStart).toBe(0);
    expect(editor.contains(document.activeElement)).toBe(true);
  });

  // A tall image between two headings: by share of the way down, the preview
  // would show the middle of the image while the editor shows the second
  // heading's line. By source line they stay on the same section.
  describe('by source line, around a tall image', () => {
    const LINE = 20;
    const EDITOR_TOP = 32;
    // source line (0-based) of each block, its top and height in the preview
    const BLOCKS = [
      { line: 0, top: 32, height: 40 }, // # One
      { line: 2, top: 80, height: 3000 }, // ![tall](tall.png)
      { line: 4, top: 3100, height: 40 }, // ## Two
      { line: 6, top: 3160, height: 240 }, // a paragraph to line 39
    ];

    async function layOut() {
      disk.set(A, ['# One', '', '![tall](tall.png)', '', '## Two', '', ...Array(33).fill('text'), ''].join('\n'));
      await doc.openDocument(A);
      const { blockSourceLines } = await import('../render/content-blocks.js');
      const editor = byId('editor');
      const content = byId('content');
      pane(editor, { scrollHeight: EDITOR_TOP + 40 * LINE + 80, clientHeight: 500 });
      pane(content, { scrollHeight: 4000, clientHeight: 500 });
      content.getBoundingClientRect = () => ({ top: 0, bottom: 500 });
      const anchors = BLOCKS.map(({ line, top, height }) => {
        const element = document.createElement('p');
        element.getBoundingClientRect = () => ({
          top: top - content.scrollTop,
          bottom: top + height - content.scrollTop,
        });
        return { element, line };
      });
      blockSourceLines.mockReturnValue(anchors);
      // the editor's lines, each one line high
      const adapter = doc.getEditor();
      adapter.lineAtHeight = (y) => 1 + Math.max(0, y - EDITOR_TOP) / LINE;
      adapter.heightOfLine = (line) => EDITOR_TOP + (line - 1) * LINE;
      return { editor, content };
    }

    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

    test.each([
      { name: "the second heading at the editor's top", editorTop: EDITOR_TOP + 4 * LINE, contentTop: 3100 },
      // the image's block runs from its line to the heading's, two lines
      { name: "halfway through the image's block", editorTop: EDITOR_TOP + 3 * LINE, contentTop: (80 + 3100) / 2 },
      { name: 'the top of both', editorTop: 0, contentTop: 0 },
      // the last block runs to the end of the source, line 41
      { name: 'halfway through the last paragraph', editorTop: EDITOR_TOP + 23 * LINE, contentTop: 3160 + 120 },
    ])('$name: both panes show the same source line, from either side', async ({ editorTop, contentTop }) => {
      const { editor, content } = await layOut();
      doc.setEditMode(true);
      await frame();
      await frame();
      editor.scrollTop = editorTop;
      doc.syncScroll(editor, content);
      expect(content.scrollTop).toBeCloseTo(contentTop, 6);
      await frame();
      editor.scrollTop = 0;
      // the preview scrolled by the reader, away and back: the sync's own
      // move of it is no scroll of the reader's
      content.scrollTop = 0;
      doc.syncScroll(content, editor);
      await frame();
      content.scrollTop = contentTop;
      doc.syncScroll(content, editor);
      expect(editor.scrollTop).toBeCloseTo(editorTop, 6);
    });

    // read once per render: scrolling asks at every event
    test('the block lines are read again only after a render changed #content or the text shown', async () => {
      const { blockSourceLines } = await import('../render/content-blocks.js');
      const { getRenderedText } = await import('../render/pipeline.js');
      const { editor, content } = await layOut();
      const scrollEditorTo = async (top) => {
        editor.scrollTop = top;
        doc.syncScroll(editor, content);
        await frame();
      };
      blockSourceLines.mockClear();
      doc.setEditMode(true);
      await frame();
      for (const top of [0, 100, 200]) await scrollEditorTo(top);
      expect(blockSourceLines).toHaveBeenCalledTimes(1);
      // a line added above everything: the same nodes, every block a line lower
      const moved = blockSourceLines.mock.results[0].value.map(({ element, line }) => ({ element, line: line + 1 }));
      blockSourceLines.mockReturnValue(moved);
      getRenderedText.mockReturnValue('\n');
      await scrollEditorTo(EDITOR_TOP + 5 * LINE);
      expect(content.scrollTop).toBeCloseTo(3100, 6);
      expect(blockSourceLines).toHaveBeenCalledTimes(2);
      // a block put in, in the same task as the next question
      content.append(document.createElement('p'));
      await scrollEditorTo(0);
      expect(blockSourceLines).toHaveBeenCalledTimes(3);
      getRenderedText.mockReturnValue('');
    });

    test('entering edit mode puts the editor at the line the reader was at', async () => {
      const { editor, content } = await layOut();
      content.scrollTop = 3100;
      doc.setEditMode(true);
      expect(content.scrollTop).toBe(3100);
      expect(editor.scrollTop).toBe(EDITOR_TOP + 4 * LINE);
    });
  });

  test('a source that cannot scroll puts the target at the top', () => {
    const editor = byId('editor');
    const content = byId('content');
    pane(editor, { scrollHeight: 100, clientHeight: 100 });
    pane(content, { scrollHeight: 2100, clientHeight: 100 });
    content.scrollTop = 700;
    doc.setEditMode(true);
    doc.syncScroll(editor, content);
    expect(content.scrollTop).toBe(0);
  });
});

describe('saves to a chosen name never replace a file unasked', () => {
  const NOTES = '/docs/notes.md';
  const writes = () => fake.calls.filter((call) => call.command === 'write_md').map((call) => call.args);

  async function saveTypedText(answer) {
    doc.setEditMode(true);
    type('new notes');
    fake.saveAnswer = answer;
    return doc.saveDocument();
  }

  test.each([
    {
      name: 'a name the dialog answered without ".md" asks before replacing that file; "cancel" keeps it',
      replace: false,
    },
    { name: 'agreeing replaces it, expecting the file as it was when asked', replace: true },
  ])('$name', async ({ replace }) => {
    disk.set(NOTES, 'older notes');
    const { answerReplaceDialog } = await import('../app/export.js');
    const saving = saveTypedText('/docs/notes');
    await flush();
    expect(byId('replace-modal').hidden).toBe(false);
    expect(byId('replace-question').textContent).toContain('notes.md');
    answerReplaceDialog(replace);
    expect(await saving).toBe(replace);
    await flush();
    expect(disk.get(NOTES)).toBe(replace ? 'new notes' : 'older notes');
    expect(document.title).toBe(replace ? 'notes.md — Tessary' : '● 未命名 — Tessary');
    if (replace)
      expect(writes()).toEqual([
        expect.objectContaining({ path: NOTES, expected_identity: identityOf('older notes') }),
      ]);
    else expect(writes()).toEqual([]);
  });

  test('a free name is written only if it is still free: a file that appeared meanwhile is kept, and asked about', async () => {
    let checks = 0;
    fake.commands.path_exists = ({ path }) => {
      checks += 1;
      if (checks === 1) {
        disk.set(path, 'written by someone else meanwhile');
        return false;
      }
      return disk.has(path);
    };
    const { answerReplaceDialog } = await import('../app/export.js');
    const saving = saveTypedText('/docs/fresh.md');
    await flush();
    expect(writes()).toEqual([expect.objectContaining({ path: '/docs/fresh.md', create_new: true })]);
    expect(byId('replace-modal').hidden).toBe(false);
    expect(byId('replace-question').textContent).toContain('fresh.md');
    answerReplaceDialog(false);
    expect(await saving).toBe(false);
    expect(disk.get('/docs/fresh.md')).toBe('written by someone else meanwhile');
    expect(document.title).toBe('● 未命名 — Tessary');
  });
});

// Text the user holds against a file that changed since it was based on it:
// a save is refused, and asked again refused, until "Keep mine".
describe('a save against a file that changed unseen', () => {
  const OLD_BASE = identityOf('# A before\n');
  const ELSEWHERE = 'written elsewhere, no event yet';

  test.each([
    {
      name: 'typed while another program wrote the file, before its event came',
      onDisk: ELSEWHERE,
      async hold() {
        await doc.openDocument(A);
        doc.setEditMode(true);
        type('mine');
        disk.set(A, ELSEWHERE);
      },
    },
    {
      name: "an earlier run's draft says so, and restoring it goes through the conflict bar",
      onDisk: '# A\n',
      draft: true,
      async hold() {
        drafts.set(A, { content: 'mine', saved_at: 0, this_run: false, base_identity: OLD_BASE });
        await doc.openDocument(A);
        expect(byId('alert-bar-text').textContent).toContain('made before the file changed on disk');
        click('alert-restore');
        await flush();
      },
    },
    {
      name: 'a draft of this run comes back under the conflict bar at once',
      onDisk: '# A\n',
      draft: true,
      async hold() {
        drafts.set(A, { content: 'mine', saved_at: 0, this_run: true, base_identity: OLD_BASE });
        await doc.openDocument(A);
      },
    },
  ])('$name', async ({ hold, onDisk, draft }) => {
    await hold();
    expect(byId('editor').value).toBe('mine');
    if (draft) {
      // under the bar already, which has no text of the file the draft was
      // based on to merge with
      expect(byId('alert-bar').hidden).toBe(false);
      expect(byId('alert-keep')).not.toBeNull();
      expect(byId('alert-merge')).toBeNull();
    }
    expect(await doc.saveDocument()).toBe(false);
    await flush();
    expect(disk.get(A)).toBe(onDisk);
    expect(byId('alert-bar').hidden).toBe(false);
    expect(doc.isDirty()).toBe(true);
    expect(await doc.saveDocument()).toBe(false);
    expect(disk.get(A)).toBe(onDisk);
    click('alert-keep');
    expect(await doc.saveDocument()).toBe(true);
    expect(disk.get(A)).toBe('mine');
  });

  test('a draft based on the file as it still is is offered plainly and saved at once', async () => {
    drafts.set(A, { content: 'mine', saved_at: 0, this_run: false, base_identity: identityOf('# A\n') });
    await doc.openDocument(A);
    expect(byId('alert-bar-text').textContent).toContain('Restore unsaved changes from');
    click('alert-restore');
    await flush();
    expect(byId('alert-bar').hidden).toBe(true);
    expect(await doc.saveDocument()).toBe(true);
    expect(disk.get(A)).toBe('mine');
  });
});

describe('a draft the host cannot keep', () => {
  test.each([
    { lang: 'zh', text: '無法備份未存檔的變更（draft too large），程式當掉時會遺失，請儘快儲存。' },
    {
      lang: 'en',
      text: 'Unsaved changes cannot be backed up (draft too large); a crash would lose them, so save soon.',
    },
  ])('is told once in the bar ($lang)', async ({ lang, text }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { setLanguage } = await import('../app/i18n.js');
    setLanguage(lang);
    fake.commands.save_draft = () => {
      throw 'draft too large';
    };
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('a lot of text');
    vi.advanceTimersByTime(1000);
    await flush();
    expect(byId('alert-bar').hidden).toBe(false);
    expect(byId('alert-bar-text').textContent).toContain(text);
    click('alert-draft-ok');
    type('a lot more text');
    vi.advanceTimersByTime(1000);
    await flush();
    expect(byId('alert-bar').hidden).toBe(true);
  });
});

describe("the title's mark follows whether the editor differs from the disk", () => {
  test("another program writing exactly the editor's text leaves nothing unsaved and nothing to ask", async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('# A, edited\n');
    disk.set(A, '# A, edited\n');
    await doc.handleMdChanged(A);
    expect(document.title).toBe('a.md — Tessary');
    expect(byId('alert-bar').hidden).toBe(true);
    expect(doc.isDirty()).toBe(false);
  });

  test('a second Ctrl+S before the first save is back writes nothing over it and asks nothing', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('saved twice');
    const saves = [doc.saveDocument(), doc.saveDocument()];
    expect(await Promise.all(saves)).toEqual([true, true]);
    await flush();
    expect(disk.get(A)).toBe('saved twice');
    expect(document.title).toBe('a.md — Tessary');
    expect(byId('alert-bar').hidden).toBe(true);
  });
});

describe("a save after the document's folder moved", () => {
  const MOVED = '/moved/a.md';

  // The old folder is gone: a write there fails like the real host's.
  function moveFolder() {
    disk.delete(A);
    disk.set(MOVED, '# A\n');
    const write = fake.commands.write_md;
    fake.commands.write_md = (args) => {
      if (args.path.startsWith('/docs/')) throw `Failed to write ${args.path}: No such file or directory`;
      return write(args);
    };
  }

  test('goes to the new path the user was told about, which becomes the document', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('moved text');
    moveFolder();
    doc.handleMdMoved({ path: A, moved_to: MOVED });
    expect(await doc.saveDocument()).toBe(true);
    await flush();
    expect(disk.get(MOVED)).toBe('moved text');
    expect(doc.getCurrentPath()).toBe(MOVED);
    expect(document.title).toBe('a.md — Tessary');
    expect(fake.calls.filter((call) => call.command === 'watch_file').at(-1).args.path).toBe(MOVED);
  });

  test('with the folder gone, offers the save dialog and the chosen file becomes the document', async () => {
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('kept text');
    moveFolder();
    doc.handleMdMoved({ path: A, moved_to: null });
    fake.saveAnswer = '/elsewhere/a.md';
    expect(await doc.saveDocument()).toBe(true);
    expect(fake.saveRequests).toEqual([expect.objectContaining({ defaultName: 'a.md' })]);
    expect(disk.get('/elsewhere/a.md')).toBe('kept text');
    expect(doc.getCurrentPath()).toBe('/elsewhere/a.md');
    expect(doc.isDirty()).toBe(false);
  });
});

describe("the conflict bar's comparison", () => {
  const chunkTexts = () =>
    [...byId('alert-bar-detail').querySelectorAll('.compare-chunk pre')].map((pre) => pre.textContent);

  async function conflictOver(mine, theirs) {
    disk.set(A, '1\n2\n3\n4\n5\n6\n');
    await doc.openDocument(A);
    doc.setEditMode(true);
    type(mine);
    disk.set(A, theirs);
    await doc.handleMdChanged(A);
    await flush();
  }

  test('"Merge" takes both changes into the editor as one undoable edit, and the save writes them', async () => {
    await conflictOver('1\n2 mine\n3\n4\n5\n6\n', '1\n2\n3\n4\n5\nsix\n');
    click('alert-merge');
    expect(byId('editor').value).toBe('1\n2 mine\n3\n4\n5\nsix\n');
    expect(byId('alert-bar').hidden).toBe(true);
    expect(document.title).toBe('● a.md — Tessary');
    expect(await doc.saveDocument()).toBe(true);
    expect(disk.get(A)).toBe('1\n2 mine\n3\n4\n5\nsix\n');
    expect(byId('editor').editor.undo()).toBe(true);
    expect(byId('editor').value).toBe('1\n2 mine\n3\n4\n5\n6\n');
  });

  test('no "Merge" when both changed the same lines', async () => {
    await conflictOver('1\n2\n3\n4\n5\n6 mine\n', '1\n2\n3\n4\n5\nsix\n');
    expect(byId('alert-merge')).toBeNull();
    expect(byId('alert-keep')).not.toBeNull();
  });

  test('the focus starts on "Keep mine", so Enter alone never drops the edits', async () => {
    await conflictOver('1\n2 mine\n3\n4\n5\n6\n', '1\n2\n3\n4\n5\nsix\n');
    expect(document.activeElement.id).toBe('alert-keep');
    expect([...byId('alert-bar-actions').querySelectorAll('.alert-default')].map((button) => button.id)).toEqual([
      'alert-keep',
    ]);
  });

  test("shows the changed stretches and takes the disk's one by one, each an undoable edit", async () => {
    await conflictOver('1\n2 mine\n3\n4\n5\n6\n', '1\n2\n3\n4\n5\nsix\n');
    click('alert-compare');
    expect(chunkTexts()).toEqual(['2 mine', '2', '6', 'six']);
    click('compare-take-1');
    expect(byId('editor').value).toBe('1\n2 mine\n3\n4\n5\nsix\n');
    expect(doc.isDirty()).toBe(true);
    // the comparison follows: one stretch left
    expect(chunkTexts()).toEqual(['2 mine', '2']);
    expect(byId('editor').editor.undo()).toBe(true);
    expect(byId('editor').value).toBe('1\n2 mine\n3\n4\n5\n6\n');
    expect(chunkTexts()).toEqual(['2 mine', '2', '6', 'six']);
    // the bar still asks; nothing was written
    expect(byId('alert-bar').hidden).toBe(false);
    expect(disk.get(A)).toBe('1\n2\n3\n4\n5\nsix\n');
  });
});

describe('Save As', () => {
  test.each([
    {
      name: 'writes a copy under the chosen name, which the window then follows; the old file stays',
      answer: '/docs/copy',
      path: '/docs/copy.md',
      title: 'copy.md — Tessary',
    },
    { name: 'a cancelled dialog changes nothing', answer: null, path: A, title: '● a.md — Tessary' },
  ])('$name', async ({ answer, path, title }) => {
    disk.set(A, 'one\r\ntwo\r\n');
    await doc.openDocument(A);
    doc.setEditMode(true);
    type('one\ntwo\nthree\n');
    fake.saveAnswer = answer;
    await doc.saveDocumentAs();
    await flush();
    expect(fake.saveRequests).toEqual([expect.objectContaining({ defaultName: 'a.md' })]);
    expect(doc.getCurrentPath()).toBe(path);
    expect(document.title).toBe(title);
    expect(disk.get(A)).toBe('one\r\ntwo\r\n');
    if (answer) {
      // the lines keep the file's endings
      expect(disk.get(path)).toBe('one\r\ntwo\r\nthree\r\n');
      expect(fake.calls.filter((call) => call.command === 'watch_file').at(-1).args.path).toBe(path);
    }
  });
});

describe('new documents', () => {
  test.each([
    { lang: 'zh', clean: '未命名 — Tessary', typed: '● 未命名 — Tessary' },
    { lang: 'en', clean: 'Untitled — Tessary', typed: '● Untitled — Tessary' },
  ])('over a clean document, this window starts an empty untitled one ($lang)', async ({ lang, clean, typed }) => {
    const { setLanguage } = await import('../app/i18n.js');
    setLanguage(lang);
    await doc.openDocument(A);
    fake.calls = [];
    doc.newDocument();
    await flush();
    expect(document.title).toBe(clean);
    expect(doc.getCurrentPath()).toBe(null);
    expect(doc.getEditMode()).toBe(true);
    expect(byId('editor').value).toBe('');
    expect(byId('content').textContent).toBe('rendered:');
    expect(fake.calls.some((c) => c.command === 'open_untitled_window')).toBe(false);
    type('first words');
    expect(document.title).toBe(typed);
    // The other language follows at once.
    setLanguage(lang === 'zh' ? 'en' : 'zh');
    expect(document.title).toBe(lang === 'zh' ? '● Untitled — Tessary' : '● 未命名 — Tessary');
  });

  test.each([
    {
      name: 'a file',
      prepare: async () => {
        await doc.openDocument(A);
        doc.setEditMode(true);
        type('# A edited\n');
      },
      path: A,
      text: '# A edited\n',
    },
    {
      name: 'untitled text',
      prepare: async () => {
        doc.newDocument();
        type('mine');
      },
      path: null,
      text: 'mine',
    },
  ])(
    'over unsaved edits of $name, the host opens a new window and this one keeps them',
    async ({ prepare, path, text }) => {
      await prepare();
      fake.commands.open_untitled_window = () => null;
      fake.calls = [];
      doc.newDocument();
      await flush();
      expect(fake.calls.map((c) => c.command)).toEqual(['open_untitled_window']);
      expect(doc.getCurrentPath()).toBe(path);
      expect(byId('editor').value).toBe(text);
      expect(doc.isDirty()).toBe(true);
    },
  );

  test('a new window the host cannot start is told in the toast', async () => {
    doc.newDocument();
    type('mine');
    fake.commands.open_untitled_window = () => {
      throw 'No such file or directory (os error 2)';
    };
    doc.newDocument();
    await flush();
    expect(byId('toast').textContent).toBe('無法開啟新視窗：No such file or directory (os error 2)');
  });

  test('Ctrl+S on an untitled document asks for a name, even while empty, and the window follows the file', async () => {
    doc.newDocument();
    await flush();
    fake.saveAnswer = '/docs/fresh';
    fake.calls = [];
    expect(await doc.saveDocument()).toBe(true);
    await flush();
    expect(fake.saveRequests).toEqual([
      { filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }], defaultName: 'untitled.md' },
    ]);
    expect(disk.get('/docs/fresh.md')).toBe('');
    expect(document.title).toBe('fresh.md — Tessary');
    expect(doc.getCurrentPath()).toBe('/docs/fresh.md');
    expect(fake.calls.filter((c) => c.command === 'watch_file').map((c) => c.args.path)).toEqual(['/docs/fresh.md']);
    expect(JSON.parse(localStorage.getItem('recents'))).toEqual(['/docs/fresh.md']);
    // A second Ctrl+S has nothing to write and asks nothing.
    expect(await doc.saveDocument()).toBe(true);
    expect(fake.saveRequests).toHaveLength(1);
  });

  test('a cancelled name leaves the untitled text and its mark', async () => {
    doc.newDocument();
    type('keep me');
    fake.saveAnswer = null;
    expect(await doc.saveDocument()).toBe(false);
    expect(document.title).toBe('● 未命名 — Tessary');
    expect(byId('editor').value).toBe('keep me');
  });

  test("the menu's New and Save As: Save As shows only with a document, and both act", async () => {
    expect(byId('save-as-btn').hidden).toBe(true);
    click('new-btn');
    await flush();
    expect(document.title).toBe('未命名 — Tessary');
    expect(byId('save-as-btn').hidden).toBe(false);
    type('via the menu');
    fake.saveAnswer = '/docs/menu.md';
    click('save-as-btn');
    await flush();
    expect(disk.get('/docs/menu.md')).toBe('via the menu');
    expect(document.title).toBe('menu.md — Tessary');
  });

  test("the offer of an earlier run's untitled draft outlasts Ctrl+N, and restoring it fills the new document", async () => {
    drafts.set('', { content: 'typed before the crash', saved_at: 0, this_run: false });
    await doc.offerUntitledDraft();
    expect(byId('alert-bar').hidden).toBe(false);
    doc.newDocument();
    await flush();
    expect(byId('alert-bar').hidden).toBe(false);
    click('alert-restore');
    await flush();
    expect(byId('editor').value).toBe('typed before the crash');
    expect(document.title).toBe('● 未命名 — Tessary');
  });

  test("the offer of a file's draft goes with the file: Ctrl+N over it hides the bar, and the draft stays for the file", async () => {
    drafts.set(A, { content: 'from last time', saved_at: 0, this_run: false });
    await doc.openDocument(A);
    expect(byId('alert-bar').hidden).toBe(false);
    doc.newDocument();
    await flush();
    expect(byId('alert-bar').hidden).toBe(true);
    expect(drafts.get(A).content).toBe('from last time');
  });

  test('closing a clean untitled document goes back to the start screen', async () => {
    doc.newDocument();
    doc.requestDocumentClose();
    await flush();
    expect(document.title).toBe('Tessary');
    expect(doc.getEditMode()).toBe(false);
    expect(byId('empty-open')).not.toBeNull();
    expect(byId('close-doc-btn').hidden).toBe(true);
  });
});
