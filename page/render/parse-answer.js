// The parse worker's side: parses a text with the page's parser and answers
// its top-level pieces and its front matter, in messages of bounded size so
// that the page takes each in a short task.
import { createMarkdownParser, ownMarkAttribute } from './markdown-setup.js';
import { renderedPieces } from './pieces.js';

// About this much markup per message.
const MESSAGE_CHARS = 256 * 1024;

const parser = createMarkdownParser();
const OWN_MARK = ownMarkAttribute();

// The parts of the text received so far, for the request `receivingId`.
let receivingId = null;
let parts = [];

// receiveParseMessage({ id, part, last, ownMark }, post)
//
// Takes one part of a request's text; a part of another request drops the
// parts before it. At the last part, answers the request (answerParseRequest).
export function receiveParseMessage({ id, part, last, ownMark }, post) {
  if (id !== receivingId) {
    receivingId = id;
    parts = [];
  }
  parts.push(part);
  if (!last) return;
  const text = parts.join('');
  receivingId = null;
  parts = [];
  answerParseRequest({ id, text, ownMark }, post);
}

// answerParseRequest({ id, text, ownMark }, post)
//
// Posts `{ id, pieces }` messages with the pieces of `text` in order, then
// `{ id, done: true, frontMatter, references }`; or `{ id, error }` when the parse throws.
// The renderer's own elements carry this realm's mark, and the page's
// sanitizer keeps only the page's (`ownMark`), so every mark is written as
// that one. A document cannot hold either: both are random per realm.
export function answerParseRequest({ id, text, ownMark }, post) {
  let pieces;
  let references;
  let frontMatter;
  try {
    const env = {};
    pieces = renderedPieces(parser, parser.parse(text, env), env);
    references = env.references ?? {};
    frontMatter = env.frontMatter ?? '';
  } catch (error) {
    post({ id, error: error instanceof Error ? error.message : String(error) });
    return;
  }
  const translate = typeof ownMark === 'string' && ownMark !== OWN_MARK;
  let batch = [];
  let chars = 0;
  for (const piece of pieces) {
    if (translate && piece.html.includes(OWN_MARK)) piece.html = piece.html.replaceAll(OWN_MARK, ownMark);
    batch.push(piece);
    chars += piece.html.length;
    if (chars >= MESSAGE_CHARS) {
      post({ id, pieces: batch });
      batch = [];
      chars = 0;
    }
  }
  if (batch.length > 0) post({ id, pieces: batch });
  post({ id, done: true, frontMatter, references });
}
