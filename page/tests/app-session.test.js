// The open document's transitions, without a page: each case starts from a
// session, applies events and checks the session and the effects asked for.
import { describe, expect, test } from 'vitest';
import { initialSession, step, stateOf, hasDocument, CHANGED_ON_DISK } from '../app/session.js';

const A = '/docs/a.md';

const types = (effects) => effects.map((effect) => effect.type);

// A session with A open: read under the generation its open started.
function openA(text = '# A\n', { editMode = false } = {}) {
  const base = { ...initialSession(), editMode };
  const started = step(base, { type: 'open' }).session;
  return step(started, {
    type: 'read-settled',
    generation: started.generation,
    path: A,
    text,
    identity: `id:${text}`,
    editorBuilt: true,
  }).session;
}

const dirtyA = (mine = '# A!\n') =>
  step(openA('# A\n', { editMode: true }), { type: 'edit', editorText: mine }).session;

describe('opening', () => {
  test('a read of an older open is dropped; the newest one is adopted', () => {
    const first = step(initialSession(), { type: 'open' }).session;
    const second = step(first, { type: 'open' }).session;
    const stale = step(second, {
      type: 'read-settled',
      generation: first.generation,
      path: A,
      text: 'old',
      identity: 'i1',
      editorBuilt: true,
    });
    expect(stale.session).toBe(second);
    expect(stale.effects).toEqual([]);
    const fresh = step(second, {
      type: 'read-settled',
      generation: second.generation,
      path: A,
      text: 'new\r\n',
      identity: 'i2',
      editorBuilt: true,
    });
    expect(fresh.session).toMatchObject({
      path: A,
      savedText: 'new\r\n',
      savedTextInEditor: 'new\n',
      identity: 'i2',
      dirty: false,
    });
    expect(stateOf(fresh.session)).toBe('saved');
  });

  test.each([
    {
      name: 'another document in edit mode starts the editor afresh',
      editMode: true,
      path: '/docs/b.md',
      editorBuilt: true,
      editor: 'editor-reset',
      costs: true,
    },
    {
      name: 'the same document in edit mode keeps its undo history',
      editMode: true,
      path: A,
      editorBuilt: true,
      editor: 'editor-replace',
      costs: false,
    },
    {
      name: 'preview mode leaves a built editor alone',
      editMode: false,
      path: '/docs/b.md',
      editorBuilt: true,
      editor: null,
      costs: true,
    },
    {
      name: 'an editor not yet built holds the text for later',
      editMode: false,
      path: '/docs/b.md',
      editorBuilt: false,
      editor: 'editor-reset',
      costs: true,
    },
  ])('$name', ({ editMode, path, editorBuilt, editor, costs }) => {
    const before = { ...openA('# A\n', { editMode }), generation: 7 };
    const { effects } = step(before, {
      type: 'read-settled',
      generation: 7,
      path,
      text: 'x',
      identity: 'i',
      editorBuilt,
    });
    const editorEffects = effects.filter((effect) => effect.type.startsWith('editor-')).map((effect) => effect.type);
    expect(editorEffects).toEqual(editor ? [editor] : []);
    expect(types(effects).includes('forget-preview-costs')).toBe(costs);
    expect(types(effects).at(-1)).toBe('title');
  });

  test('a failed read shows the error only for the current open and changes nothing', () => {
    const session = openA();
    expect(step(session, { type: 'read-failed', generation: session.generation, error: 'gone' })).toEqual({
      session,
      effects: [{ type: 'error-view', error: 'gone' }],
    });
    expect(step(session, { type: 'read-failed', generation: session.generation - 1, error: 'gone' }).effects).toEqual(
      [],
    );
  });
});

