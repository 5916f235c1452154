// The open document's driver: it holds the one session value (session.js),
// feeds it what happens (an open, a keystroke, a save, a change on disk, a
// choice in the bar) and carries out the effects it answers. The async
// sequences (read, render, watch; a save; a change check) live here, their
// rules in `step`.
import { invoke, openFileDialog, saveFileDialog, currentWindow } from '../shell/index.js';
import { renderMarkdown } from '../render/pipeline.js';
import { buildOutline } from '../render/outline.js';
import { addRecent, renderRecents } from './recents.js';
import { renderExplorer, isExplorerOpen } from './explorer.js';
import { fileNameOf, directoryOf } from '../shell/paths.js';
import { showToast } from './toast.js';
import { t, translateTree, onLanguageChange } from './i18n.js';
import { createEditor, editorViewLoaded, loadEditorView } from './editor.js';
import { restoreEndings, normalizeEndings } from './line-endings.js';
import { hideAlertBar, setAlertBarDetail, isAlertBarOpen, showAlertBar } from './alert-bar.js';
import { displayText } from './dom.js';
import { readFailureText } from './read-failure.js';
import { initialSession, step, hasDocument, CHANGED_ON_DISK } from './session.js';
import { createScrollSync } from './scroll-sync.js';
import { createLivePreview } from './live-preview.js';
import { createDraftKeeper, readDraft, offerDraftInBar, draftBaseChanged } from './drafts.js';
import { askReplace } from './export.js';
import { showCloseDialog, hideCloseDialog, initCloseDialog } from './close-dialog.js';
import { presentUnsavedDialog } from './unsaved-dialog.js';
import { showConflictBar as presentConflictBar } from './conflict-bar.js';

// The comparison and the merge bring CodeMirror's diff, which the first
// paint never needs: loaded once there are edits a conflict could be about
// (so the bar is there at once when one comes), or when one first needs it.
function loadCompare() {
  ui.compareLoad ??= import('./compare.js').then((module) => {
    ui.compare = module;
    return module;
  });
  return ui.compareLoad;
}

// Settles once the comparison's code is in (for tests that need the bar at once).
export const compareReady = () => loadCompare();

export { showCloseDialog } from './close-dialog.js';

const PRODUCT_NAME = 'Tessary';
const MARKDOWN_FILTER = { name: 'Markdown', extensions: ['md', 'markdown'] };

let session = initialSession();
// The page's parts the driver works on, made once by initDocument.
let ui = null;
// The write under way, the saves asked for in a row, and the change check
// under way with whether another event came in meanwhile: promises, which the
// session does not hold.
const flights = { save: null, saves: null, check: null, checkAgain: false };

export function getCurrentPath() {
  return session.path;
}

export function getEditMode() {
  return session.editMode;
}

export function getSavedText() {
  return session.savedText;
}

export function getEditorText() {
  return ui.editor.value;
}

// The source editor, for code that maps between source lines and scrolling.
export function getEditor() {
  return ui.editor;
}

export function isDirty() {
  return session.dirty;
}

// Moves the session on by `event` and runs its effects in order; answers the
// promises of the effects that run on (the driver waits where it must).
function dispatch(event) {
  const result = step(session, event);
  session = result.session;
  return result.effects.map(run).filter((value) => value instanceof Promise);
}

