import { test, expect } from 'vitest';
import { planBlocks } from '../render/content-blocks.js';

// Blocks written as strings: a new block 'key' or 'key:chars' ('key*' is read
// in runs of rows); a shown block 'key' (its live nodes may stay), 'key~'
// (only a fresh copy may go in: stateful) or 'key!' (may not give its nodes:
// still filling up, or holding a copy button's success mark).
function newBlocks(written) {
  return written.map((block) => {
    const [, key, rows, chars] = /^([^*:]+)(\*?)(?::(\d+))?$/.exec(block);
    return { key, chars: Number(chars ?? 10), rows: rows === '*' };
  });
}

function shownBlocks(written) {
  return written.map((block) => {
    const [, key, mark] = /^([^~!]+)([~!]?)$/.exec(block);
    return { key, usable: mark !== '!', live: mark === '' };
  });
}

// Each case: the new blocks, the shown ones, the first slice's size; then per
// new block its action ('keep 0', 'copy 2', 'insert'), the shown blocks no
// new block keeps and the new blocks parsed before the first slice.
test.each([
  ['the first view inserts everything and parses nothing early', ['a', 'b'], [], 100, ['insert', 'insert'], [], []],
  [
    'an unchanged view keeps every block',
    ['a', 'b', 'c'],
    ['a', 'b', 'c'],
    100,
    ['keep 0', 'keep 1', 'keep 2'],
    [],
    [],
  ],
  [
    'an edited block in the middle is inserted in place of the old one',
    ['a', 'B', 'c'],
    ['a', 'b', 'c'],
    100,
    ['keep 0', 'insert', 'keep 2'],
    [1],
    [1],
  ],
  [
    'a stateful block gets a fresh copy, and its old nodes go',
    ['a', 'b'],
    ['a', 'b~'],
    100,
    ['keep 0', 'copy 1'],
    [1],
    [],
  ],
  ['a block that may not give its nodes is parsed anew', ['a', 'b'], ['a', 'b!'], 100, ['keep 0', 'insert'], [1], [1]],
  [
    'a block moved up does not pull the blocks between along: matches keep document order',
    ['x', 'b', 'a'],
    ['a', 'b'],
    100,
    ['insert', 'keep 1', 'insert'],
    [0],
    [0, 2],
  ],
  [
    'a block repeated takes the shown nodes once',
    ['a', 'a', 'c'],
    ['a', 'c'],
    100,
    ['keep 0', 'insert', 'keep 1'],
    [],
    [1],
  ],
  [
    'a duplicate in the middle takes the next shown one after the last match',
    ['p', 'd', 'x', 'd', 'q'],
    ['P', 'd', 'y', 'd', 'Q'],
    100,
    ['insert', 'keep 1', 'insert', 'keep 3', 'insert'],
    [0, 2, 4],
    [0, 2, 4],
  ],
  [
    'early parses stop once the first slice is spent',
    ['a:30', 'b:30', 'c:30', 'z'],
    ['z'],
    50,
    ['insert', 'insert', 'insert', 'keep 0'],
    [],
    [0, 1],
  ],
  [
    'early parses stop at a block read in runs of rows, left to the first slice',
    ['a', 'r*', 'c', 'z'],
    ['z'],
    100,
    ['insert', 'insert', 'insert', 'keep 0'],
    [],
    [0],
  ],
  [
    'kept blocks cost nothing of the first slice',
    ['a:30', 'k:1000', 'b:30'],
    ['k'],
    50,
    ['insert', 'keep 0', 'insert'],
    [],
    [0, 2],
  ],
])('%s', (_, blocks, shown, firstChars, actions, remove, early) => {
  const plan = planBlocks(newBlocks(blocks), shownBlocks(shown), firstChars);
  expect(plan.actions.map(({ action, from }) => (from === null ? action : `${action} ${from}`))).toEqual(actions);
  expect(plan.remove).toEqual(remove);
  expect(plan.early).toEqual(early);
});

test('whether a shown block may keep its live nodes is asked only of the blocks matched', () => {
  const asked = [];
  const shown = ['a', 'b', 'c'].map((key) => ({
    key,
    usable: true,
    get live() {
      asked.push(key);
      return true;
    },
  }));
  planBlocks(newBlocks(['a', 'x', 'c']), shown, 100);
  expect(asked.sort()).toEqual(['a', 'c']);
});
