// The host commands through the real window: what the launch arguments make
// get_initial_path, start_in_edit and start_zoom answer, and the document
// file commands and the change watch as the page sees them over the bridge.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitFor } from './harness.js';
import { bridge } from './support/bridge.js';

const command = (app, name, args) => bridge(app, 'command', name, args);
const heading = (app) => app.execute('return document.querySelector("#content h1")?.textContent ?? null');

// The bridge's answer as the text the host sent, parsed by the page: JSON
// parsing keeps the key order of the text, so Object.keys shows the host's order.
const rawCommand = (app, name, args) =>
  app.evaluate(
    `fetch('/__bridge', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Tessary-Bridge': '1' },
     body: ${JSON.stringify(JSON.stringify({ kind: 'command', name, args }))} })
     .then((response) => response.text())`,
  );

// Every document names itself in its heading, so the one the page opened shows.
const LAUNCH_FILES = {
  'notes.MD': '# upper-case extension\n',
  'notes.markdown': '# long extension\n',
  'notes.md': '# relative notes\n',
  'a.md': '# a\n',
  'b.md': '# b\n',
};

// One launch per row. `path` is what get_initial_path should answer: "@/" means
// the launch's file folder (absolute), any other text is answered as written.
// The app runs in that folder, so a relative argument names a file there.
const LAUNCH_ROWS = [
  {
    name: 'an upper-case .MD document opens; --zoom=abc is skipped for the later --zoom=1.5',
    args: ['@/notes.MD', '--zoom=abc', '--zoom=1.5'],
    path: '@/notes.MD',
    heading: 'upper-case extension',
    edit: false,
    zoom: 1.5,
  },
  {
    name: 'a .markdown argument is not a launch document; --zoom=inf answers null',
    args: ['@/notes.markdown', '--zoom=inf'],
    path: null,
    edit: false,
    zoom: null,
  },
  {
    name: 'of two existing documents the first wins; --edit before the path counts; --zoom=-2 is answered as it is',
    args: ['--edit', '@/a.md', '@/b.md', '--zoom=-2'],
    path: '@/a.md',
    heading: 'a',
    edit: true,
    zoom: -2,
  },
  {
    name: 'a missing document is passed over for the next; --edit after the path counts; --zoom=2e0 is 2',
    args: ['@/missing.md', '@/b.md', '--edit', '--zoom=2e0'],
    path: '@/b.md',
    heading: 'b',
    edit: true,
    zoom: 2,
  },
  {
    name: 'a relative path is made absolute against the launch folder; --EDIT is not --edit; --zoom= alone is no zoom',
    args: ['notes.md', '--EDIT', '--zoom='],
    path: '@/notes.md',
    heading: 'relative notes',
    edit: false,
    zoom: 0,
  },
];

describe('launch arguments as the page reads them', () => {
  for (const row of LAUNCH_ROWS) {
    test(row.name, async () => {
      const app = await launchApp({ args: row.args, files: LAUNCH_FILES });
      try {
        const expected = row.path?.startsWith('@/') ? join(app.files, row.path.slice(2)) : row.path;
        if (row.heading) {
          // The page opened the document itself, so the path was usable as given.
          await waitFor(async () => (await heading(app)) === row.heading, { what: `the heading "${row.heading}"` });
        }
        const first = await command(app, 'get_initial_path');
        assert.deepEqual(first, { ok: true, value: expected });
        assert.deepEqual(await command(app, 'get_initial_path'), first, 'asked again, the same answer');
        assert.deepEqual(await command(app, 'start_in_edit'), { ok: true, value: row.edit });
        assert.deepEqual(await command(app, 'start_zoom'), { ok: true, value: row.zoom });
      } finally {
        await app.close();
      }
    });
  }
});

