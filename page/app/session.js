// The open document as one value and the one function that moves it on.
// `step(session, event)` is pure: it answers the next session and the effects
// (host calls, DOM work) the driver in document.js carries out, in order.
// Whatever the driver saw of the world (the editor's text against the saved
// text, whether the bar is open, the time) comes in on the event, so every
// rule about what the document is lives here and can be tried without a page.
import { normalizeEndings } from './line-endings.js';

// The host's reason when a save finds the file changed since it was read.
export const CHANGED_ON_DISK = ': the file changed on disk since it was read';
// A failed save is said alone this long: the watcher's read failure of the
// same file would otherwise take the toast before its reason could be read.
export const SAVE_FAILURE_KEPT_MS = 3000;

export function initialSession() {
  return {
    path: null,
    // A document with no file yet (Ctrl+N, or text typed with none open):
    // it has a title and a close button, and its first save asks for a name.
    untitled: false,
    // What the host said about the file when it was last read or written; a
    // change whose file still has it is our own save's echo, or nothing.
    identity: null,
    savedText: '',
    // savedText as the editor holds it ("\n" only), for the dirty check on every input.
    savedTextInEditor: '',
    editMode: false,
    dirty: false,
    // Every open and close counts up; what a read started under an older
    // generation finds is dropped.
    generation: 0,
    // How many writes have started and whether one is under way: a change
    // check waits for it and reads again when one started during its read.
    savesStarted: 0,
    saving: false,
    // The disk's text and identity while the user has not chosen between it
    // and their unsaved edits; `comparing` while the bar shows both.
    conflict: null,
    comparing: false,
    // After "Keep mine": the identity of the disk text the next save may replace.
    overwriteIdentity: null,
    // What the unsaved-changes dialog does after its save or discard.
    pending: { action: 'window', target: null },
    // The last read failure a change check saw, said once per burst.
    readFailure: null,
    saveFailureAt: -Infinity,
    // The folder was moved ({ to: new path or null when it is gone}).
    moved: null,
    // Whether the user was told that drafts of this document are not kept.
    draftFailureTold: false,
  };
}

// Whether the window holds a document, with a file or untitled.
export const hasDocument = (session) => session.path !== null || session.untitled;

// The document's named state, derived from the rest.
export function stateOf(session) {
  if (session.conflict) return 'conflict';
  if (session.saving) return 'saving';
  if (session.moved || (session.readFailure !== null && session.dirty)) return 'orphan';
  if (session.readFailure !== null) return 'error';
  return session.dirty ? 'dirty' : 'saved';
}

const withSaved = (session, text, identity) => ({
  ...session,
  savedText: text,
  savedTextInEditor: normalizeEndings(text),
  identity,
});

function opened(session, event) {
  if (event.generation !== session.generation) return { session, effects: [] };
  const samePath = event.path === session.path;
  const next = {
    ...withSaved(session, event.text, event.identity),
    path: event.path,
    untitled: false,
    dirty: false,
    conflict: null,
    comparing: false,
    overwriteIdentity: null,
    readFailure: null,
    moved: null,
    draftFailureTold: samePath && session.draftFailureTold,
  };
  const effects = [{ type: 'hide-bar' }, { type: 'cancel-preview' }];
  if (!samePath) effects.push({ type: 'forget-preview-costs' });
  effects.push({ type: 'add-recent', path: event.path });
  // The same document again keeps its undo history; another starts afresh.
  // An editor not yet built holds the document's text for whoever reads it.
  if (session.editMode) effects.push({ type: samePath ? 'editor-replace' : 'editor-reset', text: event.text });
  else if (!event.editorBuilt) effects.push({ type: 'editor-reset', text: event.text });
  effects.push({ type: 'title' });
  return { session: next, effects };
}

// The disk text becomes the saved text; the editor takes it too when it shows
// this document (or `replaceEditor`), as one step its undo can take back.
function tookDiskText(session, read, { editorHeldSaved, replaceEditor = false }) {
  const next = {
    ...withSaved(session, read.text, read.identity),
    overwriteIdentity: null,
    conflict: null,
    comparing: false,
    dirty: false,
    readFailure: null,
  };
  const effects = [];
  if (session.editMode || editorHeldSaved || replaceEditor) effects.push({ type: 'editor-replace', text: read.text });
  effects.push(
    { type: 'hide-bar' },
    { type: 'cancel-preview' },
    { type: 'add-recent', path: session.path },
    { type: 'title' },
    { type: 'render-editor-or', text: read.text },
    { type: 'explorer', path: session.path },
  );
  return { session: next, effects };
}

