// The shell through the real window: identity and size, the policy, the
// bridge's origin check, navigation, local storage and events.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, waitFor } from './harness.js';
import { bridge } from './support/bridge.js';

describe('the window as it opens', () => {
  let app;
  before(async () => { app = await launchApp(); });
  after(async () => { await app?.close(); });

  test('title is "Tessary" and the inner size is 900 by 720', async () => {
    assert.equal(await app.wd('GET', '/title'), 'Tessary');
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [900, 720]);
    assert.deepEqual(await bridge(app, 'shell', 'window.inner_size'), { ok: true, value: { width: 900, height: 720 } });
  });
});
