// The shell through the real window: identity and size, the policy, the
// bridge's origin check, navigation, local files, local storage and closing.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BINARY, launchApp, startHttpServer, waitFor, sleep, x11Tool } from './harness.js';
import { bridge } from './support/bridge.js';

const IDENTIFIER = 'io.github.tessary_app.Tessary';

// A 2x1 PNG (red, blue).
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEElEQVR4nGP4z8DAwMDwHwAF/gL+jvJ4NwAAAABJRU5ErkJggg==',
  'base64',
);

// A foreign page that tries the bridge from its own origin.
function hostileServer() {
  return startHttpServer((request, response) => {
    response.setHeader('Content-Type', 'text/html');
    response.end(`<!doctype html><script>
      fetch('app://localhost/__bridge', { method: 'POST', headers: { 'Content-Type': 'text/plain' },
        body: JSON.stringify({ kind: 'command', name: 'watch_file', args: { path: '/tmp/hostile/owned.md' } }) });
    </script>`);
  });
}

describe('the window as it opens', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
  });

  test('title is "Tessary" and the inner size is 900 by 720', async () => {
    assert.equal(await app.wd('GET', '/title'), 'Tessary');
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [900, 720]);
    assert.deepEqual(await bridge(app, 'shell', 'window.inner_size'), { ok: true, value: { width: 900, height: 720 } });
    assert.deepEqual(await bridge(app, 'shell', 'window.title'), { ok: true, value: 'Tessary' });
  });

  test('the window can shrink below 900 by 720 but never below 400 by 300', async () => {
    await app.setWindowRect({ width: 600, height: 500 });
    await waitFor(async () => (await app.execute('return innerWidth')) === 600, { what: 'the window to shrink' });
    await app.setWindowRect({ width: 200, height: 100 });
    // The window answered the request once its size moved off 600 by 500.
    const [width, height] = await waitFor(
      async () => {
        const size = await app.execute('return [innerWidth, innerHeight]');
        return size[0] !== 600 || size[1] !== 500 ? size : null;
      },
      { what: 'the window to take the request' },
    );
    assert.ok(width >= 400 && height >= 300, `inner size ${width}x${height}`);
  });

  test('the page sets the size in physical pixels and reads it back', async () => {
    assert.equal((await bridge(app, 'shell', 'window.set_size', { width: 1000, height: 640 })).ok, true);
    await waitFor(async () => (await app.execute('return innerWidth')) === 1000, { what: 'the resize' });
    assert.deepEqual(await bridge(app, 'shell', 'window.inner_size'), {
      ok: true,
      value: { width: 1000, height: 640 },
    });
    const monitor = await bridge(app, 'shell', 'window.current_monitor');
    assert.deepEqual(monitor, {
      ok: true,
      value: { width: 1600, height: 1200, work_area: { width: 1600, height: 1200 } },
    });
  });

  test('a size beyond the screen is cut to the work area', async () => {
    for (const size of [
      { width: 1000000, height: 1000000 },
      { width: 1e9, height: 1e9 },
    ]) {
      assert.equal((await bridge(app, 'shell', 'window.set_size', size)).ok, true);
      await waitFor(async () => (await app.execute('return innerWidth')) === 1600, {
        what: `the bounded resize to ${size.width}`,
      });
      const inner = (await bridge(app, 'shell', 'window.inner_size')).value;
      assert.ok(inner.width <= 1600 && inner.height <= 1200, JSON.stringify(inner));
    }
    await bridge(app, 'shell', 'window.set_size', { width: 1000, height: 640 });
    await waitFor(async () => (await app.execute('return innerWidth')) === 1000, { what: 'back to 1000' });
  });

  test('the page title becomes the window title', async () => {
    await app.execute('document.title = "notes.md - Tessary"');
    await waitFor(async () => (await bridge(app, 'shell', 'window.title')).value === 'notes.md - Tessary', {
      what: 'the window title',
    });
    await app.execute('document.title = "Tessary"');
  });

  test('webview zoom scales the page', async () => {
    const before = await app.execute('return innerWidth');
    assert.equal((await bridge(app, 'shell', 'webview.set_zoom', { factor: 2 })).ok, true);
    await waitFor(async () => (await app.execute('return innerWidth')) === before / 2, { what: 'zoom 2' });
    await bridge(app, 'shell', 'webview.set_zoom', { factor: 1 });
  });
});

