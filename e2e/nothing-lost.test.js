// What the user typed and what another program wrote survive in the real
// window: outside changes while editing, our own save's echo, ordered opens,
// a killed view, a killed app, text with no document, and undo.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, processIds, sleep, waitFor, windowTitles } from './harness.js';

const EDITOR = '#editor .cm-content';
const title = (app) => app.wd('GET', '/title');
const editorValue = (app) => app.execute('return document.getElementById("editor").value');
const isHidden = (app, css) => app.execute(`return document.querySelector(${JSON.stringify(css)})?.hidden ?? true`);
const waitForTitle = (app, expected) =>
  waitFor(async () => (await title(app)) === expected, { what: `the title ${JSON.stringify(expected)}` });
const waitForEditor = (app, expected, what = 'the editor text') =>
  waitFor(async () => (await editorValue(app)) === expected, { what: `${what}: ${JSON.stringify(expected)}` });

const isEditing = (app) => app.execute('return document.getElementById("layout").classList.contains("mode-edit")');

async function enterEditMode(app) {
  await app.pressKeys('Control', 'e');
  await waitFor(() => isEditing(app), { what: 'edit mode' });
}

// After a launch with --edit: edit mode comes after the document's title.
const waitForEditMode = (app) => waitFor(() => isEditing(app), { what: 'edit mode' });

const typeAtEnd = (app, text) => app.typeInEditor(text);

describe('outside changes while editing', () => {
  let app;
  let path;
  before(async () => {
    app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': '# Doc\n\nFirst line.\n' } });
    path = join(app.files, 'doc.md');
    await waitForTitle(app, 'doc.md — Tessary');
    await enterEditMode(app);
  });
  after(async () => {
    await app?.close();
  });

  test('with nothing unsaved, the editor and preview take the appended line', async () => {
    appendFileSync(path, 'Appended elsewhere.\n');
    await waitForEditor(app, '# Doc\n\nFirst line.\nAppended elsewhere.\n');
    await waitFor(
      async () =>
        (await app.execute('return document.getElementById("content").textContent')).includes('Appended elsewhere.'),
      { what: 'the preview' },
    );
    assert.equal(await title(app), 'doc.md — Tessary');
    // Typing and saving now keeps the other program's line.
    await typeAtEnd(app, 'Mine.');
    await app.pressKeys('Control', 's');
    await waitForTitle(app, 'doc.md — Tessary');
    assert.equal(readFileSync(path, 'utf8'), '# Doc\n\nFirst line.\nAppended elsewhere.\nMine.');
  });

  test("another program's write 200 ms after our save is taken", async () => {
    await typeAtEnd(app, ' More.');
    await app.pressKeys('Control', 's');
    await waitForTitle(app, 'doc.md — Tessary');
    await sleep(200); // the time between the two writes is what this case is about
    writeFileSync(path, '# Rewritten by another program\n');
    await waitForEditor(app, '# Rewritten by another program\n');
    assert.equal(await isHidden(app, '#alert-bar'), true);
  });

  test('with unsaved edits the bar asks; a save is refused until "Reload" or "Keep mine" is chosen', async () => {
    writeFileSync(path, 'base\n');
    await waitForEditor(app, 'base\n');
    await typeAtEnd(app, 'unsaved');
    await waitForTitle(app, '● doc.md — Tessary');
    writeFileSync(path, 'theirs\n');
    await waitFor(async () => !(await isHidden(app, '#alert-bar')), { what: 'the conflict bar' });
    assert.equal(await app.execute('return document.getElementById("alert-bar").getAttribute("role")'), 'alertdialog');
    const buttons = await app.execute(
      'return [...document.querySelectorAll("#alert-bar-actions button")].map((b) => b.textContent)',
    );
    assert.ok(
      ['Reload', 'Keep mine', 'Compare'].every((word, i) => buttons[i].includes(word)),
      buttons.join(' | '),
    );

    // Ctrl+S before choosing writes nothing.
    await app.pressKeys('Control', 's');
    await app.settle();
    assert.equal(readFileSync(path, 'utf8'), 'theirs\n');

    await app.click('#alert-reload');
    await waitForEditor(app, 'theirs\n');
    await waitForTitle(app, 'doc.md — Tessary');
    assert.equal(readFileSync(path, 'utf8'), 'theirs\n');

    await typeAtEnd(app, 'mine');
    writeFileSync(path, 'theirs again\n');
    await waitFor(async () => !(await isHidden(app, '#alert-bar')), { what: 'the conflict bar' });
    await app.click('#alert-keep');
    await app.pressKeys('Control', 's');
    await waitForTitle(app, 'doc.md — Tessary');
    assert.equal(readFileSync(path, 'utf8'), 'theirs\nmine');
  });
});

