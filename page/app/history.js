// The document's local history: the host keeps the text each save replaced
// (list_history, read_history); this dialog lists those versions by time,
// compares one with the editor's text in the conflict bar's comparison, and
// takes it (or a stretch of it) back into the editor as unsaved edits that
// Ctrl+Z takes back. Nothing here writes the file.
import { invoke } from '../shell/index.js';
import { t, htmlLang, translateTree, onLanguageChange } from './i18n.js';
import { normalizeEndings } from './line-endings.js';
import { closeToolbarMenu } from './layout.js';
import { showToast } from './toast.js';
import { getCurrentPath, getEditorText, takeVersionText, compareReady } from './document.js';

const MARKUP = `<div class="modal-box history-box">
<div id="history-heading" class="settings-title" data-i18n="history.title"></div>
<p id="history-status" role="status"></p>
<div id="history-list" role="listbox" data-i18n-label="history.listLabel"></div>
<div id="history-diff"></div>
<div class="modal-actions"><button id="history-restore" type="button" data-i18n="history.restore" disabled></button><button id="history-close" type="button" data-i18n="history.close"></button></div>
</div>`;

let modal = null;
// What the dialog shows: the document's path when it was opened, the
// versions listed, the chosen one's id and text; `generation` drops answers
// that arrive after the dialog moved on.
let shown = { path: null, versions: [], chosen: null, text: null, generation: 0 };
let focusBefore = null;

const byId = (id) => document.getElementById(id);
const messageOf = (error) => (error instanceof Error ? error.message : String(error));

export function versionTime(savedAt) {
  return new Date(Number(savedAt)).toLocaleString(htmlLang());
}

// A size as people read it, in the interface language's digits.
export function versionSize(bytes) {
  const number = (value, digits) => new Intl.NumberFormat(htmlLang(), { maximumFractionDigits: digits }).format(value);
  if (bytes < 1024) return `${number(bytes, 0)} B`;
  if (bytes < 1024 * 1024) return `${number(bytes / 1024, 1)} KB`;
  return `${number(bytes / (1024 * 1024), 1)} MB`;
}

export function isHistoryOpen() {
  return modal !== null && !modal.hidden;
}

export function closeHistory() {
  if (!isHistoryOpen()) return;
  modal.hidden = true;
  shown = { path: null, versions: [], chosen: null, text: null, generation: shown.generation + 1 };
  if (focusBefore?.isConnected) focusBefore.focus({ preventScroll: true });
  focusBefore = null;
}

function setStatus(text) {
  const status = byId('history-status');
  status.textContent = text;
  status.hidden = text === '';
}

// The versions as one button each, newest first; the chosen one pressed.
function presentList() {
  const list = byId('history-list');
  list.replaceChildren(
    ...shown.versions.map((version) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'history-version';
      button.setAttribute('role', 'option');
      button.dataset.id = version.id;
      button.textContent = t('history.version', {
        time: versionTime(version.saved_at),
        size: versionSize(version.size),
      });
      button.setAttribute('aria-selected', String(version.id === shown.chosen));
      button.addEventListener('click', () => choose(version.id));
      return button;
    }),
  );
  list.hidden = shown.versions.length === 0;
}

// The chosen version against the editor's text now: its changed stretches,
// each of which can be taken alone.
async function presentDiff() {
  const diff = byId('history-diff');
  if (shown.text === null) {
    diff.replaceChildren();
    return;
  }
  const current = getEditorText();
  const version = normalizeEndings(shown.text);
  if (current === version) {
    const same = document.createElement('p');
    same.className = 'history-same';
    same.textContent = t('history.same');
    diff.replaceChildren(same);
    return;
  }
  // The comparison's code comes in on first use (it is not part of the first load).
  const { compareView } = await compareReady();
  // Another version chosen, or the dialog closed, while it came in.
  if (shown.text === null || normalizeEndings(shown.text) !== version) return;
  diff.replaceChildren(
    compareView(current, version, {
      labels: { mine: t('history.current'), disk: t('history.this') },
      onTake: (text) => {
        void takeVersionText(text, { focus: false }).then(() => presentDiff());
      },
    }),
  );
}

async function choose(id) {
  const { path, generation } = shown;
  shown = { ...shown, chosen: id, text: null };
  presentList();
  presentDiff();
  byId('history-restore').disabled = true;
  let text;
  try {
    text = await invoke('read_history', { path, id });
  } catch (error) {
    if (generation === shown.generation) setStatus(t('history.failed', { error: messageOf(error) }));
    return;
  }
  if (generation !== shown.generation || shown.chosen !== id) return;
  shown = { ...shown, text: String(text) };
  setStatus('');
  presentDiff();
  byId('history-restore').disabled = false;
}

// Opens the dialog on the open document's versions and shows the newest.
export async function openHistory() {
  closeToolbarMenu();
  const path = getCurrentPath();
  if (path === null) {
    showToast(t('history.noDocument'));
    return;
  }
  if (!isHistoryOpen()) focusBefore = document.activeElement;
  const generation = shown.generation + 1;
  shown = { path, versions: [], chosen: null, text: null, generation };
  presentList();
  presentDiff();
  byId('history-restore').disabled = true;
  setStatus(t('history.loading'));
  modal.hidden = false;
  byId('history-close').focus();
  let versions;
  try {
    versions = await invoke('list_history', { path });
  } catch (error) {
    if (generation === shown.generation) setStatus(t('history.failed', { error: messageOf(error) }));
    return;
  }
  if (generation !== shown.generation) return;
  shown = { ...shown, versions: Array.isArray(versions) ? versions : [] };
  if (shown.versions.length === 0) {
    setStatus(t('history.empty'));
    presentList();
    return;
  }
  setStatus('');
  await choose(shown.versions[0].id);
  byId('history-list').querySelector('[aria-selected="true"]')?.focus();
}

// The whole chosen version becomes the editor's text, unsaved.
function restoreChosen() {
  if (shown.text === null || shown.path !== getCurrentPath()) return;
  const version = shown.versions.find((entry) => entry.id === shown.chosen);
  const text = shown.text;
  closeHistory();
  takeVersionText(text, { focus: true });
  if (version) showToast(t('history.restored', { time: versionTime(version.saved_at) }));
}

// Load-time work: the dialog (hidden) and the toolbar entry.
export function initHistory() {
  modal = document.createElement('div');
  modal.id = 'history-modal';
  modal.setAttribute('role', 'dialog');
  modal.setAttribute('aria-modal', 'true');
  modal.setAttribute('aria-labelledby', 'history-heading');
  modal.hidden = true;
  modal.innerHTML = MARKUP;
  document.body.append(modal);
  translateTree(modal);

  byId('history-btn').addEventListener('click', () => {
    openHistory().catch((error) => console.error('history failed', error));
  });
  byId('history-close').addEventListener('click', () => closeHistory());
  byId('history-restore').addEventListener('click', () => restoreChosen());
  modal.addEventListener('click', (event) => {
    if (event.target === modal) closeHistory();
  });
  onLanguageChange(() => {
    if (!isHistoryOpen()) return;
    presentList();
    presentDiff();
  });
}
