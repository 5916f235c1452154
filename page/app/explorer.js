// The file explorer panel (#files): one directory at a time, listed by the host.
import { invoke } from '../shell/index.js';
import { showToast } from './toast.js';
import { t } from './i18n.js';
import { elementLookup, textSpan, displayText } from './dom.js';
import { directoryOf } from '../shell/paths.js';

const FILES_OPEN_KEY = 'filesOpen';
// The menu's left edge never comes closer than this to the window's right edge.
const MENU_EDGE_PX = 180;

const byId = elementLookup();

// The open document's path and the switch to another one, handed in by
// page/main.js so that this module does not import the document module
// (which lists the explorer again after each open).
let documentActions = { currentPath: () => null, switchDocument: () => {} };

let explorerOpen = localStorage.getItem(FILES_OPEN_KEY) === 'true';
let fileMenu = null;

export function isExplorerOpen() {
  return explorerOpen;
}

export { directoryOf };

// Shows or hides the panel and remembers the choice. Showing lists the open
// document's folder again, whatever was being browsed before.
export function toggleExplorer() {
  explorerOpen = !explorerOpen;
  byId('layout').classList.toggle('files-open', explorerOpen);
  byId('files-btn').setAttribute('aria-pressed', String(explorerOpen));
  localStorage.setItem(FILES_OPEN_KEY, explorerOpen ? 'true' : 'false');
  if (explorerOpen) {
    const current = documentActions.currentPath();
    renderExplorer(current ? directoryOf(current) : undefined);
  }
}

// One row: an anchor with an icon and a name, both as text.
export function fileItem(name, icon, action, { active = false, muted = false, onContextMenu } = {}) {
  const row = document.createElement('a');
  row.className = 'file-item';
  if (active) row.classList.add('active');
  if (muted) row.classList.add('muted');
  row.href = '#';
  row.append(textSpan('fi-icon', icon), textSpan('fi-name', displayText(name)));
  row.addEventListener('click', (event) => {
    event.preventDefault();
    action();
  });
  if (onContextMenu) row.addEventListener('contextmenu', onContextMenu);
  return row;
}

// Lists `dir` into the panel, or shows the hint when there is no directory.
// A failed listing leaves the panel as it was (a typed path stays in the field)
// and shows the host's error. Listings are not serialised: the one that
// completes last is what the panel shows.
export async function renderExplorer(dir) {
  if (!dir) {
    const hint = document.createElement('div');
    hint.className = 'files-hint';
    hint.textContent = t('files.hint');
    byId('files').replaceChildren(hint);
    return;
  }
  let listing;
  try {
    listing = await invoke('list_dir', { path: dir });
  } catch (error) {
    showToast(String(error));
    return;
  }
  const filesEl = byId('files');
  filesEl.replaceChildren();

  const field = document.createElement('input');
  field.type = 'text';
  field.className = 'files-path';
  field.value = listing.dir;
  field.title = listing.dir;
  field.spellcheck = false;
  field.setAttribute('aria-label', t('files.pathLabel'));
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      const typed = field.value.trim();
      if (typed) renderExplorer(typed);
    } else if (event.key === 'Escape') {
      // Undoing the typed path is this Escape's one effect.
      event.preventDefault();
      field.value = listing.dir;
      field.blur();
    }
  });
  filesEl.append(field);

  if (typeof listing.parent === 'string' && listing.parent !== '') {
    const parent = listing.parent;
    filesEl.append(fileItem('..', '📁', () => renderExplorer(parent), { muted: true }));
  }

  const current = documentActions.currentPath();
  for (const entry of listing.entries ?? []) {
    if (entry.is_dir) {
      filesEl.append(fileItem(entry.name, '📁', () => renderExplorer(entry.path)));
    } else {
      filesEl.append(
        fileItem(entry.name, '📄', () => documentActions.switchDocument(entry.path), {
          active: entry.path === current,
          onContextMenu: (event) => showFileMenu(event, entry.path),
        }),
      );
    }
  }
}

// Where the file menu goes for a pointer at (clientX, clientY) in a window
// `innerWidth` CSS pixels wide: at the pointer, but never with its left edge
// closer than 180px to the right edge; the top is not clamped.
export function fileMenuPosition(clientX, clientY, innerWidth) {
  return { left: Math.min(clientX, innerWidth - MENU_EDGE_PX), top: clientY };
}

// Opens the one-entry menu "在新視窗開啟" for `path` at the pointer, replacing
// any menu already shown.
export function showFileMenu(event, path) {
  event.preventDefault();
  closeFileMenu();
  const menu = document.createElement('div');
  menu.className = 'ctx-menu';
  const button = document.createElement('button');
  button.textContent = t('files.openInNewWindow');
  button.addEventListener('click', () => {
    closeFileMenu();
    invoke('open_new_window', { path }).catch(() => {});
  });
  menu.append(button);
  document.body.append(menu);
  const { left, top } = fileMenuPosition(event.clientX, event.clientY, window.innerWidth);
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;
  fileMenu = menu;
}

export function closeFileMenu() {
  if (!fileMenu) return;
  fileMenu.remove();
  fileMenu = null;
}

// Load-time wiring; runs before the start-up sequence so a panel remembered as
// open is laid out at once.
// `actions`: { currentPath() -> path or null, switchDocument(path) }.
export function initExplorer(actions) {
  documentActions = actions;
  explorerOpen = localStorage.getItem(FILES_OPEN_KEY) === 'true';
  byId('layout').classList.toggle('files-open', explorerOpen);
  byId('files-btn').setAttribute('aria-pressed', String(explorerOpen));
  byId('files-btn').addEventListener('click', () => toggleExplorer());
  window.addEventListener('click', () => closeFileMenu());
  window.addEventListener('blur', () => closeFileMenu());
}
