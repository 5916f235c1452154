// Documents that once froze, fooled or hid from the reader, in the real
// window: a tag that took the rest of the page, a raw check box that ticked a
// line of the file, a tick that landed on the wrong line of a file with lone
// CR breaks, and a formula that held the window for minutes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitFor } from './harness.js';

async function withDocument(text, run) {
  const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': text } });
  try {
    await run(app, join(app.files, 'doc.md'));
  } finally {
    await app.close();
  }
}

test('an unclosed <title> or <textarea> in prose shows as text and hides nothing after it', async () => {
  const text = 'Set the page <title> element, then read on.\n\n## Next\n\nThe end. A <textarea> too.\n\n## Last\n';
  await withDocument(text, async (app) => {
    await waitFor(() => app.execute('return document.querySelectorAll("#content h2").length === 2'), {
      what: 'both headings',
    });
    const shown = await app.execute('return document.getElementById("content").innerText');
    assert.match(shown, /Set the page <title> element, then read on\./);
    assert.match(shown, /A <textarea> too\./);
    assert.match(shown, /Last/);
  });
});

test('a raw box stays read-only, and with lone CR breaks a tick writes its own line', async () => {
  const text = [
    '---',
    'title: x',
    '---',
    '',
    '<input type="checkbox" data-task-line="1"> I agree',
    '',
    '- [ ] alpha',
    '- [ ] bravo',
    '',
  ].join('\r');
  await withDocument(text, async (app, file) => {
    await waitFor(
      () => app.execute('return document.querySelectorAll("#content .task-list-item-checkbox").length === 2'),
      { what: 'the task boxes' },
    );
    const forged = await app.execute(`const box = document.querySelector('#content p input[type=checkbox]');
      return { disabled: box.disabled, line: box.getAttribute('data-task-line') }`);
    assert.deepEqual(forged, { disabled: true, line: null });
    await app.click('#content p input[type=checkbox]');
    await app.settle();
    assert.equal(readFileSync(file, 'utf8'), text, 'the raw box wrote nothing');

    await app.click('#content li:nth-of-type(2) .task-list-item-checkbox');
    await waitFor(() => readFileSync(file, 'utf8') !== text, { what: 'the tick to be written' });
    assert.equal(readFileSync(file, 'utf8'), text.replace('[ ] bravo', '[x] bravo'));
  });
});

test('a formula that expands without bound shows as an error, the others are drawn, and the window answers', async () => {
  const exploding = `$\\def\\x#1{#1#1#1#1#1#1#1#1#1#1}\\x{\\x{\\x{${'A'.repeat(300)}}}}$`;
  // twenty to a paragraph, as formulas stand in prose
  const others = Array.from({ length: 150 }, (_, p) =>
    Array.from({ length: 20 }, (_, i) => `$x_{${p * 20 + i}}$`).join(' '),
  ).join('\n\n');
  await withDocument(`# Math\n\nBefore ${exploding} after.\n\n${others}\n`, async (app) => {
    await waitFor(() => app.execute('return document.querySelector("#content .math-error") !== null'), {
      what: 'the formula over its budget shown as an error',
      timeoutMs: 20_000,
    });
    assert.match(
      await app.execute('return document.querySelector("#content .math-error").title'),
      /^Formula too large to draw/,
    );
    await waitFor(
      () =>
        app.execute(
          'return document.querySelectorAll("#content .math-inline.math-drawn:not(.math-error)").length === 3000',
        ),
      { what: 'every other formula drawn', timeoutMs: 60_000 },
    );
    assert.match(await app.execute('return document.getElementById("content").innerText'), /after\./);
  });
});

test('a paragraph of "*a" repeated 200,000 times shows as written, and the window answers', async () => {
  await withDocument(`# Runs\n\n${'*a'.repeat(200_000)}\n\nAfter *it*.\n`, async (app) => {
    await waitFor(() => app.execute('return document.querySelector("#content p em") !== null'), {
      what: 'the paragraph after the run',
      timeoutMs: 60_000,
    });
    const run = await app.execute(`const p = document.querySelector('#content p');
      return { elements: p.querySelectorAll(':not(wbr)').length, chars: p.textContent.length }`);
    assert.deepEqual(run, { elements: 0, chars: 400_000 });
    assert.equal(await app.evaluate('new Promise((done) => requestAnimationFrame(() => done(true)))'), true);
    // real keys in edit mode reach the editor and then the preview
    await app.pressKeys('Control', 'e');
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    await app.typeInEditor('Typed here.');
    assert.equal(await app.execute('return document.getElementById("editor").value.endsWith("Typed here.")'), true);
    await waitFor(() => app.execute('return document.getElementById("content").innerText.includes("Typed here.")'), {
      what: 'the typed text in the preview',
      timeoutMs: 30_000,
    });
  });
});
