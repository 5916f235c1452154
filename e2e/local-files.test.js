// What the view may load from the disk through its local-file URLs: only a
// regular file whose bytes are an image, audio or video, wherever its links
// lead and whatever its name says. (A refused file and one served under a
// wrong type both fail as an image; host/tests/gtk tells them apart.)
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp } from './harness.js';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEElEQVR4nGP4z8DAwMDwHwAF/gL+jvJ4NwAAAABJRU5ErkJggg==',
  'base64',
);
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"><rect width="3" height="2"/></svg>';

describe('local-file URLs', () => {
  let app;
  let outside;
  before(async () => {
    outside = mkdtempSync(join(tmpdir(), 'tessary-outside-'));
    writeFileSync(join(outside, 'secret.txt'), 'not an image, outside the document folder\n');
    writeFileSync(join(outside, 'real.png'), PNG);
    app = await launchApp({
      files: {
        'pics/pic.png': PNG,
        'pics/drawing.svg': SVG,
        'pics/png-named.txt': PNG,
        'pics/drawing-named.png': SVG,
        'pics/text.png': 'plain text with an image name\n',
        'pics/page.svg': '<!doctype html><html><body>a page</body></html>\n',
        'pics/empty.png': '',
      },
    });
    symlinkSync(join(outside, 'secret.txt'), join(app.files, 'pics', 'link-to-text.png'));
    symlinkSync(join(outside, 'real.png'), join(app.files, 'pics', 'link-to-image.png'));
    execFileSync('mkfifo', [join(app.files, 'pics', 'pipe.png')]);
  });
  after(async () => {
    await app?.close();
    rmSync(outside, { recursive: true, force: true });
  });

  const load = (path) =>
    app.evaluate(`new Promise((done) => {
      const img = new Image();
      img.onload = () => done('loaded ' + img.naturalWidth + 'x' + img.naturalHeight);
      img.onerror = () => done('error');
      img.src = 'asset://localhost' + ${JSON.stringify(path)}.split('/').map(encodeURIComponent).join('/');
    })`);

  const rows = [
    { name: 'pic.png', expected: 'loaded 2x1', reason: 'an image' },
    { name: 'drawing.svg', expected: 'loaded 3x2', reason: 'a drawing, told from its markup' },
    { name: 'png-named.txt', expected: 'loaded 2x1', reason: 'the bytes decide, not the name' },
    { name: 'drawing-named.png', expected: 'loaded 3x2', reason: 'a drawing under a PNG name is served as a drawing' },
    { name: 'link-to-image.png', expected: 'loaded 2x1', reason: 'a link to an image is its image' },
    { name: 'text.png', expected: 'error', reason: 'text under an image name' },
    { name: 'page.svg', expected: 'error', reason: 'a web page under a drawing name' },
    { name: 'empty.png', expected: 'error', reason: 'no bytes to be an image' },
    { name: 'link-to-text.png', expected: 'error', reason: 'a link named like an image to a text outside' },
    { name: 'pipe.png', expected: 'error', reason: 'a FIFO is not a regular file, and must not block' },
  ];
  for (const row of rows) {
    test(`${row.name}: ${row.reason}`, async () => {
      assert.equal(await load(join(app.files, 'pics', row.name)), row.expected);
    });
  }
});