describe('opens are ordered', () => {
  let app;
  before(async () => {
    // A document big enough that its read is still under way when the next
    // open is asked for.
    const big = `# Big\n\n${'A line of the big document.\n'.repeat(700_000)}`;
    app = await launchApp({
      args: ['@/start.md'],
      files: { 'start.md': '# Start\n', 'big.md': big, 'small.md': '# Small\n' },
    });
    await waitForTitle(app, 'start.md — Tessary');
  });
  after(async () => {
    await app?.close();
  });

  test("the second of two quick opens wins, and the first one's file is not watched", async () => {
    await app.pressKeys('Control', 'b');
    await waitFor(async () => (await app.findAll('#files .file-item')).length >= 3, { what: 'the explorer rows' });
    await app.execute(`const rows = [...document.querySelectorAll('#files .file-item')];
      rows.find((row) => row.textContent.includes('big.md')).click();
      rows.find((row) => row.textContent.includes('small.md')).click();`);
    await waitForTitle(app, 'small.md — Tessary');
    // The bridge answers in order: once a later request is answered, so is the big read.
    await app.settle();
    assert.equal(await title(app), 'small.md — Tessary');
    assert.equal(await app.execute('return document.querySelector("#content h1")?.textContent'), 'Small');
    // Changes come in the order they were made: once the small file's is in,
    // the big file's would have come before it, had it been watched.
    await app.recordHostEvents();
    appendFileSync(join(app.files, 'big.md'), 'changed\n');
    appendFileSync(join(app.files, 'small.md'), 'changed\n');
    const changed = await app.waitForHostEvents('md-changed');
    assert.deepEqual([...new Set(changed)], [join(app.files, 'small.md')]);
    assert.equal(await title(app), 'small.md — Tessary');
  });
});

describe('undo and redo with real key events', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/doc.md', '--edit'], files: { 'doc.md': 'start' } });
    await waitForTitle(app, 'doc.md — Tessary');
    await waitForEditMode(app);
  });
  after(async () => {
    await app?.close();
  });

  test('Ctrl+Z takes back the last burst of typing, Ctrl+Shift+Z and Ctrl+Y bring it again', async () => {
    await typeAtEnd(app, ' one');
    await sleep(700); // a pause in typing is what ends an undo step
    await typeAtEnd(app, ' two');
    await waitForEditor(app, 'start one two');
    await app.pressKeys('Control', 'z');
    await waitForEditor(app, 'start one', 'after Ctrl+Z');
    await app.pressKeys('Control', 'Shift', 'z');
    await waitForEditor(app, 'start one two', 'after Ctrl+Shift+Z');
    await app.pressKeys('Control', 'z');
    await app.pressKeys('Control', 'z');
    await waitForEditor(app, 'start', 'after two Ctrl+Z');
    assert.equal(await title(app), 'doc.md — Tessary');
    await app.pressKeys('Control', 'y');
    await waitForEditor(app, 'start one', 'after Ctrl+Y');
    assert.equal(await title(app), '● doc.md — Tessary');
  });
});

