// The history of saves in the real window, through real keys and clicks: each
// Ctrl+S keeps the text it replaced, the ⋯ menu's History lists the versions
// in the interface language, compares one with the editor's text and brings
// it back as unsaved edits that one Ctrl+Z takes back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitFor } from './harness.js';

const editorValue = (app) => app.execute('return document.getElementById("editor").value');
const isHidden = (app, css) => app.execute(`return document.querySelector(${JSON.stringify(css)})?.hidden ?? true`);
const versionLabels = (app) =>
  app.execute('return [...document.querySelectorAll("#history-list .history-version")].map((b) => b.textContent)');

test('two saves keep two versions; History in a narrow zh_TW window restores the older one and Ctrl+Z takes it back', async () => {
  const app = await launchApp({
    args: ['@/doc.md', '--edit'],
    files: { 'doc.md': 'first\r\n' },
    env: { LANG: 'zh_TW.UTF-8' },
  });
  const path = join(app.files, 'doc.md');
  try {
    await app.setWindowRect({ width: 400, height: 700 });
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    await app.typeInEditor('second');
    await app.pressKeys('Control', 's');
    await waitFor(() => readFileSync(path, 'utf8') === 'first\r\nsecond', { what: 'the first save' });
    await app.typeInEditor(' third');
    await app.pressKeys('Control', 's');
    await waitFor(() => readFileSync(path, 'utf8') === 'first\r\nsecond third', { what: 'the second save' });
    await waitFor(async () => !(await app.execute('return document.title')).startsWith('●'), { what: 'saved' });

    // At 400 px the entry sits in the ⋯ menu.
    await app.click('#more-btn');
    await waitFor(() => app.execute('return document.getElementById("history-btn").offsetParent !== null'), {
      what: 'the menu open',
    });
    assert.equal(await app.execute('return document.getElementById("history-btn").textContent'), '版本記錄');
    await app.click('#history-btn');
    await waitFor(async () => (await versionLabels(app)).length === 2, { what: 'two versions listed' });
    const labels = await versionLabels(app);
    // Dates as Traditional Chinese writes them (上午 / 下午), with the size.
    for (const label of labels) assert.match(label, /[上下]午.* · \d+ B$/, label);
    assert.match(labels[0], / · 13 B$/, 'newest first: the text the second save replaced');
    assert.match(labels[1], / · 7 B$/);

    // The newest is shown against the editor's text at once.
    await waitFor(() => app.execute('return document.querySelector("#history-diff .compare-view") !== null'), {
      what: 'the comparison',
    });
    const older = (await app.findAll('#history-list .history-version'))[1];
    await app.clickElement(older);
    await waitFor(
      () =>
        app.execute(
          'return document.querySelectorAll("#history-list [aria-selected=true]")[0]?.textContent.endsWith(" 7 B")'
            + ' && !document.getElementById("history-restore").disabled',
        ),
      { what: 'the older version compared' },
    );
    assert.match(
      await app.execute('return document.querySelector("#history-diff .compare-view").textContent'),
      /second third/,
      'the current text on the other side',
    );

    await app.click('#history-restore');
    await waitFor(() => isHidden(app, '#history-modal'), { what: 'the dialog closed' });
    await waitFor(async () => (await editorValue(app)) === 'first\n', { what: 'the older text in the editor' });
    assert.ok((await app.execute('return document.title')).startsWith('● '), 'restored as unsaved edits');
    assert.equal(readFileSync(path, 'utf8'), 'first\r\nsecond third', 'the file is not written');

    await app.pressKeys('Control', 'z');
    await waitFor(async () => (await editorValue(app)) === 'first\nsecond third', { what: 'one Ctrl+Z undoes it' });
    await waitFor(async () => !(await app.execute('return document.title')).startsWith('●'), { what: 'clean again' });
  } finally {
    await app.close();
  }
});

test('History of a document never saved here says there are no versions; Escape closes it', async () => {
  const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': '# Doc\n' }, env: { LANG: 'en_US.UTF-8' } });
  try {
    await waitFor(() => app.execute('return document.querySelector("#content h1")?.textContent === "Doc"'), {
      what: 'the document',
    });
    // The entry sits in the toolbar's menu.
    await app.click('#more-btn');
    await app.click('#history-btn');
    await waitFor(
      () =>
        app.execute('return document.getElementById("history-status").textContent.startsWith("No earlier versions")'),
      { what: 'the empty history' },
    );
    await app.pressKeys('Escape');
    await waitFor(() => isHidden(app, '#history-modal'), { what: 'Escape closed it' });
  } finally {
    await app.close();
  }
});
