// Writing commands of the source editor: lists that continue themselves,
// indenting list items, wrapping the selection in Markdown marks, and lining
// up a table's columns. The text work is in plain functions (tested on their
// own); the commands apply them to the view as one undoable change each.
import { EditorSelection } from '@codemirror/state';
import { deleteMarkupBackward, insertNewlineContinueMarkup } from '@codemirror/lang-markdown';
import { insertNewline } from '@codemirror/commands';

// ---- Widths ---------------------------------------------------------------

// Code points shown two columns wide in a monospace font: CJK ideographs and
// syllables, full-width forms and the emoji blocks.
const WIDE = [
  [0x1100, 0x115f],
  [0x2e80, 0x303e],
  [0x3041, 0x33ff],
  [0x3400, 0x4dbf],
  [0x4e00, 0x9fff],
  [0xa000, 0xa4cf],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xfe30, 0xfe4f],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
  [0x1f300, 0x1f64f],
  [0x1f900, 0x1f9ff],
  [0x20000, 0x3fffd],
];
const COMBINING = /\p{Mn}|\p{Me}|\u200d|\ufe0f/u;

export function displayWidth(text) {
  let width = 0;
  for (const char of text) {
    if (COMBINING.test(char)) continue;
    const code = char.codePointAt(0);
    width += WIDE.some(([from, to]) => code >= from && code <= to) ? 2 : 1;
  }
  return width;
}

// ---- Tables ---------------------------------------------------------------

// Cells of a table row: split at pipes that are neither escaped nor inside a
// code span; the outer pipes are optional.
export function splitRow(line) {
  const cells = [];
  let cell = '';
  let ticks = 0;
  for (let at = 0; at < line.length; at++) {
    const char = line[at];
    if (char === '\\' && at + 1 < line.length) {
      cell += char + line[at + 1];
      at++;
    } else if (char === '`') {
      let run = 1;
      while (line[at + run] === '`') run++;
      if (ticks === 0) ticks = run;
      else if (ticks === run) ticks = 0;
      cell += line.slice(at, at + run);
      at += run - 1;
    } else if (char === '|' && ticks === 0) {
      cells.push(cell);
      cell = '';
    } else {
      cell += char;
    }
  }
  cells.push(cell);
  const trimmed = line.trim();
  if (trimmed.startsWith('|')) cells.shift();
  if (trimmed.endsWith('|') && !trimmed.endsWith('\\|') && cells.length > 0) cells.pop();
  return cells.map((text) => text.trim());
}

const DELIMITER_CELL = /^:?-+:?$/;
export const isTableLine = (line) => line.includes('|') && line.trim() !== '';
const isDelimiterRow = (cells) => cells.length > 0 && cells.every((cell) => DELIMITER_CELL.test(cell));

const alignmentOf = (cell) => {
  if (cell.startsWith(':') && cell.endsWith(':')) return 'center';
  if (cell.endsWith(':')) return 'right';
  return cell.startsWith(':') ? 'left' : 'none';
};

function pad(text, width, alignment) {
  const room = width - displayWidth(text);
  if (room <= 0) return text;
  if (alignment === 'right') return ' '.repeat(room) + text;
  if (alignment === 'center') {
    const left = Math.floor(room / 2);
    return ' '.repeat(left) + text + ' '.repeat(room - left);
  }
  return text + ' '.repeat(room);
}

function delimiter(width, alignment) {
  if (alignment === 'center') return `:${'-'.repeat(Math.max(1, width - 2))}:`;
  if (alignment === 'right') return `${'-'.repeat(Math.max(2, width - 1))}:`;
  if (alignment === 'left') return `:${'-'.repeat(Math.max(2, width - 1))}`;
  return '-'.repeat(Math.max(3, width));
}

// The table's lines with every column as wide as its widest cell (CJK counted
// as two columns), cells padded by their column's alignment. A table without
// a delimiter row gets one after its first row. Rows keep their indentation
// of the first line; short rows get empty cells.
export function formatTable(lines) {
  const indent = /^\s*/.exec(lines[0])[0];
  const rows = lines.map(splitRow);
  let delimiterAt = rows.findIndex(isDelimiterRow);
  if (delimiterAt !== 1) {
    if (delimiterAt > 1) rows.splice(delimiterAt, 1);
    rows.splice(
      1,
      0,
      rows[0].map(() => '---'),
    );
    delimiterAt = 1;
  }
  const columns = Math.max(...rows.map((row) => row.length));
  const alignments = Array.from({ length: columns }, (_, column) => alignmentOf(rows[delimiterAt][column] ?? ''));
  const widths = Array.from({ length: columns }, (_, column) =>
    Math.max(3, ...rows.map((row, index) => (index === delimiterAt ? 0 : displayWidth(row[column] ?? '')))),
  );
  return rows.map((row, index) => {
    const cells = widths.map((width, column) =>
      index === delimiterAt ? delimiter(width, alignments[column]) : pad(row[column] ?? '', width, alignments[column]),
    );
    return `${indent}| ${cells.join(' | ')} |`;
  });
}