function run(effect) {
  const { editor } = ui;
  switch (effect.type) {
    case 'title':
      return updateTitle();
    case 'hide-bar':
      return hideAlertBar();
    case 'cancel-preview':
      return ui.preview.cancel();
    case 'forget-preview-costs':
      return ui.preview.forgetCosts();
    case 'add-recent':
      return addRecent(effect.path);
    case 'editor-replace':
      return editor.replaceText(effect.text);
    case 'editor-reset':
      return editor.resetText(effect.text);
    case 'render-editor':
      return renderInBackground(editor.value);
    case 'render-editor-or':
      return void renderMarkdown(session.editMode ? editor.value : effect.text, true).catch((error) =>
        showErrorView(error),
      );
    case 'explorer':
      // No path: the explorer's no-document hint.
      if (isExplorerOpen()) renderExplorer(effect.path === null ? undefined : directoryOf(effect.path));
      return undefined;
    case 'error-view':
      return showErrorView(effect.error);
    case 'toast':
      return showToast(effect.text);
    case 'save-failure':
      console.error('save failed', effect.message);
      return showToast(t('toast.saveFailed', { error: effect.message }));
    case 'conflict-bar':
      return showConflictBar(effect.draft ? t('draft.conflict') : undefined);
    case 'draft-failure':
      return tellDraftFailure(effect.message);
    case 'compare-detail':
      return effect.show ? showComparison() : setAlertBarDetail(null);
    case 'discard-draft':
      return ui.drafts.discard(effect.path);
    case 'schedule-draft':
      return ui.drafts.schedule();
    case 'schedule-preview':
      return ui.preview.schedule(renderLivePreview);
    case 'edit-ui':
      return presentEditMode(effect);
    case 'empty-view':
      return showEmptyView();
    case 'close-dialog':
      // The question and the buttons name what waits behind the dialog.
      presentUnsavedDialog(session.pending.action);
      return showCloseDialog();
    case 'close':
      return closeDocument();
    case 'open':
      return openDocument(effect.path);
    case 'destroy-window':
      return currentWindow.destroy();
    case 'new-window':
      return openUntitledWindow();
    case 'check-disk':
      return void handleMdChanged(session.path);
    case 'ask-after-refusal':
      return checkDiskAfterRefusal(effect.path);
    case 'watch':
      return watchFile(effect.path).catch((error) => console.error('watch failed', error));
    case 'toast-moved':
      return showToast(movedMessage());
    case 'moved-view':
      return showMovedView();
    case 'veto':
    case 'none':
      return undefined;
    default:
      throw new Error(`unknown effect ${effect.type}`);
  }
}

const messageOf = (error) => (error instanceof Error ? error.message : String(error));

// The editor's text against the saved text, as the session's events carry it.
const editorFacts = () => ({
  editorText: ui.editor.value,
  editorHeldSaved: ui.editor.holds(session.savedTextInEditor),
});

// A render started without waiting for it; its failure must not escape as an
// unhandled rejection, and there is nothing on screen to undo.
function renderInBackground(text) {
  renderMarkdown(text, true).catch((error) => console.error('render failed', error));
}

function renderLivePreview(onCost) {
  const path = session.path;
  // a render of another document says nothing about this one
  const report = (cost) => {
    if (path === session.path) onCost(cost);
  };
  renderMarkdown(ui.editor.value, true, { onCost: report }).catch((error) => console.error('render failed', error));
}

// The failure's message in a block styled like the empty state. Title, toolbar
// and state are left alone on purpose: a failed read keeps the previous document.
function showErrorView(error) {
  const block = document.createElement('div');
  block.className = 'empty-state';
  const paragraph = document.createElement('p');
  paragraph.textContent = readFailureText(messageOf(error));
  block.append(paragraph);
  ui.content.replaceChildren(block);
  buildOutline();
}

// The start screen in #content, with the recent files. Nothing else draws it.
export function showStartScreen() {
  showEmptyView();
}

function showEmptyView() {
  const { content, editor } = ui;
  // An editor not yet built would otherwise go on holding the closed text.
  if (!editor.built) editor.resetText('');
  content.innerHTML = ui.emptyStateHtml;
  translateTree(content);
  // The start screen begins at its top, not where the document was left.
  content.scrollTop = 0;
  buildOutline();
  renderRecents();
  if (isExplorerOpen()) renderExplorer();
}

// The file's text and, when the host gives it, its identity.
async function readFile(path) {
  const answer = await invoke('read_md', { path, identity: true });
  if (answer !== null && typeof answer === 'object') {
    return { text: String(answer.content), identity: typeof answer.identity === 'string' ? answer.identity : null };
  }
  return { text: answer, identity: null };
}

// Watches `path`. A change written after the text was read but before the
// watch was in place raises no event: the host answers the file's identity as
// it is once watched, and a different one is taken as that change.
async function watchFile(path) {
  const answer = await invoke('watch_file', { path, identity: true });
  if (answer === null || typeof answer !== 'object' || !('identity' in answer)) return;
  dispatch({ type: 'watched', path, identity: answer.identity });
}

