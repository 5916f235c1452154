// Under a Chinese locale no text of the interface is English only: the walk
// goes through every state a user reaches (start screen, the toolbar's menu,
// a document with its decorations, find, edit, the dialogs, the diagram
// viewer, the explorer, a narrow window) and reads each element's own text,
// title, accessible name and placeholder. The document's own text is the
// user's and is left out; the names of its decorations are not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, waitFor } from './harness.js';
import { isEnglishOnly } from '../page/tests/support/english-only.js';

const DOC = `---
title: Notes
draft: true
---

# Notes

Some text with a word to find.

## Code

\`\`\`js
const word = 1;
\`\`\`

| a | b |
|---|---|
| 1 | 2 |

- [ ] a task

> [!NOTE]
> An alert.

\`\`\`mermaid
flowchart LR
  A --> B
\`\`\`
`;

// Texts of the interface in the window now, as [where, kind, text].
const COLLECT = `
  const found = [];
  const documentText = (element) => (element.closest('#content') && !element.closest('.empty-state'))
    || element.closest('#toc, #files .fi-name, #files .file-item, #editor .cm-content, #diagram-stage');
  const visit = (element) => {
    const lang = element.getAttribute('lang');
    if (lang && !lang.startsWith('zh')) return;
    const where = element.id ? '#' + element.id
      : element.tagName.toLowerCase() + (typeof element.className === 'string' && element.className ? '.' + element.className.split(' ')[0] : '');
    if (!documentText(element)) {
      const own = [...element.childNodes].filter((node) => node.nodeType === 3).map((node) => node.data).join('').trim();
      if (own) found.push([where, 'text', own]);
    }
    for (const attribute of ['title', 'aria-label', 'placeholder', 'alt']) {
      // a picture's description is the document's; the path field shows the folder's path
      if (attribute === 'alt' && element.closest('#content')) continue;
      if (attribute === 'title' && element.matches('.files-path')) continue;
      const value = element.getAttribute(attribute);
      if (value) found.push([where, attribute, value]);
    }
    for (const child of element.children) visit(child);
  };
  visit(document.body);
  return found;`;

test('nothing English-only is reachable in the Chinese interface', async () => {
  const app = await launchApp({ files: { 'doc.md': DOC }, env: { LANG: 'zh_TW.UTF-8' } });
  const english = [];
  const look = async (state) => {
    for (const [where, kind, text] of await app.execute(COLLECT)) {
      if (isEnglishOnly(text)) english.push(`${state}: ${where} ${kind} "${text}"`);
    }
  };
  const shown = (css) => app.execute('const e = document.querySelector(arguments[0]); return !!e && !e.hidden', css);
  try {
    await look('start screen');
    await app.click('#more-btn');
    await look('start screen, menu');
    await app.click('#about-btn');
    await waitFor(() => shown('#about-modal'), { what: 'About' });
    await look('About');
    await app.click('#about-close');

    await app.restart({ args: [`${app.files}/doc.md`] });
    await waitFor(() => app.execute('return !!document.querySelector("#content pre.mermaid svg")'), {
      what: 'the document drawn',
    });
    await look('document');
    await app.click('#files-btn');
    await waitFor(() => app.execute('return !!document.querySelector("#files .files-path")'), { what: 'the listing' });
    await look('explorer');
    await app.click('#files-btn');

    await app.pressKeys('Control', 'f');
    await waitFor(() => shown('#find-bar'), { what: 'the find bar' });
    await app.sendKeys('#find-input', 'word');
    await look('find bar');
    await app.sendKeys('#find-input', 'zzzz');
    await look('find bar, no match');
    await app.pressKeys('Escape');

    await app.click('#settings-btn');
    await look('settings');
    await app.click('#settings-close');

    await app.execute('document.querySelector("#content pre.mermaid-zoomable").click()');
    await waitFor(() => shown('#diagram-modal'), { what: 'the diagram viewer' });
    await look('diagram viewer');
    await app.click('#dg-close');

    await app.click('#edit-toggle');
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    await look('edit mode');
    await app.execute(`document.querySelector('#editor .cm-content').focus()`);
    await app.pressKeys('x');
    await waitFor(() => app.execute('return !document.getElementById("save-btn").disabled'), { what: 'unsaved edits' });
    await look('edit mode, unsaved');
    await app.click('#close-doc-btn');
    await waitFor(() => shown('#close-modal'), { what: 'the unsaved-changes dialog' });
    await look('unsaved-changes dialog');
    await app.click('#modal-cancel');

    await app.setWindowRect({ width: 400, height: 700 });
    await waitFor(async () => (await app.execute('return window.innerWidth')) <= 400, { what: 'a narrow window' });
    await app.click('#more-btn');
    await look('400 px, menu');
    assert.deepEqual(english, []);
  } finally {
    await app.close();
  }
});