// The disk now holds what the editor holds (the edits were written by another
// window, or a second save found the first one's bytes): nothing is unsaved,
// and there is nothing to ask about.
function caughtUp(session, read) {
  const next = {
    ...withSaved(session, read.text, read.identity),
    dirty: false,
    conflict: null,
    comparing: false,
    overwriteIdentity: null,
    readFailure: null,
  };
  const effects = session.conflict ? [{ type: 'hide-bar' }] : [];
  return { session: next, effects: [...effects, { type: 'discard-draft', path: session.path }, { type: 'title' }] };
}

// What a change check read of the open file (`read`: { text, identity } or { failure }).
function diskRead(session, event) {
  const { read } = event;
  if (read.failure !== undefined) {
    // Deleted or moved away. While reading, the view says so; unsaved text is
    // kept and the next save writes it back. A burst gives the same failure
    // again: it is said once.
    const message = read.message;
    const effects = [];
    if (!session.editMode && !session.dirty) effects.push({ type: 'error-view', error: read.failure });
    else if (message !== session.readFailure && event.now - session.saveFailureAt > SAVE_FAILURE_KEPT_MS) {
      effects.push({ type: 'toast', text: message });
    }
    return { session: { ...session, readFailure: message }, effects };
  }
  const settled = { ...session, readFailure: null, moved: null };
  if (read.identity !== null && (read.identity === session.identity || read.identity === session.overwriteIdentity)) {
    return { session: settled, effects: [] };
  }
  if (read.text === session.savedText) {
    // Touched, or copied back unchanged: nothing to take or to ask about.
    return { session: { ...settled, identity: read.identity }, effects: [] };
  }
  if (!session.dirty) return tookDiskText(settled, read, event);
  if (normalizeEndings(read.text) === event.editorText) return caughtUp(settled, read);
  if (session.conflict && read.text === session.conflict.text) {
    return { session: { ...settled, conflict: { ...session.conflict, identity: read.identity } }, effects: [] };
  }
  // A newer disk text while the bar already asks: the question stays the
  // same, and an open comparison shows the newer text.
  const asking = session.conflict !== null && event.barOpen;
  const next = { ...settled, conflict: { text: read.text, identity: read.identity } };
  if (!asking) return { session: { ...next, comparing: false }, effects: [{ type: 'conflict-bar' }] };
  return { session: next, effects: session.comparing ? [{ type: 'compare-detail', show: true }] : [] };
}

function conflictChoice(session, event) {
  if (event.choice === 'reload') {
    if (!session.conflict) return { session, effects: [] };
    // Mine are dropped for the disk's text; still one undo away.
    const took = tookDiskText(session, session.conflict, { ...event, replaceEditor: true });
    return { session: took.session, effects: [...took.effects, { type: 'discard-draft', path: session.path }] };
  }
  if (event.choice === 'keep') {
    return {
      session: { ...session, overwriteIdentity: session.conflict?.identity ?? null, conflict: null, comparing: false },
      effects: [],
    };
  }
  const comparing = !session.comparing;
  return { session: { ...session, comparing }, effects: [{ type: 'compare-detail', show: comparing }] };
}

function saveFinished(session, event) {
  const after = { ...session, saving: false };
  if (event.path !== session.path) return { session: after, effects: [] };
  if (event.kind === 'view') {
    // A change made in the view: the editor, holding the saved text, follows
    // as one step of its history.
    const effects = event.editorHeldSaved ? [{ type: 'editor-replace', text: event.text }] : [];
    return {
      session: { ...withSaved(after, event.text, event.identity), dirty: false },
      effects: [...effects, { type: 'title' }],
    };
  }
  const next = {
    ...withSaved(after, event.text, event.identity),
    overwriteIdentity: null,
    moved: null,
    readFailure: null,
  };
  next.dirty = normalizeEndings(event.text) !== event.editorText;
  const effects = next.dirty ? [] : [{ type: 'discard-draft', path: session.path }];
  return { session: next, effects: [...effects, { type: 'title' }] };
}

