// The window never waits on the disk: with the host's file commands slowed
// down (as a slow or hung disk would), the window and the page keep answering
// while a command is under way, and the command answers when the disk does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchApp, waitFor } from './harness.js';
import { bridge, bridgeCall } from './support/bridge.js';

test('a slow read leaves the window answering; writes to one file land in the order sent', async () => {
  const app = await launchApp({
    files: { 'slow.md': '# Slow\n' },
    env: { TESSARY_TEST_COMMAND_DELAYS: 'read_md=4000,write_md=1500' },
  });
  try {
    const path = join(app.files, 'slow.md');
    await app.execute(`window.slowRead = { done: false };
      ${bridgeCall('command', 'read_md', { path })}.then((answer) => { window.slowRead = { done: true, answer }; });`);

    // Each of these goes through the host's main loop (the driver's commands
    // too): none could answer before the read if the loop were waiting on it.
    assert.deepEqual(await bridge(app, 'shell', 'window.inner_size'), { ok: true, value: { width: 900, height: 720 } });
    await app.setWindowRect({ width: 700, height: 500 });
    await waitFor(async () => (await app.execute('return innerWidth')) === 700, { what: 'the window to resize' });
    assert.equal(await app.execute('return window.slowRead.done'), false, 'the read was still under way');

    const answer = await waitFor(() => app.execute('return window.slowRead.done && window.slowRead.answer'), {
      what: 'the slow read to answer',
      timeoutMs: 20000,
    });
    assert.equal(answer.ok, true);
    assert.equal(answer.value.content ?? answer.value, '# Slow\n');

    // Two writes sent back to back, each slowed: the second one sent is the
    // one the file keeps, and the read sent after them sees it.
    await app.execute(`window.writes = [];
      ${bridgeCall('command', 'write_md', { path, content: 'first' })}
        .then((answer) => window.writes.push(['first', answer.ok]));
      ${bridgeCall('command', 'write_md', { path, content: 'second' })}
        .then((answer) => window.writes.push(['second', answer.ok]));`);
    const order = await waitFor(
      async () => {
        const writes = await app.execute('return window.writes');
        return writes.length === 2 ? writes : null;
      },
      { what: 'both writes to answer', timeoutMs: 20000 },
    );
    assert.deepEqual(order, [
      ['first', true],
      ['second', true],
    ]);
    const after = await bridge(app, 'command', 'read_md', { path });
    assert.equal(after.value.content ?? after.value, 'second');
  } finally {
    await app.close();
  }
});
