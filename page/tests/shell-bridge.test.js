import { describe, test, expect, beforeEach, vi } from 'vitest';

// The real page shell module against a stand-in fetch that answers like the
// host's bridge.
let requests;
let answer;
beforeEach(() => {
  requests = [];
  answer = () => ({ status: 200, body: { ok: true, value: null } });
  globalThis.fetch = vi.fn(async (url, init) => {
    const request = { url, ...JSON.parse(init.body), method: init.method };
    requests.push(request);
    request.accept = init.headers?.Accept;
    const { status, body, framed } = answer(request);
    if (framed) return new Response(framed, { status, headers: { 'Content-Type': 'application/x-tessary-answer' } });
    return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
  });
});

// A framed answer as the host writes it: the head's JSON line, then the raw
// strings' bytes; `raw` pairs a place with its text (or with bytes).
function frame(head, raw = []) {
  const encoder = new TextEncoder();
  const pieces = raw.map(([, text]) => (typeof text === 'string' ? encoder.encode(text) : text));
  const line = JSON.stringify(
    raw.length ? { ...head, raw: raw.map(([at], i) => ({ at, bytes: pieces[i].length })) } : head,
  );
  return bytesOf(line + '\n', ...pieces);
}

function bytesOf(...pieces) {
  const parts = pieces.map((piece) => (typeof piece === 'string' ? new TextEncoder().encode(piece) : piece));
  const all = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length;
  }
  return all;
}

const shell = await import('../shell/index.js');

describe('invoke', () => {
  test('posts the command to our own origin and resolves with its value', async () => {
    answer = () => ({ status: 200, body: { ok: true, value: { dir: '/d' } } });
    await expect(shell.invoke('list_dir', { path: '/d' })).resolves.toEqual({ dir: '/d' });
    expect(requests).toEqual([
      {
        url: '/__bridge',
        method: 'POST',
        kind: 'command',
        name: 'list_dir',
        args: { path: '/d' },
        accept: 'application/x-tessary-answer, application/json',
      },
    ]);
  });

  test('rejects with the error string itself', async () => {
    answer = () => ({ status: 200, body: { ok: false, error: 'Failed to read /x.md: gone' } });
    await expect(shell.invoke('read_md', { path: '/x.md' })).rejects.toBe('Failed to read /x.md: gone');
  });

  test('a refused caller or a broken answer rejects, never resolves', async () => {
    answer = () => ({ status: 403, body: 'forbidden' });
    await expect(shell.invoke('get_initial_path')).rejects.toMatch(/403/);
  });

  test('asks for the framed answer and puts its raw strings back in place', async () => {
    const content = '\uFEFF# Title\r\n\r\nünïcødé 漢字 😀\n' + 'x'.repeat(70_000);
    answer = () => ({
      status: 200,
      framed: frame({ ok: true, value: { content: null, identity: '1:2:3' } }, [[['content'], content]]),
    });
    await expect(shell.invoke('read_md', { path: '/d.md', identity: true })).resolves.toEqual({
      content,
      identity: '1:2:3',
    });
    expect(requests[0].accept).toMatch(/^application\/x-tessary-answer\b/);

    const rows = [
      { head: { ok: true, value: null }, raw: [[[], 'whole value']], value: 'whole value' },
      {
        head: { ok: true, value: { list: [{ a: null }, { a: null }] } },
        raw: [
          [['list', 0, 'a'], 'one'],
          [['list', 1, 'a'], 'two'],
        ],
        value: { list: [{ a: 'one' }, { a: 'two' }] },
      },
      { head: { ok: true, value: { dir: '/d' } }, raw: [], value: { dir: '/d' } },
    ];
    for (const row of rows) {
      answer = () => ({ status: 200, framed: frame(row.head, row.raw) });
      await expect(shell.invoke('x')).resolves.toEqual(row.value);
    }
  });

  test('a framed error rejects with its string; a damaged frame rejects, never resolves', async () => {
    answer = () => ({ status: 200, framed: frame({ ok: false, error: 'Failed to read /x.md: gone' }) });
    await expect(shell.invoke('read_md', { path: '/x.md' })).rejects.toBe('Failed to read /x.md: gone');
    const damaged = [
      bytesOf('{"ok":true,"value":null}'), // no end of head
      bytesOf('{"ok":true,"value":null,"raw":[{"at":[],"bytes":10}]}\nshort'),
      bytesOf('{"ok":true,"value":null}\ntrailing'),
      bytesOf('{"ok":true,"value":{"a":1},"raw":[{"at":["a","b"],"bytes":1}]}\nx'),
    ];
    for (const framed of damaged) {
      answer = () => ({ status: 200, framed });
      await expect(shell.invoke('read_md', { path: '/x.md' })).rejects.toMatch(/without a result/);
    }
  });

  test('an unreachable bridge rejects with a string', async () => {
    globalThis.fetch = vi.fn(async () => {
      throw new TypeError('Load failed');
    });
    await expect(shell.invoke('frontend_ready')).rejects.toMatch(/Load failed/);
  });
});