function saveFailed(session, event) {
  const after = { ...session, saving: false };
  if (event.message.endsWith(CHANGED_ON_DISK) && event.path !== null && event.path === session.path) {
    return { session: after, effects: [{ type: 'ask-after-refusal', path: event.path }] };
  }
  return {
    session: { ...after, saveFailureAt: event.now },
    effects: [{ type: 'save-failure', message: event.message }],
  };
}

// A text written to a new file (the save dialog's) becomes the document.
function savedAs(session, event) {
  const previous = session.path;
  const next = {
    ...withSaved(session, event.text, event.identity),
    path: event.path,
    untitled: false,
    generation: session.generation + 1,
    saving: false,
    conflict: null,
    comparing: false,
    overwriteIdentity: null,
    moved: null,
    readFailure: null,
    draftFailureTold: false,
  };
  next.dirty = normalizeEndings(event.text) !== event.editorText;
  return {
    session: next,
    effects: [
      { type: 'discard-draft', path: previous },
      { type: 'add-recent', path: event.path },
      { type: 'title' },
      { type: 'watch', path: event.path },
      { type: 'explorer', path: event.path },
    ],
  };
}

function closed(session) {
  const next = {
    ...withSaved(session, '', null),
    path: null,
    untitled: false,
    generation: session.generation + 1,
    dirty: false,
    conflict: null,
    comparing: false,
    overwriteIdentity: null,
    editMode: false,
    readFailure: null,
    moved: null,
    draftFailureTold: false,
  };
  const effects = [{ type: 'hide-bar' }, { type: 'discard-draft', path: session.path }, { type: 'cancel-preview' }];
  if (session.editMode) effects.push({ type: 'edit-ui', on: false });
  effects.push({ type: 'empty-view' }, { type: 'title' });
  return { session: next, effects };
}

// Ctrl+N. Unsaved edits are never put aside for it: the new document opens
// in another window then. Otherwise this window starts an empty untitled
// document in edit mode; an open file's watch goes on, but its events find
// no path to match. With no file open the bar can only be about untitled
// text (the offer of an earlier run's draft): it stays, as it still applies.
function newRequested(session, event) {
  if (session.dirty) return { session, effects: [{ type: 'new-window' }] };
  const next = {
    ...withSaved(session, '', null),
    path: null,
    untitled: true,
    editMode: true,
    generation: session.generation + 1,
    dirty: false,
    conflict: null,
    comparing: false,
    overwriteIdentity: null,
    readFailure: null,
    moved: null,
    draftFailureTold: false,
  };
  const bar = session.path === null ? [] : [{ type: 'hide-bar' }];
  return {
    session: next,
    effects: [
      ...bar,
      { type: 'cancel-preview' },
      { type: 'forget-preview-costs' },
      { type: 'editor-reset', text: '' },
      { type: 'edit-ui', on: true, refill: false, render: false, reading: event.reading },
      { type: 'render-editor' },
      { type: 'explorer', path: null },
      { type: 'title' },
    ],
  };
}

// A close, a switch or the window's close: asked about while unsaved.
function closeRequested(session, event) {
  if (event.action === 'switch' && event.target === session.path) return { session, effects: [] };
  if (session.dirty) {
    const pending = { action: event.action, target: event.target ?? null };
    const effects = event.action === 'window' ? [{ type: 'veto' }] : [];
    return { session: { ...session, pending }, effects: [...effects, { type: 'close-dialog' }] };
  }
  return { session, effects: [actionEffect(event.action, event.target ?? null)] };
}

function actionEffect(action, target) {
  if (action === 'doc') return { type: 'close' };
  if (action === 'switch') return target === null ? { type: 'none' } : { type: 'open', path: target };
  return { type: 'destroy-window' };
}

// The dialog's discard (or its save, once written): the edits are dropped
// and what it was opened for goes on.
function pendingRun(session) {
  return {
    session: { ...session, dirty: false },
    effects: [
      { type: 'discard-draft', path: session.path },
      { type: 'title' },
      actionEffect(session.pending.action, session.pending.target),
    ],
  };
}