describe('editing and saving', () => {
  test.each([
    { name: 'a different text is unsaved', saved: '# A\n', typed: '# A!\n', dirty: true, draft: 'schedule-draft' },
    // the draft goes at once, before another document can be opened
    {
      name: 'typing back the saved text is clean',
      saved: '# A\n',
      typed: '# A\n',
      dirty: false,
      draft: 'discard-draft',
    },
    {
      name: 'CRLF on disk against the same lines in the editor is clean',
      saved: 'a\r\nb\r\n',
      typed: 'a\nb\n',
      dirty: false,
      draft: 'discard-draft',
    },
  ])('$name', ({ saved, typed, dirty, draft }) => {
    const { session, effects } = step(openA(saved, { editMode: true }), { type: 'edit', editorText: typed });
    expect(session.dirty).toBe(dirty);
    expect(types(effects)).toEqual(['title', draft, 'schedule-preview']);
    if (!dirty) expect(effects[1].path).toBe(session.path);
  });

  test('a finished save adopts the written text; typing during the write keeps it unsaved', () => {
    const started = step(dirtyA('one\n'), { type: 'save-started', path: A }).session;
    expect(stateOf(started)).toBe('saving');
    const clean = step(started, {
      type: 'save-finished',
      kind: 'save',
      path: A,
      text: 'one\n',
      identity: 'w1',
      editorText: 'one\n',
    });
    expect(clean.session).toMatchObject({ savedText: 'one\n', identity: 'w1', dirty: false, saving: false });
    expect(types(clean.effects)).toEqual(['discard-draft', 'title']);
    const typed = step(started, {
      type: 'save-finished',
      kind: 'save',
      path: A,
      text: 'one\n',
      identity: 'w1',
      editorText: 'one more\n',
    });
    expect(typed.session.dirty).toBe(true);
    expect(types(typed.effects)).toEqual(['title']);
  });

  test('a save finished for a document no longer open changes nothing of the new one', () => {
    const session = { ...dirtyA(), path: '/docs/b.md', saving: true };
    const { session: after, effects } = step(session, {
      type: 'save-finished',
      kind: 'save',
      path: A,
      text: 'x',
      identity: 'w',
      editorText: 'x',
    });
    expect(after).toEqual({ ...session, saving: false });
    expect(effects).toEqual([]);
  });

  test.each([
    {
      name: 'refused because the file changed: the disk is read and asked about',
      message: `Failed to write ${A}${CHANGED_ON_DISK}`,
      path: A,
      effect: 'ask-after-refusal',
    },
    {
      name: 'any other failure is told',
      message: 'Failed to write: Permission denied',
      path: A,
      effect: 'save-failure',
    },
    {
      name: 'a dialog save that failed is told, with no document to ask about',
      message: `x${CHANGED_ON_DISK}`,
      path: null,
      effect: 'save-failure',
    },
  ])('a failed save: $name', ({ message, path, effect }) => {
    const session = step(dirtyA(), { type: 'save-started', path: A }).session;
    const { session: after, effects } = step(session, { type: 'save-failed', path, message, now: 5 });
    expect(types(effects)).toEqual([effect]);
    expect(after.saving).toBe(false);
    expect(after.dirty).toBe(true);
  });
});