// Reads, adopts, renders and (unless `watch` is false) watches `path`. Never
// rejects: failures end in the error view. When a newer open starts before
// this one's read is back, this one gives way and changes nothing.
export async function openDocument(path, watch = true, keepScroll = false) {
  dispatch({ type: 'open' });
  const { generation } = session;
  const superseded = () => generation !== session.generation;
  let read;
  try {
    read = await readFile(path);
  } catch (error) {
    dispatch({ type: 'read-failed', generation, error });
    return;
  }
  dispatch({ type: 'read-settled', generation, path, ...read, editorBuilt: ui.editor.built });
  if (superseded()) return;
  await offerDraft(path, generation);
  if (superseded()) return;
  try {
    await renderMarkdown(session.editMode ? ui.editor.value : read.text, keepScroll);
    if (superseded()) return;
    if (watch) await watchFile(path);
  } catch (error) {
    if (!superseded()) showErrorView(error);
    return;
  }
  if (isExplorerOpen()) renderExplorer(directoryOf(path));
  if (watch) offerRecovery(path, generation);
}

// A save that was killed while rewriting the file in place leaves the old
// bytes in a sidecar, which the host finds. The bar offers them back as
// unsaved edits (saving them is the user's choice); when the bar already asks
// about something else, the toast names the sidecar instead.
async function offerRecovery(path, generation) {
  let sidecar;
  try {
    sidecar = await invoke('find_recovery', { path });
  } catch {
    return;
  }
  if (typeof sidecar !== 'string' || generation !== session.generation) return;
  if (isAlertBarOpen()) {
    showToast(t('toast.recovery', { path: displayText(sidecar) }));
    return;
  }
  showAlertBar(t('recovery.offer', { path: displayText(sidecar) }), [
    {
      id: 'alert-recover',
      label: t('recovery.restore'),
      run: () => {
        restoreOldVersion(sidecar, generation);
      },
    },
    { id: 'alert-recover-keep', label: t('recovery.keep'), run: () => {} },
  ]);
}

async function restoreOldVersion(sidecar, generation) {
  let old;
  try {
    old = await readFile(sidecar);
  } catch (error) {
    showToast(messageOf(error));
    return;
  }
  if (generation === session.generation) restoreText(old.text);
}

export function closeDocument() {
  // A switch to editing still waiting for the editor's code is dropped with the document.
  ui.modeWanted = null;
  dispatch({ type: 'close' });
}

// Opens another path, asking first when there are unsaved edits.
export function switchDocument(path) {
  dispatch({ type: 'close-requested', action: 'switch', target: path });
}

// Ctrl+N and the menu's New: an untitled document here, or in a new window
// when this one has unsaved edits.
export async function newDocument() {
  // An untitled document opens in the editor: its code comes in first (over
  // unsaved edits it goes to a new window, which needs nothing here).
  if (!session.dirty && !editorViewLoaded()) {
    try {
      await loadEditorView();
    } catch (error) {
      console.error('editor load failed', error);
      return;
    }
  }
  dispatch({ type: 'new-requested', reading: ui.scroll.readingPlace() });
}

// The host starts the other process; a failure is told, since the user asked
// for a window and would otherwise see nothing happen.
function openUntitledWindow() {
  invoke('open_untitled_window').catch((error) => showToast(t('toast.newWindowFailed', { error: messageOf(error) })));
}

function documentName() {
  const { path } = session;
  if (path !== null) return displayText(fileNameOf(path));
  return session.untitled ? t('doc.untitled') : null;
}

export function updateTitle() {
  const { dirty, editMode } = session;
  const { saveBtn, saveAsBtn, closeDocBtn } = ui;
  const shown = documentName();
  // With no document, the product name alone (not the name twice).
  const name = shown === null ? PRODUCT_NAME : `${shown} — ${PRODUCT_NAME}`;
  // Every keystroke comes through here: only what changed is written, as a
  // write costs a style and layout pass over the toolbar (and, for the title,
  // a message to the host) even when it writes the same value.
  const title = `${dirty ? '● ' : ''}${name}`;
  if (document.title !== title) document.title = title;
  if (saveBtn.hidden !== !editMode) saveBtn.hidden = !editMode;
  if (saveBtn.disabled !== !dirty) saveBtn.disabled = !dirty;
  const saveText = dirty ? t('save.dirty') : t('save.clean');
  if (saveBtn.textContent !== saveText) saveBtn.textContent = saveText;
  // The name holds the words shown, so speech and sight agree.
  const saveLabel = dirty ? t('toolbar.save.label') : t('toolbar.saved.label');
  if (saveBtn.getAttribute('aria-label') !== saveLabel) saveBtn.setAttribute('aria-label', saveLabel);
  const open = hasDocument(session);
  if (closeDocBtn.hidden !== !open) closeDocBtn.hidden = !open;
  if (saveAsBtn.hidden !== !open) saveAsBtn.hidden = !open;
}