describe('new text with no document', () => {
  test('Ctrl+S asks where, adds ".md", writes it and shows it as the document; a cancel keeps the text', async () => {
    const app = await launchApp({ env: { TESSARY_TEST_SAVE_DIALOG_ANSWER: '' } });
    try {
      await enterEditMode(app);
      await app.sendKeys(EDITOR, 'Notes with nowhere to go');
      await waitForTitle(app, '● 未命名 — Tessary');
      await app.pressKeys('Control', 's');
      await app.settle(); // the dialog's answer came through the bridge before this
      assert.equal(await title(app), '● 未命名 — Tessary', 'a cancelled dialog keeps the mark');
      assert.equal(await editorValue(app), 'Notes with nowhere to go');
    } finally {
      await app.close();
    }
  });

  test('the answer of the dialog is where the text goes', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'tessary-save-'));
    const answer = join(folder, 'notes');
    const app = await launchApp({ env: { TESSARY_TEST_SAVE_DIALOG_ANSWER: answer } });
    try {
      await enterEditMode(app);
      await app.sendKeys(EDITOR, '# Saved from nowhere');
      await app.pressKeys('Control', 's');
      await waitForTitle(app, 'notes.md — Tessary');
      assert.ok(!existsSync(answer));
      assert.equal(readFileSync(`${answer}.md`, 'utf8'), '# Saved from nowhere');
    } finally {
      await app.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe('crashes lose nothing', () => {
  test('a killed view comes back with the document, the unsaved text and its mark', async () => {
    const app = await launchApp({ args: ['@/doc.md', '--edit'], files: { 'doc.md': '# Doc\n' } });
    try {
      await waitForTitle(app, 'doc.md — Tessary');
      await waitForEditMode(app);
      await typeAtEnd(app, 'typed before\nthe crash');
      await waitForTitle(app, '● doc.md — Tessary');
      await app.waitForDraft('# Doc\ntyped before\nthe crash'); // the draft goes to the host a moment after typing stops
      const views = processIds(app, 'WebKitWebProcess');
      assert.ok(views.length > 0, 'a web process to kill');
      for (const pid of views) process.kill(pid, 'SIGKILL');
      // The session ends with the view; the window and the app go on.
      const expected = '# Doc\ntyped before\nthe crash';
      await waitFor(
        () => app.stdout().includes(`unsaved text restored after the view restarted (${expected.length} characters)`),
        { what: 'the page back with the unsaved text', timeoutMs: 15000 },
      );
      await waitFor(() => windowTitles(app).includes('● doc.md — Tessary'), { what: 'the dirty title' });
      assert.ok(app.appRunning());
      assert.equal(readFileSync(join(app.files, 'doc.md'), 'utf8'), '# Doc\n');
    } finally {
      await app.close();
    }
  });

  test('after the app is killed, the next launch on the file offers the text back', async () => {
    const app = await launchApp({ args: ['@/doc.md', '--edit'], files: { 'doc.md': '# Doc\n' } });
    try {
      await waitForTitle(app, 'doc.md — Tessary');
      await waitForEditMode(app);
      await typeAtEnd(app, 'typed before the kill');
      await app.waitForDraft('# Doc\ntyped before the kill');
      for (const pid of processIds(app, 'tessary')) process.kill(pid, 'SIGKILL');
      await waitFor(() => !app.appRunning(), { what: 'the app to end' });
      await app.endSession();
      await app.startSession([join(app.files, 'doc.md')]);
      await waitForTitle(app, 'doc.md — Tessary');
      await waitFor(async () => !(await isHidden(app, '#alert-bar')), { what: 'the restore offer' });
      const offer = await app.execute('return document.getElementById("alert-bar-text").textContent');
      assert.match(offer, /Restore unsaved changes from .+\?/);
      await app.click('#alert-restore');
      await waitForEditor(app, '# Doc\ntyped before the kill');
      assert.equal(await title(app), '● doc.md — Tessary');
      await app.pressKeys('Control', 's');
      await waitForTitle(app, 'doc.md — Tessary');
      assert.equal(readFileSync(join(app.files, 'doc.md'), 'utf8'), '# Doc\ntyped before the kill');
    } finally {
      await app.close();
    }
  });

  test('text typed with no document comes back after the app is killed', async () => {
    const app = await launchApp();
    try {
      await enterEditMode(app);
      await app.typeInEditor('Notes before any file');
      await waitForTitle(app, '● 未命名 — Tessary');
      await app.waitForDraft('Notes before any file');
      for (const pid of processIds(app, 'tessary')) process.kill(pid, 'SIGKILL');
      await waitFor(() => !app.appRunning(), { what: 'the app to end' });
      await app.endSession();
      await app.startSession([]);
      await waitFor(async () => !(await isHidden(app, '#alert-bar')), { what: 'the restore offer' });
      await app.click('#alert-restore');
      await waitForEditor(app, 'Notes before any file');
      assert.equal(await title(app), '● 未命名 — Tessary');
    } finally {
      await app.close();
    }
  });
});
