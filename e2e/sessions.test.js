// The harness's own promises about starting a session, which the driver
// alone does not keep: it waits for ever for an app that never lets it in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BINARY, launchApp, waitFor } from './harness.js';

// Starts the app as the driver asks, except the `nth` start (counted in the
// launch's home), which `how` spoils: 'port taken' has a listener hold the
// inspector port first, as another launch's driver or app would; 'no
// display' leaves the app without its X display, as a server resetting
// under it would.
function spoilStart(folder, nth, how) {
  const squatter = join(folder, 'take-port.cjs');
  writeFileSync(
    squatter,
    `const { createServer } = require('node:net');
const { spawn } = require('node:child_process');
const port = Number(process.env.WEBKIT_INSPECTOR_SERVER.split(':')[1]);
createServer().listen(port, '127.0.0.1', () => {
  const app = spawn(process.argv[2], process.argv.slice(3), { stdio: 'inherit' });
  app.on('exit', (code) => process.exit(code ?? 1));
});
`,
  );
  const spoiled = how === 'port taken' ? `exec node '${squatter}' '${BINARY}' "$@"` : `DISPLAY= exec '${BINARY}' "$@"`;
  const wrapper = join(folder, 'tessary-spoiled');
  writeFileSync(
    wrapper,
    `#!/bin/sh
echo start >> "$HOME/starts"
if [ "$(wc -l < "$HOME/starts")" -eq ${nth} ]; then
  ${spoiled}
fi
exec '${BINARY}' "$@"
`,
    { mode: 0o755 },
  );
  return wrapper;
}

const heading = (app) => app.execute('return document.querySelector("#content h1")?.textContent');

test('a restart whose inspector port is taken gets its session from another driver', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'tessary-sessions-'));
  let app;
  try {
    app = await launchApp({ files: { 'doc.md': '# Second\n' }, binary: spoilStart(folder, 2, 'port taken') });
    await app.restart({ args: [join(app.files, 'doc.md')] });
    await waitFor(async () => (await heading(app)) === 'Second', { what: 'the document in the restarted app' });
    const refusals = app.stdout().match(/Failed to start remote inspector server/g) ?? [];
    assert.equal(refusals.length, 1, 'the second start found its port taken, the third did not');
    assert.deepEqual(app.driverReplacements, ['inspector port taken'], 'replaced for that, without waiting it out');
  } finally {
    await app?.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('an app that stops before its session starts fails the restart with its own error, not a timeout', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'tessary-sessions-'));
  let app;
  try {
    app = await launchApp({ files: { 'doc.md': '# Doc\n' }, binary: spoilStart(folder, 2, 'no display') });
    await assert.rejects(app.restart(), (error) => {
      assert.match(error.message, /the app stopped before its session started: .*cannot open a display/);
      assert.doesNotMatch(error.message, /no answer/);
      return true;
    });
  } finally {
    await app?.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

// The X server's connected client sockets, from /proc (connecting to count
// them would be a client itself).
function xClients(app) {
  const connected = new Set();
  for (const line of readFileSync('/proc/net/unix', 'utf8').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields[5] === '03' && fields[7]?.includes('.X11-unix')) connected.add(`socket:[${fields[6]}]`);
  }
  return readdirSync(`/proc/${app.xvfb.pid}/fd`).filter((fd) => {
    try {
      return connected.has(readlinkSync(`/proc/${app.xvfb.pid}/fd/${fd}`));
    } catch {
      return false; // closed meanwhile
    }
  }).length;
}

// A server that resets when its last client leaves refuses whoever connects
// meanwhile, such as the app a restart starts; a reset also clears what the
// root window holds, which is what shows it here.
test('the display does not reset when the app, its last client, ends', async () => {
  const app = await launchApp();
  try {
    const rootProperty = () =>
      execFileSync('xprop', ['-root', '-display', app.display, '_TESSARY_E2E_MARK'], { encoding: 'utf8' });
    execFileSync('xprop', [
      '-root',
      '-display',
      app.display,
      '-f',
      '_TESSARY_E2E_MARK',
      '8s',
      '-set',
      '_TESSARY_E2E_MARK',
      'kept',
    ]);
    assert.match(rootProperty(), /"kept"/);
    assert.ok(xClients(app) > 0, 'the app is a client');
    await app.endSession();
    await waitFor(() => !app.appRunning() && xClients(app) === 0, { what: 'the server to see its last client go' });
    assert.match(rootProperty(), /"kept"/);
  } finally {
    await app.close();
  }
});