// Switches the mode; the first switch to editing may wait for the editor's
// code (the promise settles once the mode is applied). The mode asked for
// last while it loads, not an earlier one, decides once it is in; a failed
// load leaves the reading mode as it was.
export async function setEditMode(on) {
  if (on && !editorViewLoaded()) {
    ui.modeWanted = true;
    try {
      await loadEditorView();
    } catch (error) {
      ui.modeWanted = null;
      console.error('editor load failed', error);
      return;
    }
    if (ui.modeWanted !== true) return;
  }
  ui.modeWanted = null;
  // Where the reader is, taken before the layout changes.
  dispatch({ type: 'mode', on, reading: ui.scroll.readingPlace() });
}

// The page's side of entering or leaving edit mode.
function presentEditMode({ on, refill, render, reading }) {
  const { editor, layout, content, editorEl, scroll } = ui;
  layout.classList.toggle('mode-edit', on);
  presentEditToggle();
  if (!on) {
    ui.preview.cancel();
    if (render) renderInBackground(editor.value);
    return;
  }
  // Unsaved text stays in the editor: refilling it from savedText would make
  // the next save write the old text over the user's edits.
  if (refill) {
    // The same text keeps its undo history; other text starts afresh, with
    // the caret at the start, where a reader expects it.
    if (!editor.holds(session.savedTextInEditor)) editor.resetText(session.savedText);
    editor.setSelectionRange(0, 0);
  }
  // Focusing would scroll to the caret and, through the scroll sync, move
  // the preview away from where the user was reading; the editor follows
  // the preview instead.
  editor.focus();
  // The split reflows the preview at half its width: keep the reader at the
  // same source line rather than at the same pixel offset, and put the
  // editor there too. Set directly, not through syncScroll: its guard would
  // swallow the user's first scroll or keystroke in the next frame.
  scroll.returnToPlace(reading);
  scroll.align(content, editorEl);
  // The editor knows the height of the lines it has not drawn only roughly;
  // once it has drawn the ones now in view, align it again.
  for (const frames of [1, 2])
    afterFrames(frames, () => {
      if (session.editMode) scroll.align(content, editorEl);
    });
}

function presentEditToggle() {
  const { editToggle } = ui;
  const { editMode } = session;
  editToggle.textContent = editMode ? t('edit.leave') : t('edit.enter');
  editToggle.setAttribute('aria-label', editMode ? t('toolbar.preview.label') : t('toolbar.edit.label'));
  editToggle.setAttribute('aria-pressed', String(editMode));
}

function afterFrames(count, callback) {
  if (count <= 0) callback();
  else requestAnimationFrame(() => afterFrames(count - 1, callback));
}

export function toggleEditMode() {
  setEditMode(!(ui.modeWanted ?? session.editMode));
}

function handleEditorInput() {
  dispatch({ type: 'edit', editorText: ui.editor.value });
  if (session.dirty && ui.compare === null) loadCompare().catch((error) => console.error('compare load failed', error));
  if (session.comparing && session.conflict && isAlertBarOpen()) showComparison();
}

// ---- drafts -----------------------------------------------------------------

// `baseChanged`: the text was written against a file that has changed since.
// The editor's code may still have to come in: the text waits for it, and
// is dropped if another document was opened meanwhile. Never within the
// offer's own click either: a conflict bar this raises must come after the
// offer's bar has gone, not be closed with it.
async function restoreText(text, baseChanged = false) {
  const { generation } = session;
  await (session.editMode ? null : setEditMode(true));
  if (generation !== session.generation || !session.editMode) return;
  ui.editor.replaceText(text);
  dispatch({ type: 'draft-restored', editorText: ui.editor.value, baseChanged });
}

// Crash protection is off for this document: the user hears it in the bar,
// unless the bar already asks something, which the toast then leaves alone.
function tellDraftFailure(message) {
  const text = t('draft.failed', { error: message });
  if (isAlertBarOpen()) {
    showToast(text);
    return;
  }
  showAlertBar(text, [{ id: 'alert-draft-ok', label: t('draft.failedOk'), run: () => {} }]);
}

