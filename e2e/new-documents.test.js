// New untitled documents through real key events: Ctrl+N in a window with
// nothing unsaved starts one there, and its first Ctrl+S names it through the
// save dialog (the shell's test hook answers it), after which the window
// follows the file; Ctrl+N over unsaved edits leaves them where they are and
// opens a second process with an untitled document.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, spawnedWindows, waitFor } from './harness.js';

const title = (app) => app.wd('GET', '/title');
const editorValue = (app) => app.execute('return document.getElementById("editor").value');
const isEditing = (app) => app.execute('return document.getElementById("layout").classList.contains("mode-edit")');
const explorerState = (app) =>
  app.execute(`return {
  path: document.querySelector('#files .files-path')?.value ?? null,
  hint: !!document.querySelector('#files .files-hint'),
  active: [...document.querySelectorAll('#files .file-item.active .fi-name')].map((name) => name.textContent) }`);
const waitForTitle = (app, expected) =>
  waitFor(async () => (await title(app)) === expected, { what: `the title ${JSON.stringify(expected)}` });

const windowNames = (display) =>
  execFileSync('xwininfo', ['-root', '-tree', '-display', display], { encoding: 'utf8' });

describe('Ctrl+N with nothing unsaved', () => {
  test('starts an untitled document here; Ctrl+S names it, writes the text and the window follows the file', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'tessary-new-'));
    const target = join(folder, 'fresh.md');
    const app = await launchApp({
      args: ['@/doc.md'],
      files: { 'doc.md': '# Doc\n' },
      env: { TESSARY_TEST_SAVE_DIALOG_ANSWER: join(folder, 'fresh') },
    });
    try {
      await waitForTitle(app, 'doc.md — Tessary');
      await app.pressKeys('Control', 'b');
      await waitFor(async () => (await explorerState(app)).path === app.files, {
        what: 'the explorer at the document',
      });
      await app.pressKeys('Control', 'n');
      await waitForTitle(app, '未命名 — Tessary');
      await waitFor(async () => (await explorerState(app)).hint, { what: "the explorer's no-document hint" });
      assert.equal(await isEditing(app), true);
      assert.equal(await editorValue(app), '');
      await app.typeInEditor('# Fresh words\nsecond line');
      await waitForTitle(app, '● 未命名 — Tessary');
      await app.pressKeys('Control', 's');
      await waitForTitle(app, 'fresh.md — Tessary');
      assert.equal(readFileSync(target, 'utf8'), '# Fresh words\nsecond line');
      await waitFor(
        async () => {
          const { path, active } = await explorerState(app);
          return path === folder && active.length === 1 && active[0] === 'fresh.md';
        },
        { what: 'the explorer at the new file' },
      );
      assert.equal(readFileSync(join(app.files, 'doc.md'), 'utf8'), '# Doc\n', 'the file open before is left alone');
      assert.deepEqual(spawnedWindows(app.display, app.binary), [], 'no second window for a clean one');
      const recents = JSON.parse(await app.execute('return localStorage.getItem("recents")'));
      assert.equal(recents[0], target);
      // The window watches the new file: a change written outside comes in.
      writeFileSync(target, '# Changed outside\n');
      await waitFor(async () => (await editorValue(app)) === '# Changed outside\n', { what: 'the outside change' });
      assert.equal(await title(app), 'fresh.md — Tessary');
    } finally {
      await app.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });

  test('in English, in a 400 px window: New and Save As from the ⋯ menu', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'tessary-new-'));
    const app = await launchApp({
      env: { LANG: 'en_US.UTF-8', TESSARY_TEST_SAVE_DIALOG_ANSWER: join(folder, 'menu.md') },
    });
    try {
      await app.setWindowRect({ width: 400, height: 700 });
      await waitFor(async () => (await app.execute('return innerWidth')) <= 400, { what: 'the narrow window' });
      assert.equal(
        await app.execute('return document.getElementById("save-as-btn").hidden'),
        true,
        'no Save As with no document',
      );
      await app.click('#more-btn');
      await app.click('#new-btn');
      await waitForTitle(app, 'Untitled — Tessary');
      await app.typeInEditor('from the menu');
      await waitForTitle(app, '● Untitled — Tessary');
      await app.click('#more-btn');
      assert.equal(await app.execute('return document.getElementById("save-as-btn").textContent'), 'Save As…');
      await app.click('#save-as-btn');
      await waitForTitle(app, 'menu.md — Tessary');
      assert.equal(readFileSync(join(folder, 'menu.md'), 'utf8'), 'from the menu');
    } finally {
      await app.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe('Ctrl+N over unsaved edits', () => {
  test('keeps them in this window and opens a second process with an untitled document', async () => {
    const app = await launchApp({ args: ['@/doc.md', '--edit', '--zoom=1.5'], files: { 'doc.md': '# Doc\n' } });
    let spawned = [];
    try {
      await waitForTitle(app, 'doc.md — Tessary');
      await waitFor(() => isEditing(app), { what: 'edit mode' });
      await app.typeInEditor('unsaved');
      await waitForTitle(app, '● doc.md — Tessary');
      await app.pressKeys('Control', 'n');
      spawned = await waitFor(
        () => {
          const found = spawnedWindows(app.display, app.binary);
          return found.length ? found : null;
        },
        { what: 'the second process' },
      );
      assert.equal(spawned.length, 1);
      // Only the flag: neither the document nor this window's options.
      assert.deepEqual(spawned[0].args, ['--new']);
      await waitFor(() => windowNames(app.display).includes('"未命名 — Tessary"'), {
        what: 'the second window to show an untitled document',
        timeoutMs: 20000,
      });
      assert.equal(await title(app), '● doc.md — Tessary');
      assert.equal(await editorValue(app), '# Doc\nunsaved');
    } finally {
      for (const { pid } of spawned) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          /* already gone */
        }
      }
      await app.close();
    }
  });
});
