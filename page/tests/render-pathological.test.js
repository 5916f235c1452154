import { test, expect, vi, beforeEach } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('mermaid', () => ({ default: { initialize() {}, async run() {} } }));

import { renderMarkdown, initRenderer } from '../render/pipeline.js';
import { buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';
import { PATHOLOGICAL_INPUTS } from './fixtures/render/pathological.js';

// Each hostile input must render within the time limit of its test. jsdom's
// own parsing is several times slower than the engine's (the largest cases
// spend 3-4 s in it on a busy machine), hence the generous limit; a quadratic
// step would still take minutes. bench/render-bench prints real-engine figures.
const LIMIT_MS = 12_000;
const cases = PATHOLOGICAL_INPUTS;

// A fresh skeleton per case: the DOM under test keeps live child lists up to
// date at every insertion once anything has read them.
beforeEach(() => {
  installLayoutFakes();
  buildSkeleton();
  initRenderer();
});

test.each(cases)('$name renders in time', async ({ text }) => {
  await renderMarkdown(text);
  expect(document.getElementById('content').childElementCount).toBeGreaterThan(0);
}, LIMIT_MS);

test('the 1,000 columns all get resizers', async () => {
  await renderMarkdown(cases.find((c) => c.name.includes('1,000 columns')).text);
  expect(document.querySelectorAll('#content thead .col-resizer')).toHaveLength(1000);
}, LIMIT_MS);
