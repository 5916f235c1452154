import { test, expect, vi } from 'vitest';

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

import { renderMarkdown, initRenderer } from '../render/pipeline.js';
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
  await renderMarkdown('```mermaid\ngraph TD; A-->B\n```\n');
  await renderMarkdown('---\ntitle: again\n---\n```mermaid\ngraph TD; B-->C\n```\n');
  expect(loads).toEqual({ yaml: 1, mermaid: 1 });
});
