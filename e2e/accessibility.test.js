// axe-core inside the real window, in each state a user meets: the start
// screen, a document, edit mode, each dialog and the diagram viewer. No rule
// of serious or critical impact may be broken.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, waitFor } from './harness.js';

const HERE = dirname(fileURLToPath(import.meta.url));
const AXE = readFileSync(join(HERE, '..', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

const DOC = [
  '---',
  'title: Notes',
  'date: 2026-12-20',
  'tags: [a, b]',
  'draft: true',
  'author: me',
  '---',
  '# Notes',
  '',
  'Text with a [link](https://example.org).',
  '',
  '## Code',
  '',
  '```js',
  'const greet = (name) => `Hello ${name}`; // comment',
  '```',
  '',
  '## Lists',
  '',
  '1. [ ] one',
  '2. [x] two',
  '',
  '| A | B |',
  '|---|---|',
  '| 1 | 2 |',
  '',
  '```mermaid',
  'graph TD; A-->B',
  '```',
  '',
].join('\n');

async function violations(app) {
  const found = await app.evaluate(`window.__axe.run(document, { resultTypes: ['violations'] })
    .then((result) => result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) })))`);
  return found;
}

describe('accessibility in the real window', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': DOC, 'doc.html': 'old' } });
    await waitFor(() => app.execute('return !!document.querySelector("#content pre.mermaid-zoomable")'), {
      what: 'the document with its diagram',
      timeoutMs: 30000,
    });
    await app.execute(`${AXE}\n;window.__axe = axe;`);
  });
  after(async () => {
    await app?.close();
  });

  const shown = (id) =>
    waitFor(() => app.execute(`return !document.getElementById('${id}').hidden`), { what: `#${id}` });

  test('a document, its dialogs and the diagram viewer', async () => {
    assert.deepEqual(await violations(app), [], 'a document');

    await app.click('#settings-btn');
    await shown('settings-modal');
    assert.deepEqual(await violations(app), [], 'the settings dialog');
    await app.click('#settings-close');

    await app.click('#export-btn');
    await shown('replace-modal');
    assert.deepEqual(await violations(app), [], 'the replace question');
    await app.click('#replace-cancel');

    await app.execute('document.querySelector("#content pre.mermaid-zoomable").scrollIntoView({ block: "center" })');
    await app.click('#content pre.mermaid-zoomable');
    await shown('diagram-modal');
    assert.deepEqual(await violations(app), [], 'the diagram viewer');
    await app.click('#dg-close');
  });

  test('edit mode and the unsaved-changes dialog', async () => {
    await app.click('#edit-toggle');
    // the first switch to editing may wait for the editor's code
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    await app.execute(`const editor = document.getElementById('editor');
      editor.value += '\\nmore'; editor.dispatchEvent(new Event('input'));`);
    assert.deepEqual(await violations(app), [], 'edit mode');
    await app.click('#close-doc-btn');
    await shown('close-modal');
    assert.deepEqual(await violations(app), [], 'the unsaved-changes dialog');
    await app.click('#modal-discard');
  });

  test('the start screen and the About dialog, in the dark theme too', async () => {
    await waitFor(() => app.execute('return !!document.getElementById("about-open")'), { what: 'the start screen' });
    assert.deepEqual(await violations(app), [], 'the start screen');
    await app.click('#about-open');
    await shown('about-modal');
    assert.deepEqual(await violations(app), [], 'the About dialog');
    await app.click('#about-close');
    await app.click('#theme-toggle');
    await app.click('#theme-toggle');
    assert.equal(await app.execute('return document.documentElement.dataset.theme'), 'dark');
    assert.deepEqual(await violations(app), [], 'the start screen, dark');
  });
});
