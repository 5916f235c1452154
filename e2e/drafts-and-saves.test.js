// Saves and drafts that must not lose or overwrite anyone's text, in the real
// window: a name the dialog gave without ".md", a save after the document's
// folder was renamed, a draft restored over a file another program changed,
// and drafts the host cannot keep.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  appendFileSync,
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, waitFor } from './harness.js';

const title = (app) => app.wd('GET', '/title');
const editorValue = (app) => app.execute('return document.getElementById("editor").value');
const isHidden = (app, css) => app.execute(`return document.querySelector(${JSON.stringify(css)})?.hidden ?? true`);
const barText = (app) => app.execute('return document.getElementById("alert-bar-text").textContent');
const waitForTitle = (app, expected) =>
  waitFor(async () => (await title(app)) === expected, { what: `the title ${JSON.stringify(expected)}` });
const waitForShown = (app, css, what) => waitFor(async () => !(await isHidden(app, css)), { what });
const isEditing = (app) => app.execute('return document.getElementById("layout").classList.contains("mode-edit")');

async function enterEditMode(app) {
  await app.pressKeys('Control', 'e');
  await waitFor(() => isEditing(app), { what: 'edit mode' });
}

describe('a name the save dialog gave without ".md"', () => {
  test('asks before replacing the existing .md file; Enter keeps it, "取代" replaces it', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'tessary-save-'));
    const existing = join(folder, 'notes.md');
    writeFileSync(existing, 'notes nobody may lose\n');
    const app = await launchApp({ env: { TESSARY_TEST_SAVE_DIALOG_ANSWER: join(folder, 'notes') } });
    try {
      await enterEditMode(app);
      await app.typeInEditor('new text');
      await waitForTitle(app, '● 未命名 — Tessary');
      await app.pressKeys('Control', 's');
      await waitForShown(app, '#replace-modal', 'the replace question');
      // The focus starts on the safe answer: Enter alone destroys nothing.
      await app.pressKeys('Enter');
      await waitFor(() => isHidden(app, '#replace-modal'), { what: 'the question answered' });
      assert.equal(readFileSync(existing, 'utf8'), 'notes nobody may lose\n');
      assert.equal(await title(app), '● 未命名 — Tessary');

      await app.pressKeys('Control', 's');
      await waitForShown(app, '#replace-modal', 'the replace question again');
      await app.click('#replace-confirm');
      await waitForTitle(app, 'notes.md — Tessary');
      assert.equal(readFileSync(existing, 'utf8'), 'new text');
    } finally {
      await app.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe("a save after the document's folder was renamed", () => {
  test('Ctrl+S writes the file at the new path the user was told about', async () => {
    const app = await launchApp({ args: ['@/old/doc.md', '--edit'], files: { 'old/doc.md': '# Doc\n' } });
    try {
      await waitForTitle(app, 'doc.md — Tessary');
      await waitFor(() => isEditing(app), { what: 'edit mode' });
      await app.typeInEditor('kept after the move');
      await waitForTitle(app, '● doc.md — Tessary');
      renameSync(join(app.files, 'old'), join(app.files, 'new'));
      const movedTo = join(app.files, 'new', 'doc.md');
      await waitFor(
        async () => (await app.execute('return document.getElementById("toast").textContent')).includes(movedTo),
        { what: 'the moved notice' },
      );
      await app.pressKeys('Control', 's');
      await waitForTitle(app, 'doc.md — Tessary');
      assert.equal(readFileSync(movedTo, 'utf8'), '# Doc\nkept after the move');
    } finally {
      await app.close();
    }
  });
});

// The app's processes (not the view's) in the driver's process group.
function appPids(app) {
  const listing = execFileSync('ps', ['-o', 'pid=,args=', '-g', String(app.driver.pid)], { encoding: 'utf8' });
  return listing
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((parts) => parts[1]?.endsWith('tessary'))
    .map((parts) => Number(parts[0]));
}

// The texts of the drafts the host keeps on disk for this launch's home.
function draftsOnDisk(app) {
  const state = join(app.home, '.local', 'state');
  const found = [];
  const walk = (folder) => {
    for (const entry of existsSync(folder) ? readdirSync(folder, { withFileTypes: true }) : []) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith('.draft.json')) found.push(readFileSync(path, 'utf8'));
    }
  };
  walk(state);
  return found;
}

async function killApp(app) {
  for (const pid of appPids(app)) process.kill(pid, 'SIGKILL');
  await waitFor(() => !app.appRunning(), { what: 'the app to end' });
  await app.endSession();
}

describe('drafts', () => {
  // Needs the host to keep each draft's base identity (read_draft's base_identity).
  test('a draft restored over a file another program changed goes through the conflict bar', async () => {
    const app = await launchApp({ args: ['@/doc.md', '--edit'], files: { 'doc.md': '# Doc\n' } });
    const path = join(app.files, 'doc.md');
    try {
      await waitForTitle(app, 'doc.md — Tessary');
      await waitFor(() => isEditing(app), { what: 'edit mode' });
      await app.typeInEditor('typed before the kill');
      await waitFor(() => draftsOnDisk(app).some((text) => text.includes('typed before the kill')), {
        what: 'the draft on disk',
      });
      await killApp(app);
      appendFileSync(path, 'a line another program added\n');
      await app.startSession([path]);
      await waitForTitle(app, 'doc.md — Tessary');
      await waitForShown(app, '#alert-bar', 'the restore offer');
      assert.match(await barText(app), /made before the file changed on disk/);
      await app.click('#alert-restore');
      await waitFor(async () => (await editorValue(app)).includes('typed before the kill'), {
        what: 'the draft restored',
      });
      await waitForShown(app, '#alert-keep', 'the conflict bar');
      await app.pressKeys('Control', 's');
      // Nothing is written until the user chooses; the bar stays asking.
      await waitForShown(app, '#alert-keep', 'the conflict bar after Ctrl+S');
      assert.equal(readFileSync(path, 'utf8'), '# Doc\na line another program added\n');
      await app.click('#alert-reload');
      await waitFor(async () => (await editorValue(app)) === '# Doc\na line another program added\n', {
        what: 'the disk text',
      });
      await waitForTitle(app, 'doc.md — Tessary');
    } finally {
      await app.close();
    }
  });

  test('a draft the host cannot keep is told once in the bar, in the interface language', async () => {
    const blocked = mkdtempSync(join(tmpdir(), 'tessary-state-'));
    // A file where the state folder should be: no draft can be written.
    const stateHome = join(blocked, 'not-a-folder');
    writeFileSync(stateHome, '');
    const app = await launchApp({
      args: ['@/doc.md', '--edit'],
      files: { 'doc.md': '# Doc\n' },
      env: { XDG_STATE_HOME: stateHome, LANG: 'en_US.UTF-8' },
    });
    try {
      await waitForTitle(app, 'doc.md — Tessary');
      await waitFor(() => isEditing(app), { what: 'edit mode' });
      await app.typeInEditor('no crash protection');
      await waitForShown(app, '#alert-bar', 'the notice');
      assert.match(
        await barText(app),
        /^Unsaved changes cannot be backed up \(.+\); a crash would lose them, so save soon\.$/,
      );
      await app.click('#alert-draft-ok');
      const failures = () => app.stdout().split('draft failed').length - 1;
      const before = failures();
      await app.typeInEditor(' still');
      // Told once: the next failed draft is logged and shows nothing.
      await waitFor(() => failures() > before, { what: 'the next failed draft' });
      assert.equal(await isHidden(app, '#alert-bar'), true);
    } finally {
      await app.close();
      rmSync(blocked, { recursive: true, force: true });
    }
  });
});