// A draft for `path` (the document just read; null for text with no
// document). One from this run means the view itself was restarted under the
// user's typing: it comes back at once, marked unsaved. One from an earlier
// run (the app was killed, the machine lost power) is offered in the bar.
async function offerDraft(path, generation) {
  const draft = await readDraft(path);
  if (draft === null || generation !== session.generation) return;
  if (draft.content === session.savedTextInEditor) {
    ui.drafts.discard(path);
    return;
  }
  const changed = draftBaseChanged(draft, session.identity);
  if (draft.this_run === true) {
    await restoreText(draft.content, changed);
    showToast(t('toast.viewRestarted'));
    console.info(`unsaved text restored after the view restarted (${draft.content.length} characters)`);
    return;
  }
  // Untitled text stays untitled across Ctrl+N, which starts a new generation:
  // its draft may be taken while no file is open.
  const stillCurrent = () => (path === null ? session.path === null : generation === session.generation);
  offerDraftInBar(draft, {
    changed,
    onRestore: () => {
      if (!stillCurrent()) return true;
      // When the file changed since the draft's text was read, the conflict
      // bar comes in this bar's place once the text is in.
      void restoreText(draft.content, changed);
      return true;
    },
    onDiscard: () => ui.drafts.discard(path),
  });
}

// With no document to open at start-up: text typed with no document before
// a restart or a crash.
export async function offerUntitledDraft() {
  if (session.path !== null) return;
  await offerDraft(null, session.generation);
}

// ---- changes made in the view rather than in the editor (a ticked task) ---

// Writes `text` as the open document's new content, with the same check as a
// save that the file did not change on disk meanwhile, then shows it. Only
// while nothing is unsaved (unsaved edits would be written over). Answers
// whether it was written; a failure is told (or asked about in the bar) and
// changes nothing.
//
// A file changed on disk since it was read is not written over; with nothing
// unsaved, the view takes the disk's text as the watcher would, and
// `onChangedOnDisk()` is told.
export async function writeDocumentText(text, { onChangedOnDisk = () => {} } = {}) {
  if (session.path === null || session.conflict || session.dirty) return false;
  const path = session.path;
  const written = await writeUnlessChanged(path, text, session.identity, { onChangedOnDisk });
  if (!written || path !== session.path) return false;
  dispatch({ type: 'save-finished', kind: 'view', path, text, identity: written.identity, ...editorFacts() });
  await renderMarkdown(text, true);
  return true;
}

// Replaces the editor's text with `text` as one step its undo takes back,
// leaving the file alone; the document turns unsaved and the preview follows.
export function replaceEditorText(text) {
  ui.editor.replaceText(text);
  handleEditorInput();
}

// A kept version's text (or the editor's text with a stretch of one) taken
// into the editor as unsaved edits, one step Ctrl+Z takes back; edit mode
// shows it. `focus` puts the keyboard in the editor, so that step is one key away.
export async function takeVersionText(text, { focus = true } = {}) {
  if (session.path === null) return;
  const { generation } = session;
  if (!session.editMode) await setEditMode(true);
  if (generation !== session.generation || !session.editMode) return;
  replaceEditorText(text);
  if (focus) ui.editor.focus();
}

// Carries out what the dialog was opened for, dropping the unsaved edits.
export function runPendingAction() {
  dispatch({ type: 'run-pending' });
}

async function handleSaveAndClose() {
  const saved = await saveDocument();
  hideCloseDialog();
  // A cancelled dialog, a refused or failed write: the edits stay, and the
  // toast or the bar has said why.
  if (saved) runPendingAction();
}

// Closes the document, asking first when there are unsaved edits.
export function requestDocumentClose() {
  if (!hasDocument(session)) return;
  dispatch({ type: 'close-requested', action: 'doc' });
}

// The window's close request: vetoed while there are unsaved edits.
export function requestWindowClose(event) {
  if (!session.dirty) return;
  event.preventDefault();
  dispatch({ type: 'close-requested', action: 'window' });
}

// ---- changes on disk ----------------------------------------------------------

