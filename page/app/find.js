// The find bar drives the webview's own find-in-page: it searches from the
// current selection, selects the match and scrolls it into view. The bar keeps
// no state of its own and counts nothing.
import { findInPage } from '../shell/index.js';
import { elementLookup } from './dom.js';

const NO_MATCH = '無相符';

const byId = elementLookup();

export function isFindBarOpen() {
  return !byId('find-bar').hidden;
}

// Shows the bar with the previous text selected, so typing replaces it and
// Enter repeats it.
export function openFindBar() {
  byId('find-bar').hidden = false;
  const input = byId('find-input');
  input.focus();
  input.select();
}

// Searches the input's text once; an empty text searches nothing and leaves
// the selection alone.
export async function findStep(backwards) {
  const text = byId('find-input').value;
  const count = byId('find-count');
  if (text === '') {
    count.textContent = '';
    return;
  }
  const found = await findInPage(text, { backwards: Boolean(backwards) });
  count.textContent = found ? '' : NO_MATCH;
}

// Hides the bar and takes the highlight of the last match away; the input
// keeps its text for the next opening.
export function closeFindBar() {
  byId('find-bar').hidden = true;
  byId('find-count').textContent = '';
  window.getSelection()?.removeAllRanges();
}

export function initFindBar() {
  const input = byId('find-input');
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      findStep(event.shiftKey);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      closeFindBar();
    }
  });
  input.addEventListener('input', () => findStep(false));
  byId('find-next').addEventListener('click', () => findStep(false));
  byId('find-prev').addEventListener('click', () => findStep(true));
  byId('find-close').addEventListener('click', () => closeFindBar());
}
