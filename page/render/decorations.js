// Decorations of freshly rendered content: local images, copy buttons on code
// blocks, resizable table columns remembered per document.
import { renderContext, renderElements } from './context.js';
import { readStoredJson } from '../lib/stored-json.js';

export const MIN_COL_WIDTH = 40;
export const COPY_FEEDBACK_MS = 1400;

const URL_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

// markdown-it percent-encodes image destinations (spaces, non-ASCII), while the
// local-file URL wants a plain path; decoding makes "my pic.png" and "bild-ü.png"
// load. A value that is not valid percent-encoding is joined as written.
function decodePathText(value) {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

// The elements matching `selector` in and under `roots` (by default the whole
// content), in document order.
function within(roots, selector) {
  if (roots === undefined) return [...renderElements().content.querySelectorAll(selector)];
  const found = [];
  for (const root of roots) {
    if (root.nodeType !== Node.ELEMENT_NODE) continue;
    if (root.matches(selector)) found.push(root);
    for (const element of root.querySelectorAll(selector)) found.push(element);
  }
  return found;
}

// Each decoration works on the whole content or, given `roots`, on the nodes
// of the blocks just put in.
export function resolveLocalImages(roots) {
  const path = renderContext.currentPath();
  if (!path) return;
  const folder = renderContext.folderOf(path);
  for (const image of within(roots, 'img')) {
    const source = image.getAttribute('src') ?? '';
    if (source === '' || URL_SCHEME.test(source) || source.startsWith('//')) continue;
    const file = (folder + '/' + decodePathText(source)).replaceAll('\\', '/');
    image.setAttribute('src', renderContext.localFileUrl(file));
  }
}

// Korean is written with spaces between words and breaks at them, never inside
// a word; the stylesheet keeps its words whole under lang="ko". A block is
// marked only when its text is Korean without Chinese or Japanese in it:
// those break between any two characters, which keep-all would forbid. A lang
// the document wrote itself is kept.
const HANGUL = /[\u1100-\u11ff\u3130-\u318f\uac00-\ud7af]/;
const HAN_OR_KANA = /[\u3040-\u30ff\u3400-\u9fff\uf900-\ufaff]/;

export function markKoreanText(roots) {
  for (const block of within(roots, 'p, li, h1, h2, h3, h4, h5, h6, td, th, dt, dd, figcaption')) {
    if (block.hasAttribute('lang')) continue;
    const text = block.textContent;
    if (HANGUL.test(text) && !HAN_OR_KANA.test(text)) block.setAttribute('lang', 'ko');
  }
}

export function addCopyButtons(roots) {
  for (const pre of within(roots, 'pre.hljs')) {
    if (pre.querySelector('.copy-btn')) continue;
    pre.classList.add('has-copy');
    const button = document.createElement('button');
    button.className = 'copy-btn';
    button.type = 'button';
    button.title = renderContext.t('copy.title');
    button.setAttribute('aria-label', renderContext.t('copy.label'));
    // empty: the style sheet draws its glyph while it shows
    pre.append(button);
  }
}

// One listener on #content for every `selector` in it, wired at load once per
// content element and selector: a 20 MB text has tens of thousands of copy
// buttons and table headers, and a listener on each would hold memory for
// nothing. It listens while the event travels down, so it comes before the
// content's own link and heading listeners; `handle(match, event)` may stop
// the event there.
const delegated = new WeakMap();

function delegateOnContent(type, selector, handle) {
  const { content } = renderElements();
  if (!content) return;
  const wired = delegated.get(content) ?? new Set();
  delegated.set(content, wired);
  if (wired.has(selector)) return;
  wired.add(selector);
  content.addEventListener(
    type,
    (event) => {
      const start = event.target instanceof Element ? event.target : event.target?.parentElement;
      const match = start?.closest(selector);
      if (match && content.contains(match)) handle(match, event);
    },
    { capture: true },
  );
}

export function initCopyButtons() {
  delegateOnContent('click', '.copy-btn', (button, event) => {
    const pre = button.parentElement;
    if (!pre?.matches('pre.has-copy')) return;
    event.stopPropagation();
    copyCode(pre, button);
  });
}

function copyCode(pre, button) {
  const code = pre.querySelector('code');
  let writing;
  try {
    // Called inside the click itself: the engine allows clipboard writes only
    // while it is handling the user's gesture.
    writing = navigator.clipboard.writeText(code ? code.textContent : '');
  } catch (error) {
    writing = Promise.reject(error);
  }
  writing.then(
    () => {
      button.textContent = '✓';
      button.classList.add('copied');
      setTimeout(() => {
        button.textContent = '';
        button.classList.remove('copied');
      }, COPY_FEEDBACK_MS);
    },
    () => renderContext.showToast(renderContext.t('toast.copyFailed')),
  );
}

export function columnWidthsKey(tableIndex) {
  const path = renderContext.currentPath();
  return path ? 'colw:' + path + '::' + tableIndex : null;
}

export function loadColumnWidths(tableIndex) {
  const key = columnWidthsKey(tableIndex);
  if (key === null) return null;
  const widths = readStoredJson(key);
  if (!Array.isArray(widths) || !widths.every((width) => typeof width === 'number')) return null;
  return widths;
}

export function saveColumnWidths(tableIndex, widths) {
  const key = columnWidthsKey(tableIndex);
  if (key === null) return;
  localStorage.setItem(key, JSON.stringify(widths.map((width) => Math.round(width))));
}

function ensureColumnGroup(table, columnCount) {
  let group = table.querySelector(':scope > colgroup');
  if (!group) {
    group = document.createElement('colgroup');
    for (let i = 0; i < columnCount; i++) group.append(document.createElement('col'));
    table.prepend(group);
  }
  return group;
}

function applyColumnWidths(table, columnCount, widths) {
  const cols = ensureColumnGroup(table, columnCount).querySelectorAll(':scope > col');
  widths.forEach((width, i) => {
    if (cols[i]) cols[i].style.width = width + 'px';
  });
  table.classList.add('resizable');
  table.style.width = widths.reduce((sum, width) => sum + width, 0) + 'px';
}

// The number in an inline pixel width; 0 when there is none.
function inlineWidth(col) {
  return parseFloat(col.style.width) || 0;
}

// Each decorated table's position among the document's tables, by which its
// column widths are stored. Kept per table, not per handle: one listener on
// #content serves every handle (initTableResizers).
const tableIndexOf = new WeakMap();

// `firstIndex` is the number of tables before `roots` in the document (column
// widths are stored by a table's position); answers the number after them.
export function makeTablesResizable(roots, firstIndex = 0) {
  const tables = within(roots, 'table');
  tables.forEach((table, position) => {
    const index = firstIndex + position;
    if (!table.parentElement.classList.contains('md-table-wrap')) {
      const wrap = document.createElement('div');
      wrap.className = 'md-table-wrap';
      table.before(wrap);
      wrap.append(table);
    }
    const headers = table.querySelectorAll('thead th');
    if (headers.length === 0) return;
    tableIndexOf.set(table, index);
    const stored = loadColumnWidths(index);
    if (stored && stored.length === headers.length) applyColumnWidths(table, headers.length, stored);
    for (const header of headers) {
      header.classList.add('has-resizer');
      const handle = document.createElement('div');
      handle.className = 'col-resizer';
      header.append(handle);
    }
  });
  return firstIndex + tables.length;
}

// One listener starts every column drag (delegateOnContent).
export function initTableResizers() {
  delegateOnContent('mousedown', '.col-resizer', (handle, event) => {
    const header = handle.parentElement;
    const table = header?.closest('table');
    if (!table || !tableIndexOf.has(table)) return;
    const headers = [...table.querySelectorAll('thead th')];
    const column = headers.indexOf(header);
    if (column < 0) return;
    startColumnDrag(event, table, headers, column, tableIndexOf.get(table));
  });
}

function startColumnDrag(event, table, headers, column, tableIndex) {
  event.preventDefault();
  event.stopPropagation();
  if (!table.classList.contains('resizable')) {
    applyColumnWidths(
      table,
      headers.length,
      headers.map((header) => header.getBoundingClientRect().width),
    );
  }
  const cols = [...ensureColumnGroup(table, headers.length).querySelectorAll(':scope > col')];
  const col = cols[column];
  if (!col) return; // a column group written in the document may have fewer columns
  const startX = event.clientX;
  const startWidth = inlineWidth(col) || headers[column].getBoundingClientRect().width;
  document.body.classList.add('col-resizing');

  const onMove = (move) => {
    col.style.width = Math.max(MIN_COL_WIDTH, startWidth + (move.clientX - startX)) + 'px';
    table.style.width = cols.reduce((sum, each) => sum + inlineWidth(each), 0) + 'px';
  };
  const onUp = () => {
    window.removeEventListener('mousemove', onMove);
    window.removeEventListener('mouseup', onUp);
    document.body.classList.remove('col-resizing');
    saveColumnWidths(tableIndex, cols.map(inlineWidth));
  };
  window.addEventListener('mousemove', onMove);
  window.addEventListener('mouseup', onUp);
}