// A change of the open file on disk, reported for `path`. An event for
// another path (an earlier document's watch) is dropped. Otherwise the file is
// read: the same bytes as we know (our own save's echo) change nothing; new
// text is taken when nothing is unsaved, in the editor too, as one undoable
// step; with unsaved edits the user is asked. Checks never overlap: events
// during a check lead to one more check after it.
export function handleMdChanged(path) {
  if (session.path === null) return Promise.resolve();
  if (typeof path === 'string' && path !== session.path) return Promise.resolve();
  if (flights.check) {
    flights.checkAgain = true;
    return flights.check;
  }
  flights.check = (async () => {
    // Another event may come in at each wait; the path may change there too.
    for (let again = true; again;) {
      flights.checkAgain = false;
      await checkDisk(session.path);
      again = flights.checkAgain && session.path !== null;
    }
    flights.check = null;
  })();
  return flights.check;
}

// Reads `path` once no save is under way; answers null when the read belongs
// to a document that is no longer current.
async function readWhenSettled(path) {
  for (;;) {
    if (flights.save) await flights.save;
    const { generation, savesStarted } = session;
    let read;
    try {
      read = await readFile(path);
    } catch (error) {
      read = { failure: error, message: messageOf(error) };
    }
    if (generation !== session.generation || path !== session.path) return null;
    // A save began during the read: what was read may predate it.
    if (savesStarted !== session.savesStarted || flights.save) continue;
    return read;
  }
}

async function checkDisk(path) {
  if (path === null) return;
  const read = await readWhenSettled(path);
  if (read === null) return;
  dispatch({ type: 'disk-read', read, barOpen: isAlertBarOpen(), now: performance.now(), ...editorFacts() });
}

// A save was refused because the file changed: read it and ask.
async function checkDiskAfterRefusal(path) {
  const read = await readWhenSettled(path);
  if (read !== null) dispatch({ type: 'refusal-read', read, ...editorFacts() });
}

// Taking a stretch of the disk's text is an edit like any other: undoable,
// and the comparison follows it.
async function showComparison() {
  const { compareView } = ui.compare ?? (await loadCompare());
  // Closed or answered while the code came in: nothing to show.
  if (!session.comparing || !session.conflict || !isAlertBarOpen()) return;
  setAlertBarDetail(
    compareView(ui.editor.value, normalizeEndings(session.conflict.text), { onTake: replaceEditorText }),
  );
}

async function showConflictBar(message) {
  const { mergeThree } = ui.compare ?? (await loadCompare());
  if (!session.conflict) return;
  const mergedNow = () =>
    session.conflict
      ? mergeThree(session.savedTextInEditor, ui.editor.value, normalizeEndings(session.conflict.text))
      : null;
  presentConflictBar({
    message,
    onReload: () => {
      dispatch({ type: 'conflict-choice', choice: 'reload', ...editorFacts() });
    },
    onKeep: () => {
      dispatch({ type: 'conflict-choice', choice: 'keep' });
    },
    onCompare: () => {
      dispatch({ type: 'conflict-choice', choice: 'compare' });
    },
    // A restored draft's own base is not known: there is nothing to merge against.
    onMerge: message === undefined && mergedNow() !== null ? () => takeMerged(mergedNow()) : null,
  });
}

// "Merge": the editor takes both changes as one edit Ctrl+Z takes back, and
// the next save may replace the disk text it was merged with. The result is
// on screen, unsaved, until the user saves it.
// `merged`: the disk's change and the user's edits, each made to the text
// last read, together; null when they touch the same lines.
function takeMerged(merged) {
  if (merged === null) {
    showToast(t('conflict.mergeFailed'));
    return false;
  }
  dispatch({ type: 'conflict-choice', choice: 'keep' });
  replaceEditorText(merged);
  return true;
}

function movedMessage() {
  const to = session.moved?.to ?? null;
  return to ? t('doc.movedTo', { path: displayText(to) }) : t('doc.folderGone', { path: displayText(session.path) });
}

function showMovedView() {
  showErrorView(movedMessage());
  const to = session.moved?.to ?? null;
  if (!to) return;
  const button = document.createElement('button');
  button.className = 'moved-open';
  button.textContent = t('doc.openMoved');
  button.addEventListener('click', () => openDocument(to));
  ui.content.querySelector('.empty-state').append(button);
}

// The folder of the open document was renamed or deleted ("md-moved"). The
// view says so, with the document's new path when the host found it; with
// edits under way only the toast does, and the editor is left alone. When the
// folder comes back, "md-changed" reloads the document as usual.
export function handleMdMoved(payload) {
  dispatch({
    type: 'moved',
    path: payload?.path,
    movedTo: typeof payload?.moved_to === 'string' ? payload.moved_to : null,
  });
}

