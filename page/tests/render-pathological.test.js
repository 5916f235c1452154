import { test, expect, vi, beforeEach } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('mermaid', () => ({ default: { initialize() {}, async run() {} } }));

import { renderMarkdown, renderSettled, initRenderer } from '../render/pipeline.js';
import { buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';
import { PATHOLOGICAL_INPUTS } from './fixtures/render/pathological.js';

// Each hostile input renders, and its cost grows with its length, not faster:
// it is rendered at a sixteenth of its size (twice: the first run also pays
// for compiling the code it reaches first) and at half its size, each to the
// end of its background fill. A quadratic step costs 64 times as much for 8
// times the text, a linear one 8 times; the check allows twice the growth
// of the text (and a little for the fixed cost of a render). Processor time,
// not the clock: on a busy machine the clock also counts the time other
// processes had, which is what made a fixed time limit fail there. The oracle
// test renders every input at its full size; bench/render-bench prints
// real-engine figures.
const FASTER_THAN_TEXT = 2;
const SLACK_MS = 100;
// Only for a render that never ends (a hang, an unbounded recursion's retries).
const HANG_MS = 120_000;
const cases = PATHOLOGICAL_INPUTS;

// A fresh skeleton per case: the DOM under test keeps live child lists up to
// date at every insertion once anything has read them.
beforeEach(() => {
  installLayoutFakes();
  buildSkeleton();
  initRenderer();
});

// Processor milliseconds of this process spent rendering `text` to the end.
async function renderCost(text) {
  const start = process.cpuUsage();
  await renderMarkdown(text);
  await renderSettled();
  const { user, system } = process.cpuUsage(start);
  return (user + system) / 1000;
}

test.each(cases)(
  '$name renders, at a cost that grows with its length',
  async ({ size, make }) => {
    const part = make(size / 16);
    const text = make(size / 2);
    const costs = [];
    for (const piece of [part, part, text]) {
      buildSkeleton();
      initRenderer();
      costs.push(await renderCost(piece));
    }
    const [small, whole] = [Math.min(costs[0], costs[1]), costs[2]];
    expect(document.getElementById('content').childElementCount).toBeGreaterThan(0);
    const allowed = small * (text.length / part.length) * FASTER_THAN_TEXT + SLACK_MS;
    expect(
      whole,
      `${Math.round(small)} ms for ${part.length} characters, ${Math.round(whole)} ms for ${text.length}`,
    ).toBeLessThanOrEqual(allowed);
  },
  HANG_MS,
);

test(
  'the 1,000 columns all get resizers',
  async () => {
    await renderMarkdown(cases.find((c) => c.name.includes('1,000 columns')).text);
    expect(document.querySelectorAll('#content thead .col-resizer')).toHaveLength(1000);
  },
  HANG_MS,
);
