// A quick view of an edit to a big text: only the top-level blocks around the
// change are parsed again, here, and the pieces before and after are taken
// from the last whole parse. Parsing a megabyte takes a few hundred
// milliseconds even in the worker, a paragraph a fraction of one, so the
// preview can follow a keystroke at once; the whole parse comes after it and
// is what the view settles on.
//
// Whatever one part of the text can change elsewhere is left to the whole
// parse: edits in the first blocks of a text that may open front matter,
// heading ids that other ids count on (see `idsStayTheSame`), ids in raw
// HTML (numbered after every heading of the text), link reference and
// footnote definitions and references, and a change in the number of lines
// while later task boxes carry line numbers. The blocks after the change
// must come out of the new parse as they were, moved by the lines added or
// removed.
import { renderedPieces } from './pieces.js';
import { USER_CONTENT_PREFIX } from './sanitize.js';

const HEADING_ID = /<h[1-6] id="([^"]*)"/g;
const RAW_ID = /\sid\s*=/i;
const DEFINITION_OR_FOOTNOTE = /\]:|\[\^/;
const TASK_LINE = 'data-task-line=';
// Front matter opens with a line of dashes at the very start.
const MAY_OPEN_FRONT_MATTER = /^\s*-/;

const headingIds = (pieces) => pieces.flatMap((piece) => [...piece.html.matchAll(HEADING_ID)].map((match) => match[1]));

// The ids any heading or raw HTML could have been given counting on `id`:
// the slugger hands out "a", "a-1", "a-2"… to every heading named "a" (and
// numbers a raw id after all headings the same way), so only ids of the same
// root, the part before any "-1", "-2"… suffixes, can depend on it.
function sameRootId(id) {
  const root = id.replace(/^user-content-/, '').replace(/(-\d+)+$/, '');
  const escaped = root.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`\\sid\\s*=\\s*["']?(?:${USER_CONTENT_PREFIX})?${escaped}(?:-\\d+)*(?=["'\\s/>])`);
}

// True when the ids outside the edited blocks come out of the whole parse as
// they were: a heading id is the first of its name's "a", "a-1", "a-2"…
// that no heading before it took, so while the edited blocks take the same
// set of ids, no other id moves; an id they took or gave up moves only ids
// of its own root (see `sameRootId`), which must then be nowhere else in
// the text. Footnotes take ids of their own ahead of every heading: a text
// with any is left to the whole parse.
function idsStayTheSame(pieces, from, to, parsed) {
  const oldIds = pieces.slice(from, to).flatMap((piece) => {
    const ids = headingIds([piece]);
    return piece.raw && RAW_ID.test(piece.html) ? [...ids, null] : ids;
  });
  const newIds = headingIds(parsed);
  if (oldIds.length === 0 && newIds.length === 0) return true;
  if (oldIds.includes(null)) return false; // a raw id given up: its number is not known here
  if (pieces.some((piece) => piece.html.includes('footnote'))) return false;
  const oldSet = new Set(oldIds);
  const newSet = new Set(newIds);
  const changed = [...oldSet].filter((id) => !newSet.has(id)).concat([...newSet].filter((id) => !oldSet.has(id)));
  if (changed.length === 0) return true;
  const outside = pieces.slice(0, from).concat(pieces.slice(to));
  return changed.every((id) => {
    const root = sameRootId(id);
    return !outside.some((piece) => root.test(piece.html));
  });
}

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
  // at the text's start: read from its first line, with no block before it
  // to compare, where neither text may open front matter
  if (first < 1) {
    if (MAY_OPEN_FRONT_MATTER.test(old) || MAY_OPEN_FRONT_MATTER.test(text)) return null;
    first = -1;
  }
  let after = Math.max(first, 0);
  while (after < pieces.length && (pieces[after].line === null || pieces[after].line <= lastLineOld + 1)) after++;
  // the block after them is parsed too, and has to come out as it was
  const check = Math.min(pieces.length, after + 1);
  if (check < pieces.length && pieces[check].line === null) return null;

  const startLine = first < 0 ? 0 : pieces[first].line;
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
  if (DEFINITION_OR_FOOTNOTE.test(changedOld) || DEFINITION_OR_FOOTNOTE.test(changedNew)) return null;
  const kept = pieces.slice(check);
  if (delta !== 0 && kept.some((piece) => piece.html.includes(TASK_LINE))) return null;

  // read at its own lines, with the document's link references and the
  // heading ids before it
  const env = { references: { ...last.references }, headingIdsBefore: headingIds(pieces.slice(0, Math.max(first, 0))) };
  const parsed = renderedPieces(md, md.parse('\n'.repeat(startLine) + part, env), env);
  if (env.footnotes) return null;
  // the blocks on either side come out as they were: nothing leaked out of the
  // edited ones
  const same = (piece, shown, lines) =>
    piece !== undefined && piece.html === shown.html && piece.raw === shown.raw && piece.line === shown.line + lines;
  if (first >= 0 && !same(parsed.shift(), pieces[first], 0)) return null;
  if (check < pieces.length) {
    if (!same(parsed.pop(), pieces[after], delta)) return null;
    kept.unshift(pieces[after]);
  }
  // ids in raw HTML are numbered after every heading of the text
  if (parsed.some((piece) => piece.raw && RAW_ID.test(piece.html))) return null;
  if (!idsStayTheSame(pieces, first + 1, check < pieces.length ? after : pieces.length, parsed)) return null;
  return [
    ...pieces.slice(0, first + 1),
    ...parsed,
    ...kept.map((piece) => (delta === 0 || piece.line === null ? piece : { ...piece, line: piece.line + delta })),
  ];
}