describe('the security policy', () => {
  let app;
  let server;
  before(async () => {
    server = await startHttpServer((request, response) => response.end('loopback'));
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
    await server?.close();
  });

  test('every page response carries the policy, directive by directive', async () => {
    const policy = await app.evaluate('fetch("/index.html").then((r) => r.headers.get("Content-Security-Policy"))');
    assert.match(
      policy,
      /^default-src 'self'; connect-src 'self' https?:\/\/[^ ;]+; img-src 'self' asset: http:\/\/asset\.localhost https:\/\/asset\.localhost data: blob: https: http:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; object-src 'none'; base-uri 'self'$/,
    );
    const script = await app.execute('return document.querySelector("script[type=module]").src');
    const scriptPolicy = await app.evaluate(
      `fetch(${JSON.stringify(script)}).then((r) => r.headers.get("Content-Security-Policy"))`,
    );
    assert.equal(scriptPolicy, policy);
  });

  test('an inline script does not run', async () => {
    // Each refusal is reported as a policy violation: wait for both, then look.
    await app.execute(`
      window.violations = [];
      document.addEventListener('securitypolicyviolation', (event) => window.violations.push(event.violatedDirective));
      const script = document.createElement('script');
      script.textContent = 'window.inlineRan = true';
      document.body.append(script);
      document.body.insertAdjacentHTML('beforeend', '<img src="x:" onerror="window.handlerRan = true">');`);
    await waitFor(async () => (await app.execute('return window.violations.length')) >= 2, {
      what: 'the two refusals',
    });
    await app.settle();
    assert.deepEqual(await app.execute('return [window.inlineRan ?? false, window.handlerRan ?? false]'), [
      false,
      false,
    ]);
  });

  test('a fetch to a loopback http server is refused and never reaches it', async () => {
    const outcome = await app.evaluate(
      `fetch(${JSON.stringify(server.url + '/data')}).then(() => 'fetched', (e) => 'refused')`,
    );
    assert.equal(outcome, 'refused');
    assert.deepEqual(server.requests, []);
  });

  test('a file that is not in the bundle is a 404', async () => {
    assert.equal(await app.evaluate('fetch("/assets/not-there.js").then((r) => r.status)'), 404);
  });
});