function restored(session, event) {
  const next = {
    ...session,
    dirty: event.editorText !== session.savedTextInEditor,
    untitled: session.untitled || session.path === null,
  };
  const effects = [{ type: 'title' }, { type: 'render-editor' }];
  // A draft written against a text the file no longer has: the save must not
  // write over the change silently, so the bar asks as for any outside change.
  if (event.baseChanged && next.dirty) {
    return {
      session: { ...next, conflict: { text: session.savedText, identity: session.identity }, comparing: false },
      effects: [...effects, { type: 'conflict-bar', draft: true }],
    };
  }
  return { session: next, effects };
}

function moved(session, event) {
  if (session.path === null || event.path !== session.path) return { session, effects: [] };
  const next = { ...session, moved: { to: event.movedTo } };
  if (session.editMode || session.dirty) return { session: next, effects: [{ type: 'toast-moved' }] };
  return { session: next, effects: [{ type: 'moved-view' }] };
}

// The save of a document whose folder moved goes to the new path the user
// was told about.
function relocated(session) {
  const to = session.moved?.to ?? null;
  if (to === null) return { session, effects: [] };
  return {
    session: { ...session, path: to, moved: null, readFailure: null },
    effects: [{ type: 'add-recent', path: to }, { type: 'title' }],
  };
}

const STEPS = {
  // A new open begins: reads of older opens give way.
  open: (session) => ({ session: { ...session, generation: session.generation + 1 }, effects: [] }),
  'read-settled': opened,
  'read-failed': (session, event) => ({
    session,
    effects: event.generation === session.generation ? [{ type: 'error-view', error: event.error }] : [],
  }),
  // Text typed with no document open makes it an untitled one. An edit back
  // to the text on disk drops the draft at once: a draft write still pending
  // would come after another document was opened (its memory draft of this
  // one left behind), and opening this one again would bring the undone text
  // back as unsaved.
  edit: (session, event) => {
    const dirty = event.editorText !== session.savedTextInEditor;
    const draft = dirty ? { type: 'schedule-draft' } : { type: 'discard-draft', path: session.path };
    return {
      session: { ...session, dirty, untitled: session.untitled || session.path === null },
      effects: [{ type: 'title' }, draft, { type: 'schedule-preview' }],
    };
  },
  mode: (session, event) => ({
    session: { ...session, editMode: event.on },
    effects: [
      { type: 'edit-ui', on: event.on, refill: event.on && !session.dirty, render: !event.on, reading: event.reading },
      { type: 'title' },
    ],
  }),
  'save-started': (session) => ({
    session: { ...session, saving: true, savesStarted: session.savesStarted + 1 },
    effects: [],
  }),
  'save-finished': saveFinished,
  'save-failed': saveFailed,
  'saved-as': savedAs,
  // The file's identity once watched: a different one is a change written
  // between the read and the watch, which raises no event.
  watched: (session, event) => ({
    session,
    effects: event.path === session.path && event.identity !== session.identity ? [{ type: 'check-disk' }] : [],
  }),
  'disk-read': diskRead,
  // A save refused because the file changed: what was read there is asked about.
  'refusal-read': (session, event) => {
    if (event.read.failure !== undefined)
      return { session, effects: [{ type: 'save-failure', message: event.read.message }] };
    // A write of the view's own (a tick) with nothing unsaved: there are no
    // edits to weigh against the disk's text, so it is taken as the watcher
    // would take it, never asked about as if there were.
    if (!session.dirty) return diskRead(session, { ...event, barOpen: false });
    if (normalizeEndings(event.read.text) === event.editorText) return caughtUp(session, event.read);
    return { session: { ...session, conflict: event.read, comparing: false }, effects: [{ type: 'conflict-bar' }] };
  },
  'conflict-choice': conflictChoice,
  'draft-restored': restored,
  // A draft the host could not keep: said once per document, as the next
  // ones are likely to fail the same way.
  'draft-failed': (session, event) => {
    if (session.draftFailureTold) return { session, effects: [] };
    return {
      session: { ...session, draftFailureTold: true },
      effects: [{ type: 'draft-failure', message: event.message }],
    };
  },
  close: closed,
  'new-requested': newRequested,
  'close-requested': closeRequested,
  'run-pending': pendingRun,
  moved,
  relocate: relocated,
};

export function step(session, event) {
  const run = STEPS[event.type];
  if (!run) throw new Error(`unknown session event ${event.type}`);
  return run(session, event);
}
