// The open document: its state and every operation on it (open, close, edit
// with live preview, save, the unsaved-changes dialog, reload on change, scroll
// sync between editor and preview).
import { invoke, openFileDialog, currentWindow } from '../shell/index.js';
import { renderMarkdown } from '../render/pipeline.js';
import { buildOutline } from '../render/outline.js';
import { addRecent, renderRecents } from './recents.js';
import { renderExplorer, directoryOf, isExplorerOpen } from './explorer.js';
import { showToast } from './toast.js';
import { t, translateTree, onLanguageChange } from './i18n.js';
import { displayText } from './dom.js';

const PRODUCT_NAME = 'Tessary';
const LIVE_PREVIEW_MS = 180;
// Our own save raises change events of its own; they are not a reason to reload.
const OWN_SAVE_QUIET_MS = 1000;

let currentPath = null;
let savedText = '';
let editMode = false;
let dirty = false;
let pendingAction = 'window';
let switchTarget = null;
let ignoreChangesUntil = 0;
let previewTimer = null;
let scrollSyncGuard = false;
// One reload at a time: changes that arrive meanwhile make one more, of the
// file as it is then.
let reloadRunning = false;
let reloadQueued = false;

let contentEl = null;
let editorEl = null;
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
  return editorEl.value;
}

export function isDirty() {
  return dirty;
}

// A text area hands back its text with "\n" line breaks only. A document whose
// lines all end in "\r\n" gets them back on the way to disk, so that saving
// (and the dirty check) does not rewrite every line ending of the file.
function usesCrlf(text) {
  return text.includes('\r\n') && !/(^|[^\r])\n/.test(text);
}

function editorTextForDisk() {
  const text = editorEl.value;
  return usesCrlf(savedText) ? text.replace(/\r?\n/g, '\r\n') : text;
}

// The last component of a path, split at both "\" and "/".
function fileNameOf(path) {
  const parts = path.split(/[\\/]/);
  return displayText(parts[parts.length - 1]);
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
  paragraph.textContent = messageOf(error);
  block.append(paragraph);
  contentEl.replaceChildren(block);
  buildOutline();
}

// Reads, adopts, renders and (unless `watch` is false) watches `path`. Never
// rejects: failures end in the error view.
export async function openDocument(path, watch = true, keepScroll = false) {
  let text;
  try {
    text = await invoke('read_md', { path });
  } catch (error) {
    showErrorView(error);
    return;
  }
  currentPath = path;
  savedText = text;
  dirty = false;
  // A preview still pending belongs to the text before this open.
  cancelLivePreview();
  addRecent(path);
  if (editMode) editorEl.value = text;
  updateTitle();
  try {
    await renderMarkdown(text, keepScroll);
    if (watch) await invoke('watch_file', { path });
  } catch (error) {
    showErrorView(error);
    return;
  }
  if (isExplorerOpen()) renderExplorer(directoryOf(path));
  if (watch) offerRecovery(path);
}

// A save that was killed while rewriting the file in place leaves the old
// bytes in a sidecar; the host finds it, and the reader learns where it is.
async function offerRecovery(path) {
  let sidecar;
  try {
    sidecar = await invoke('find_recovery', { path });
  } catch {
    return;
  }
  if (typeof sidecar === 'string' && path === currentPath) {
    showToast(t('toast.recovery', { path: displayText(sidecar) }));
  }
}

export function closeDocument() {
  currentPath = null;
  savedText = '';
  dirty = false;
  // Otherwise a preview pending from the last keystrokes would draw over the empty state.
  cancelLivePreview();
  if (editMode) {
    editMode = false;
    layoutEl.classList.remove('mode-edit');
    presentEditToggle();
  }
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
  const name = currentPath === null ? PRODUCT_NAME : `${fileNameOf(currentPath)} — ${PRODUCT_NAME}`;
  document.title = `${dirty ? '● ' : ''}${name}`;
  saveBtnEl.hidden = !editMode;
  saveBtnEl.disabled = !dirty;
  saveBtnEl.textContent = dirty ? t('save.dirty') : t('save.clean');
  closeDocBtnEl.hidden = currentPath === null;
}

// How far down a scroll container is, as a share of how far it can go.
function scrollShare(element) {
  const range = element.scrollHeight - element.clientHeight;
  return range > 0 ? element.scrollTop / range : 0;
}

function scrollToShare(element, share) {
  element.scrollTop = share * (element.scrollHeight - element.clientHeight);
}