describe('the bridge answers only our page', () => {
  let app;
  let server;
  before(async () => {
    server = await hostileServer();
    app = await launchApp({ files: { 'doc.md': '# doc' } });
  });
  after(async () => {
    await app?.close();
    await server?.close();
  });

  const initialPath = () => bridge(app, 'command', 'get_initial_path');

  test('a loopback page in an iframe runs no host command and leaves our page in place', async () => {
    await app.execute(`
      window.violations = [];
      document.addEventListener('securitypolicyviolation', (event) => window.violations.push(event.violatedDirective));
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(server.url + '/hostile.html')};
      document.body.append(frame);`);
    // The refusal of the frame is the page's signal that it was tried.
    await waitFor(async () => (await app.execute('return window.violations.length')) >= 1, {
      what: 'the frame to be refused',
    });
    await app.settle();
    assert.deepEqual(await initialPath(), { ok: true, value: null });
    assert.equal(await app.execute('return location.href'), 'app://localhost/index.html');
  });

  test('navigating to a loopback page is refused, by script and by the driver', async () => {
    await app.execute(`location.href = ${JSON.stringify(server.url + '/hostile.html')}`);
    // The host decides the navigation before it answers a later bridge request.
    await app.settle();
    // The refused load never completes, so the driver gives up after its page-load timeout.
    await app.wd('POST', '/timeouts', { pageLoad: 1500 });
    await app.wd('POST', '/url', { url: server.url + '/hostile.html' }).catch(() => {});
    await app.wd('POST', '/timeouts', { pageLoad: 300000 });
    assert.equal(await app.execute('return location.href'), 'app://localhost/index.html');
    assert.deepEqual(server.requests, [], 'the foreign page was never even fetched');
    assert.deepEqual(await initialPath(), { ok: true, value: null });
  });

  test('a frame with an opaque origin reaches the bridge but runs nothing', async () => {
    // A simple (text/plain) POST needs no preflight: the host's handler sees
    // it, with Origin "null", and must refuse it itself.
    await app.execute(`
      const frame = document.createElement('iframe');
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.id = 'opaque';
      document.body.append(frame);`);
    const frame = await app.find('#opaque');
    await app.wd('POST', '/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } });
    const attempt = await app.evaluate(`fetch('app://localhost/__bridge', { method: 'POST',
        headers: { 'Content-Type': 'text/plain' },
        body: JSON.stringify({ kind: 'command', name: 'watch_file', args: { path: ${JSON.stringify(join(app.files, 'doc.md'))} } }) })
      .then((r) => 'answered ' + r.status, () => 'failed')`);
    await app.wd('POST', '/frame', { id: null });
    assert.notEqual(attempt, 'answered 200');
    assert.deepEqual(await initialPath(), { ok: true, value: null });
  });

  test('a call from our page runs only with the bridge header and a JSON content type', async () => {
    const path = join(app.files, 'doc.md');
    const call = (headers) =>
      app.evaluate(`fetch('/__bridge', { method: 'POST', headers: ${JSON.stringify(headers)},
        body: JSON.stringify({ kind: 'command', name: 'watch_file', args: { path: ${JSON.stringify(path)} } }) })
      .then((r) => r.status)`);
    for (const [headers, reason] of [
      [{ 'Content-Type': 'application/json' }, 'no bridge header'],
      [{ 'Content-Type': 'text/plain', 'X-Tessary-Bridge': '1' }, 'text/plain, as a form can send'],
      [{ 'X-Tessary-Bridge': '1' }, 'no content type'],
    ]) {
      assert.equal(await call(headers), 403, reason);
      assert.deepEqual(await initialPath(), { ok: true, value: null }, `${reason}: nothing ran`);
    }
    assert.equal(await call({ 'Content-Type': 'application/json', 'X-Tessary-Bridge': '1' }), 200);
    assert.deepEqual(await initialPath(), { ok: true, value: path });
  });

  test('unknown names, names in another case and bad arguments are rejected by the bridge', async () => {
    for (const [name, args] of [
      ['no_such_command', {}],
      ['Get_Initial_Path', {}],
      ['read_md', { path: 7 }],
      ['read_md', {}],
    ]) {
      const answer = await bridge(app, 'command', name, args);
      assert.equal(answer.ok, false, name);
      assert.equal(typeof answer.error, 'string', name);
    }
  });
});

describe('shell operations the capability set refuses or allows', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
  });

  test('dialogs other than open-file and save and non-web URLs are refused', async () => {
    for (const [name, args] of [
      ['dialog.save', { default_name: 7 }],
      ['dialog.message', { message: 'hi' }],
      ['dialog.confirm', { message: 'sure?' }],
      ['opener.open_url', { url: 'file:///etc/passwd' }],
      ['opener.open_url', { url: 'javascript:alert(1)' }],
    ]) {
      const answer = await bridge(app, 'shell', name, args);
      assert.equal(answer.ok, false, `${name} ${JSON.stringify(args)}`);
    }
    assert.deepEqual(app.openedUrls(), []);
  });

  test('web and mail addresses go to the system default handler', async () => {
    assert.deepEqual(await bridge(app, 'shell', 'opener.open_url', { url: 'https://example.org/a' }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await bridge(app, 'shell', 'opener.open_url', { url: 'mailto:someone@example.org' }), {
      ok: true,
      value: null,
    });
    await waitFor(() => app.openedUrls().length === 2, { what: 'the default handler' });
    assert.deepEqual(app.openedUrls(), ['https://example.org/a', 'mailto:someone@example.org']);
  });

  test('a new-tab link opens in the default handler, not in the view', async () => {
    await app.execute(`document.body.insertAdjacentHTML('beforeend',
      '<a id="external" href="https://example.org/new-tab" target="_blank" style="position:fixed;top:0;left:0;z-index:99">go</a>')`);
    await app.click('#external');
    await waitFor(() => app.openedUrls().includes('https://example.org/new-tab'), { what: 'the link to open outside' });
    assert.equal(await app.execute('return location.href'), 'app://localhost/index.html');
  });
});

