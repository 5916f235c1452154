import { test, expect } from 'vitest';
import { SliceSize } from '../render/scheduler.js';

// Each case: the slices done so far as [units, elapsed ms], then the size
// the next slice gets.
test.each([
  ['a fast slice at most doubles the next one', [[16_000, 0.5]], 32_000],
  [
    'fast slices grow step by step, never past the maximum',
    [
      [16_000, 0.5],
      [32_000, 0.5],
      [64_000, 0.5],
      [128_000, 0.5],
    ],
    200_000,
  ],
  ['a slow slice shrinks the next one to what fits at its rate', [[16_000, 16]], 8000],
  ['never below the minimum', [[16_000, 1000]], 4000],
  ['a slice that measured no time changes nothing', [[16_000, 0]], 16_000],
])('%s', (_, slices, expected) => {
  const size = new SliceSize({ initial: 16_000, min: 4000, max: 200_000, targetMs: 8 });
  for (const [units, elapsed] of slices) size.learn(units, elapsed);
  expect(size.size).toBe(expected);
});
