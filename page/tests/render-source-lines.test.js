import { describe, test, expect, beforeAll, beforeEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

import { renderMarkdown, renderSettled, initRenderer } from '../render/pipeline.js';
import { forgetContentBlocks, blockSourceLines } from '../render/content-blocks.js';
import { configureRenderContext } from '../render/context.js';
import { buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';

const content = () => document.getElementById('content');
const anchors = () => blockSourceLines(content()).map(({ element, line }) => [element.localName, line]);

async function render(text) {
  await renderMarkdown(text, true);
  await renderSettled();
}

beforeAll(() => {
  configureRenderContext({ currentPath: () => '/docs/lines.md' });
});

beforeEach(() => {
  buildSkeleton();
  installLayoutFakes();
  initRenderer();
  forgetContentBlocks();
});

const DOCUMENT = [
  'A paragraph',
  '', // 0
  '# Heading',
  '', // 2
  '```js',
  'code',
  '```',
  '', // 4
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
  '', // 8
  '- x',
  '- y',
  '', // 12
  '<div>raw</div>',
  '', // 15
  'last', // 17
].join('\n');

describe('where the shown blocks begin in the source', () => {
  test('every top-level block, with the line its markup starts at', async () => {
    await render(DOCUMENT);
    expect(anchors()).toEqual([
      ['p', 0],
      ['h1', 2],
      ['pre', 4],
      ['div', 8],
      ['ul', 12],
      ['div', 15],
      ['p', 17],
    ]);
    // the table's wrapper stands for it
    expect(blockSourceLines(content())[3].element.querySelector('table')).not.toBeNull();
  });

  test('blocks kept across an edit above them report their new lines', async () => {
    await render(DOCUMENT);
    const heading = content().querySelector('h1');
    await render(`New first line\n\nand another\n\n${DOCUMENT}`);
    expect(content().querySelector('h1')).toBe(heading);
    expect(anchors()).toEqual([
      ['p', 0],
      ['p', 2],
      ['p', 4],
      ['h1', 6],
      ['pre', 8],
      ['div', 12],
      ['ul', 16],
      ['div', 19],
      ['p', 21],
    ]);
  });

  test('front matter: the first block starts at the first line that shows', async () => {
    await render('---\ntitle: x\n---\n\n# Heading\n\ntext\n');
    expect(anchors()).toEqual([
      ['h1', 4],
      ['p', 6],
    ]);
  });

  test('a view rendered whole or replaced knows no blocks', async () => {
    await render(DOCUMENT);
    content().replaceChildren(document.createElement('p'));
    expect(anchors()).toEqual([]);
    forgetContentBlocks();
    expect(anchors()).toEqual([]);
  });
});