export function syncScroll(source, target) {
  ui.scroll.sync(source, target, session.editMode);
}

export async function openWithDialog() {
  const path = await openFileDialog({ filters: [MARKDOWN_FILTER] });
  if (typeof path === 'string') await openReplacing(path);
}

// Opens a file the user picked (dialog, drop) in place of the open one. With
// unsaved edits it asks first, like a switch in the explorer: replacing them
// silently would lose the user's work.
export async function openReplacing(path) {
  if (!session.dirty) {
    await openDocument(path);
    return;
  }
  dispatch({ type: 'close-requested', action: 'switch', target: path });
}

// ---- saving -------------------------------------------------------------------

// Writes `text` over the open document's file at `path` unless the file no
// longer has `expected` (the identity of the text it was read or last saved
// with; null writes without the check). A refusal because the file changed
// meanwhile goes to the disk check, which asks in the bar; any other failure
// is told. Answers { identity } of the written file, or null when nothing was
// written.
async function writeUnlessChanged(path, text, expected, { onChangedOnDisk = () => {} } = {}) {
  dispatch({ type: 'save-started', path });
  const write = invoke('write_md', {
    path,
    content: text,
    identity: true,
    history: true,
    ...(expected === null ? {} : { expected_identity: expected }),
  });
  flights.save = write.catch(() => {});
  let identity;
  let failure = null;
  try {
    identity = await write;
  } catch (error) {
    failure = error;
  } finally {
    flights.save = null;
  }
  if (failure === null) return { identity: typeof identity === 'string' ? identity : null };
  const message = messageOf(failure);
  await Promise.all(dispatch({ type: 'save-failed', path, message, now: performance.now() }));
  if (message.endsWith(CHANGED_ON_DISK)) onChangedOnDisk();
  return null;
}

// Writes the editor's text to the open document, or, with none open, to a
// file the user picks in the save dialog. Answers whether nothing is left
// unsaved afterwards (true also when there was nothing to save), so the dialog
// knows whether it may go on; never rejects. A file changed on disk since it
// was read is never overwritten until the user has chosen in the bar.
export function saveDocument() {
  return queueSave(saveNow);
}

// Writes the editor's text to a file the user picks in the save dialog, which
// then is the document (title, watch, recent files); the old file stays as
// it was. Answers like saveDocument.
export function saveDocumentAs() {
  return queueSave(saveAsNewFile);
}

// One save at a time, each after the one before has settled: a second one
// started beside the first would carry the identity the first is about to
// replace, and be refused as a change.
function queueSave(save) {
  const queued = (flights.saves ?? Promise.resolve()).then(save);
  flights.saves = queued;
  queued.then(() => {
    if (flights.saves === queued) flights.saves = null;
  });
  return queued;
}

async function saveNow() {
  // An untitled document gets its file even while still empty.
  if (session.path === null && (session.dirty || session.untitled)) return saveAsNewFile();
  if (!session.dirty) return true;
  if (session.conflict) {
    showConflictBar();
    return false;
  }
  // The folder moved: the save goes where the user was told the file is now,
  // or, with the folder gone, wherever they choose.
  const relocated = session.moved !== null;
  if (relocated && session.moved.to === null) return saveAsNewFile();
  if (relocated) dispatch({ type: 'relocate' });
  const path = session.path;
  // The editor hands back its text with "\n" line breaks only; on the way to
  // disk each line the user left alone gets its own ending back.
  const text = restoreEndings(ui.editor.value, session.savedText);
  const written = await writeUnlessChanged(path, text, session.overwriteIdentity ?? session.identity);
  if (!written) return false;
  if (path !== session.path) return true;
  dispatch({ type: 'save-finished', kind: 'save', path, text, identity: written.identity, ...editorFacts() });
  if (relocated) watchFile(path).catch((error) => console.error('watch failed', error));
  return true;
}

// A name without an extension gets ".md"; a dot that starts the name is not one.
function withMarkdownExtension(path) {
  const name = fileNameOf(path);
  return name.lastIndexOf('.') > 0 ? path : `${path}.md`;
}

