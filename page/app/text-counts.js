// Words, characters and reading time of a text. A Chinese or Japanese
// character counts as one word, as writers of those languages count them;
// other words are runs of letters and digits (with inner apostrophes).
// Characters are code points, line breaks left out.
const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\u3005\u3006]/gu;
const WORD = /[\p{L}\p{N}\p{M}]+(?:['’][\p{L}\p{N}\p{M}]+)*/gu;
const LINE_BREAK = /\r\n|\r|\n/g;

// Reading speeds: words a minute, and CJK characters a minute.
const WORDS_PER_MINUTE = 230;
const CJK_PER_MINUTE = 500;

const matches = (text, pattern) => {
  let count = 0;
  pattern.lastIndex = 0;
  while (pattern.exec(text) !== null) count++;
  return count;
};

function codePoints(text) {
  let count = text.length;
  for (let at = 0; at < text.length; at++) {
    const unit = text.charCodeAt(at);
    if (unit >= 0xd800 && unit <= 0xdbff && at + 1 < text.length) {
      const next = text.charCodeAt(at + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        count--;
        at++;
      }
    }
  }
  return count;
}

// { words, cjk, characters } of one piece; pieces split at line breaks add up.
export function countPiece(text) {
  const cjk = matches(text, CJK);
  const latin = matches(cjk > 0 ? text.replace(CJK, ' ') : text, WORD);
  const breaks = matches(text, LINE_BREAK);
  const crlf = matches(text, /\r\n/g);
  return { words: latin + cjk, cjk, characters: codePoints(text) - breaks - crlf };
}

export function addCounts(a, b) {
  return { words: a.words + b.words, cjk: a.cjk + b.cjk, characters: a.characters + b.characters };
}

export const NO_COUNTS = { words: 0, cjk: 0, characters: 0 };

// Whole minutes, rounded up: any text takes at least one.
export function readingMinutes({ words, cjk }) {
  const minutes = (words - cjk) / WORDS_PER_MINUTE + cjk / CJK_PER_MINUTE;
  return words === 0 ? 0 : Math.max(1, Math.ceil(minutes));
}

export function countText(text) {
  const counts = countPiece(text);
  return { ...counts, minutes: readingMinutes(counts) };
}