describe('document files and the watch through the bridge', () => {
  let app;
  before(async () => {
    app = await launchApp({
      files: {
        'sample/B.md': '# B\n',
        'sample/a.markdown': '# a\n',
        'sample/c.MD': '# c\n',
        'sample/notes.txt': 'not a document\n',
        'sample/.hidden.md': '# hidden\n',
        'sample/docs/inside.md': '# inside\n',
        'sample/old.md/inside.md': '# a folder named like a document\n',
        'sample/.git/HEAD': 'ref: refs/heads/main\n',
        'first.md': '# first\n',
        'second.md': '# second\n',
        'watched/plain.md': '# plain\n',
        'watched/odd.md': '# odd\n',
        'watched/relative.md': '# relative\n',
      },
    });
  });
  after(async () => {
    await app?.close();
  });

  test('a missing file read fails with "Failed to read ", the path as sent and the system text', async () => {
    const paths = [
      join(app.files, 'missing.md'),
      `${app.files}//./gone/../missing.md`, // never normalised in the message
      'missing.md',
    ];
    for (const path of paths) {
      assert.deepEqual(
        await command(app, 'read_md', { path }),
        { ok: false, error: `Failed to read ${path}: No such file or directory (os error 2)` },
        path,
      );
    }
  });

  test('text written and read back keeps its byte-order mark and CRLF line endings', async () => {
    const path = join(app.files, 'round-trip.md');
    const short = '\uFEFF# Title\r\n\r\nLine one\r\nLine two, ünïcødé\r\n';
    // long enough that the page's own client gets it as raw bytes, not JSON
    const long = short + 'Line of 漢字 and 😀, "quoted" \\ \r\n'.repeat(4000);
    for (const text of [short, long]) {
      assert.deepEqual(await command(app, 'write_md', { path, content: text }), { ok: true, value: null });
      assert.deepEqual(readFileSync(path), Buffer.from(text, 'utf8'), 'the bytes on disk');
      assert.deepEqual(await command(app, 'read_md', { path }), { ok: true, value: text });
      const read = await app.evaluate(
        `window.__tessaryShell.invoke('read_md', { path: ${JSON.stringify(path)}, identity: true })`,
      );
      assert.equal(read.content, text, "read by the page's own client");
      assert.match(read.identity, new RegExp(`^${Buffer.byteLength(text)}:\\d+:[0-9a-f]{16}$`));
    }
  });

  test('a folder lists directories first, then documents, case-insensitively, keys in host order', async () => {
    const dir = join(app.files, 'sample');
    const entry = (name, isDir) => ({ name, path: `${dir}/${name}`, is_dir: isDir });
    const expected = {
      dir,
      parent: app.files,
      entries: [
        entry('docs', true),
        entry('old.md', true),
        entry('a.markdown', false),
        entry('B.md', false),
        entry('c.MD', false),
      ],
    };
    // The folder itself, and a document in it, which lists its folder.
    for (const path of [dir, join(dir, 'B.md')]) {
      const answer = JSON.parse(await rawCommand(app, 'list_dir', { path }));
      assert.deepEqual(answer, { ok: true, value: expected }, path);
      assert.deepEqual(Object.keys(answer.value), ['dir', 'parent', 'entries']);
      for (const listed of answer.value.entries) assert.deepEqual(Object.keys(listed), ['name', 'path', 'is_dir']);
    }
  });

  test('get_initial_path follows the documents the page watches', async () => {
    assert.deepEqual(await command(app, 'get_initial_path'), { ok: true, value: null }, 'launched without a document');
    for (const name of ['first.md', 'second.md']) {
      const path = join(app.files, name);
      assert.deepEqual(await command(app, 'watch_file', { path }), { ok: true, value: null });
      assert.deepEqual(await command(app, 'get_initial_path'), { ok: true, value: path });
      assert.deepEqual(await command(app, 'get_initial_path'), { ok: true, value: path }, 'asked again');
    }
  });

  test('an external write to the watched file reaches the page as "md-changed" with the path as given', async () => {
    await app.recordHostEvents();
    const rows = [
      { name: 'plain.md', path: join(app.files, 'watched', 'plain.md') },
      { name: 'odd.md', path: `${app.files}//watched/./odd.md` },
      { name: 'relative.md', path: 'watched/relative.md' }, // the app runs in the file folder
    ];
    // Each file is written only while it is the watched one, so a payload
    // spelled like a row's path can only come from that row's watch; a late
    // record of the previous watch may still arrive and is spelled its own way.
    for (const { name, path } of rows) {
      assert.deepEqual(await command(app, 'watch_file', { path }), { ok: true, value: null }, path);
      writeFileSync(join(app.files, 'watched', name), `# ${name} changed\n`);
      await waitFor(async () => (await app.hostEvents('md-changed')).includes(path), {
        what: `"md-changed" for ${path}`,
      });
    }
    const given = new Set(rows.map((row) => row.path));
    const payloads = await app.hostEvents('md-changed');
    assert.deepEqual(
      payloads.filter((payload) => !given.has(payload)),
      [],
      'every payload spelled as given',
    );
  });
});
