// The toolbar shows only what works now: the buttons that act on a document
// (text size, width, export, print, edit, outline) come with one and go with
// it, so none of them is there to answer "No file is open".
//
// Whether a document is there is read from the state the document module
// already shows: the close button is shown exactly while a file is open, and
// `mode-edit` on #layout while the editor holds a text (which may have no file
// yet). Watching those two keeps this module from reaching into the
// document's own state.
import { elementLookup } from './dom.js';
import { showAbout } from './update.js';
import { showShortcutList } from './shortcut-list.js';
import { closeToolbarMenu } from './layout.js';

const byId = elementLookup();

export function hasDocument() {
  return !byId('close-doc-btn').hidden || byId('layout').classList.contains('mode-edit');
}

// Shows or hides every button that needs a document; writes only on change.
export function showDocumentTools(present) {
  for (const button of document.querySelectorAll('#toolbar .needs-doc')) {
    if (button.hidden === present) button.hidden = !present;
  }
}

export function initToolbar() {
  const follow = () => showDocumentTools(hasDocument());
  follow();
  const observer = new MutationObserver(follow);
  observer.observe(byId('close-doc-btn'), { attributes: true, attributeFilter: ['hidden'] });
  observer.observe(byId('layout'), { attributes: true, attributeFilter: ['class'] });

  byId('about-btn').addEventListener('click', () => {
    closeToolbarMenu();
    showAbout();
  });
  byId('shortcuts-btn').addEventListener('click', () => {
    closeToolbarMenu();
    showShortcutList();
  });
}
