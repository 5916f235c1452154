// The find bar. In edit mode it searches the source editor's text (with
// case, whole-word and regular-expression options, and replacing); otherwise
// it drives the webview's own find-in-page, which searches from the current
// selection, selects the match and scrolls it into view. Both show where the
// match stands among all of them ("3 / 17").
//
// The page has one selection, shared by the document and every text field, and
// the webview's find also searches inside text fields, focusing the field it
// matches in (typing would then go into the editor's source). So a search
// never starts from inside the bar, passes over matches inside text fields
// (the bar's input, the explorer's path, the editor) and gives the focus back;
// and before a key that edits the input its caret is put back, since typed
// text would otherwise go to the match.
import { findInPage } from '../shell/index.js';
import { finishRender } from '../render/pipeline.js';
import { elementLookup } from './dom.js';
import { t } from './i18n.js';

// Keys that do not edit the input; they leave the selection on the match, so
// Enter steps on from it.
const NON_EDITING_KEYS = new Set(['Enter', 'Escape', 'Shift', 'Control', 'Alt', 'Meta', 'CapsLock']);
// Each pass skips one whole text field; the page has three, each met at most
// twice when a search wraps around, so more passes mean no match outside them.
const MAX_FIELD_SKIPS = 8;

const byId = elementLookup();

let lastMatch = null;
let inputCaret = null;

const inEditMode = () => byId('layout').classList.contains('mode-edit');
const editorFind = () => byId('editor').editor.find;

const showCount = ({ index, total }) => {
  byId('find-count').textContent = total === 0 ? t('find.noMatch') : t('find.count', { index, total });
};

const optionOn = (id) => byId(id).getAttribute('aria-pressed') === 'true';

function editorQuery() {
  return {
    search: byId('find-input').value,
    replace: byId('replace-input').value,
    caseSensitive: optionOn('find-case'),
    wholeWord: optionOn('find-word'),
    regexp: optionOn('find-regex'),
  };
}

// One search of the source: `how` is 'caret' (typing: the first match from
// the caret on), 'next' or 'previous'.
function searchEditor(how) {
  if (byId('find-input').value === '') {
    byId('find-count').textContent = '';
    return;
  }
  const find = editorFind();
  const { total } = find.setQuery(editorQuery());
  if (total === 0) {
    showCount({ index: 0, total: 0 });
    return;
  }
  const focused = document.activeElement;
  if (how === 'caret') showCount(find.fromCaret());
  else showCount(how === 'previous' ? find.previous() : find.next());
  // the search selects in the editor; typing goes on in the bar
  if (focused instanceof HTMLElement && focused !== document.activeElement) focused.focus();
}

// How many times `text` occurs in the document view, and which of them the
// selection is: the text before the match counted the same way.
const occurrences = (haystack, needle) => {
  let count = 0;
  for (let at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + needle.length)) count++;
  return count;
};

function previewPosition(text, match) {
  const content = byId('content');
  const needle = text.toLocaleLowerCase();
  const total = occurrences(content.textContent.toLocaleLowerCase(), needle);
  if (!match || !content.contains(match.startContainer)) return { index: 0, total };
  const before = document.createRange();
  before.setStart(content, 0);
  before.setEnd(match.startContainer, match.startOffset);
  return { index: Math.min(total, occurrences(before.toString().toLocaleLowerCase(), needle) + 1), total };
}

export function isFindBarOpen() {
  return !byId('find-bar').hidden;
}

// Shows the bar with the previous text selected, so typing replaces it and
// Enter repeats it.
// With `replacing`, the replace row shows too (edit mode only: the document
// view has nothing to replace).
export function openFindBar({ replacing = false } = {}) {
  const editing = inEditMode();
  byId('find-bar').hidden = false;
  byId('find-options').hidden = !editing;
  byId('replace-row').hidden = !(editing && (replacing || !byId('replace-row').hidden));
  const input = byId('find-input');
  input.focus();
  input.select();
}

