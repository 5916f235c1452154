// A code block's copy button draws its clipboard glyph only while it shows:
// the glyph is the colour emoji font's, which nothing else on a first screen
// needs. Shown by the pointer over the block and by keyboard focus, it is the
// same button as ever.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, waitFor } from './harness.js';

const DOC = '# Code\n\nSome text.\n\n```js\nconst answer = 42;\nconsole.log(answer);\n```\n\nMore text.\n';

// the button's opacity, the glyph its ::before draws and its box
const BUTTON = `const button = document.querySelector('#content .copy-btn');
  const style = getComputedStyle(button); const box = button.getBoundingClientRect();
  return { opacity: style.opacity, glyph: getComputedStyle(button, '::before').content, text: button.textContent,
    width: box.width, focused: document.activeElement === button };`;

describe('the copy button of a code block', () => {
  test('draws its glyph only while the pointer is over the block or the keyboard is on it', async () => {
    const app = await launchApp({ args: ['@/code.md'], files: { 'code.md': DOC } });
    try {
      await waitFor(() => app.execute('return document.querySelector("#content .copy-btn") !== null'), {
        what: 'the copy button',
      });
      await app.painted();
      const rest = await app.execute(BUTTON);
      assert.equal(rest.opacity, '0', JSON.stringify(rest));
      assert.deepEqual([rest.glyph, rest.text], ['none', ''], 'no glyph is laid out while the button is hidden');

      const block = await app.execute(
        'const r = document.querySelector("#content pre").getBoundingClientRect(); return { x: r.left + 40, y: r.top + r.height / 2 };',
      );
      await app.wd('POST', '/actions', {
        actions: [
          {
            type: 'pointer',
            id: 'mouse',
            parameters: { pointerType: 'mouse' },
            actions: [
              { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(block.x), y: Math.round(block.y) },
            ],
          },
        ],
      });
      const hovered = await waitFor(
        async () => {
          const seen = await app.execute(BUTTON);
          return seen.opacity === '1' ? seen : null;
        },
        { what: 'the button to show under the pointer' },
      );
      assert.equal(hovered.glyph, '"📋"');
      assert.ok(hovered.width > rest.width, `the glyph widens the button (${rest.width} → ${hovered.width})`);
      await app.wd('POST', '/actions', {
        actions: [
          {
            type: 'pointer',
            id: 'mouse',
            parameters: { pointerType: 'mouse' },
            actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: 5, y: 300 }],
          },
        ],
      });
      await app.wd('DELETE', '/actions');
      await waitFor(async () => (await app.execute(BUTTON)).glyph === 'none', {
        what: 'the glyph to go with the pointer',
      });

      // Tab through the page until the keyboard reaches the button
      let focused = null;
      for (let presses = 0; presses < 40 && !focused; presses++) {
        await app.pressKeys('Tab');
        const seen = await app.execute(BUTTON);
        if (seen.focused) focused = seen;
      }
      assert.ok(focused, 'Tab reaches the copy button');
      await waitFor(async () => (await app.execute(BUTTON)).opacity === '1', { what: 'the focused button to show' });
      assert.equal((await app.execute(BUTTON)).glyph, '"📋"');
    } finally {
      await app.close();
    }
  });
});
