// Export through the save dialog in the real window. The dialog itself is
// answered by the shell's test hook (TESSARY_TEST_SAVE_DIALOG_ANSWER, honoured only
// under --automation); the question about replacing a file is the page's own.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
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

// A PNG of 2×3 pixels and an SVG of 5×7: their sizes, read back from the
// exported file opened alone, show that the browser drew the very images.
const PNG_2X3 = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEElEQVR4nGP4z8AARAwoFABE0AX7pM/egAAAAABJRU5ErkJggg==',
  'base64',
);
const SVG_5X7 = '<svg xmlns="http://www.w3.org/2000/svg" width="5" height="7"><rect width="5" height="7"/></svg>';

describe('the exported file carries its local images', () => {
  test('local images are inside the file, shown when it is opened alone elsewhere; the rest is left as it was', async () => {
    const app = await launchApp({
      args: ['@/doc.md'],
      files: {
        'doc.md': [
          '# Pictures',
          '![dot](pics/dot%20one.png)',
          '![vector](drawing.svg)',
          '![text](notes.png)',
          '![gone](missing.png)',
          '![remote](https://example.invalid/r.png)',
          '',
        ].join('\n\n'),
        'pics/dot one.png': PNG_2X3,
        'drawing.svg': SVG_5X7,
        'notes.png': '# a text file, whatever its name says',
      },
      env: { TESSARY_TEST_SAVE_DIALOG_ANSWER: 'accept' },
    });
    const elsewhere = mkdtempSync(join(tmpdir(), 'tessary-export-'));
    try {
      await waitFor(() => app.execute('return document.querySelectorAll("#content img").length === 5'), {
        what: 'the document',
      });
      await app.click('#more-btn');
      await app.click('#export-btn');
      await waitFor(async () => (await toastText(app)) === '已匯出 doc.html', { what: 'the export toast' });
      const alone = join(elsewhere, 'doc.html');
      copyFileSync(join(app.files, 'doc.html'), alone);
      const html = readFileSync(alone, 'utf8');
      for (const reference of ['dot one', 'dot%20one', 'drawing.svg', 'asset:', app.files])
        assert.ok(!html.includes(reference), `no reference to ${reference}`);

      // Opened in another browser, from a folder holding nothing else.
      await app.browseWithMiniBrowser(alone);
      const images = await waitFor(
        () =>
          app.execute(`const images = [...document.querySelectorAll('article img')];
            if (images.length !== 5 || images.some((img) => !img.complete)) return null;
            return images.map((img) => ({ alt: img.alt, scheme: img.getAttribute('src').split(':')[0],
              type: img.getAttribute('src').match(/^data:([^;,]+)/)?.[1] ?? null,
              size: img.naturalWidth > 0 ? img.naturalWidth + 'x' + img.naturalHeight : null }))`),
        { what: 'the images of the file opened alone' },
      );
      assert.deepEqual(images, [
        { alt: 'dot', scheme: 'data', type: 'image/png', size: '2x3' },
        { alt: 'vector', scheme: 'data', type: 'image/svg+xml', size: '5x7' },
        { alt: 'text', scheme: 'notes.png', type: null, size: null },
        { alt: 'gone', scheme: 'missing.png', type: null, size: null },
        { alt: 'remote', scheme: 'https', type: null, size: null },
      ]);
      assert.match(html, /<img src="notes\.png" alt="text">/);
      assert.match(html, /<img src="missing\.png" alt="gone">/);
      assert.match(html, /<img src="https:\/\/example\.invalid\/r\.png" alt="remote">/);
    } finally {
      rmSync(elsewhere, { recursive: true, force: true });
      await app.close();
    }
  });
});
