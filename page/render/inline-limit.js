import { escapeHtml } from 'markdown-it/lib/common/utils.mjs';

// A paragraph with a pathological run of markup ("*a" repeated 200,000
// times is 100,000 <em> elements on one line) shows as the text it was
// written as. The engine lays out one paragraph's inline boxes in time that
// grows faster than their number: 100,000 of them took 19 s, the same number
// over a hundred paragraphs 0.6 s, and 400 KB of plain text 0.1 s. No real
// paragraph comes near the limit. (Backticks, "`a" repeated, made 100,000
// code spans; a run of brackets is text already.)
export const MAX_INLINE_ELEMENTS = 5000;

// Parsing such a run costs too: "*a" repeated 200,000 times held the page's
// thread for a second in the parser alone, and 130,000 of "![a" for two,
// before the element count could even be taken. A paragraph with more of the
// characters that open inline markup than this is not parsed for its inline
// markup at all: every element takes at least one, two for most, so a
// paragraph of ordinary markup under the element limit stays well under it.
// Counting them is a scan of the text.
export const MAX_MARKUP_CHARS = 2 * MAX_INLINE_ELEMENTS;

// * _ ` [ ! < ~ = ^ $ : (emphasis, code, links, images, raw tags,
// strikethrough, mark, superscript, formulas, emoji)
const OPENS_MARKUP = new Uint8Array(128);
for (const char of '*_`[!<~=^$:') OPENS_MARKUP[char.charCodeAt(0)] = 1;

// Whether `text` holds more characters that may open inline markup than
// MAX_MARKUP_CHARS.
export function tooMuchMarkup(text) {
  if (text.length <= MAX_MARKUP_CHARS) return false;
  let count = 0;
  for (let index = 0; index < text.length; index++) {
    const code = text.charCodeAt(index);
    if (code < 128 && OPENS_MARKUP[code] === 1 && ++count > MAX_MARKUP_CHARS) return true;
  }
  return false;
}

// A word of thousands of characters (such a run shown as text, or a blob of
// base64 pasted into prose) is laid out slowly: the engine measures where to
// wrap it, and "*a" repeated 200,000 times took 0.3 to 0.9 s there, against
// 25 ms for the same length in words. A <wbr> every LONG_WORD_PIECE
// characters gives it places to wrap that add nothing to its text (75 ms).
export const LONG_WORD_CHARS = 1000;
const LONG_WORD_PIECE = 100;
const LONG_WORD = new RegExp(`\\S{${LONG_WORD_CHARS},}`, 'gu');
// no break before a mark that combines with what is before it (accents,
// joiners, variation selectors), or inside a surrogate pair
const COMBINING = /^\p{M}/u;
function joinsBefore(text, at) {
  const code = text.charCodeAt(at);
  if ((code >= 0xdc00 && code <= 0xdfff) || code === 0x200c || code === 0x200d || (code >= 0xfe00 && code <= 0xfe0f))
    return true;
  return COMBINING.test(String.fromCodePoint(text.codePointAt(at)));
}

function brokenWord(word) {
  let out = '';
  let from = 0;
  while (word.length - from > LONG_WORD_PIECE) {
    let end = from + LONG_WORD_PIECE;
    while (end < word.length && joinsBefore(word, end)) end++;
    if (end >= word.length) break;
    out += `${escapeHtml(word.slice(from, end))}<wbr>`;
    from = end;
  }
  return out + escapeHtml(word.slice(from));
}

// The text renderer, with long words given places to wrap.
export function textWithWrapPlaces(text) {
  if (text.length < LONG_WORD_CHARS) return escapeHtml(text);
  let out = '';
  let from = 0;
  LONG_WORD.lastIndex = 0;
  for (let found = LONG_WORD.exec(text); found; found = LONG_WORD.exec(text)) {
    out += escapeHtml(text.slice(from, found.index)) + brokenWord(found[0]);
    from = found.index + found[0].length;
  }
  return out + escapeHtml(text.slice(from));
}

function asText(state, block) {
  const text = new state.Token('text', '', 0);
  text.content = block.content;
  block.children = [text];
}

// markdown-it plugin: the inline parse skips a paragraph with too many
// markup characters, the last core rule, once every inline token is final,
// turns one with too many elements into its text, and text is written with
// places to wrap its long words.
export function limitInlineElements(md) {
  md.renderer.rules.text = (tokens, index) => textWithWrapPlaces(tokens[index].content);
  md.core.ruler.at('inline', (state) => {
    for (const block of state.tokens) {
      if (block.type !== 'inline') continue;
      if (tooMuchMarkup(block.content)) asText(state, block);
      else state.md.inline.parse(block.content, state.md, state.env, block.children);
    }
  });
  md.core.ruler.push('inline_element_limit', (state) => {
    for (const block of state.tokens) {
      if (block.type !== 'inline' || !block.children || block.children.length <= MAX_INLINE_ELEMENTS) continue;
      let elements = 0;
      // an element: an opening token, or one that stands alone (code, image, formula, raw tag)
      for (const child of block.children)
        if (child.nesting === 1 || (child.nesting === 0 && child.type !== 'text' && child.type !== 'softbreak'))
          elements++;
      if (elements > MAX_INLINE_ELEMENTS) asText(state, block);
    }
  });
}
