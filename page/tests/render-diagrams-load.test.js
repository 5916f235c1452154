import { test, expect, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('mermaid', () => { throw new Error('chunk failed to load'); });

import { renderMarkdown, initRenderer } from '../render/pipeline.js';
import { buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';

test('when the diagram library cannot load, the render rejects after the other steps, scroll untouched', async () => {
  installLayoutFakes();
  buildSkeleton();
  initRenderer();
  const content = document.getElementById('content');
  let scrollTop = 300;
  Object.defineProperty(content, 'scrollTop', { get: () => scrollTop, set: (v) => { scrollTop = v; } });
  await expect(renderMarkdown('# a\n\n```js\nx\n```\n\n# b\n\n```mermaid\ngraph TD; A-->B\n```\n')).rejects.toThrow();
  expect(document.querySelectorAll('#toc a')).toHaveLength(2);
  expect(content.querySelector('.copy-btn')).not.toBeNull();
  expect(scrollTop).toBe(300);
});