describe('local files and local storage', () => {
  let app;
  before(async () => {
    app = await launchApp({ files: { 'pics/a b/圖.png': PNG, 'pics/plain.png': PNG } });
  });
  after(async () => {
    await app?.close();
  });

  const loadImage = (path) =>
    app.evaluate(`new Promise((done) => {
      const img = new Image();
      img.onload = () => done('loaded ' + img.naturalWidth + 'x' + img.naturalHeight);
      img.onerror = () => done('error');
      img.src = 'asset://localhost' + ${JSON.stringify(path)}.split('/').map(encodeURIComponent).join('/');
    })`);

  test('any readable file shows through its local-file URL; missing files and folders do not', async () => {
    assert.equal(await loadImage(join(app.files, 'pics/a b/圖.png')), 'loaded 2x1');
    assert.equal(await loadImage(join(app.files, 'pics/plain.png')), 'loaded 2x1');
    assert.equal(await loadImage(join(app.files, 'pics/missing.png')), 'error');
    assert.equal(await loadImage(join(app.files, 'pics')), 'error');
    assert.equal(await app.execute('return location.href'), 'app://localhost/index.html', 'still running');
  });

  test('local storage survives a restart and lives under the XDG folders of the identifier', async () => {
    await app.execute('localStorage.setItem("probe", "kept across runs")');
    await app.restart();
    assert.equal(await app.execute('return localStorage.getItem("probe")'), 'kept across runs');
    assert.ok(existsSync(join(app.env.XDG_DATA_HOME, IDENTIFIER)), 'data folder');
  });
});

describe('file drops', () => {
  test('dropped paths reach the page in drop order and the view stays on our page', async () => {
    const app = await launchApp({ files: { 'second.md': '# Second\n', 'first.md': '# First\n', 'a.txt': 'x' } });
    try {
      // The page opens the first Markdown path of a drop, so the order shows.
      execFileSync(
        x11Tool(),
        ['drag', '450', '400', join(app.files, 'a.txt'), join(app.files, 'second.md'), join(app.files, 'first.md')],
        { env: { ...app.env }, timeout: 20000 },
      );
      await waitFor(
        async () => (await app.execute('return document.querySelector("#content h1")?.textContent')) === 'Second',
        { what: 'the dropped document to open' },
      );
      assert.equal(await app.execute('return location.href'), 'app://localhost/index.html');
    } finally {
      await app.close();
    }
  });
});

describe('closing', () => {
  test('a page stuck in a script cannot keep the window open: the second request closes it', async () => {
    const app = await launchApp();
    try {
      // The page tells it is about to be stuck; the loop runs in the next task.
      await app.execute(`document.title = 'Tessary stuck'; setTimeout(() => { for (;;) {} }, 0)`);
      await waitFor(
        () =>
          execFileSync('xwininfo', ['-root', '-tree', '-display', app.display], { encoding: 'utf8' }).includes(
            '"Tessary stuck"',
          ),
        { what: 'the page to be stuck' },
      );
      execFileSync(x11Tool(), ['close', 'Tessary'], { env: { ...app.env } });
      // The time a stuck page is given to answer is what this case is about:
      // within it the window stays, past it a second request closes it.
      await sleep(1000);
      assert.equal(app.appRunning(), true, 'the first request waits for the page');
      await sleep(2500);
      execFileSync(x11Tool(), ['close', 'Tessary'], { env: { ...app.env } });
      await waitFor(() => !app.appRunning(), { what: 'the process to end' });
    } finally {
      await app.close();
    }
  });

  test('a page without a close veto lets the window close, and the process ends', async () => {
    const app = await launchApp();
    try {
      assert.equal(app.appRunning(), true);
      await bridge(app, 'shell', 'window.close').catch(() => {});
      await waitFor(() => !app.appRunning(), { what: 'the process to end' });
    } finally {
      await app.close();
    }
  });
});

test('without a display the app stops with a fatal error that it could not be built', () => {
  const home = mkdtempSync(join(tmpdir(), 'tessary-nodisplay-'));
  try {
    const env = {
      PATH: process.env.PATH,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
    };
    const run = spawnSync(BINARY, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(run.error, undefined, 'it ends by itself');
    assert.equal(run.signal, null, 'no crash');
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /could not be built/);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