describe('changes on disk', () => {
  const read = (text) => ({ text, identity: `id:${text}` });
  const diskRead = (session, value, facts = {}) =>
    step(session, {
      type: 'disk-read',
      read: value,
      barOpen: false,
      now: 10_000,
      editorText: '',
      editorHeldSaved: true,
      ...facts,
    });

  test.each([
    { name: 'our own echo (same identity) changes nothing', session: () => openA(), read: read('# A\n'), effects: [] },
    {
      name: 'the same text under a new identity is adopted silently',
      session: () => openA(),
      read: { text: '# A\n', identity: 'touched' },
      effects: [],
      identity: 'touched',
    },
    {
      name: 'new text with nothing unsaved is taken',
      session: () => openA(),
      read: read('# B\n'),
      effects: ['editor-replace', 'hide-bar', 'cancel-preview', 'add-recent', 'title', 'render-editor-or', 'explorer'],
      savedText: '# B\n',
    },
    {
      name: 'new text under unsaved edits asks in the bar',
      session: () => dirtyA(),
      read: read('# B\n'),
      effects: ['conflict-bar'],
      state: 'conflict',
    },
    {
      name: 'the disk text "Keep mine" allowed to replace is not asked about again',
      session: () => ({ ...dirtyA(), overwriteIdentity: 'id:# B\n' }),
      read: read('# B\n'),
      effects: [],
    },
  ])('$name', ({ session, read: value, effects, identity, savedText, state }) => {
    const result = diskRead(session(), value);
    expect(types(result.effects)).toEqual(effects);
    if (identity) expect(result.session.identity).toBe(identity);
    if (savedText) expect(result.session.savedText).toBe(savedText);
    if (state) expect(stateOf(result.session)).toBe(state);
  });

  test('a newer disk text while the bar asks keeps the question and refreshes an open comparison', () => {
    const asking = { ...diskRead(dirtyA(), read('# B\n')).session, comparing: true };
    const newer = diskRead(asking, read('# C\n'), { barOpen: true });
    expect(newer.session.conflict.text).toBe('# C\n');
    expect(newer.effects).toEqual([{ type: 'compare-detail', show: true }]);
  });

  test('a read failure is said once per burst, in the error view while only reading', () => {
    const failure = { failure: 'gone', message: 'gone' };
    expect(types(diskRead(openA(), failure).effects)).toEqual(['error-view']);
    const once = diskRead(dirtyA(), failure);
    expect(types(once.effects)).toEqual(['toast']);
    expect(stateOf(once.session)).toBe('orphan');
    expect(diskRead(once.session, failure).effects).toEqual([]);
    // right after a failed save, its reason keeps the toast
    expect(diskRead({ ...dirtyA(), saveFailureAt: 9_000 }, failure).effects).toEqual([]);
  });

  test.each([
    {
      choice: 'reload',
      state: 'saved',
      effects: [
        'editor-replace',
        'hide-bar',
        'cancel-preview',
        'add-recent',
        'title',
        'render-editor-or',
        'explorer',
        'discard-draft',
      ],
    },
    { choice: 'keep', state: 'dirty', effects: [], overwrite: 'id:# B\n' },
    { choice: 'compare', state: 'conflict', effects: ['compare-detail'] },
  ])('the conflict choice "$choice"', ({ choice, state, effects, overwrite }) => {
    const asking = diskRead(dirtyA(), read('# B\n')).session;
    const { session, effects: done } = step(asking, { type: 'conflict-choice', choice, editorHeldSaved: false });
    expect(stateOf(session)).toBe(state);
    expect(types(done)).toEqual(effects);
    if (overwrite) expect(session.overwriteIdentity).toBe(overwrite);
  });

  test('a watch that finds another identity than the read checks the disk', () => {
    expect(step(openA(), { type: 'watched', path: A, identity: 'other' }).effects).toEqual([{ type: 'check-disk' }]);
    expect(step(openA(), { type: 'watched', path: A, identity: 'id:# A\n' }).effects).toEqual([]);
    expect(step(openA(), { type: 'watched', path: '/docs/b.md', identity: 'other' }).effects).toEqual([]);
  });
});

describe('closing and the unsaved-changes dialog', () => {
  test.each([
    {
      name: 'close while clean closes',
      session: () => openA(),
      event: { action: 'doc' },
      effects: [{ type: 'close' }],
    },
    {
      name: 'close while dirty asks',
      session: () => dirtyA(),
      event: { action: 'doc' },
      effects: [{ type: 'close-dialog' }],
      pending: { action: 'doc', target: null },
    },
    {
      name: 'switch while clean opens',
      session: () => openA(),
      event: { action: 'switch', target: '/b.md' },
      effects: [{ type: 'open', path: '/b.md' }],
    },
    {
      name: 'switch while dirty asks',
      session: () => dirtyA(),
      event: { action: 'switch', target: '/b.md' },
      effects: [{ type: 'close-dialog' }],
      pending: { action: 'switch', target: '/b.md' },
    },
    {
      name: 'switch to the open document does nothing, even dirty',
      session: () => dirtyA(),
      event: { action: 'switch', target: A },
      effects: [],
    },
    {
      name: 'the window close while dirty is vetoed and asks',
      session: () => dirtyA(),
      event: { action: 'window' },
      effects: [{ type: 'veto' }, { type: 'close-dialog' }],
      pending: { action: 'window', target: null },
    },
  ])('$name', ({ session, event, effects, pending }) => {
    const result = step(session(), { type: 'close-requested', ...event });
    expect(result.effects).toEqual(effects);
    if (pending) expect(result.session.pending).toEqual(pending);
  });

  test.each([
    { action: 'doc', target: null, last: { type: 'close' } },
    { action: 'switch', target: '/b.md', last: { type: 'open', path: '/b.md' } },
    { action: 'window', target: null, last: { type: 'destroy-window' } },
  ])('discarding for "$action" drops the edits and goes on', ({ action, target, last }) => {
    const asking = step(dirtyA(), { type: 'close-requested', action, target }).session;
    const { session, effects } = step(asking, { type: 'run-pending' });
    expect(session.dirty).toBe(false);
    expect(effects).toEqual([{ type: 'discard-draft', path: A }, { type: 'title' }, last]);
  });

  test('close forgets the document, leaves edit mode and drops its draft and any conflict', () => {
    const asking = step(dirtyA(), {
      type: 'disk-read',
      read: { text: 'x', identity: 'x' },
      barOpen: false,
      now: 0,
      editorText: '',
      editorHeldSaved: false,
    }).session;
    const { session, effects } = step(asking, { type: 'close' });
    expect(session).toMatchObject({
      path: null,
      savedText: '',
      identity: null,
      dirty: false,
      conflict: null,
      editMode: false,
      generation: asking.generation + 1,
    });
    expect(types(effects)).toEqual(['hide-bar', 'discard-draft', 'cancel-preview', 'edit-ui', 'empty-view', 'title']);
  });
});

