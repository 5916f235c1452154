import { describe, test, expect, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

// Counts the requests for the lazily loaded pieces.
const loads = vi.hoisted(() => ({ yaml: 0, mermaid: 0 }));
vi.mock('js-yaml', async (importOriginal) => {
  loads.yaml++;
  return await importOriginal();
});
vi.mock('mermaid', () => {
  loads.mermaid++;
  return { default: { initialize() {}, async run() {} } };
});

import hljs from 'highlight.js/lib/core';
import { renderMarkdown, renderSettled, completeRender, initRenderer } from '../render/pipeline.js';
import { buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';

test('the YAML loader and the diagram library are requested only by documents that need them', async () => {
  installLayoutFakes();
  buildSkeleton();
  initRenderer();
  // a rule that is not at the very start, code in other languages, "Mermaid" spelled otherwise
  await renderMarkdown('# Plain\n\n```js\nx\n```\n\n```Mermaid\ngraph\n```\n\n---\n\nno front matter here\n');
  await renderMarkdown('---\n   \n---\nblank front matter needs no loader\n');
  expect(loads).toEqual({ yaml: 0, mermaid: 0 });
  await renderMarkdown('---\ntitle: t\n---\ntext');
  expect(loads).toEqual({ yaml: 1, mermaid: 0 });
  // a diagram loads the library once it is to be drawn: near the view, or for export
  await renderMarkdown('```mermaid\ngraph TD; A-->B\n```\n');
  expect(loads).toEqual({ yaml: 1, mermaid: 0 });
  await completeRender();
  await renderMarkdown('---\ntitle: again\n---\n```mermaid\ngraph TD; B-->C\n```\n');
  await completeRender();
  expect(loads).toEqual({ yaml: 1, mermaid: 1 });
});

describe('code is highlighted after the blocks are shown, each language loaded when first needed', () => {
  const highlighted = () =>
    [...document.querySelectorAll('#content pre.hljs')].map((block) =>
      block.querySelector('code').innerHTML.includes('hljs-'),
    );

  test('the first paint shows the code as text; the background then highlights it with the languages it draws on', async () => {
    installLayoutFakes();
    buildSkeleton();
    initRenderer();
    const loaded = hljs.listLanguages().length;
    const text =
      '```python\ndef f(): pass\n```\n\n```html\n<script>let a;</script>\n```\n\n```nosuchlanguage\nplain\n```\n';
    await renderMarkdown(text);
    expect(highlighted()).toEqual([false, false, false]);
    const [, html] = document.querySelectorAll('#content pre.hljs');
    // the code reads the same while it waits: find and copy see its text
    expect(html.querySelector('code').textContent).toBe('<script>let a;</script>\n');
    expect(hljs.listLanguages()).toHaveLength(loaded);
    await renderSettled();
    expect(highlighted()).toEqual([true, true, false]);
    expect(html.className).toBe('hljs has-copy');
    expect(html.hasAttribute('data-hl')).toBe(false);
    expect(hljs.listLanguages().sort()).toEqual(['css', 'graphql', 'javascript', 'python', 'xml']);
  });
});
