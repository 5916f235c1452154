import { describe, test, expect, beforeEach } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { APP_CLASSES } from '../render/sanitize.js';
import { fragmentTarget } from '../render/fragment.js';
import { markdownParser, sanitizeDocument } from '../render/pipeline.js';

const pageDir = join(__dirname, '..');

// Classes that the renderer writes into the document's markup and that the
// document may write too: they carry no meaning of the app's. Alerts and
// footnotes are GitHub's own markup; a formula mark written in raw HTML is
// drawn like one written with dollars, and KaTeX's classes only style.
const DOCUMENT_MARKUP_CLASSES = new Set([
  'task-list-item',
  'markdown-alert',
  'markdown-alert-title',
  'markdown-alert-note',
  'markdown-alert-tip',
  'markdown-alert-important',
  'markdown-alert-warning',
  'markdown-alert-caution',
  'footnote-ref',
  'footnotes',
  'footnote-backref',
  'math-inline',
  'math-display',
  'katex-display',
]);

function classesTheAppUses() {
  const names = new Set();
  const css = readFileSync(join(pageDir, 'style.css'), 'utf8')
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/url\([^)]*\)/g, ''); // file names, not selectors
  for (const [, name] of css.matchAll(/\.([a-z][a-z0-9-]*)/g)) names.add(name);
  for (const folder of ['app', 'render']) {
    for (const file of readdirSync(join(pageDir, folder)).filter((f) => f.endsWith('.js'))) {
      const code = readFileSync(join(pageDir, folder, file), 'utf8');
      for (const [, list] of code.matchAll(/className = '([^']+)'/g))
        for (const name of list.split(/\s+/)) names.add(name);
      for (const [, name] of code.matchAll(/classList\.(?:add|toggle)\('([^']+)'/g)) names.add(name);
    }
  }
  // a name ending in "-" is the head of one built in code ("toc-" + level)
  return [...names].filter((name) => !name.endsWith('-') && !DOCUMENT_MARKUP_CLASSES.has(name));
}

test('every class the stylesheet or the page code gives meaning to is stripped from documents', () => {
  const missing = classesTheAppUses().filter((name) => !APP_CLASSES.has(name));
  expect(missing).toEqual([]);
});

describe('fragmentTarget', () => {
  let root;
  beforeEach(() => {
    document.body.innerHTML = '<div id="user-content-outside"></div><article id="content"></article>';
    root = document.getElementById('content');
    root.innerHTML = sanitizeDocument(
      markdownParser.render(
        '<h2 id="intro">Intro</h2>\n\n<a name="anchor"></a>\n\n<p id="Café">c</p>\n\n<p id="user-content-own">o</p>\n',
      ),
    );
  });

  test.each([
    { name: 'a document id, written as in the document', fragment: '#intro', id: 'user-content-intro' },
    { name: 'without the hash sign', fragment: 'intro', id: 'user-content-intro' },
    { name: 'a percent-encoded name', fragment: '#Caf%C3%A9', id: 'user-content-Café' },
    { name: 'a link already written with the prefix', fragment: '#user-content-own', id: 'user-content-own' },
    { name: 'an anchor by its name', fragment: '#anchor', anchorName: 'user-content-anchor' },
  ])('finds $name', ({ fragment, id, anchorName }) => {
    const target = fragmentTarget(root, fragment);
    expect(target).not.toBeNull();
    if (id) expect(target.id).toBe(id);
    else expect(target.getAttribute('name')).toBe(anchorName);
  });

  test.each([
    { name: 'an empty fragment', fragment: '#' },
    { name: 'a name nobody has', fragment: '#missing' },
    { name: 'an element outside the document', fragment: '#outside' },
    { name: 'broken percent-encoding that matches nothing', fragment: '#%E0%A4%A' },
  ])('finds nothing for $name', ({ fragment }) => {
    expect(fragmentTarget(root, fragment)).toBeNull();
  });
});
