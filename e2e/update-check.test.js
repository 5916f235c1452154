// The update check through the real window against a loopback release server.
//
// The update endpoint is fixed at build time, so this file runs its own build
// (build-e2e-update/) whose endpoint is a fixed loopback port; the security
// policy's connect-src is built from the same setting. The build is
// incremental after the first run.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, waitFor } from './harness.js';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const BUILD = join(REPO, 'build-e2e-update');
const PORT = 47631;
const ENDPOINT = `http://127.0.0.1:${PORT}/repos/tessary-app/tessary/releases/latest`;

function buildWithLoopbackEndpoint() {
  // Quiet unless it fails: the thrown error carries the build's output. The
  // lock keeps two runs of this file from building the same folder at once.
  const quiet = { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 * 1024 * 1024 };
  const lock = `${BUILD}.lock`;
  execFileSync(
    'flock',
    [lock, 'cmake', '-S', REPO, '-B', BUILD, '-DTESSARY_BUILD_TESTS=OFF', `-DTESSARY_UPDATE_ENDPOINT=${ENDPOINT}`],
    quiet,
  );
  execFileSync('flock', [lock, 'cmake', '--build', BUILD, '--target', 'tessary', '-j2'], quiet);
}

buildWithLoopbackEndpoint();
const BINARY = join(BUILD, 'tessary');

// The release server: each request gets the current `answer`; while `held` is
// set the answer waits until `release()` is called.
function startReleaseServer() {
  const server = {
    answer: { status: 200, body: {} },
    requests: [],
    held: null,
    hold() {
      this.held = [];
    },
    release() {
      const waiting = this.held ?? [];
      this.held = null;
      for (const reply of waiting) reply();
    },
  };
  const http = createServer((request, response) => {
    server.requests.push({ url: request.url, headers: request.headers });
    const reply = () => {
      const { status, body } = server.answer;
      // GitHub's API answers any origin; the page reads the answer cross-origin.
      response.writeHead(status, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      response.end(typeof body === 'string' ? body : JSON.stringify(body));
    };
    if (server.held) server.held.push(reply);
    else reply();
  });
  // The port is fixed by the build; another run of this file may hold it for a while.
  const listen = () =>
    new Promise((done, fail) => {
      http.once('error', fail);
      http.listen(PORT, '127.0.0.1', () => {
        http.off('error', fail);
        done();
      });
    });
  return waitFor(
    () =>
      listen().then(
        () => true,
        (error) => {
          if (error.code !== 'EADDRINUSE') throw error;
          return false;
        },
      ),
    { what: `port ${PORT} to be free`, timeoutMs: 120000, intervalMs: 500 },
  ).then(() => {
    server.close = () =>
      new Promise((closed) => {
        http.closeAllConnections();
        http.close(closed);
      });
    return server;
  });
}

describe('update check', () => {
  let app;
  let server;
  before(async () => {
    server = await startReleaseServer();
    app = await launchApp({ binary: BINARY });
    await app.click('#settings-btn');
  });
  after(async () => {
    await app?.close();
    await server?.close();
  });

  const status = () =>
    app.execute(`const el = document.getElementById('update-status');
    return { hidden: el.hidden, text: el.textContent, isNew: el.classList.contains('new'),
      link: el.querySelector('a')?.textContent ?? null }`);

  async function check() {
    await app.click('#update-check');
    await waitFor(
      async () => {
        const shown = await status();
        return (
          shown.text !== '檢查中…' && !(await app.execute('return document.getElementById("update-check").disabled'))
        );
      },
      { what: 'the check to finish' },
    );
    return status();
  }

  const FAILED = '無法檢查更新（請確認網路）';
  const cases = [
    {
      name: 'v1.2.1 is up to date',
      answer: { status: 200, body: { tag_name: 'v1.2.1', html_url: 'https://example.org/r/1.2.1' } },
      expected: { text: '已是最新版本 ✓', isNew: false, link: null },
    },
    {
      name: 'v1.2 is older',
      answer: { status: 200, body: { tag_name: 'v1.2', html_url: 'https://example.org/r/1.2' } },
      expected: { text: '已是最新版本 ✓', isNew: false, link: null },
    },
    {
      name: 'V1.3.0 with a capital V counts as older',
      answer: { status: 200, body: { tag_name: 'V1.3.0' } },
      expected: { text: '已是最新版本 ✓', isNew: false, link: null },
    },
    {
      name: 'no tag',
      answer: { status: 200, body: { html_url: 'https://example.org/r' } },
      expected: { text: FAILED, isNew: false, link: null },
    },
    {
      name: 'a 403',
      answer: { status: 403, body: { message: 'API rate limit exceeded' } },
      expected: { text: FAILED, isNew: false, link: null },
    },
  ];

  for (const { name, answer, expected } of cases) {
    test(name, async () => {
      server.answer = answer;
      const before = server.requests.length;
      assert.deepEqual(await check(), { hidden: false, ...expected });
      assert.equal(server.requests.length, before + 1);
      const request = server.requests.at(-1);
      assert.equal(request.url, '/repos/tessary-app/tessary/releases/latest');
      assert.equal(request.headers.accept, 'application/vnd.github+json');
    });
  }

  test('v1.10.0 is newer and its link opens html_url in the system handler', async () => {
    server.answer = { status: 200, body: { tag_name: 'v1.10.0', html_url: 'https://example.org/releases/v1.10.0' } };
    assert.deepEqual(await check(), {
      hidden: false,
      text: '發現新版 v1.10.0 前往下載',
      isNew: true,
      link: '前往下載',
    });
    const location = await app.execute('return location.href');
    await app.click('#update-status a');
    await waitFor(() => app.openedUrls().includes('https://example.org/releases/v1.10.0'), {
      what: 'the release page to be handed to the system handler',
    });
    assert.equal(await app.execute('return location.href'), location, 'the page stays');
  });

  test('the button is disabled while the answer is delayed', async () => {
    server.answer = { status: 200, body: { tag_name: 'v1.2.1' } };
    server.hold();
    await app.click('#update-check');
    await waitFor(() => server.held?.length === 1, { what: 'the request to arrive' });
    assert.equal(await app.execute('return document.getElementById("update-check").disabled'), true);
    assert.equal((await status()).text, '檢查中…');
    server.release();
    await waitFor(async () => (await status()).text === '已是最新版本 ✓', { what: 'the answer' });
    assert.equal(await app.execute('return document.getElementById("update-check").disabled'), false);
  });

  test('both places show the version; About takes the focus, opens the project page and closes on Escape', async () => {
    assert.equal(await app.execute('return document.getElementById("update-current").textContent'), 'v1.2.1');
    await app.click('#settings-close');
    await app.click('#about-open');
    assert.equal(await app.execute('return document.getElementById("about-modal").hidden'), false);
    assert.equal(await app.execute('return document.getElementById("about-version").textContent'), 'v1.2.1');
    assert.equal(await app.execute('return document.activeElement?.id'), 'about-close');
    await app.click('#about-github');
    await waitFor(() => app.openedUrls().includes('https://github.com/tessary-app/tessary'), {
      what: 'the project page to be handed to the system handler',
    });
    await app.pressKeys('Escape');
    assert.equal(await app.execute('return document.getElementById("about-modal").hidden'), true);
    await app.click('#about-open');
    await app.click('#about-close');
    assert.equal(await app.execute('return document.getElementById("about-modal").hidden'), true);
    await app.click('#settings-btn');
  });

  test('a refused connection', async () => {
    await server.close();
    server = null;
    assert.deepEqual(await check(), { hidden: false, text: FAILED, isNew: false, link: null });
  });
});