describe('shell operations', () => {
  test.each([
    {
      name: 'open dialog with the Markdown filter',
      run: () => shell.openFileDialog(),
      op: 'dialog.open',
      args: { filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }] },
    },
    {
      name: 'open URL',
      run: () => shell.openUrl('https://e.org/'),
      op: 'opener.open_url',
      args: { url: 'https://e.org/' },
    },
    {
      name: 'set size',
      run: () => shell.currentWindow.setSize({ width: 800, height: 600 }),
      op: 'window.set_size',
      args: { width: 800, height: 600 },
    },
    { name: 'inner size', run: () => shell.currentWindow.innerSize(), op: 'window.inner_size', args: {} },
    { name: 'monitor', run: () => shell.currentWindow.currentMonitor(), op: 'window.current_monitor', args: {} },
    { name: 'destroy', run: () => shell.currentWindow.destroy(), op: 'window.destroy', args: {} },
    { name: 'zoom', run: () => shell.webview.setZoom(1.5), op: 'webview.set_zoom', args: { factor: 1.5 } },
  ])('$name', async ({ run, op, args }) => {
    await run();
    expect(requests.map(({ kind, name, args }) => ({ kind, name, args }))).toEqual([{ kind: 'shell', name: op, args }]);
  });

  test('a cancelled dialog resolves with null', async () => {
    answer = () => ({ status: 200, body: { ok: true, value: null } });
    await expect(shell.openFileDialog()).resolves.toBe(null);
  });
});

describe('host events', () => {
  const deliver = (event, payload) => window.__tessaryShell.deliver(event, payload);

  test('listeners get payloads until they unlisten; one failing listener does not stop the others', async () => {
    const seen = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await shell.listen('md-changed', () => {
      throw new Error('boom');
    });
    const unlisten = await shell.listen('md-changed', (path) => seen.push(path));
    deliver('md-changed', '/a.md');
    unlisten();
    deliver('md-changed', '/b.md');
    expect(seen).toEqual(['/a.md']);
  });

  test('window and webview events arrive through their callbacks', async () => {
    const sizes = [];
    const focus = [];
    const drops = [];
    await shell.currentWindow.onResized((size) => sizes.push(size));
    await shell.currentWindow.onFocusChanged((focused) => focus.push(focused));
    await shell.webview.onDragDrop((event) => drops.push(event));
    deliver('tessary://resized', { width: 1000, height: 700 });
    deliver('tessary://focus', true);
    deliver('tessary://focus', false);
    deliver('tessary://drag-drop', { type: 'drop', paths: ['/b.txt', '/a.MD'] });
    expect(sizes).toEqual([{ width: 1000, height: 700 }]);
    expect(focus).toEqual([true, false]);
    expect(drops).toEqual([{ type: 'drop', paths: ['/b.txt', '/a.MD'] }]);
  });

  test('the hook the host calls cannot be replaced by page code', () => {
    const hook = window.__tessaryShell;
    expect(() => {
      window.__tessaryShell = {};
    }).toThrow();
    expect(window.__tessaryShell).toBe(hook);
  });
});

describe('close requests', () => {
  test('no handler: not vetoed; a handler that prevents: vetoed; a removed one no longer counts', async () => {
    expect(await window.__tessaryShell.closeRequested()).toBe(false);
    const remove = await shell.currentWindow.onCloseRequested((event) => event.preventDefault());
    expect(await window.__tessaryShell.closeRequested()).toBe(true);
    remove();
    expect(await window.__tessaryShell.closeRequested()).toBe(false);
  });

  test('a throwing handler does not veto, and later handlers still run', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const ran = [];
    const a = await shell.currentWindow.onCloseRequested(() => {
      throw new Error('x');
    });
    const b = await shell.currentWindow.onCloseRequested(() => {
      ran.push('b');
    });
    expect(await window.__tessaryShell.closeRequested()).toBe(false);
    expect(ran).toEqual(['b']);
    a();
    b();
  });
});

describe('local file URL', () => {
  test.each([
    ['/a b/c.png', 'asset://localhost/a%20b/c.png'],
    ['/tmp/圖.png', 'asset://localhost/tmp/%E5%9C%96.png'],
    ['/x/50%#?.png', 'asset://localhost/x/50%25%23%3F.png'],
  ])('%s', (path, url) => {
    expect(shell.localFileUrl(path)).toBe(url);
  });
});