export function replaceInEditor(all) {
  if (!inEditMode() || byId('find-input').value === '') return;
  const find = editorFind();
  if (find.setQuery(editorQuery()).total === 0) {
    showCount({ index: 0, total: 0 });
    return;
  }
  showCount(all ? find.replaceAll() : find.replaceOne());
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

// The text field the selection is in, if any: a selection inside a field shows
// as the field's parent with the offset of the field.
// The source editor is a field too, though its text is in the page: the
// selection is then somewhere inside it, and the whole editor is passed over.
function textFieldAtSelection(selection) {
  const node = selection.anchorNode;
  const editor = (node instanceof Element ? node : node?.parentElement)?.closest('#editor');
  if (editor) return editor;
  if (!(node instanceof Element)) return null;
  const child = node.childNodes[selection.anchorOffset];
  return child instanceof HTMLInputElement || child instanceof HTMLTextAreaElement ? child : null;
}

// One find that passes over matches inside text fields by going on from just
// past the field (just before it, backwards).
async function findOutsideFields(text, backwards, selection) {
  let found = await findInPage(text, { backwards });
  for (let skips = 0; found && skips < MAX_FIELD_SKIPS; skips += 1) {
    const field = textFieldAtSelection(selection);
    if (!field) return true;
    const index = Array.prototype.indexOf.call(field.parentNode.childNodes, field);
    selection.collapse(field.parentNode, backwards ? index : index + 1);
    found = await findInPage(text, { backwards });
  }
  return found && !textFieldAtSelection(selection);
}

async function search(text, backwards, typing) {
  const input = byId('find-input');
  const count = byId('find-count');
  if (inEditMode()) {
    searchEditor(typing ? 'caret' : backwards ? 'previous' : 'next');
    return;
  }
  if (text === '') {
    count.textContent = '';
    return;
  }
  const selection = window.getSelection();
  if (!selection) {
    count.textContent = (await findInPage(text, { backwards })) ? '' : t('find.noMatch');
    return;
  }
  if (document.activeElement === input && inFindBar(selection.anchorNode)) {
    inputCaret = [input.selectionStart, input.selectionEnd, input.selectionDirection];
  }
  // the engine's find sees only what is in the page: a render still going in
  // by slices puts the rest in first
  finishRender();
  const focused = document.activeElement;
  placeSearchStart(selection, backwards, typing);
  const start = selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null;

  const found = await findOutsideFields(text, backwards, selection);
  const shown = found ? selection.getRangeAt(0).cloneRange() : start;
  if (found) lastMatch = shown;
  // Focusing moves the selection, so the focus goes back first, then the range.
  if (document.activeElement !== focused && focused instanceof HTMLElement) focused.focus();
  selection.removeAllRanges();
  if (shown) selection.addRange(shown);
  if (!found) {
    count.textContent = t('find.noMatch');
    return;
  }
  // a match the engine found across what the text count sees apart gets no count
  const position = previewPosition(text, shown);
  count.textContent = position.total > 0 && position.index > 0 ? t('find.count', position) : '';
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
  // in the source, the match stays selected and typing goes on there
  if (inEditMode()) byId('editor').focus();
  else window.getSelection()?.removeAllRanges();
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
  // Escape is left to the window's shortcut handler, which closes the topmost
  // thing only: closing the bar here as well would close two things at once.
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      findStep(event.shiftKey);
    } else if (!NON_EDITING_KEYS.has(event.key)) {
      restoreInputCaret(input);
    }
  });
  // Every change, deletions included, searches forwards.
  input.addEventListener('input', () => search(input.value, false, true));
  byId('find-next').addEventListener('click', () => findStep(false));
  byId('find-prev').addEventListener('click', () => findStep(true));
  byId('find-close').addEventListener('click', () => closeFindBar());
  for (const id of ['find-case', 'find-word', 'find-regex']) {
    byId(id).addEventListener('click', () => {
      byId(id).setAttribute('aria-pressed', String(!optionOn(id)));
      search(input.value, false, true);
    });
  }
  const replaceInput = byId('replace-input');
  replaceInput.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      replaceInEditor(event.ctrlKey || event.altKey);
    }
  });
  byId('replace-one').addEventListener('click', () => replaceInEditor(false));
  byId('replace-all').addEventListener('click', () => replaceInEditor(true));
}
