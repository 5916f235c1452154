// The comparison's stretches and what taking one of them does to the text.
import { describe, expect, test } from 'vitest';
import { compareChunks, mergeThree, takeChunk } from '../app/compare.js';

describe('taking stretches of the disk text', () => {
  const pairs = [
    { name: 'one changed line in the middle', mine: 'a\nb\nc\n', disk: 'a\nB\nc\n' },
    { name: 'two stretches far apart', mine: '1\n2\n3\n4\n5\n6\n', disk: '1\ntwo\n3\n4\n5\nsix\n' },
    { name: 'lines added on disk at the end, no final newline', mine: 'a\nb', disk: 'a\nb\nc\nd' },
    { name: 'lines removed on disk at the start', mine: 'x\ny\nkeep\n', disk: 'keep\n' },
    { name: 'a final newline only on one side', mine: 'a\nb\n', disk: 'a\nb' },
    { name: 'everything differs', mine: 'mine', disk: '# theirs\n' },
    { name: 'astral characters on both sides', mine: '😀\nsame\n😀😀\n', disk: '😀x\nsame\n😀\n' },
  ];

  test.each(pairs)('$name: taking every stretch, one at a time, ends at the disk text', ({ mine, disk }) => {
    let text = mine;
    for (let taken = 0; compareChunks(text, disk).length > 0; taken += 1) {
      expect(taken).toBeLessThan(20);
      text = takeChunk(text, disk, compareChunks(text, disk)[0]);
    }
    expect(text).toBe(disk);
  });

  test('taking one stretch changes only its lines', () => {
    const mine = '1\n2\n3\n4\n5\n6\n';
    const disk = '1\ntwo\n3\n4\n5\nsix\n';
    const chunks = compareChunks(mine, disk);
    expect(chunks.map((chunk) => [chunk.line, chunk.mine.text, chunk.disk.text])).toEqual([
      [2, '2', 'two'],
      [6, '6', 'six'],
    ]);
    expect(takeChunk(mine, disk, chunks[1])).toBe('1\n2\n3\n4\n5\nsix\n');
  });
});

describe("merging the disk's change with the user's edits", () => {
  const base = '1\n2\n3\n4\n5\n6\n';
  test.each([
    {
      name: 'edits to lines far apart keep both',
      mine: '1\n2 mine\n3\n4\n5\n6\n',
      theirs: '1\n2\n3\n4\n5\nsix\n',
      merged: '1\n2 mine\n3\n4\n5\nsix\n',
    },
    {
      name: 'a line added at the end and one removed at the start',
      mine: '2\n3\n4\n5\n6\n',
      theirs: '1\n2\n3\n4\n5\n6\n7\n',
      merged: '2\n3\n4\n5\n6\n7\n',
    },
    { name: 'only the disk changed', mine: base, theirs: '1\n2\nthree\n4\n5\n6\n', merged: '1\n2\nthree\n4\n5\n6\n' },
    { name: 'only mine changed', mine: '1\n2\nthree\n4\n5\n6\n', theirs: base, merged: '1\n2\nthree\n4\n5\n6\n' },
    {
      name: 'the same line changed on both sides',
      mine: '1\n2\n3 mine\n4\n5\n6\n',
      theirs: '1\n2\n3 theirs\n4\n5\n6\n',
      merged: null,
    },
    {
      name: 'neighbouring lines changed',
      mine: '1\n2\n3 mine\n4\n5\n6\n',
      theirs: '1\n2\n3\n4 theirs\n5\n6\n',
      merged: null,
    },
    {
      name: 'text added at the same place',
      mine: '1\n2\n3\nmine\n4\n5\n6\n',
      theirs: '1\n2\n3\ntheirs\n4\n5\n6\n',
      merged: null,
    },
  ])('$name', ({ mine, theirs, merged }) => {
    expect(mergeThree(base, mine, theirs)).toBe(merged);
  });
});
