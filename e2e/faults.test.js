// The host under faults, through the real window: a burst of outside writes,
// the open document's folder moved away and back, and the launch argument
// given relative to the launch directory.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, sleep, waitFor } from './harness.js';

const heading = (app) => app.execute('return document.querySelector("#content h1")?.textContent ?? null');
const contentText = (app) => app.execute('return document.getElementById("content").textContent');

// About 1 MB of ordinary prose below a heading that names the version.
const FILLER = Array.from(
  { length: 10000 },
  (_, i) => `Paragraph ${i} of the filler, long enough to look like a real document's text and wrap a line or two.\n\n`,
).join('');
const versionText = (n) => `# version ${n}\n\n${FILLER}`;

describe('outside changes', () => {
  test('100 outside writes in two seconds to a 1 MB document end on the last content', async () => {
    const app = await launchApp({ args: ['@/big.md'], files: { 'big.md': versionText('start') } });
    try {
      await waitFor(async () => (await heading(app)) === 'version start', { what: 'the document', timeoutMs: 20000 });
      const path = join(app.files, 'big.md');
      for (let n = 0; n < 100; n += 1) {
        writeFileSync(path, versionText(n));
        await sleep(20); // the writes spread over two seconds are what this case is about
      }
      const lastWrite = Date.now();
      // How soon is bench/outside-writes.js's figure (a render of 1 MB takes
      // a good part of it); here only that the view ends on the last write.
      await waitFor(async () => (await heading(app)) === 'version 99', {
        what: 'the last content',
        timeoutMs: 10000,
        intervalMs: 20,
      });
      console.log(`last content shown ${Date.now() - lastWrite} ms after the last write`);
      // The bridge answers in order: once a later request is answered, every
      // read the page asked for before it has landed.
      await app.settle();
      assert.equal(await heading(app), 'version 99', 'and it stays: no older read lands after it');
    } finally {
      await app.close();
    }
  });

  test('a moved folder shows the message and the view recovers when the folder is back', async () => {
    const app = await launchApp({ args: ['@/b/B.md'], files: { 'b/B.md': '# B\n' } });
    try {
      await waitFor(async () => (await heading(app)) === 'B', { what: 'the document' });
      renameSync(join(app.files, 'b'), join(app.files, 'b-renamed'));
      const movedTo = join(app.files, 'b-renamed', 'B.md');
      await waitFor(async () => (await contentText(app)).includes(`The file has moved to: ${movedTo}`), {
        what: 'the moved message',
      });

      mkdirSync(join(app.files, 'b'));
      writeFileSync(join(app.files, 'b', 'B.md'), '# B again\n');
      await waitFor(async () => (await heading(app)) === 'B again', { what: 'the document back at its path' });

      writeFileSync(join(app.files, 'b', 'B.md'), '# B edited\n');
      await waitFor(async () => (await heading(app)) === 'B edited', { what: 'the watch on the new folder' });
    } finally {
      await app.close();
    }
  });
});

describe('a save that was killed', () => {
  test('its leftover temporary goes and the old version it kept is offered back', async () => {
    const app = await launchApp({
      args: ['@/doc.md'],
      files: {
        'doc.md': '# half new, half old\n',
        '.doc.md.tessary-recovery': '# the old version\n',
        '.doc.md.tessary-0badf00d': 'a temporary nobody holds',
      },
    });
    try {
      const sidecar = join(app.files, '.doc.md.tessary-recovery');
      await waitFor(
        async () =>
          (await app.execute('return document.getElementById("alert-bar-text")?.textContent ?? ""')).includes(sidecar),
        { what: 'the recovery offer' },
      );
      assert.equal(existsSync(join(app.files, '.doc.md.tessary-0badf00d')), false, 'the leftover temporary is gone');
      await app.click('#alert-recover');
      await waitFor(
        async () =>
          (await app.execute('return document.getElementById("editor")?.value ?? null')) === '# the old version\n',
        { what: 'the old version in the editor' },
      );
      assert.equal(
        readFileSync(join(app.files, 'doc.md'), 'utf8'),
        '# half new, half old\n',
        'nothing written until saved',
      );
    } finally {
      await app.close();
    }
  });
});

describe('the launch argument', () => {
  test('a relative path opens as an absolute one: images, folder and ".." row', async () => {
    const app = await launchApp({
      args: ['notes.md'],
      files: { 'notes.md': '# notes\n\n![pic](pic.png)\n', 'pic.png': 'not really a picture', 'other.md': '# other\n' },
    });
    try {
      await waitFor(async () => (await heading(app)) === 'notes', { what: 'the document' });
      const src = await app.execute('return document.querySelector("#content img")?.getAttribute("src")');
      assert.ok(
        src.startsWith(`asset://localhost${app.files.split('/').map(encodeURIComponent).join('/')}/pic.png`),
        src,
      );
      await app.click('#files-btn');
      await waitFor(
        async () => (await app.execute('return document.querySelector("#files .files-path")?.value')) === app.files,
        { what: 'the explorer on the launch folder' },
      );
      const rows = await app.execute(
        'return [...document.querySelectorAll("#files .fi-name")].map((e) => e.textContent)',
      );
      assert.deepEqual(rows, ['..', 'notes.md', 'other.md']);
    } finally {
      await app.close();
    }
  });

  test('a document that cannot be opened is reported instead of an empty window', async () => {
    const app = await launchApp({ args: ['@/missing.md'] });
    try {
      const path = join(app.files, 'missing.md');
      await waitFor(
        async () => (await contentText(app)).includes(`Failed to read ${path}: No such file or directory`),
        { what: 'the read error' },
      );
    } finally {
      await app.close();
    }
  });
});