// The table around the caret's line, formatted in place.
export function formatTableCommand(view) {
  const { state } = view;
  const { doc } = state;
  const here = doc.lineAt(state.selection.main.head);
  if (!isTableLine(here.text)) return false;
  let first = here.number;
  let last = here.number;
  while (first > 1 && isTableLine(doc.line(first - 1).text)) first--;
  while (last < doc.lines && isTableLine(doc.line(last + 1).text)) last++;
  const from = doc.line(first).from;
  const to = doc.line(last).to;
  const lines = [];
  for (let number = first; number <= last; number++) lines.push(doc.line(number).text);
  const formatted = formatTable(lines).join('\n');
  const column = state.selection.main.head - here.from;
  // the caret stays on its row (one lower when a delimiter row came in above it)
  const added = formatted.split('\n').length - lines.length;
  const rowNumber = here.number + (here.number > first ? added : 0);
  view.dispatch({ changes: { from, to, insert: formatted }, userEvent: 'input.format', scrollIntoView: true });
  const row = view.state.doc.line(Math.max(first, Math.min(rowNumber, view.state.doc.lines)));
  view.dispatch({ selection: { anchor: Math.min(row.from + column, row.to) } });
  return true;
}

// ---- Indenting --------------------------------------------------------------

const LIST_ITEM = /^(\s*)([-*+]|\d{1,9}[.)])(\s+)/;

// How far a line moves when indented: under a list item, as far as the
// nearest item above it at its own level has its text, so the item becomes
// that item's child (2 for "- ", 3 for "1. "); elsewhere two spaces.
export function indentStep(lines, index) {
  const own = /^\s*/.exec(lines[index])[0].length;
  for (let at = index - 1; at >= 0; at--) {
    const item = LIST_ITEM.exec(lines[at]);
    if (!item) {
      if (lines[at].trim() === '') continue;
      if (/^\s*/.exec(lines[at])[0].length < own) break;
      continue;
    }
    if (item[1].length === own) return item[2].length + Math.min(item[3].length, 4);
    if (item[1].length < own) break;
  }
  return 2;
}

// The lines indented (or outdented) by their step; an outdent takes away at
// most the spaces a line has.
export function shiftLines(lines, indices, outdent) {
  const result = [...lines];
  for (const index of indices) {
    const line = lines[index];
    if (!outdent) {
      if (line.trim() !== '' || indices.length === 1) result[index] = ' '.repeat(indentStep(lines, index)) + line;
      continue;
    }
    const own = /^\s*/.exec(line)[0].length;
    if (own === 0) continue;
    // back to the level of the parent item, or by two spaces
    let target = Math.max(0, own - 2);
    for (let at = index - 1; at >= 0; at--) {
      const item = LIST_ITEM.exec(lines[at]);
      if (item && item[1].length < own) {
        target = item[1].length;
        break;
      }
    }
    result[index] = line.slice(own - target > 0 ? own - target : 0);
  }
  return result;
}

function shiftSelection(view, outdent) {
  const { state } = view;
  const { doc } = state;
  const numbers = new Set();
  for (const range of state.selection.ranges) {
    const first = doc.lineAt(range.from).number;
    let last = doc.lineAt(range.to).number;
    if (last > first && doc.line(last).from === range.to) last--;
    for (let number = first; number <= last; number++) numbers.add(number);
  }
  const sorted = [...numbers].sort((a, b) => a - b);
  // enough lines above for the step of the first one
  const top = Math.max(1, sorted[0] - 200);
  const lines = [];
  for (let number = top; number <= sorted[sorted.length - 1]; number++) lines.push(doc.line(number).text);
  const shifted = shiftLines(
    lines,
    sorted.map((number) => number - top),
    outdent,
  );
  // as insertions and deletions at the line starts, so carets keep their place in the text
  const changes = [];
  for (const number of sorted) {
    const line = doc.line(number);
    const next = shifted[number - top];
    const grown = next.length - line.text.length;
    if (grown > 0) changes.push({ from: line.from, insert: next.slice(0, grown) });
    else if (grown < 0) changes.push({ from: line.from, to: line.from - grown });
  }
  if (changes.length === 0) return true;
  view.dispatch(state.update({ changes, userEvent: outdent ? 'delete.dedent' : 'input.indent', scrollIntoView: true }));
  return true;
}

