import { describe, expect, test } from 'vitest';
import { restoreEndings } from '../app/line-endings.js';

// A long document as people write them, as [text, ending] pairs: headings,
// paragraphs and fences, with blank lines and "```" repeated all through it,
// its endings a seeded mix of "\r\n" and "\n" (a file edited on two systems).
// The file ends with a line break, so its last pair is the empty line after it.
function mixedDocument(lineCount, seed = 7) {
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state >> 16;
  };
  const endings = ['\r\n', '\n'];
  const pairs = [];
  for (let n = 0; n < lineCount; n += 1) {
    const kind = n % 9;
    const text =
      kind === 0
        ? `## Section ${n / 9}`
        : kind === 4 || kind === 8
          ? ''
          : kind === 5 || kind === 7
            ? '```'
            : `Line ${n}: some words about item ${n % 37}.`;
    pairs.push([text, endings[next() % 2]]);
  }
  pairs.push(['', '']);
  return pairs;
}

const fileOf = (pairs) => pairs.map(([text, ending]) => text + ending).join('');
const editorOf = (pairs) => pairs.map(([text]) => text).join('\n');

// The ending a written line takes: the one the file uses most.
function mostUsed(pairs) {
  const counts = new Map();
  for (const [, ending] of pairs) if (ending) counts.set(ending, (counts.get(ending) ?? 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1])[0][0];
}

describe('restoreEndings', () => {
  // Each edit is a list of splices [at, removeCount, ...new lines] applied in
  // order, far apart in the file: the lines between them are untouched and
  // must keep their own endings, every one of them.
  test.each(
    [
      {
        name: 'a line typed near the top, one removed near the end',
        splices: [
          [8_000, 1],
          [120, 0, 'A new line'],
        ],
      },
      {
        name: 'a line changed near the top, two added near the end',
        splices: [
          [8_200, 0, 'one', 'two'],
          [30, 1, 'Changed'],
        ],
      },
      {
        name: 'repeated fences and blank lines inserted in the middle and near the end',
        splices: [
          [7_900, 0, ''],
          [3_998, 0, '```', '', '```', ''],
        ],
      },
      {
        name: 'three lines removed near the end, a heading added at the top',
        splices: [
          [8_101, 3],
          [10, 0, '## Added', 'Added text'],
        ],
      },
    ].flatMap((row) => [8_400, 100_000].map((lines) => ({ ...row, lines }))),
  )('untouched lines of a $lines-line mixed file keep their endings: $name', ({ splices, lines }) => {
    const before = mixedDocument(lines);
    const added = mostUsed(before);
    const after = before.map((pair) => [...pair]);
    for (const [at, removeCount, ...lines] of splices)
      after.splice(at, removeCount, ...lines.map((text) => [text, added]));
    expect(restoreEndings(editorOf(after), fileOf(before))).toBe(fileOf(after));
  });

  test('a long list of only two texts keeps its endings when a blank line and an item are added far apart', () => {
    // No line occurs only once, so nothing anchors the match: the fewest
    // edits must still be found, across the change of ending at 18,000.
    const before = Array.from({ length: 30_000 }, (_, n) => [n % 2 ? '' : '- item', n < 18_000 ? '\r\n' : '\n']);
    before.push(['', '']);
    const after = before.map((pair) => [...pair]);
    after.splice(25_000, 0, ['- item', '\r\n']);
    after.splice(300, 0, ['', '\r\n']);
    expect(restoreEndings(editorOf(after), fileOf(before))).toBe(fileOf(after));
  });

  test.each([
    {
      name: 'a line inserted between duplicates shifts none of them',
      original: 'x\r\nx\nx\r\ny\n',
      edited: 'x\nx\nnew\nx\ny\n',
      written: 'x\r\nx\nnew\nx\r\ny\n',
    },
    { name: 'everything deleted', original: 'a\r\nb\n', edited: '', written: '' },
  ])('$name', ({ original, edited, written }) => {
    expect(restoreEndings(edited, original)).toBe(written);
  });
});
