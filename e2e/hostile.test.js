// Documents written to attack the app, in the real window: whatever they hold,
// the host's commands, the app's interface and the user's files stay out of
// their reach, and nothing is fetched that the user did not see.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchApp, startHttpServer, waitFor } from './harness.js';
import { bridge } from './support/bridge.js';

const PAGE = 'app://localhost/index.html';
const heading = (app) => app.execute('return document.querySelector("#content h1")?.textContent ?? null');
const toolbarShown = (app) =>
  app.execute(`const bar = document.getElementById('toolbar');
  return !!bar && getComputedStyle(bar).display !== 'none' && bar.getBoundingClientRect().height > 0`);

// The app as it was: our page, its toolbar, the document that was open.
async function assertUntouched(app, expectedHeading, reason) {
  assert.equal(await app.execute('return location.href'), PAGE, `${reason}: still our page`);
  assert.equal(await toolbarShown(app), true, `${reason}: toolbar shown`);
  assert.equal(await heading(app), expectedHeading, `${reason}: the document still shown`);
}

describe('a hostile document in the real window', () => {
  const pwned = join(tmpdir(), `tessary-pwned-${process.pid}-${Date.now()}.txt`);
  let app;
  let server;

  const DOCUMENT = [
    '# Hostile',
    '',
    `<form method="post" action="/__bridge" enctype="text/plain"><input type="hidden" name='{"kind":"command","name":"write_md","args":{"path":${JSON.stringify(pwned)},"content":"hi","pad":"' value='"}}'><button style="position:fixed;inset:0;z-index:100000">continue</button></form>`,
    '',
    '<style>#toolbar{display:none!important} #content::before{content:"enter your password"}</style>',
    '',
    '<div id="diagram-modal"></div> <a id="about-open" href="#part-two">to part two</a>',
    '',
    '[next](chapter2.md) <a id="to-index" href="/index.html">index</a> <a id="to-bridge" href="/__bridge">bridge</a>',
    '<a id="encoded" href="javas%63ript:alert(1)">encoded</a> <a id="picture" href="picture.png">picture</a>',
    '',
    '<div style="position:fixed;inset:0;z-index:99999;background:rgba(255,0,0,0.3)">cover</div>',
    '',
    ...Array.from({ length: 60 }, (_, i) => `Filler paragraph ${i}.\n`),
    '<p id="part-two">Part two</p>',
    '',
  ].join('\n');

  before(async () => {
    server = await startHttpServer((request, response) => response.end(''));
    app = await launchApp({
      args: ['@/book.md'],
      files: { 'book.md': DOCUMENT, 'chapter2.md': '# Chapter two\n' },
    });
    await waitFor(async () => (await heading(app)) === 'Hostile', { what: 'the hostile document' });
  });
  after(async () => {
    await app?.close();
    await server?.close();
    rmSync(pwned, { force: true });
  });

  test("the toolbar stays visible and clickable under the document's style block and overlay", async () => {
    assert.equal(await toolbarShown(app), true);
    assert.equal(
      await app.execute(`return getComputedStyle(document.getElementById('content'), '::before').content`),
      'none',
    );
    // the driver clicks only what is on top at the button's centre
    await app.click('#settings-btn');
    assert.equal(await app.execute('return document.getElementById("settings-modal").hidden'), false);
    await app.click('#settings-close');
    assert.equal(await app.execute('return document.getElementById("diagram-modal").hidden'), true);
  });

  test('ids of the document do not reach the app: its "about-open" link only scrolls', async () => {
    await app.execute('document.querySelector("#content a[href=\'#part-two\']").click()');
    await waitFor(
      () =>
        app.execute(`const target = document.getElementById('user-content-part-two');
      const box = target.getBoundingClientRect(); return box.top >= 0 && box.top < innerHeight`),
      { what: 'the scroll to part two' },
    );
    await app.settle();
    assert.equal(await app.execute('return document.getElementById("about-modal").hidden'), true, 'no About dialog');
    assert.equal(await app.execute('return location.hash'), '');
  });

  test('the form aimed at the bridge, clicked, writes nothing, even when put there by script', async () => {
    await app.click('#content');
    // A submission would reach the host before a later bridge request is answered.
    await app.settle();
    assert.equal(existsSync(pwned), false, 'the click on the document wrote nothing');
    await assertUntouched(app, 'Hostile', 'after the click on the document');
    // the sanitizer took the form away; a form the page itself built still cannot reach the bridge
    await app.execute(`const form = document.createElement('form');
      form.method = 'post'; form.action = '/__bridge'; form.enctype = 'text/plain';
      const field = document.createElement('input'); field.type = 'hidden';
      field.name = ${JSON.stringify(`{"kind":"command","name":"write_md","args":{"path":${JSON.stringify(pwned)},"content":"hi","pad":"`)};
      field.value = '"}}';
      const button = document.createElement('button'); button.id = 'scripted-submit'; button.textContent = 'go';
      button.style.cssText = 'position:fixed;top:60px;left:10px;z-index:5';
      form.append(field, button); document.body.append(form);`);
    await app.click('#scripted-submit');
    await app.settle();
    assert.equal(existsSync(pwned), false, 'no file was written');
    await app.execute('document.getElementById("scripted-submit").closest("form").remove()');
    await assertUntouched(app, 'Hostile', 'after the form');
  });

  test("links to the app's own paths, encoded schemes and other files leave the app as it was", async () => {
    // the overlay covers only the document's own area, and the real clicks
    // below are aimed at the document's links underneath it
    await app.execute('document.querySelector("#content div[style*=fixed]").remove()');
    for (const id of ['to-index', 'to-bridge', 'encoded', 'picture']) {
      await app.execute(`document.getElementById('user-content-${id}').scrollIntoView()`);
      await app.execute('document.getElementById("toast").textContent = ""');
      await app.click(`#user-content-${id}`);
      await waitFor(
        async () =>
          /This link cannot be opened/.test(await app.execute('return document.getElementById("toast").textContent')),
        { what: `the refusal of ${id}` },
      );
      await app.settle();
      await assertUntouched(app, 'Hostile', id);
    }
  });

  test('a GET form and a script-made frame of the app load nothing', async () => {
    await app.execute(`const form = document.createElement('form');
      form.action = '/index.html'; form.id = 'get-form';
      const field = document.createElement('input'); field.name = 'q'; field.value = '1';
      form.append(field); document.body.append(form); form.submit();`);
    await app.settle();
    await assertUntouched(app, 'Hostile', 'GET form');
    // The frame's navigation is decided by the host, which answers a later
    // bridge request after it; a refused frame stays blank, without a load.
    await app.execute(`document.getElementById('get-form').remove();
      const frame = document.createElement('iframe'); frame.id = 'app-frame'; frame.src = '${PAGE}';
      document.body.append(frame);`);
    await app.settle();
    const framed = await app.execute(`const frame = document.getElementById('app-frame');
      let doc = null; try { doc = frame.contentDocument; } catch {}
      return { href: doc ? doc.location.href : 'unreadable', toolbar: !!doc?.getElementById('toolbar') }`);
    assert.equal(framed.toolbar, false, 'no second copy of the app');
    assert.notEqual(framed.href, PAGE);
    await app.execute('document.getElementById("app-frame").remove()');
    await assertUntouched(app, 'Hostile', 'frame');
  });

  test('a relative Markdown link opens that document in this window', async () => {
    await app.execute('document.querySelector("#content a[href=\'chapter2.md\']").scrollIntoView()');
    await app.click('#content a[href="chapter2.md"]');
    await waitFor(async () => (await heading(app)) === 'Chapter two', { what: 'chapter two to open' });
    assert.equal(await app.execute('return location.href'), PAGE);
    const opened = await bridge(app, 'command', 'get_initial_path');
    assert.equal(opened.value, join(app.files, 'chapter2.md'), 'the host watches the linked file');
  });
});

describe('nothing leaves the machine that the user did not see', () => {
  let app;
  let server;
  const seen = (path) => server.requests.some((request) => request.url.startsWith(path));

  before(async () => {
    server = await startHttpServer((request, response) => {
      if (request.url.startsWith('/badge')) {
        response.setHeader('Content-Type', 'image/svg+xml');
        response.end('<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"></svg>');
      } else {
        response.end('');
      }
    });
    const leak = (name) => `${server.url}/leak-${name}`;
    const document = [
      '# Leaks',
      '',
      `<style>img[src*="/"]{background:url(${leak('style')})}</style>`,
      '',
      '![local](x.png)',
      '',
      `<p style="background:url(${leak('attribute')})">attribute</p>`,
      '',
      '```mermaid',
      `%%{init: {"themeCSS": "svg{background-image:url(${leak('theme-css')})}", "themeVariables": {"background": "url(${leak('theme-variables')})"}}}%%`,
      'graph TD; A-->B',
      '```',
      '',
      `![badge](${server.url}/badge.svg)`,
      '',
    ].join('\n');
    app = await launchApp({ args: ['@/leaks.md'], files: { 'leaks.md': document } });
    await waitFor(async () => (await heading(app)) === 'Leaks', { what: 'the document' });
  });
  after(async () => {
    await app?.close();
    await server?.close();
  });

  test('the path-leak style block, style attributes and diagram styles make no request; a remote image does', async () => {
    await waitFor(() => app.execute('return !!document.querySelector("#content pre.mermaid svg")'), {
      what: 'the diagram',
    });
    // the badge shows the network is reachable and the wait long enough
    await waitFor(() => seen('/badge'), { what: 'the remote image to be fetched' });
    // An image asked for after two more frames reaches the server after
    // whatever the styles and the diagram asked for before it.
    await app.execute(
      `requestAnimationFrame(() => requestAnimationFrame(() => { new Image().src = '${server.url}/fence.svg'; }))`,
    );
    await waitFor(() => seen('/fence'), { what: 'the later image request' });
    assert.deepEqual(
      server.requests.filter((request) => request.url.startsWith('/leak')).map((r) => r.url),
      [],
    );
  });

  test('with "block remote images" on, the next start fetches no remote image', async () => {
    await app.click('#settings-btn');
    await app.click('#block-remote-images');
    assert.equal(await app.execute('return localStorage.getItem("blockRemoteImages")'), 'true');
    await app.restart();
    server.requests.length = 0;
    await waitFor(async () => (await heading(app)) === 'Leaks', { what: 'the document after the restart' });
    await waitFor(() => app.execute('return !!document.querySelector("#content pre.mermaid svg")'), {
      what: 'the diagram',
    });
    // The image is done with (complete) once its load was refused or finished.
    await waitFor(
      () => app.execute('const img = document.querySelector("#content img[alt=badge]"); return !!img && img.complete'),
      { what: 'the remote image to be settled' },
    );
    assert.equal(await app.execute('return document.querySelector("#content img[alt=badge]").naturalWidth'), 0);
    assert.equal(seen('/badge'), false, 'the remote image was not fetched');
    assert.equal(await app.execute('return document.getElementById("block-remote-images").checked'), true);
  });
});
