// Recently opened documents, kept in local storage under "recents" as a JSON
// array of paths, newest first, no duplicates, at most eight.
import { t } from './i18n.js';
import { textSpan, displayText } from './dom.js';
import { fileNameOf } from '../shell/paths.js';
import { readStoredJson } from '../lib/stored-json.js';

const RECENTS_KEY = 'recents';
const MAX_RECENTS = 8;

// Opens a listed path; page/main.js hands in the document module's open, so
// that this module does not import the module that lists it.
let openPath = () => {};

export function initRecents({ openDocument }) {
  openPath = openDocument;
}

// The stored list; a missing key or a value that is not a JSON array reads as
// empty, so a damaged value never stops the page (the next addRecent replaces it).
export function loadRecents() {
  const list = readStoredJson(RECENTS_KEY);
  return Array.isArray(list) ? list.filter((entry) => typeof entry === 'string') : [];
}

// Puts `path` at the head of the list (moving it there when already listed).
export function addRecent(path) {
  const list = [path, ...loadRecents().filter((entry) => entry !== path)].slice(0, MAX_RECENTS);
  localStorage.setItem(RECENTS_KEY, JSON.stringify(list));
}

export { fileNameOf };

// Fills #recent-list when the empty-state view is shown. Looked up afresh each
// time because that view is re-created whenever a document is closed.
export function renderRecents() {
  const listEl = document.getElementById('recent-list');
  if (!listEl) return;
  listEl.replaceChildren();
  const list = loadRecents();
  if (list.length === 0) return;
  const heading = document.createElement('h3');
  heading.textContent = t('recents.heading');
  listEl.append(heading);
  for (const path of list) {
    const item = document.createElement('a');
    item.className = 'recent-item';
    item.href = '#';
    item.append(textSpan('rf-name', displayText(fileNameOf(path))), textSpan('rf-path', displayText(path)));
    // The list is only shown with no document open, so there are no unsaved
    // edits to ask about.
    item.addEventListener('click', (event) => {
      event.preventDefault();
      openPath(path);
    });
    listEl.append(item);
  }
}
