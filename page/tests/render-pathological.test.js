import { test, expect, vi, beforeAll } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('mermaid', () => ({ default: { initialize() {}, async run() {} } }));

import { renderMarkdown, initRenderer } from '../render/pipeline.js';
import { buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';

// Inputs that make careless parsers or decorations go quadratic or recurse
// without bound; each must render within the time limit of its test. jsdom's
// own parsing is several times slower than the engine's (the largest cases
// spend 3-4 s in it on a busy machine), hence the generous limit; a quadratic
// step would still take minutes. bench/render-bench prints real-engine figures.
const LIMIT_MS = 12_000;
const cases = [
  { name: 'long runs of emphasis markers', text: '*_'.repeat(50_000) + '\n\n' + '_*'.repeat(25_000) + 'x' + '*'.repeat(25_000) },
  { name: 'deeply nested brackets', text: '['.repeat(50_000) + 'x' + ']'.repeat(50_000) + '(' .repeat(20_000) },
  { name: 'deeply nested block quotes', text: '> '.repeat(50_000) + 'deep\n' },
  { name: 'deeply nested lists', text: Array.from({ length: 2000 }, (_, i) => ' '.repeat(i * 2) + '- item').join('\n') },
  { name: 'a 100,000-character line', text: 'word '.repeat(20_000) + 'https://example.com/' + 'a'.repeat(50_000) },
  { name: '10,000 list items', text: Array.from({ length: 10_000 }, (_, i) => `- [${i % 2 ? 'x' : ' '}] item ${i}`).join('\n') },
  { name: 'a table with 1,000 columns', text: [1, 2, 3].map((row) => '|' + Array.from({ length: 1000 }, (_, i) => (row === 2 ? '---' : `c${i}`)).join('|') + '|').join('\n') + '\n' },
  { name: 'a long link reference list', text: Array.from({ length: 10_000 }, (_, i) => `[r${i}]: http://e.com/${i}`).join('\n') + '\n' + Array.from({ length: 10_000 }, (_, i) => `[r${i}]`).join(' ') },
];

beforeAll(() => {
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
