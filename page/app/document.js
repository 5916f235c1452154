// The open document: its state and every operation on it (open, close, edit
// with live preview, save, the unsaved-changes dialog, reload on change, scroll
// sync between editor and preview).
import { invoke, openFileDialog, saveFileDialog, currentWindow } from '../shell/index.js';
import { renderMarkdown, getRenderedText } from '../render/pipeline.js';
import { buildOutline } from '../render/outline.js';
import { addRecent, renderRecents } from './recents.js';
import { renderExplorer, isExplorerOpen } from './explorer.js';
import { fileNameOf, directoryOf } from '../shell/paths.js';
import { showToast } from './toast.js';
import { t, translateTree, onLanguageChange, htmlLang } from './i18n.js';
import { presentUnsavedDialog } from './unsaved-dialog.js';
import { createEditor } from './editor.js';
import { blockSourceLines } from '../render/content-blocks.js';
import { normalizeEndings, restoreEndings } from './line-endings.js';
import { showAlertBar, hideAlertBar, setAlertBarDetail, isAlertBarOpen } from './alert-bar.js';
import { displayText } from './dom.js';
import { readFailureText } from './read-failure.js';

const PRODUCT_NAME = 'Tessary';
const LIVE_PREVIEW_MS = 180;
// However slow the render, the preview follows within this pause.
const MAX_LIVE_PREVIEW_MS = 1500;
// The host's reason when a save finds the file changed since it was read.
const CHANGED_ON_DISK = ': the file changed on disk since it was read';
const MARKDOWN_FILTER = { name: 'Markdown', extensions: ['md', 'markdown'] };
// Unsaved text goes to the host this long after typing stops.
const DRAFT_DELAY_MS = 1000;

let currentPath = null;
let savedText = '';
// savedText as the editor holds it, for the dirty check on every input.
let savedTextInEditor = '';
let editMode = false;
let dirty = false;
let pendingAction = 'window';
let switchTarget = null;
// What the host said about the file when it was last read or written; a
// change event whose file still has it is our own save's, or nothing.
let savedIdentity = null;
// Every open counts up; a read that finishes after a newer open began is
// dropped, with its render and its watch.
let openGeneration = 0;
// The file's new text and identity while the user has not yet chosen between
// it and their unsaved edits.
let conflict = null;
// After "Keep mine": the identity of the disk text the next save may replace.
let overwriteIdentity = null;
// The save under way (its promise), and how many have started: a change check
// waits for the save and reads again when one started during its read.
let saveInFlight = null;
let savesStarted = 0;
// A change check under way, and whether another event came in meanwhile.
let changeCheck = null;
let changeCheckAgain = false;
// The last read failure a change check reported while the user was editing.
let lastChangeFailure = null;
let draftTimer = null;
// Whether the conflict bar shows both texts.
let comparing = false;
let previewTimer = null;
// How long the live preview's last two renders of this document held the
// page (up to their first screen painted, as the renderer measures it).
let previewCosts = [];
let scrollSyncGuard = false;

let contentEl = null;
let editorEl = null;
let editor = null;
let layoutEl = null;
let editToggleEl = null;
let saveBtnEl = null;
let closeDocBtnEl = null;
let closeModalEl = null;
// The markup #content holds at load; closing a document puts it back.
let emptyStateHtml = '';

export function getCurrentPath() {
  return currentPath;
}

export function getEditMode() {
  return editMode;
}

export function getSavedText() {
  return savedText;
}

export function getEditorText() {
  return editor.value;
}

// The source editor, for code that maps between source lines and scrolling.
export function getEditor() {
  return editor;
}

export function isDirty() {
  return dirty;
}

function setSavedText(text) {
  savedText = text;
  savedTextInEditor = normalizeEndings(text);
}

// The editor hands back its text with "\n" line breaks only; on the way to
// disk each line the user left alone gets its own ending back, so a save
// rewrites no line ending the user did not touch.
function editorTextForDisk() {
  return restoreEndings(editor.value, savedText);
}

// Like with like: the editor's text against the saved text as the editor
// would hold it.
function editorDiffersFromSaved() {
  return !editor.holds(savedTextInEditor);
}

function messageOf(error) {
  return error instanceof Error ? error.message : String(error);
}

function cancelLivePreview() {
  clearTimeout(previewTimer);
  previewTimer = null;
}