describe("what keeps the user's text", () => {
  test.each([
    {
      name: 'a change check',
      event: (read) => ({
        type: 'disk-read',
        read,
        barOpen: false,
        now: 0,
        editorText: '# A!\n',
        editorHeldSaved: false,
      }),
    },
    { name: 'the read after a refused save', event: (read) => ({ type: 'refusal-read', read, editorText: '# A!\n' }) },
  ])("$name finding the editor's own text on disk leaves nothing unsaved or asked", ({ event }) => {
    const { session, effects } = step(dirtyA('# A!\n'), event({ text: '# A!\r\n', identity: 'theirs' }));
    expect(session).toMatchObject({ dirty: false, conflict: null, savedText: '# A!\r\n', identity: 'theirs' });
    expect(types(effects)).toEqual(['discard-draft', 'title']);
  });

  test('a restored draft based on an older text asks in the conflict bar, against the disk as read', () => {
    const restored = step(openA(), { type: 'draft-restored', editorText: 'mine', baseChanged: true });
    expect(restored.session.conflict).toEqual({ text: '# A\n', identity: 'id:# A\n' });
    expect(restored.effects.at(-1)).toEqual({ type: 'conflict-bar', draft: true });
    const plain = step(openA(), { type: 'draft-restored', editorText: 'mine', baseChanged: false });
    expect(stateOf(plain.session)).toBe('dirty');
  });

  test('a draft failure is told once per document', () => {
    const told = step(dirtyA(), { type: 'draft-failed', message: 'too large' });
    expect(told.effects).toEqual([{ type: 'draft-failure', message: 'too large' }]);
    expect(step(told.session, { type: 'draft-failed', message: 'too large' }).effects).toEqual([]);
    const reopened = step(told.session, {
      type: 'read-settled',
      generation: told.session.generation,
      path: '/docs/b.md',
      text: '',
      identity: null,
      editorBuilt: true,
    });
    expect(step(reopened.session, { type: 'draft-failed', message: 'too large' }).effects).toHaveLength(1);
  });

  test('after the folder moved, the document follows to the new path; with none known it stays', () => {
    const moved = step(dirtyA(), { type: 'moved', path: A, movedTo: '/moved/a.md' }).session;
    expect(stateOf(moved)).toBe('orphan');
    expect(step(moved, { type: 'relocate' }).session).toMatchObject({ path: '/moved/a.md', moved: null, dirty: true });
    const gone = step(dirtyA(), { type: 'moved', path: A, movedTo: null }).session;
    expect(step(gone, { type: 'relocate' }).session.path).toBe(A);
  });
});

