// A view that keeps ending: after the restart limit the window says, in the
// interface language, that the text is safe, and Reopen, Quit, Ctrl+Q and
// closing the window all work, with the unsaved text kept.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, processIds, waitFor, windowTitles, x11Tool } from './harness.js';

const IDENTIFIER = 'io.github.tessary_app.Tessary';
const RESTART_LIMIT = 3;

const draftsFolder = (app) => join(app.env.XDG_STATE_HOME, IDENTIFIER, 'drafts');
const draftTexts = (app) =>
  (existsSync(draftsFolder(app)) ? readdirSync(draftsFolder(app)) : [])
    .filter((name) => name.endsWith('.draft.json'))
    .map((name) => JSON.parse(readFileSync(join(draftsFolder(app), name), 'utf8')).content);

const restoredLines = (app) =>
  app
    .stdout()
    .split('\n')
    .filter((line) => line.includes('unsaved text restored after the view restarted')).length;

// Kills the view and, when it is to come back, waits until the page has
// taken the draft back for the `restores`-th time: a web process killed while
// it is still starting takes WebKit's UI process down with it, which is not
// what is tested here. The count is the caller's, not read before the kill:
// the app's output reaches us through a pipe, and the line of a page that
// came back earlier may still be on its way.
async function killView(app, { restores = null } = {}) {
  const views = processIds(app, 'WebKitWebProcess');
  assert.ok(views.length > 0, 'a web process to kill');
  for (const pid of views) process.kill(pid, 'SIGKILL');
  if (restores === null) return;
  await waitFor(() => restoredLines(app) >= restores, {
    what: `the page back with the draft (${restores} times)`,
    timeoutMs: 15000,
  });
}

async function typeAndWaitForDraft(app, text) {
  await waitFor(async () => (await app.execute('return document.title')) === 'doc.md — Tessary', {
    what: 'the document',
  });
  await app.pressKeys('Control', 'e');
  await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
    what: 'edit mode',
  });
  await app.typeInEditor(text);
  await waitFor(() => draftTexts(app).some((content) => content.endsWith(text)), { what: 'the draft on disk' });
}

// Kills the view until the notice comes, `restored` being how many times the
// page took the draft back so far; answers that count afterwards.
async function killUntilTheNotice(app, title, restored) {
  for (let i = 1; i <= RESTART_LIMIT; ++i) await killView(app, { restores: restored + i });
  await killView(app);
  await waitFor(() => windowTitles(app).includes(title), { what: `the window titled ${title}`, timeoutMs: 15000 });
  // The line is written before the notice is shown, but reaches us through a
  // pipe read in our own time: polled, not read once.
  await waitFor(() => /not restarting it/.test(app.stdout()), { what: 'the log line that the view is not restarted' });
  return restored + RESTART_LIMIT;
}

describe('a view that keeps ending', () => {
  test('the notice reopens the view with the text, and Ctrl+Q then quits with the draft kept', async () => {
    const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': '# Doc\n' }, env: { LANG: 'en_US.UTF-8' } });
    try {
      await typeAndWaitForDraft(app, 'typed before the crashes');
      let restored = await killUntilTheNotice(app, 'View stopped — Tessary', 0);
      assert.equal(app.appRunning(), true);

      // Reopen is the default button of the notice.
      execFileSync(x11Tool(), ['keys', 'View stopped', 'Return'], { env: { ...app.env } });
      await waitFor(() => windowTitles(app).includes('● doc.md — Tessary'), {
        what: 'the page back with the unsaved text',
        timeoutMs: 15000,
      });
      restored += 1;
      await waitFor(() => restoredLines(app) >= restored, { what: 'the reopened page to take the draft back' });

      // The count starts over after a reopen: the notice comes again only
      // after the limit, and Ctrl+Q there ends the app.
      await killUntilTheNotice(app, 'View stopped — Tessary', restored);
      execFileSync(x11Tool(), ['keys', 'View stopped', 'Control_L', 'q'], { env: { ...app.env } });
      await waitFor(() => !app.appRunning(), { what: 'the app to end on Ctrl+Q' });
      assert.ok(
        draftTexts(app).some((content) => content === '# Doc\ntyped before the crashes'),
        'the draft outlives the app',
      );
      assert.equal(readFileSync(join(app.files, 'doc.md'), 'utf8'), '# Doc\n');
    } finally {
      await app.close();
    }
  });

  test('in Chinese, and closing the window ends the app', async () => {
    const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': '# Doc\n' }, env: { LANG: 'zh_TW.UTF-8' } });
    try {
      await typeAndWaitForDraft(app, '中文草稿');
      await killUntilTheNotice(app, '視窗內容已停止 — Tessary', 0);
      execFileSync(x11Tool(), ['close', '視窗內容已停止'], { env: { ...app.env } });
      await waitFor(() => !app.appRunning(), { what: 'the app to end when its window is closed' });
      assert.ok(draftTexts(app).some((content) => content.endsWith('中文草稿')));
    } finally {
      await app.close();
    }
  });
});

describe('what the app keeps as it ends', () => {
  test('closing the window without saving leaves no draft to offer next time', async () => {
    const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': '# Doc\n' }, env: { LANG: 'en_US.UTF-8' } });
    try {
      await typeAndWaitForDraft(app, 'thrown away');
      execFileSync(x11Tool(), ['close', 'doc.md'], { env: { ...app.env } });
      await waitFor(async () => !(await app.execute('return document.getElementById("close-modal").hidden')), {
        what: 'the close question',
      });
      // The window goes with the click, and the session with it: the click's
      // own answer may never come.
      await app.click('#modal-discard').catch(() => {});
      await waitFor(() => !app.appRunning(), { what: 'the app to end' });
      assert.deepEqual(draftTexts(app), [], 'the discarded text is not kept as the app ends');
    } finally {
      await app.close();
    }
  });
});