// A render started without waiting for it; its failure must not escape as an
// unhandled rejection, and there is nothing on screen to undo.
function renderInBackground(text) {
  renderMarkdown(text, true).catch((error) => console.error('render failed', error));
}

// The failure's message in a block styled like the empty state. Title, toolbar
// and state are left alone on purpose: a failed read keeps the previous document.
function showErrorView(error) {
  const block = document.createElement('div');
  block.className = 'empty-state';
  const paragraph = document.createElement('p');
  paragraph.textContent = readFailureText(messageOf(error));
  block.append(paragraph);
  contentEl.replaceChildren(block);
  buildOutline();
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
  if (path === currentPath && answer.identity !== savedIdentity) handleMdChanged(path);
}

function forgetConflict() {
  conflict = null;
  overwriteIdentity = null;
  hideAlertBar();
}

// Reads, adopts, renders and (unless `watch` is false) watches `path`. Never
// rejects: failures end in the error view. When a newer open starts before
// this one's read is back, this one gives way and changes nothing.
export async function openDocument(path, watch = true, keepScroll = false) {
  openGeneration += 1;
  const generation = openGeneration;
  const superseded = () => generation !== openGeneration;
  let read;
  try {
    read = await readFile(path);
  } catch (error) {
    if (!superseded()) showErrorView(error);
    return;
  }
  if (superseded()) return;
  const samePath = path === currentPath;
  currentPath = path;
  setSavedText(read.text);
  savedIdentity = read.identity;
  dirty = false;
  forgetConflict();
  // A preview still pending belongs to the text before this open.
  cancelLivePreview();
  if (!samePath) previewCosts = [];
  addRecent(path);
  // The same document again keeps its undo history; another starts afresh.
  // An editor not yet built holds the document's text for whoever reads it
  // (the same string, not a copy, when its lines end in "\n").
  if (editMode) {
    if (samePath) editor.replaceText(read.text);
    else editor.resetText(read.text);
  } else if (!editor.built) {
    editor.resetText(read.text);
  }
  updateTitle();
  await offerDraft(path, generation);
  if (superseded()) return;
  try {
    await renderMarkdown(editMode ? editor.value : read.text, keepScroll);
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
  if (typeof sidecar !== 'string' || generation !== openGeneration) return;
  if (isAlertBarOpen()) {
    showToast(t('toast.recovery', { path: displayText(sidecar) }));
    return;
  }
  showAlertBar(t('recovery.offer', { path: displayText(sidecar) }), [
    { id: 'alert-recover', label: t('recovery.restore'), run: () => { restoreOldVersion(sidecar, generation); } },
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
  if (generation === openGeneration) restoreDraftText(old.text);
}

export function closeDocument() {
  openGeneration += 1;
  forgetConflict();
  discardDraft(currentPath);
  currentPath = null;
  savedIdentity = null;
  setSavedText('');
  dirty = false;
  // Otherwise a preview pending from the last keystrokes would draw over the empty state.
  cancelLivePreview();
  if (editMode) {
    editMode = false;
    layoutEl.classList.remove('mode-edit');
    presentEditToggle();
  }
  // An editor not yet built would otherwise go on holding the closed text.
  if (!editor.built) editor.resetText('');
  contentEl.innerHTML = emptyStateHtml;
  translateTree(contentEl);
  // The start screen begins at its top, not where the document was left.
  contentEl.scrollTop = 0;
  buildOutline();
  renderRecents();
  if (isExplorerOpen()) renderExplorer();
  updateTitle();
}

// Opens another path, asking first when there are unsaved edits.
export function switchDocument(path) {
  if (path === currentPath) return;
  if (dirty) {
    pendingAction = 'switch';
    switchTarget = path;
    showCloseDialog();
  } else {
    openDocument(path);
  }
}

export function updateTitle() {
  // With no document, the product name alone (not the name twice).
  const name = currentPath === null ? PRODUCT_NAME : `${displayText(fileNameOf(currentPath))} — ${PRODUCT_NAME}`;
  // Every keystroke comes through here: only what changed is written, as a
  // write costs a style and layout pass over the toolbar (and, for the title,
  // a message to the host) even when it writes the same value.
  const title = `${dirty ? '● ' : ''}${name}`;
  if (document.title !== title) document.title = title;
  if (saveBtnEl.hidden !== !editMode) saveBtnEl.hidden = !editMode;
  if (saveBtnEl.disabled !== !dirty) saveBtnEl.disabled = !dirty;
  const saveText = dirty ? t('save.dirty') : t('save.clean');
  if (saveBtnEl.textContent !== saveText) saveBtnEl.textContent = saveText;
  // The name holds the words shown, so speech and sight agree.
  const saveLabel = dirty ? t('toolbar.save.label') : t('toolbar.saved.label');
  if (saveBtnEl.getAttribute('aria-label') !== saveLabel) saveBtnEl.setAttribute('aria-label', saveLabel);
  if (closeDocBtnEl.hidden !== (currentPath === null)) closeDocBtnEl.hidden = currentPath === null;
}

// How far down a scroll container is, as a share of how far it can go.
function scrollShare(element) {
  const range = element.scrollHeight - element.clientHeight;
  return range > 0 ? element.scrollTop / range : 0;
}

function scrollToShare(element, share) {
  element.scrollTop = share * (element.scrollHeight - element.clientHeight);
}

// Where the shown blocks begin in the source, read again only after a render:
// every scroll event in edit mode asks. A render changes the top-level nodes
// of #content or the text they came from (a line added above every block
// keeps the nodes but moves their lines); records taken synchronously also
// catch a change made in the same task as the question.
const anchorCache = { content: null, changes: null, text: null, anchors: null };

function sourceLineAnchors() {
  if (anchorCache.content !== contentEl) {
    anchorCache.changes?.disconnect();
    anchorCache.content = contentEl;
    anchorCache.changes = new MutationObserver(() => { anchorCache.anchors = null; });
    anchorCache.changes.observe(contentEl, { childList: true });
    anchorCache.anchors = null;
  }
  if (anchorCache.changes.takeRecords().length > 0) anchorCache.anchors = null;
  const text = getRenderedText();
  if (anchorCache.anchors === null || anchorCache.text !== text) {
    anchorCache.text = text;
    anchorCache.anchors = blockSourceLines(contentEl);
  }
  return anchorCache.anchors;
}

// Source lines (1-based, fractional) as scroll positions of the document
// view, from where its blocks begin in the source: a line between two block
// starts lies the same share of the way between their tops. Null when the
// view knows no blocks (rendered whole, or nothing shown).
function previewLines() {
  const anchors = sourceLineAnchors();
  if (anchors.length === 0) return null;
  const origin = contentEl.getBoundingClientRect().top + contentEl.clientTop - contentEl.scrollTop;
  const last = anchors.length - 1;
  // the points (line, top); past the last block start, its bottom is where
  // the source ends
  const lineOf = (index) => (index > last ? Math.max(editor.lineCount() + 1, anchors[last].line + 2) : anchors[index].line + 1);
  const topOf = (index) => {
    const box = anchors[Math.min(index, last)].element.getBoundingClientRect();
    return (index > last ? box.bottom : box.top) - origin;
  };
  const between = (index, from, to, value) => {
    const [start, end] = [from(index), from(index + 1)];
    const share = end > start ? Math.max(0, Math.min(1, (value - start) / (end - start))) : 0;
    return to(index) + share * (to(index + 1) - to(index));
  };
  // the last point at or before `value`, found in a few reads of the layout
  const pointBefore = (value, of) => {
    let [low, high] = [0, last];
    while (low < high) {
      const middle = Math.ceil((low + high) / 2);
      if (of(middle) <= value) low = middle;
      else high = middle - 1;
    }
    return low;
  };
  return {
    lineAtHeight(y) {
      if (y <= topOf(0)) return lineOf(0);
      const index = pointBefore(y, topOf);
      return between(index, topOf, lineOf, y);
    },
    heightOfLine(line) {
      if (line <= lineOf(0)) return topOf(0);
      const index = pointBefore(line, lineOf);
      return between(index, lineOf, topOf, line);
    },
  };
}

// Where the reader is in the document view: the source line at its top edge
// and how far below that edge it is, or, without known blocks, the share of
// the way down.
function readingPlace() {
  const preview = previewLines();
  if (!preview) return { share: scrollShare(contentEl) };
  const line = preview.lineAtHeight(contentEl.scrollTop);
  return { line, offset: preview.heightOfLine(line) - contentEl.scrollTop };
}

function returnToPlace(place) {
  const preview = place.line === undefined ? null : previewLines();
  if (preview) contentEl.scrollTop = preview.heightOfLine(place.line) - place.offset;
  else scrollToShare(contentEl, place.share ?? scrollShare(contentEl));
}

// Where alignScroll last put each pane. The scroll event that move raises
// comes in a later frame than the move; were it to drive the other pane
// back, the two would go on moving each other at every frame (the mapping
// between them is not exact both ways), each move a layout read of both.
const scrollEchoes = new Map();

// The pane's scroll event for the place alignScroll put it at: nobody moved it since.
function isScrollEcho(element) {
  if (!scrollEchoes.has(element)) return false;
  const echo = Math.abs(element.scrollTop - scrollEchoes.get(element)) < 1;
  scrollEchoes.delete(element);
  return echo;
}

// Puts `target` (the editor or the document view) at the source line shown at
// the top edge of `source`, the line as far below the target's top edge as it
// is below the source's. Without known blocks, at the same share of the way down.
function alignScroll(source, target) {
  const before = target.scrollTop;
  const preview = previewLines();
  if (!preview) {
    scrollToShare(target, scrollShare(source));
  } else {
    const [from, to] = source === editorEl ? [editor, preview] : [preview, editor];
    const line = from.lineAtHeight(source.scrollTop);
    target.scrollTop = to.heightOfLine(line) - (from.heightOfLine(line) - source.scrollTop);
  }
  // as the engine holds it (whole or device pixels); a pane that did not
  // move raises no event
  if (target.scrollTop !== before) scrollEchoes.set(target, target.scrollTop);
}

export function setEditMode(on) {
  const reading = readingPlace();
  editMode = on;
  layoutEl.classList.toggle('mode-edit', on);
  presentEditToggle();
  if (on) {
    // Unsaved text stays in the editor: refilling it from savedText would make
    // the next save write the old text over the user's edits.
    if (!dirty) {
      // The same text keeps its undo history; other text starts afresh, with
      // the caret at the start, where a reader expects it.
      if (!editor.holds(savedTextInEditor)) editor.resetText(savedText);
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
    returnToPlace(reading);
    alignScroll(contentEl, editorEl);
    // The editor knows the height of the lines it has not drawn only roughly;
    // once it has drawn the ones now in view, align it again.
    for (const frames of [1, 2]) afterFrames(frames, () => {
      if (editMode) alignScroll(contentEl, editorEl);
    });
  } else {
    cancelLivePreview();
    renderInBackground(editor.value);
  }
  updateTitle();
}

function presentEditToggle() {
  editToggleEl.textContent = editMode ? t('edit.leave') : t('edit.enter');
  editToggleEl.setAttribute('aria-label', editMode ? t('toolbar.preview.label') : t('toolbar.edit.label'));
  editToggleEl.setAttribute('aria-pressed', String(editMode));
}

function afterFrames(count, run) {
  if (count <= 0) run();
  else requestAnimationFrame(() => afterFrames(count - 1, run));
}

export function toggleEditMode() {
  setEditMode(!editMode);
}

// The pause after the last keystroke before the preview follows. A key typed
// while a render runs waits for it, so the pause grows with what a render
// costs: on a big document the preview comes in longer pauses, and typing in
// the shorter ones between words is never held up by it. It follows the
// cheaper of the last two renders: one slow render alone (the document's own
// blocks still going in, a parse the quick view of an edit left to the
// worker) would otherwise hold back the next preview or two by as long.
function livePreviewDelay() {
  const cost = previewCosts.length < 2 ? 0 : Math.min(...previewCosts);
  return Math.round(Math.min(MAX_LIVE_PREVIEW_MS, Math.max(LIVE_PREVIEW_MS, cost)));
}

function renderLivePreview() {
  const path = currentPath;
  const onCost = (cost) => {
    // a render of another document says nothing about this one
    if (path !== currentPath) return;
    previewCosts = [previewCosts.at(-1), cost].filter((known) => known !== undefined);
  };
  renderMarkdown(editor.value, true, { onCost }).catch((error) => console.error('render failed', error));
}

function handleEditorInput() {
  dirty = editorDiffersFromSaved();
  updateTitle();
  scheduleDraft();
  cancelLivePreview();
  previewTimer = setTimeout(() => {
    previewTimer = null;
    renderLivePreview();
  }, livePreviewDelay());
}

// Writes `text` over the open document's file at `path` unless the file no
// longer has `expected` (the identity of the text it was read or last saved
// with; null writes without the check). A refusal because the file changed
// meanwhile goes to the disk check, which asks in the bar; any other failure
// is told. Answers { identity } of the written file, or null when nothing was
// written. A change check waits for this write (saveInFlight) and reads again
// when one started during its read (savesStarted).
async function writeUnlessChanged(path, text, expected) {
  savesStarted += 1;
  const write = invoke('write_md', {
    path, content: text, identity: true, ...(expected === null ? {} : { expected_identity: expected }),
  });
  saveInFlight = write.catch(() => {});
  let identity;
  let failure = null;
  try {
    identity = await write;
  } catch (error) {
    failure = error;
  } finally {
    saveInFlight = null;
  }
  if (failure === null) return { identity: typeof identity === 'string' ? identity : null };
  const message = messageOf(failure);
  if (message.endsWith(CHANGED_ON_DISK) && path === currentPath) {
    await checkDiskAfterRefusal(path);
    return null;
  }
  console.error('save failed', failure);
  showSaveFailure(t('toast.saveFailed', { error: message }));
  return null;
}

// Writes the editor's text to the open document, or, with none open, to a
// file the user picks in the save dialog. Answers whether nothing is left
// unsaved afterwards (true also when there was nothing to save), so the dialog
// knows whether it may go on; never rejects. A file changed on disk since it
// was read is never overwritten until the user has chosen in the bar.
export async function saveDocument() {
  if (!dirty) return true;
  if (currentPath === null) return saveAsNewFile();
  if (conflict) {
    showConflictBar();
    return false;
  }
  const path = currentPath;
  const text = editorTextForDisk();
  const written = await writeUnlessChanged(path, text, overwriteIdentity ?? savedIdentity);
  if (!written) return false;
  if (path !== currentPath) return true;
  setSavedText(text);
  savedIdentity = written.identity;
  overwriteIdentity = null;
  dirty = editorDiffersFromSaved();
  if (!dirty) discardDraft(path);
  updateTitle();
  return true;
}

// A name without an extension gets ".md"; a dot that starts the name is not one.
function withMarkdownExtension(path) {
  const name = fileNameOf(path);
  return name.lastIndexOf('.') > 0 ? path : `${path}.md`;
}

async function saveAsNewFile() {
  let chosen;
  try {
    chosen = await saveFileDialog({ filters: [MARKDOWN_FILTER], defaultName: 'untitled.md' });
  } catch (error) {
    console.error('save dialog failed', error);
    showSaveFailure(t('toast.saveFailed', { error: messageOf(error) }));
    return false;
  }
  // Cancelled: the text and its dirty mark stay.
  if (typeof chosen !== 'string' || chosen === '') return false;
  const path = withMarkdownExtension(chosen);
  const text = editor.value;
  let identity;
  try {
    identity = await invoke('write_md', { path, content: text, identity: true });
  } catch (error) {
    console.error('save failed', error);
    showSaveFailure(t('toast.saveFailed', { error: messageOf(error) }));
    return false;
  }
  if (currentPath !== null) return true;
  openGeneration += 1;
  currentPath = path;
  setSavedText(text);
  savedIdentity = typeof identity === 'string' ? identity : null;
  dirty = editorDiffersFromSaved();
  discardDraft('');
  addRecent(path);
  updateTitle();
  try {
    await watchFile(path);
  } catch (error) {
    console.error('watch failed', error);
  }
  if (isExplorerOpen()) renderExplorer(directoryOf(path));
  return true;
}

// ---- drafts: unsaved text kept by the host, against crashes -------------

// Drafts are keyed by the document's path; text typed with no document by "".
const draftKey = (path) => path ?? '';

function scheduleDraft() {
  clearTimeout(draftTimer);
  draftTimer = setTimeout(() => {
    draftTimer = null;
    const key = draftKey(currentPath);
    if (dirty) {
      invoke('save_draft', { path: key, content: editor.value }).catch((error) => console.error('draft failed', error));
    } else {
      discardDraft(currentPath);
    }
  }, DRAFT_DELAY_MS);
}

function discardDraft(path) {
  clearTimeout(draftTimer);
  draftTimer = null;
  invoke('discard_draft', { path: draftKey(path) }).catch(() => {});
}

async function readDraft(key) {
  try {
    const draft = await invoke('read_draft', { path: key });
    return draft !== null && typeof draft === 'object' && typeof draft.content === 'string' ? draft : null;
  } catch {
    return null;
  }
}

function restoreDraftText(text) {
  if (!editMode) setEditMode(true);
  editor.replaceText(text);
  dirty = editorDiffersFromSaved();
  updateTitle();
  renderInBackground(editor.value);
}

// A draft for `path` (the document just read; "" for text with no document).
// One from this run means the view itself was restarted under the user's
// typing: it comes back at once, marked unsaved. One from an earlier run (the
// app was killed, the machine lost power) is offered in the bar.
async function offerDraft(path, generation) {
  const key = draftKey(path);
  const draft = await readDraft(key);
  if (draft === null || generation !== openGeneration) return;
  if (draft.content === savedTextInEditor) {
    discardDraft(path);
    return;
  }
  if (draft.this_run === true) {
    restoreDraftText(draft.content);
    showToast(t('toast.viewRestarted'));
    console.info(`unsaved text restored after the view restarted (${draft.content.length} characters)`);
    return;
  }
  const time = new Date(Number(draft.saved_at)).toLocaleString(htmlLang());
  showAlertBar(t('draft.offer', { time }), [
    {
      id: 'alert-restore',
      label: t('draft.restore'),
      run: () => {
        if (generation === openGeneration) restoreDraftText(draft.content);
      },
    },
    { id: 'alert-discard', label: t('draft.discard'), run: () => discardDraft(path) },
  ]);
}

// With no document to open at start-up: text typed with no document before
// a restart or a crash.
export async function offerUntitledDraft() {
  if (currentPath !== null) return;
  await offerDraft(null, openGeneration);
}

// ---- changes made in the view rather than in the editor (a ticked task) ---

// Writes `text` as the open document's new content, with the same check as a
// save that the file did not change on disk meanwhile, then shows it. Only
// while nothing is unsaved (unsaved edits would be written over). Answers
// whether it was written; a failure is told (or asked about in the bar) and
// changes nothing.
export async function writeDocumentText(text) {
  if (currentPath === null || conflict || dirty) return false;
  const path = currentPath;
  const written = await writeUnlessChanged(path, text, savedIdentity);
  if (!written || path !== currentPath) return false;
  const editorHeldSaved = editor.holds(savedTextInEditor);
  setSavedText(text);
  savedIdentity = written.identity;
  // The editor, holding the saved text, follows as one step of its history.
  if (editorHeldSaved) editor.replaceText(text);
  dirty = false;
  updateTitle();
  await renderMarkdown(text, true);
  return true;
}

// Replaces the editor's text with `text` as one step its undo takes back,
// leaving the file alone; the document turns unsaved and the preview follows.
export function replaceEditorText(text) {
  editor.replaceText(text);
  handleEditorInput();
}

export function showCloseDialog() {
  presentUnsavedDialog(pendingAction);
  closeModalEl.hidden = false;
}

function hideCloseDialog() {
  closeModalEl.hidden = true;
}

// Carries out what the dialog was opened for, dropping the unsaved edits.
export function runPendingAction() {
  dirty = false;
  discardDraft(currentPath);
  updateTitle();
  if (pendingAction === 'doc') {
    closeDocument();
  } else if (pendingAction === 'switch') {
    if (switchTarget !== null) openDocument(switchTarget);
  } else {
    currentWindow.destroy();
  }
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
  if (currentPath === null) return;
  handleCloseButton();
}

function handleCloseButton() {
  if (dirty) {
    pendingAction = 'doc';
    showCloseDialog();
  } else {
    closeDocument();
  }
}

// The window's close request: vetoed while there are unsaved edits.
export function requestWindowClose(event) {
  if (!dirty) return;
  event.preventDefault();
  pendingAction = 'window';
  showCloseDialog();
}

// A change of the open file on disk, reported for `path`. An event for
// another path (an earlier document's watch) is dropped. Otherwise the file is
// read: the same bytes as we know (our own save's echo) change nothing; new
// text is taken when nothing is unsaved, in the editor too, as one undoable
// step; with unsaved edits the user is asked. Checks never overlap: events
// during a check lead to one more check after it.
export function handleMdChanged(path) {
  if (currentPath === null) return Promise.resolve();
  if (typeof path === 'string' && path !== currentPath) return Promise.resolve();
  if (changeCheck) {
    changeCheckAgain = true;
    return changeCheck;
  }
  changeCheck = (async () => {
    // Another event may come in at each wait; currentPath may change there too.
    for (let again = true; again;) {
      changeCheckAgain = false;
      await checkDisk(currentPath);
      again = changeCheckAgain && currentPath !== null;
    }
    changeCheck = null;
  })();
  return changeCheck;
}

// Reads `path` once no save is under way; answers null when the read belongs
// to a document that is no longer current.
async function readWhenSettled(path) {
  for (;;) {
    if (saveInFlight) await saveInFlight;
    const generation = openGeneration;
    const saves = savesStarted;
    let read;
    let failure = null;
    try {
      read = await readFile(path);
    } catch (error) {
      failure = error;
    }
    if (generation !== openGeneration || path !== currentPath) return null;
    // A save began during the read: what was read may predate it.
    if (saves !== savesStarted || saveInFlight) continue;
    return failure === null ? read : { failure };
  }
}

// When the last failed save was said. A save that fails because the file is
// gone or replaced is followed by the watcher's read failure of the same file,
// which would otherwise take the toast before the reason of the failed save
// could be read.
let saveFailureShownAt = -Infinity;
const SAVE_FAILURE_KEPT_MS = 3000;

function showSaveFailure(text) {
  showToast(text);
  saveFailureShownAt = performance.now();
}

async function checkDisk(path) {
  if (path === null) return;
  const read = await readWhenSettled(path);
  if (read === null) return;
  if (read.failure !== undefined) {
    // Deleted or moved away. While reading, the view says so; unsaved text is
    // kept and the next save writes it back.
    // A burst of changes gives the same failure again: it is said once.
    const message = messageOf(read.failure);
    if (!editMode && !dirty) showErrorView(read.failure);
    else if (message !== lastChangeFailure && performance.now() - saveFailureShownAt > SAVE_FAILURE_KEPT_MS) showToast(message);
    lastChangeFailure = message;
    return;
  }
  lastChangeFailure = null;
  if (read.identity !== null && (read.identity === savedIdentity || read.identity === overwriteIdentity)) return;
  if (read.text === savedText) {
    // Touched, or copied back unchanged: nothing to take or to ask about.
    savedIdentity = read.identity;
    return;
  }
  if (conflict && read.text === conflict.text) {
    conflict.identity = read.identity;
    return;
  }
  if (!dirty) {
    takeDiskText(read);
    return;
  }
  // A newer disk text while the bar already asks: the question stays the
  // same, and an open comparison shows the newer text.
  const asking = conflict !== null && isAlertBarOpen();
  conflict = read;
  if (!asking) showConflictBar();
  else if (comparing) setAlertBarDetail(compareView());
}

// Adopts the disk text as the saved text, keeping the reader where they are.
// The editor takes it too when it shows this document (or `replaceEditor`),
// as one step its undo can take back.
function takeDiskText(read, replaceEditor = false) {
  const editorHeldSaved = editor.holds(savedTextInEditor);
  setSavedText(read.text);
  savedIdentity = read.identity;
  overwriteIdentity = null;
  conflict = null;
  if (editMode || editorHeldSaved || replaceEditor) editor.replaceText(read.text);
  dirty = false;
  hideAlertBar();
  cancelLivePreview();
  addRecent(currentPath);
  updateTitle();
  renderMarkdown(editMode ? editor.value : read.text, true).catch((error) => showErrorView(error));
  if (isExplorerOpen()) renderExplorer(directoryOf(currentPath));
}

// A save was refused because the file changed: read it and ask.
async function checkDiskAfterRefusal(path) {
  const read = await readWhenSettled(path);
  if (read === null) return;
  if (read.failure !== undefined) {
    showSaveFailure(t('toast.saveFailed', { error: messageOf(read.failure) }));
    return;
  }
  conflict = read;
  showConflictBar();
}

function compareView() {
  const view = document.createElement('div');
  view.className = 'compare-view';
  for (const [title, text] of [[t('compare.mine'), editor.value], [t('compare.disk'), normalizeEndings(conflict?.text ?? '')]]) {
    const column = document.createElement('div');
    const heading = document.createElement('h4');
    heading.textContent = title;
    const body = document.createElement('pre');
    body.textContent = text;
    column.append(heading, body);
    view.append(column);
  }
  return view;
}

function showConflictBar() {
  if (!conflict) return;
  comparing = false;
  showAlertBar(t('conflict.message'), [
    {
      id: 'alert-reload',
      label: t('conflict.reload'),
      run: () => {
        // Mine are dropped for the disk's text; still one undo away.
        if (conflict) takeDiskText(conflict, true);
        discardDraft(currentPath);
      },
    },
    {
      id: 'alert-keep',
      label: t('conflict.keep'),
      run: () => {
        overwriteIdentity = conflict?.identity ?? null;
        conflict = null;
      },
    },
    {
      id: 'alert-compare',
      label: t('conflict.compare'),
      run: () => {
        comparing = !comparing;
        setAlertBarDetail(comparing ? compareView() : null);
        return false;
      },
    },
  ]);
}

// The folder of the open document was renamed or deleted ("md-moved"). The
// view says so, with the document's new path when the host found it; with
// edits under way only the toast does, and the editor is left alone. When the
// folder comes back, "md-changed" reloads the document as usual.
export function handleMdMoved(payload) {
  if (currentPath === null || payload?.path !== currentPath) return;
  const movedTo = typeof payload.moved_to === 'string' ? payload.moved_to : null;
  const message = movedTo
    ? t('doc.movedTo', { path: displayText(movedTo) })
    : t('doc.folderGone', { path: displayText(currentPath) });
  if (editMode || dirty) {
    showToast(message);
    return;
  }
  showErrorView(message);
  if (movedTo) {
    const button = document.createElement('button');
    button.className = 'moved-open';
    button.textContent = t('doc.openMoved');
    button.addEventListener('click', () => openDocument(movedTo));
    contentEl.querySelector('.empty-state').append(button);
  }
}

// Scrolls `target` to the source line `source` shows at its top. The guard
// lives for one frame, and the scroll event this raises in the target is
// known by its offset, so neither drives back.
export function syncScroll(source, target) {
  if (isScrollEcho(source) || scrollSyncGuard || !editMode) return;
  scrollSyncGuard = true;
  alignScroll(source, target);
  requestAnimationFrame(() => {
    scrollSyncGuard = false;
  });
}

export async function openWithDialog() {
  const path = await openFileDialog({ filters: [MARKDOWN_FILTER] });
  if (typeof path === 'string') await openReplacing(path);
}

// Opens a file the user picked (dialog, drop) in place of the open one. With
// unsaved edits it asks first, like a switch in the explorer: replacing them
// silently would lose the user's work.
export async function openReplacing(path) {
  if (!dirty) {
    await openDocument(path);
    return;
  }
  pendingAction = 'switch';
  switchTarget = path;
  showCloseDialog();
}

// Load-time wiring. Must run before anything renders into #content, since the
// empty state is taken from its initial markup.
export function initDocument() {
  contentEl = document.getElementById('content');
  editorEl = document.getElementById('editor');
  editor = createEditor(editorEl, { placeholder: t('editor.placeholder'), label: t('editor.label') });
  layoutEl = document.getElementById('layout');
  editToggleEl = document.getElementById('edit-toggle');
  saveBtnEl = document.getElementById('save-btn');
  closeDocBtnEl = document.getElementById('close-doc-btn');
  closeModalEl = document.getElementById('close-modal');
  emptyStateHtml = contentEl.innerHTML;
  onLanguageChange(() => {
    updateTitle();
    presentEditToggle();
    editor.setTexts({ placeholder: t('editor.placeholder'), label: t('editor.label') });
  });

  document.getElementById('open-btn').addEventListener('click', () => {
    openWithDialog().catch((error) => console.error('open dialog failed', error));
  });
  editToggleEl.addEventListener('click', () => toggleEditMode());
  saveBtnEl.addEventListener('click', () => saveDocument());
  closeDocBtnEl.addEventListener('click', () => handleCloseButton());
  editorEl.addEventListener('input', () => handleEditorInput());
  editorEl.addEventListener('scroll', () => syncScroll(editorEl, contentEl));
  contentEl.addEventListener('scroll', () => syncScroll(contentEl, editorEl));
  document.getElementById('modal-cancel').addEventListener('click', () => hideCloseDialog());
  document.getElementById('modal-discard').addEventListener('click', () => {
    hideCloseDialog();
    runPendingAction();
  });
  document.getElementById('modal-save').addEventListener('click', () => handleSaveAndClose());
}