// What the save at `path` may replace, or null when it must not go on. The
// dialog asked about replacing the name it answered (`chosen`); a name this
// page extended is asked about here. The write then expects the file as it is
// now, or none at all, so a file that appears or changes meanwhile is kept.
async function replaceTarget(chosen, path) {
  let exists;
  try {
    exists = (await invoke('path_exists', { path })) === true;
  } catch (error) {
    dispatch({ type: 'save-failed', path: null, message: messageOf(error), now: performance.now() });
    return null;
  }
  if (!exists) return { create_new: true };
  if (path !== chosen && !(await askReplace(fileNameOf(path)))) return null;
  try {
    const { identity } = await readFile(path);
    return identity === null ? {} : { expected_identity: identity };
  } catch {
    // Not a document the app can read (too large, not text): the user agreed
    // to replace whatever it is.
    return {};
  }
}

// Asks where the text goes, then writes it there as the document: the text
// typed with no document, a document whose folder is gone, or Save As.
async function saveAsNewFile() {
  const { generation } = session;
  const defaultName = session.path === null ? 'untitled.md' : fileNameOf(session.path);
  let chosen;
  try {
    chosen = await saveFileDialog({ filters: [MARKDOWN_FILTER], defaultName });
  } catch (error) {
    dispatch({ type: 'save-failed', path: null, message: messageOf(error), now: performance.now() });
    return false;
  }
  // Cancelled: the text and its dirty mark stay.
  if (typeof chosen !== 'string' || chosen === '') return false;
  const path = withMarkdownExtension(chosen);
  const text = session.path === null ? ui.editor.value : restoreEndings(ui.editor.value, session.savedText);
  let identity;
  for (let asked = chosen; ;) {
    const target = await replaceTarget(asked, path);
    if (target === null) return false;
    try {
      identity = await invoke('write_md', { path, content: text, identity: true, history: true, ...target });
      break;
    } catch (error) {
      // A file took the free name after it was looked at: it is asked about
      // like any file in the way (the dialog never saw it).
      if (target.create_new === true && messageOf(error) === 'already exists') {
        asked = null;
        continue;
      }
      dispatch({ type: 'save-failed', path: null, message: messageOf(error), now: performance.now() });
      return false;
    }
  }
  // Another document was opened meanwhile: the file is written, and it is not this one.
  if (generation !== session.generation) return true;
  await Promise.all(
    dispatch({
      type: 'saved-as',
      path,
      text,
      identity: typeof identity === 'string' ? identity : null,
      ...editorFacts(),
    }),
  );
  return true;
}

// Load-time wiring.
export function initDocument() {
  session = initialSession();
  const byId = (id) => document.getElementById(id);
  const content = byId('content');
  const editorEl = byId('editor');
  const editor = createEditor(editorEl, { placeholder: t('editor.placeholder'), label: t('editor.label') });
  ui = {
    content,
    editorEl,
    editor,
    layout: byId('layout'),
    editToggle: byId('edit-toggle'),
    saveBtn: byId('save-btn'),
    saveAsBtn: byId('save-as-btn'),
    closeDocBtn: byId('close-doc-btn'),
    emptyStateHtml: byId('start-screen').innerHTML,
    modeWanted: null,
    compare: null,
    compareLoad: null,
    scroll: createScrollSync({ content, editorEl, editor, editing: () => session.editMode }),
    preview: createLivePreview(),
    drafts: createDraftKeeper({
      current: () => ({
        path: session.path,
        dirty: session.dirty,
        content: editor.value,
        baseIdentity: session.identity,
      }),
      onFailure: (message) => dispatch({ type: 'draft-failed', message }),
    }),
  };
  onLanguageChange(() => {
    updateTitle();
    presentEditToggle();
    editor.setTexts({ placeholder: t('editor.placeholder'), label: t('editor.label') });
  });

  byId('open-btn').addEventListener('click', () => {
    openWithDialog().catch((error) => console.error('open dialog failed', error));
  });
  ui.editToggle.addEventListener('click', () => toggleEditMode());
  ui.saveBtn.addEventListener('click', () => saveDocument());
  ui.saveAsBtn.addEventListener('click', () => saveDocumentAs());
  byId('new-btn').addEventListener('click', () => newDocument());
  ui.closeDocBtn.addEventListener('click', () => dispatch({ type: 'close-requested', action: 'doc' }));
  editorEl.addEventListener('input', () => handleEditorInput());
  editorEl.addEventListener('scroll', () => syncScroll(editorEl, content));
  content.addEventListener('scroll', () => syncScroll(content, editorEl));
  initCloseDialog({ onSave: () => handleSaveAndClose(), onDiscard: () => runPendingAction() });
}
