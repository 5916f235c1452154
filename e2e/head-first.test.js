// A long document in a narrow window: its head is shown first, the rest goes
// in behind it, and the reader who scrolls meanwhile stays where they are.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, waitFor } from './harness.js';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const corpus = (name) => readFileSync(join(REPO, 'tests', 'corpus', name), 'utf8');

test('a long document in a 400 px window shows its head first, then all of it, and leaves the reader in place', async () => {
  const real = corpus('stream.md') + '\n\n' + corpus('buffer.md') + '\n\n';
  // past the size that goes head first
  const text =
    '# The very top\n\n' + real.repeat(Math.ceil(2.2e6 / real.length)) + '\n## The very end\n\nLast words.\n';
  // an empty file at first: the long text then comes in as a change on disk,
  // read into a view that keeps nothing, in the narrow window
  const app = await launchApp({ args: ['@/long.md'], files: { 'long.md': '' } });
  try {
    await app.setWindowRect({ width: 400, height: 600 });
    await waitFor(async () => (await app.execute('return innerWidth')) === 400, { what: 'a 400 px window' });
    writeFileSync(join(app.files, 'long.md'), text);
    await waitFor(() => app.execute('return document.querySelector("#content h1")?.textContent === "The very top"'), {
      what: 'the head',
      timeoutMs: 60_000,
      intervalMs: 20,
    });
    const head = await app.execute(`const content = document.getElementById('content');
      return { filling: content.hasAttribute('data-filling'), end: content.textContent.includes('The very end'),
        wide: content.scrollWidth > content.clientWidth + 1, width: content.clientWidth }`);
    assert.equal(head.end, false, 'the end is not in with the head');
    assert.equal(head.wide, false, `nothing wider than the ${head.width} px view`);

    // the reader scrolls down while the rest goes in
    await app.execute('document.getElementById("content").scrollTop = 3000');
    const place = await app.execute('return document.getElementById("content").scrollTop');
    assert.ok(place > 0, 'the head is taller than the window');
    await waitFor(() => app.execute('return !document.getElementById("content").hasAttribute("data-filling")'), {
      what: 'every block in',
      timeoutMs: 120_000,
      intervalMs: 200,
    });
    assert.equal(
      await app.execute('return document.getElementById("content").scrollTop'),
      place,
      'the reader stays in place',
    );

    const end = await app.execute(`const content = document.getElementById('content');
      const last = [...content.querySelectorAll('h2')].at(-1);
      last.scrollIntoView();
      const box = last.getBoundingClientRect();
      const view = content.getBoundingClientRect();
      return { text: last.textContent, shown: box.top >= view.top - 1 && box.bottom <= view.bottom + 1,
        wide: content.scrollWidth > content.clientWidth + 1, last: content.lastElementChild.textContent }`);
    assert.deepEqual(end, { text: 'The very end', shown: true, wide: false, last: 'Last words.' });
  } finally {
    await app.close();
  }
});
