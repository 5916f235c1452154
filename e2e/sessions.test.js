// The harness's own promise: a session starts even when another program
// takes the port the driver chose for the app's inspector server before the
// app could listen there (the driver itself would wait for that app for ever).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BINARY, launchApp, waitFor } from './harness.js';

// Starts the app as the driver asks, except the `takenOn`-th start (counted
// in the launch's home): a listener holds the inspector port first, as
// another launch's driver or app would.
function startsWithTakenPort(folder, takenOn) {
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
  const wrapper = join(folder, 'tessary-port-taken');
  writeFileSync(
    wrapper,
    `#!/bin/sh
echo start >> "$HOME/starts"
if [ "$(wc -l < "$HOME/starts")" -eq ${takenOn} ]; then
  exec node '${squatter}' '${BINARY}' "$@"
fi
exec '${BINARY}' "$@"
`,
    { mode: 0o755 },
  );
  return wrapper;
}

test('a restart whose inspector port is taken gets its session from another driver', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'tessary-sessions-'));
  let app;
  try {
    app = await launchApp({ files: { 'doc.md': '# Second\n' }, binary: startsWithTakenPort(folder, 2) });
    await app.restart({ args: [join(app.files, 'doc.md')] });
    await waitFor(
      async () => (await app.execute('return document.querySelector("#content h1")?.textContent')) === 'Second',
      {
        what: 'the document in the restarted app',
      },
    );
    const refusals = app.stdout().match(/Failed to start remote inspector server/g) ?? [];
    assert.equal(refusals.length, 1, 'the second start found its port taken, the third did not');
    assert.deepEqual(app.driverReplacements, ['inspector port taken'], 'replaced for that, without waiting it out');
  } finally {
    await app?.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
