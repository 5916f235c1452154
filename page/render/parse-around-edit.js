// A quick view of an edit to a big text: only the top-level blocks around the
// change are parsed again, here, and the pieces before and after are taken
// from the last whole parse. Parsing a megabyte takes a few hundred
// milliseconds even in the worker, a paragraph a fraction of one, so the
// preview can follow a keystroke at once; the whole parse comes after it and
// is what the view settles on.
//
// Whatever one part of the text can change elsewhere is left to the whole
// parse: edits in the first blocks (front matter), headings (their ids count
// the headings before them), link reference and footnote definitions and
// references, and a change in the number of lines while later task boxes
// carry line numbers. The blocks after the change must come out of the new
// parse as they were, moved by the lines added or removed.
import { renderedPieces } from './pieces.js';

const HEADING_MARKUP = /<h[1-6][\s>]/;
const DEFINITION_OR_FOOTNOTE = /\]:|\[\^/;
const TASK_LINE = 'data-task-line=';

// Line breaks in `text` from `from` to `to`.
function linesIn(text, from, to) {
  let count = 0;
  for (let at = text.indexOf('\n', from); at !== -1 && at < to; at = text.indexOf('\n', at + 1)) count++;
  return count;
}

// The offset where 0-based `line` starts, counting from `from` (at line `fromLine`).
function lineStart(text, line, from = 0, fromLine = 0) {
  let at = from;
  for (let current = fromLine; current < line; current++) {
    at = text.indexOf('\n', at);
    if (at === -1) return -1;
    at++;
  }
  return at;
}

// Compared a slice at a time first: comparing two slices runs in the
// engine's own loop, many times faster than a character at a time in script,
// and a keystroke's text differs from the last one in a few characters of a
// megabyte.
const CHUNK = 1024;

// How many code units `old` and `text` share at their start (`prefix`) and,
// after that, at their end (`suffix`); the two never overlap.
export function sharedEnds(old, text) {
  const shorter = Math.min(old.length, text.length);
  let prefix = 0;
  while (prefix + CHUNK <= shorter && old.slice(prefix, prefix + CHUNK) === text.slice(prefix, prefix + CHUNK))
    prefix += CHUNK;
  while (prefix < shorter && old.charCodeAt(prefix) === text.charCodeAt(prefix)) prefix++;
  const room = shorter - prefix;
  let suffix = 0;
  while (
    suffix + CHUNK <= room
    && old.slice(old.length - suffix - CHUNK, old.length - suffix)
      === text.slice(text.length - suffix - CHUNK, text.length - suffix)
  ) {
    suffix += CHUNK;
  }
  while (suffix < room && old.charCodeAt(old.length - 1 - suffix) === text.charCodeAt(text.length - 1 - suffix))
    suffix++;
  return { prefix, suffix };
}

// piecesAroundEdit(md, last, text)
//
// The pieces of `text` from `last` (`{ text, pieces, references }` of a whole
// parse by `md`) and a parse of the blocks the edit touched; null where that
// cannot be shown to read as the whole text does.
export function piecesAroundEdit(md, last, text) {
  if (!last || last.text === text) return null;
  const old = last.text;
  const { pieces } = last;
  const { prefix, suffix } = sharedEnds(old, text);
  const firstLine = linesIn(old, 0, prefix);
  const lastLineOld = firstLine + linesIn(old, prefix, old.length - suffix);
  const delta = linesIn(text, prefix, text.length - suffix) - linesIn(old, prefix, old.length - suffix);

  // from the block before the one the edit starts in (a line added to the end
  // of a block may join it to the next), to the block after the one it ends in
  let first = -1;
  for (let index = 0; index < pieces.length; index++) {
    if (pieces[index].line === null) continue;
    if (pieces[index].line > firstLine) break;
    first = index;
  }
  do first--;
  while (first >= 0 && pieces[first].line === null);
  if (first < 1) return null;
  let after = first;
  while (after < pieces.length && (pieces[after].line === null || pieces[after].line <= lastLineOld + 1)) after++;
  // the block after them is parsed too, and has to come out as it was
  const check = Math.min(pieces.length, after + 1);
  if (check < pieces.length && pieces[check].line === null) return null;

  const startLine = pieces[first].line;
  const start = lineStart(text, startLine);
  const endOld = check < pieces.length ? lineStart(old, pieces[check].line, prefix, firstLine) : old.length;
  if (start < 0 || endOld < 0 || endOld < old.length - suffix) return null;
  const end = endOld + text.length - old.length;
  const part = text.slice(start, end);
  // the changed lines, whole, before and after the edit
  const lineFrom = old.lastIndexOf('\n', prefix - 1) + 1;
  const lineTo = (whole, from) => {
    const at = whole.indexOf('\n', from);
    return at === -1 ? whole.length : at;
  };
  const changedOld = old.slice(lineFrom, lineTo(old, old.length - suffix));
  const changedNew = text.slice(lineFrom, lineTo(text, text.length - suffix));
  if (
    DEFINITION_OR_FOOTNOTE.test(changedOld)
    || DEFINITION_OR_FOOTNOTE.test(changedNew)
    || pieces.slice(first + 1, after).some((piece) => HEADING_MARKUP.test(piece.html))
  )
    return null;
  const kept = pieces.slice(check);
  if (delta !== 0 && kept.some((piece) => piece.html.includes(TASK_LINE))) return null;

  // read at its own lines, with the document's link references
  const env = { references: { ...last.references } };
  const parsed = renderedPieces(md, md.parse('\n'.repeat(startLine) + part, env), env);
  if (env.footnotes) return null;
  // the blocks on either side come out as they were: nothing leaked out of the
  // edited ones, and a heading among them kept the id the whole text gives it
  const same = (piece, shown, lines) =>
    piece !== undefined && piece.html === shown.html && piece.raw === shown.raw && piece.line === shown.line + lines;
  if (!same(parsed.shift(), pieces[first], 0)) return null;
  if (check < pieces.length) {
    if (!same(parsed.pop(), pieces[after], delta)) return null;
    kept.unshift(pieces[after]);
  }
  if (parsed.some((piece) => HEADING_MARKUP.test(piece.html))) return null;
  return [
    ...pieces.slice(0, first + 1),
    ...parsed,
    ...kept.map((piece) => (delta === 0 || piece.line === null ? piece : { ...piece, line: piece.line + delta })),
  ];
}
