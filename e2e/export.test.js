// Export through the save dialog in the real window. The dialog itself is
// answered by the shell's test hook (TESSARY_TEST_SAVE_DIALOG_ANSWER, honoured only
// under --automation); the question about replacing a file is the page's own.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitFor } from './harness.js';

const DOC = '---\ntitle: Trip notes\ndate: 2026-12-20\ntags: [travel]\n---\n# Day one\n\n1. [ ] pack\n2. [x] book\n';

const toastText = (app) =>
  app.execute('const t = document.getElementById("toast"); return t.hidden ? null : t.textContent');
const modalShown = (app) => app.execute('return !document.getElementById("replace-modal").hidden');

describe('export through the save dialog', () => {
  let app;
  let target;
  before(async () => {
    app = await launchApp({
      args: ['@/doc.md'],
      files: { 'doc.md': DOC },
      env: { TESSARY_TEST_SAVE_DIALOG_ANSWER: 'accept' },
    });
    target = join(app.files, 'doc.html');
    await waitFor(() => app.execute('return !!document.querySelector("#content .fm-card")'), { what: 'the document' });
  });
  after(async () => {
    await app?.close();
  });

  test('the proposal is <name>.html beside the document; the file is whole and styled', async () => {
    await app.click('#export-btn');
    await waitFor(async () => (await toastText(app)) === '已匯出 doc.html', { what: 'the export toast' });
    assert.equal(await modalShown(app), false, 'a new file is not asked about');
    const html = readFileSync(target, 'utf8');
    assert.match(html, /<html lang="zh-Hant">/);
    assert.match(html, /<title>Trip notes<\/title>/);
    assert.match(html, /\.fm-card\{/);
    assert.match(html, /class="fm-card"/);
    assert.match(html, /📅 2026年12月20日/);
    assert.doesNotMatch(html, /prefers-color-scheme/);
  });

  test('an existing file is asked about: cancel keeps it, replace writes it', async () => {
    writeFileSync(target, 'older export');
    await app.click('#export-btn');
    await waitFor(() => modalShown(app), { what: 'the replace question' });
    assert.equal(
      await app.execute('return document.getElementById("replace-question").textContent'),
      '「doc.html」已經存在，要取代它嗎？',
    );
    assert.equal(await app.execute('return document.activeElement?.id'), 'replace-cancel');
    await app.click('#replace-cancel');
    assert.equal(await modalShown(app), false);
    assert.equal(readFileSync(target, 'utf8'), 'older export');

    await app.click('#export-btn');
    await waitFor(() => modalShown(app), { what: 'the replace question again' });
    await app.click('#replace-confirm');
    await waitFor(() => readFileSync(target, 'utf8').startsWith('<!doctype html>'), { what: 'the file replaced' });
    assert.ok(existsSync(join(app.files, 'doc.md')));
    assert.equal(readFileSync(join(app.files, 'doc.md'), 'utf8'), DOC, 'the document itself is untouched');
  });
});
