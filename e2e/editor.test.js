// The source editor in the real window, through real key events: what is
// typed is what the editor holds, whatever the page is doing meanwhile.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchApp, waitFor } from './harness.js';

const ENTER = '\uE007';
const editorValue = (app) => app.execute('return document.getElementById("editor").value');
const isEditing = (app) => app.execute('return document.getElementById("layout").classList.contains("mode-edit")');

async function enterEditMode(app) {
  await app.pressKeys('Control', 'e');
  await waitFor(() => isEditing(app), { what: 'edit mode' });
}

// Types `keys` (characters, or WebDriver key codes) as one burst of key
// actions, the way a typist's keyboard delivers them: a character no key gives
// reaches the page through the input method, as it does from a real one.
async function typeKeys(app, keys) {
  const actions = [...keys].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
  await app.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await app.wd('DELETE', '/actions');
}

async function caretToEnd(app) {
  await app.execute(`const editor = document.getElementById('editor');
    editor.focus(); editor.setSelectionRange(editor.value.length, editor.value.length);`);
}

// A real document of about 262 KB: its preview render runs in slices that
// take the main thread for many milliseconds each.
const corpus = (name) => readFileSync(`/work/shared/corpus/${name}`, 'utf8');
const BIG = `${corpus('buffer.md')}\n${corpus('stream.md')}`.slice(0, 262_000).replace(/\s*$/, '\n');

describe('typing during a preview render', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/big.md'], files: { 'big.md': BIG } });
    await enterEditMode(app);
  });
  after(() => app?.close());

  // Each burst starts while the render that the keystroke before it started
  // is under way; characters beyond the BMP come through the input method,
  // and the key after them used to be left to the engine and read twice or
  // not at all.
  const BURSTS = [
    { name: 'an emoji then Enter', keys: ['x', '😀', ENTER, 'y', 'z'], text: 'x😀\nyz' },
    { name: 'Enter twice after an emoji', keys: ['😀', ENTER, ENTER, 'a'], text: '😀\n\na' },
    { name: 'a supplementary ideograph then Enter', keys: ['𠀋', ENTER, '中'], text: '𠀋\n中' },
    { name: 'two astral characters, Enter, Backspace', keys: ['🎉', '𝒳', ENTER, '\uE003', 'q'], text: '🎉𝒳q' },
  ];

  for (const burst of BURSTS) {
    test(burst.name, async () => {
      await caretToEnd(app);
      const start = await editorValue(app);
      await app.execute('globalThis.tessarySliceLog = []');
      await typeKeys(app, ['.']);
      // the live preview starts 180 ms after a keystroke
      await waitFor(() => app.execute('return globalThis.tessarySliceLog.length > 0'), { what: 'a render slice' });
      await typeKeys(app, burst.keys);
      const expected = `${start}.${burst.text}`;
      // a dropped key never gets there: the comparison below then shows it
      await waitFor(async () => (await editorValue(app)).length >= expected.length, { what: 'the burst typed' })
        .catch(() => {});
      await app.settle();
      const value = await editorValue(app);
      assert.equal(JSON.stringify(value.slice(start.length)), JSON.stringify(expected.slice(start.length)));
    });
  }
});
