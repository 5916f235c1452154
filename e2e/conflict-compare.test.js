// The conflict bar in the real window, through real keys: Enter keeps the
// user's text, and the comparison takes the disk's stretches one at a time,
// each one Ctrl+Z takes back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitFor } from './harness.js';

const editorValue = (app) => app.execute('return document.getElementById("editor").value');
const isHidden = (app, css) => app.execute(`return document.querySelector(${JSON.stringify(css)})?.hidden ?? true`);
const waitForEditor = (app, expected) =>
  waitFor(async () => (await editorValue(app)) === expected, { what: `the editor text ${JSON.stringify(expected)}` });

test('Enter on the conflict bar keeps mine; a compared stretch is taken into the editor and Ctrl+Z takes it back', async () => {
  const app = await launchApp({
    args: ['@/doc.md', '--edit'],
    files: { 'doc.md': '1\n2\n3\n4\n5\n6\n' },
    env: { LANG: 'en_US.UTF-8' },
  });
  const path = join(app.files, 'doc.md');
  try {
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    await app.typeInEditor(' mine');
    const mine = '1\n2\n3\n4\n5\n6\n mine';
    await waitForEditor(app, mine);
    writeFileSync(path, '1\ntwo\n3\n4\n5\n6\n');
    await waitFor(async () => !(await isHidden(app, '#alert-bar')), { what: 'the conflict bar' });
    await app.pressKeys('Enter');
    await waitFor(() => isHidden(app, '#alert-bar'), { what: 'the bar answered' });
    assert.equal(await editorValue(app), mine, 'Enter keeps the unsaved text');

    writeFileSync(path, '1\ntwo\n3\n4\n5\n6\nmore\n');
    await waitFor(async () => !(await isHidden(app, '#alert-bar')), { what: 'the conflict bar again' });
    await app.click('#alert-compare');
    await waitFor(async () => !(await isHidden(app, '#alert-bar-detail')), { what: 'the comparison' });
    await app.click('#compare-take-0');
    await waitForEditor(app, '1\ntwo\n3\n4\n5\n6\n mine');
    // The bar floats over the editor's top: the focus goes to the editor as a
    // Tab would take it there.
    await app.execute('document.querySelector("#editor .cm-content").focus()');
    await app.pressKeys('Control', 'z');
    await waitForEditor(app, mine);
    assert.equal(readFileSync(path, 'utf8'), '1\ntwo\n3\n4\n5\n6\nmore\n', 'nothing written meanwhile');
  } finally {
    await app.close();
  }
});

test('"合併 / Merge" keeps another program\'s change and the unsaved edits; Ctrl+S writes both', async () => {
  const app = await launchApp({ args: ['@/doc.md', '--edit'], files: { 'doc.md': '1\n2\n3\n4\n5\n6\n' } });
  const path = join(app.files, 'doc.md');
  try {
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    await app.typeInEditor(' mine');
    await waitForEditor(app, '1\n2\n3\n4\n5\n6\n mine');
    writeFileSync(path, 'one\n2\n3\n4\n5\n6\n');
    await waitFor(async () => !(await isHidden(app, '#alert-merge')), { what: 'the merge offer' });
    await app.click('#alert-merge');
    await waitForEditor(app, 'one\n2\n3\n4\n5\n6\n mine');
    await app.pressKeys('Control', 's');
    await waitFor(async () => readFileSync(path, 'utf8') === 'one\n2\n3\n4\n5\n6\n mine', {
      what: 'both changes on disk',
    });
  } finally {
    await app.close();
  }
});
