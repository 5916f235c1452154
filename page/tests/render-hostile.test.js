// The hostile inputs through the page's one render entry, as a user meets
// them: opened as a document, and typed into a document already shown (then
// the incremental render sanitizes just the new blocks). Whatever the path,
// what lands in #content must hold nothing that runs, posts, navigates, loads
// a style sheet or stands in for an element of the app.
import { describe, test, expect, beforeEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

vi.mock('mermaid', () => {
  const fake = {
    initialize() {},
    async run({ nodes }) {
      for (const node of nodes) node.innerHTML = '<svg viewBox="0 0 10 10"></svg>';
    },
  };
  return { default: fake };
});

import { renderMarkdown, initRenderer } from '../render/pipeline.js';
import { forgetContentBlocks } from '../render/content-blocks.js';
import { readFixtures, installLayoutFakes } from './fixtures/render/support.js';
import { loadSkeleton } from './support/page-skeleton.js';

const content = () => document.getElementById('content');
const hostile = readFixtures('hostile.txt');
const URL_ATTRS = ['href', 'src', 'xlink:href', 'action', 'formaction', 'poster', 'background', 'srcset', 'data'];
const SHOWN_AS_BENIGN = '# Notes\n\nA first paragraph.\n\n- one\n- two\n\n';

// The faults found in #content, one line each; empty when it is clean.
function faultsInContent() {
  const faults = [];
  const appIds = new Set(
    [...document.querySelectorAll('[id]')].filter((node) => !content().contains(node)).map((node) => node.id),
  );
  for (const node of content().querySelectorAll('*')) {
    const tag = node.localName;
    if (
      ['script', 'style', 'form', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'textarea', 'select'].includes(
        tag,
      )
    ) {
      faults.push(`<${tag}> element`);
    }
    if (tag === 'button' && !node.classList.contains('copy-btn') && !node.classList.contains('heading-anchor')) {
      faults.push('a button the app did not make');
    }
    if (tag === 'input' && node.type !== 'checkbox') faults.push(`input of type ${node.type}`);
    for (const { name, value } of node.attributes) {
      if (name.startsWith('on')) faults.push(`${name} attribute on <${tag}>`);
      if (URL_ATTRS.includes(name) && /^\s*(javascript:|vbscript:|data:text)/i.test(value))
        faults.push(`${name}=${value}`);
      if (name === 'style' && /url\s*\(|\\/i.test(value)) faults.push(`style that can load: ${value}`);
      if (['popovertarget', 'commandfor', 'form', 'formaction'].includes(name)) faults.push(`${name} attribute`);
    }
    if (node.id && appIds.has(node.id)) faults.push(`id ${node.id} collides with the app's`);
  }
  if (content().querySelector('.fm-card')) faults.push('a front-matter card without front matter');
  return faults;
}

describe('hostile input through renderMarkdown', () => {
  beforeEach(() => {
    installLayoutFakes();
    loadSkeleton();
    initRenderer();
    forgetContentBlocks();
  });

  test.each(hostile)('opened as a document: $name', async ({ input }) => {
    await renderMarkdown(input);
    expect(faultsInContent()).toEqual([]);
  });

  test.each(hostile)('typed into a shown document: $name', async ({ input }) => {
    await renderMarkdown(SHOWN_AS_BENIGN);
    const kept = content().querySelector('h1');
    await renderMarkdown(SHOWN_AS_BENIGN + input, true);
    // the edit went the incremental way: the unchanged heading kept its node
    expect(content().querySelector('h1')).toBe(kept);
    expect(faultsInContent()).toEqual([]);
  });

  test('every hostile input in one document, then one of its blocks edited', async () => {
    const whole = hostile.map(({ input }) => input).join('\n\n');
    await renderMarkdown(whole);
    expect(faultsInContent()).toEqual([]);
    await renderMarkdown(whole.replace('<p onclick="steal()">click</p>', '<p onclick="steal()">clicked</p>'), true);
    expect(content().textContent).toContain('clicked');
    expect(faultsInContent()).toEqual([]);
  });

  test('the check itself sees each kind of fault it looks for', () => {
    content().innerHTML =
      '<form></form><p onclick="x">a</p><a href="javascript:x">b</a><div id="toolbar"></div>'
      + '<p style="background:url(x)">c</p><button>d</button><input type="text"><style></style>';
    expect(faultsInContent()).toEqual([
      '<form> element',
      'onclick attribute on <p>',
      'href=javascript:x',
      "id toolbar collides with the app's",
      'style that can load: background:url(x)',
      'a button the app did not make',
      'input of type text',
      '<style> element',
    ]);
  });
});