export function setEditMode(on) {
  const readingShare = scrollShare(contentEl);
  editMode = on;
  layoutEl.classList.toggle('mode-edit', on);
  presentEditToggle();
  if (on) {
    // Unsaved text stays in the editor: refilling it from savedText would make
    // the next save write the old text over the user's edits.
    if (!dirty) {
      editorEl.value = savedText;
      // A new value leaves the caret at the end; the start is where a reader
      // expects it, and focusing there does not jump to the end of the file.
      editorEl.setSelectionRange(0, 0);
    }
    // Focusing would scroll to the caret and, through the scroll sync, move
    // the preview away from where the user was reading; the editor follows
    // the preview instead.
    editorEl.focus({ preventScroll: true });
    // The split reflows the preview at half its width: keep the reader at the
    // same share of the document rather than at the same pixel offset, and put
    // the editor there too. Set directly, not through syncScroll: its guard
    // would swallow the user's first scroll or keystroke in the next frame.
    scrollToShare(contentEl, readingShare);
    scrollToShare(editorEl, readingShare);
  } else {
    cancelLivePreview();
    renderInBackground(editorEl.value);
  }
  updateTitle();
}

function presentEditToggle() {
  editToggleEl.textContent = editMode ? t('edit.leave') : t('edit.enter');
  editToggleEl.setAttribute('aria-pressed', String(editMode));
}

export function toggleEditMode() {
  setEditMode(!editMode);
}

function handleEditorInput() {
  dirty = editorTextForDisk() !== savedText;
  updateTitle();
  cancelLivePreview();
  previewTimer = setTimeout(() => {
    previewTimer = null;
    renderInBackground(editorEl.value);
  }, LIVE_PREVIEW_MS);
}

// Writes the editor's text to the open document. Answers whether nothing is
// left unsaved afterwards (true also when there was nothing to save), so the
// dialog knows whether it may go on; never rejects.
export async function saveDocument() {
  if (currentPath === null) return !dirty;
  if (!dirty) return true;
  ignoreChangesUntil = Date.now() + OWN_SAVE_QUIET_MS;
  const text = editorTextForDisk();
  try {
    await invoke('write_md', { path: currentPath, content: text });
  } catch (error) {
    console.error('save failed', error);
    showToast(t('toast.saveFailed', { error: messageOf(error) }));
    return false;
  }
  savedText = text;
  dirty = editorTextForDisk() !== savedText;
  updateTitle();
  return true;
}

export function showCloseDialog() {
  closeModalEl.hidden = false;
}

function hideCloseDialog() {
  closeModalEl.hidden = true;
}

// Carries out what the dialog was opened for, dropping the unsaved edits.
export function runPendingAction() {
  dirty = false;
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
  if (saved) {
    runPendingAction();
  } else if (currentPath === null) {
    // Text typed with no document open has nowhere to go; a failed write has
    // already said why in the toast. Either way the edits stay.
    showToast(t('toast.noFile'));
  }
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

// A change of the open file on disk. Dropped in edit mode, shortly after our own
// save, and while edits are unsaved (adopting the disk text would throw them away).
export function handleMdChanged() {
  if (currentPath === null || editMode || dirty) return;
  if (Date.now() <= ignoreChangesUntil) return;
  if (reloadRunning) {
    reloadQueued = true;
    return;
  }
  reloadRunning = true;
  openDocument(currentPath, false, true).finally(() => {
    reloadRunning = false;
    if (reloadQueued) {
      reloadQueued = false;
      handleMdChanged();
    }
  });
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

// Scrolls `target` to the same proportion as `source`. The guard lives for one
// frame so the scroll event this raises in the target does not drive back.
export function syncScroll(source, target) {
  if (scrollSyncGuard || !editMode) return;
  scrollSyncGuard = true;
  scrollToShare(target, scrollShare(source));
  requestAnimationFrame(() => {
    scrollSyncGuard = false;
  });
}

export async function openWithDialog() {
  const path = await openFileDialog({ filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }] });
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
  layoutEl = document.getElementById('layout');
  editToggleEl = document.getElementById('edit-toggle');
  saveBtnEl = document.getElementById('save-btn');
  closeDocBtnEl = document.getElementById('close-doc-btn');
  closeModalEl = document.getElementById('close-modal');
  emptyStateHtml = contentEl.innerHTML;
  onLanguageChange(() => {
    updateTitle();
    presentEditToggle();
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