describe('new and untitled documents', () => {
  const untitled = () => step(openA(), { type: 'new-requested', reading: null }).session;
  const typedUntitled = (text = 'draft text') => step(untitled(), { type: 'edit', editorText: text }).session;
  const NEW_HERE = [
    'hide-bar',
    'cancel-preview',
    'forget-preview-costs',
    'editor-reset',
    'edit-ui',
    'render-editor',
    'explorer',
    'title',
  ];
  // With no file open the bar offers untitled text of an earlier run, which still applies.
  const KEEPING_BAR = NEW_HERE.slice(1);

  test.each([
    { name: 'with no document, here', session: () => initialSession(), effects: KEEPING_BAR },
    { name: 'over a clean document being read, here', session: () => openA(), effects: NEW_HERE },
    {
      name: 'over a clean document being edited, here',
      session: () => openA('# A\n', { editMode: true }),
      effects: NEW_HERE,
    },
    { name: 'over a clean untitled one, here again', session: () => untitled(), effects: KEEPING_BAR },
    { name: 'over unsaved edits of a file, in a new window', session: () => dirtyA(), effects: ['new-window'] },
    { name: 'over unsaved untitled text, in a new window', session: () => typedUntitled(), effects: ['new-window'] },
    {
      name: 'over a conflict with the disk, in a new window',
      session: () =>
        step(dirtyA(), { type: 'refusal-read', read: { text: 'theirs', identity: 't' }, editorText: '# A!\n' }).session,
      effects: ['new-window'],
    },
  ])('Ctrl+N $name', ({ session, effects }) => {
    const before = session();
    const result = step(before, { type: 'new-requested', reading: null });
    expect(types(result.effects)).toEqual(effects);
    if (effects[0] === 'new-window') {
      expect(result.session).toBe(before);
      return;
    }
    expect(result.session).toMatchObject({
      path: null,
      untitled: true,
      editMode: true,
      dirty: false,
      savedText: '',
      identity: null,
      conflict: null,
      generation: before.generation + 1,
    });
    expect(result.effects).toContainEqual({ type: 'editor-reset', text: '' });
    expect(result.effects).toContainEqual(expect.objectContaining({ type: 'edit-ui', on: true, refill: false }));
    expect(result.effects).toContainEqual({ type: 'explorer', path: null });
    expect(hasDocument(result.session)).toBe(true);
  });

  test('a read of the file open before Ctrl+N is dropped', () => {
    const before = step(initialSession(), { type: 'open' }).session;
    const fresh = step(before, { type: 'new-requested', reading: null }).session;
    const late = step(fresh, {
      type: 'read-settled',
      generation: before.generation,
      path: A,
      text: 'late',
      identity: 'l',
      editorBuilt: true,
    });
    expect(late.session).toBe(fresh);
  });

  test.each([
    { name: 'typing with no document open makes it untitled', session: () => initialSession(), untitled: true },
    {
      name: 'typing in an open file leaves it titled',
      session: () => openA('# A\n', { editMode: true }),
      untitled: false,
    },
  ])('$name', ({ session, untitled: expected }) => {
    const typed = step(session(), { type: 'edit', editorText: 'x' }).session;
    expect(typed.untitled).toBe(expected);
    expect(typed.dirty).toBe(true);
  });

  test('a draft of text with no document, restored at start-up, is an untitled document', () => {
    const { session } = step(
      { ...initialSession(), editMode: true },
      { type: 'draft-restored', editorText: 'kept', baseChanged: false },
    );
    expect(session).toMatchObject({ untitled: true, dirty: true, conflict: null });
  });

  test('saving untitled text under a name makes it that file: its draft goes, the file is watched and listed', () => {
    const { session, effects } = step(typedUntitled('hello'), {
      type: 'saved-as',
      path: '/docs/new.md',
      text: 'hello',
      identity: 'n1',
      editorText: 'hello',
    });
    expect(session).toMatchObject({
      path: '/docs/new.md',
      untitled: false,
      dirty: false,
      savedText: 'hello',
      identity: 'n1',
    });
    expect(effects).toEqual([
      { type: 'discard-draft', path: null },
      { type: 'add-recent', path: '/docs/new.md' },
      { type: 'title' },
      { type: 'watch', path: '/docs/new.md' },
      { type: 'explorer', path: '/docs/new.md' },
    ]);
  });

  test.each([
    { name: 'closing it', event: { type: 'close' } },
    {
      name: 'opening a file over it',
      event: { type: 'read-settled', path: A, text: 'a', identity: 'a', editorBuilt: true },
    },
  ])('$name ends the untitled document', ({ event }) => {
    const before = untitled();
    const { session } = step(before, { generation: before.generation, ...event });
    expect(session.untitled).toBe(false);
    expect(hasDocument(session)).toBe(event.type !== 'close');
  });

  test('closing unsaved untitled text asks first; discarding drops its draft', () => {
    const asking = step(typedUntitled(), { type: 'close-requested', action: 'doc' });
    expect(asking.effects).toEqual([{ type: 'close-dialog' }]);
    expect(step(asking.session, { type: 'run-pending' }).effects).toEqual([
      { type: 'discard-draft', path: null },
      { type: 'title' },
      { type: 'close' },
    ]);
  });
});
