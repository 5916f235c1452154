import { test, expect, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('mermaid', () => {
  throw new Error('chunk failed to load');
});

import { renderMarkdown, completeRender, initRenderer } from '../render/pipeline.js';
import { buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';

test('when the diagram library cannot load, everything else is shown and the diagram keeps its source', async () => {
  installLayoutFakes();
  buildSkeleton();
  initRenderer();
  const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  try {
    await renderMarkdown('# a\n\n```js\nx\n```\n\n# b\n\n```mermaid\ngraph TD; A-->B\n```\n');
    await completeRender();
    expect(document.querySelectorAll('#toc a')).toHaveLength(2);
    expect(document.querySelector('#content .copy-btn')).not.toBeNull();
    expect(document.querySelector('#content pre.mermaid').textContent).toBe('graph TD; A-->B\n');
    expect(errors.mock.calls.map((call) => call[0])).toEqual(['mermaid render failed']);
  } finally {
    errors.mockRestore();
  }
});