export const indentLines = (view) => shiftSelection(view, false);
export const outdentLines = (view) => shiftSelection(view, true);

// ---- Marks around the selection -------------------------------------------

// Wraps each selected range in `mark` (the caret between two marks when
// nothing is selected), or takes the marks away when the range already has
// them inside or just outside it.
export function toggleMark(mark) {
  return (view) => {
    const { state } = view;
    const size = mark.length;
    const transaction = state.changeByRange((range) => {
      const inside = state.sliceDoc(range.from, range.to);
      if (inside.length >= 2 * size && inside.startsWith(mark) && inside.endsWith(mark)) {
        return {
          changes: [
            { from: range.from, to: range.from + size },
            { from: range.to - size, to: range.to },
          ],
          range: EditorSelection.range(range.from, range.to - 2 * size),
        };
      }
      if (
        state.sliceDoc(range.from - size, range.from) === mark
        && state.sliceDoc(range.to, range.to + size) === mark
        && !(range.empty && mark.length === 1 && state.sliceDoc(range.from - 2, range.from) === mark + mark)
      ) {
        return {
          changes: [
            { from: range.from - size, to: range.from },
            { from: range.to, to: range.to + size },
          ],
          range: EditorSelection.range(range.from - size, range.to - size),
        };
      }
      return {
        changes: [
          { from: range.from, insert: mark },
          { from: range.to, insert: mark },
        ],
        range: EditorSelection.range(range.from + size, range.to + size),
      };
    });
    view.dispatch(state.update(transaction, { userEvent: 'input.format', scrollIntoView: true }));
    return true;
  };
}

const URL_TEXT = /^(https?:\/\/|mailto:)\S+$/i;

// The link around the selection: "[text](url)", the URL taken from the
// clipboard when it holds one, otherwise selected for typing over. Reading the
// clipboard can wait on the system, so the change follows when it answers (or
// after a short wait, without it).
export function linkCommand(readClipboard) {
  return (view) => {
    const { from, to } = view.state.selection.main;
    const before = view.state.doc;
    Promise.race([readClipboard().catch(() => ''), new Promise((done) => setTimeout(() => done(''), 400))]).then(
      (clip) => {
        if (view.state.doc !== before) return; // typed meanwhile: the link would land elsewhere
        const text = view.state.sliceDoc(from, to);
        const url = URL_TEXT.test(String(clip).trim()) ? String(clip).trim() : 'url';
        const insert = `[${text}](${url})`;
        const urlFrom = from + text.length + 3;
        const selection =
          text === ''
            ? EditorSelection.cursor(from + 1)
            : url === 'url'
              ? EditorSelection.range(urlFrom, urlFrom + url.length)
              : EditorSelection.cursor(from + insert.length);
        view.dispatch({ changes: { from, to, insert }, selection, userEvent: 'input.format', scrollIntoView: true });
        view.focus();
      },
    );
    return true;
  };
}

// ---- The keymap -------------------------------------------------------------

const readClipboardText = () => (navigator.clipboard?.readText ? navigator.clipboard.readText() : Promise.resolve(''));

const EMPTY_ITEM = /^\s*(?:(?:[-*+]|\d{1,9}[.)])(?:\s+\[[ xX]\])?|>(?:\s*>)*)\s*$/;

// Enter on a list item or quote line that has nothing after its mark ends the
// list (or quote): the mark goes, the line stays empty.
export function endEmptyItem(view) {
  const { state } = view;
  const range = state.selection.main;
  if (state.selection.ranges.length > 1 || !range.empty) return false;
  const line = state.doc.lineAt(range.head);
  if (range.head !== line.to || !EMPTY_ITEM.test(line.text)) return false;
  view.dispatch({
    changes: { from: line.from, to: line.to },
    selection: { anchor: line.from },
    userEvent: 'delete',
    scrollIntoView: true,
  });
  return true;
}

export const writingKeymap = [
  { key: 'Enter', run: (view) => endEmptyItem(view) || insertNewlineContinueMarkup(view) || insertNewline(view) },
  { key: 'Backspace', run: deleteMarkupBackward },
  { key: 'Tab', run: indentLines, shift: outdentLines },
  { key: 'Mod-b', run: toggleMark('**'), preventDefault: true },
  { key: 'Mod-i', run: toggleMark('*'), preventDefault: true },
  { key: 'Mod-`', run: toggleMark('`'), preventDefault: true },
  { key: 'Mod-k', run: linkCommand(readClipboardText), preventDefault: true },
  { key: 'Mod-Shift-t', run: formatTableCommand, preventDefault: true },
];
