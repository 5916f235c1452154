// The harness's own promises about starting a session, which the driver
// alone does not keep: it waits for ever for an app that never lets it in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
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
