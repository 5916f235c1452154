// The find bar drives the webview's own find-in-page: it searches from the
// current selection, selects the match and scrolls it into view. The bar
// counts nothing.
//
// The page has one selection, shared by the document and the bar's input, and
// the webview's find also searches the input's own text. So the bar keeps the
// last match and the input's caret: a search never starts from inside the bar
// and never settles on the input's text, and before a key that edits the input
// its caret is put back (typed text would otherwise go to the match).
import { findInPage } from '../shell/index.js';
import { elementLookup } from './dom.js';

const NO_MATCH = '無相符';
// Keys that do not edit the input; they leave the selection on the match, so
// Enter steps on from it.
const NON_EDITING_KEYS = new Set(['Enter', 'Escape', 'Shift', 'Control', 'Alt', 'Meta', 'CapsLock']);

const byId = elementLookup();

let lastMatch = null;
let inputCaret = null;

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

function inFindBar(node) {
  return Boolean(node) && byId('find-bar').contains(node);
}

const usable = (range) => range !== null && range.startContainer.isConnected && range.endContainer.isConnected;

// Where a search starts. Typing starts at the last match, so a longer word
// stays where it is; a step goes on from the selection, or from the last
// match when the selection is in the bar; with neither, from the top of the
// document (or its end, backwards).
function placeSearchStart(selection, backwards, typing) {
  if (usable(lastMatch) && (typing || selection.rangeCount === 0 || inFindBar(selection.anchorNode))) {
    if (typing) {
      selection.collapse(lastMatch.startContainer, lastMatch.startOffset);
    } else {
      selection.removeAllRanges();
      selection.addRange(lastMatch.cloneRange());
    }
    return;
  }
  if (selection.rangeCount === 0 || inFindBar(selection.anchorNode)) {
    if (backwards) selection.collapse(document.body, document.body.childNodes.length);
    else selection.collapse(byId('layout'), 0);
  }
}

async function search(text, backwards, typing) {
  const input = byId('find-input');
  const count = byId('find-count');
  if (text === '') {
    count.textContent = '';
    return;
  }
  const selection = window.getSelection();
  if (!selection) {
    count.textContent = (await findInPage(text, { backwards })) ? '' : NO_MATCH;
    return;
  }
  if (document.activeElement === input && inFindBar(selection.anchorNode)) {
    inputCaret = [input.selectionStart, input.selectionEnd, input.selectionDirection];
  }
  placeSearchStart(selection, backwards, typing);
  const start = selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null;

  let found = await findInPage(text, { backwards });
  // A match in the input itself is passed over once; the next one is in the page.
  if (found && inFindBar(selection.anchorNode)) found = await findInPage(text, { backwards });
  if (found && inFindBar(selection.anchorNode)) found = false;

  if (found) {
    lastMatch = selection.getRangeAt(0).cloneRange();
  } else {
    selection.removeAllRanges();
    if (start) selection.addRange(start);
  }
  count.textContent = found ? '' : NO_MATCH;
}

// Searches the input's text once in the given direction; an empty text
// searches nothing and leaves the selection alone.
export function findStep(backwards) {
  return search(byId('find-input').value, Boolean(backwards), false);
}

// Hides the bar and takes the highlight of the last match away; the input
// keeps its text for the next opening.
export function closeFindBar() {
  byId('find-bar').hidden = true;
  byId('find-count').textContent = '';
  lastMatch = null;
  window.getSelection()?.removeAllRanges();
}

function restoreInputCaret(input) {
  const selection = window.getSelection();
  if (!selection || inFindBar(selection.anchorNode)) return;
  const end = input.value.length;
  const [start, stop, direction] = inputCaret ?? [end, end, 'none'];
  input.setSelectionRange(Math.min(start ?? end, end), Math.min(stop ?? end, end), direction ?? 'none');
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
    } else if (!NON_EDITING_KEYS.has(event.key)) {
      restoreInputCaret(input);
    }
  });
  // Every change, deletions included, searches forwards.
  input.addEventListener('input', () => search(input.value, false, true));
  byId('find-next').addEventListener('click', () => findStep(false));
  byId('find-prev').addEventListener('click', () => findStep(true));
  byId('find-close').addEventListener('click', () => closeFindBar());
}
