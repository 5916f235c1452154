// Big documents in the real window: the page answers while a long document is
// still going in, and find and the outline reach its end.
import { describe, test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, waitFor } from './harness.js';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const corpus = (name) => readFileSync(join(REPO, 'tests', 'corpus', name), 'utf8');

const LIST = Array.from({ length: 50_000 }, (_, i) => `- item ${i}`).join('\n') + '\n';
const DIAGRAMS =
  '# Diagrams\n\n'
  + Array.from({ length: 2000 }, (_, i) => `\`\`\`mermaid\ngraph TD; A${i}-->B${i}\n\`\`\`\n`).join('\n');
const HEADINGS = Array.from({ length: 10_000 }, (_, i) => `## Heading ${i}\n\ntext ${i}\n`).join('\n');

// Kept at 5 MB here: find puts the whole rest of the render in first, which
// for 20 MB takes close to the driver's one-minute limit on a busy machine
// (the benchmark opens the 20 MB one).
function longDocument() {
  const piece = corpus('stream.md') + '\n\n' + corpus('buffer.md') + '\n\n';
  return piece.repeat(Math.ceil(5e6 / piece.length)) + '\n\nThe very last words: zebraquokka.\n';
}

// Launches with `text` as the open document; answers the app once `painted`
// (a page expression) holds.
async function openDocument(text, painted) {
  const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': text } });
  await waitFor(() => app.execute(`return Boolean(${painted})`), {
    what: 'the first paint',
    timeoutMs: 60000,
    intervalMs: 20,
  });
  return app;
}

// Milliseconds the page takes to answer a trivial script call.
async function answerTime(app) {
  const start = Date.now();
  await app.execute('return 1');
  return Date.now() - start;
}

describe('a long document answers input while it is still going in', () => {
  let app;
  after(async () => {
    await app?.close();
  });

  for (const { name, text, painted, finished } of [
    {
      name: '50,000 list items',
      text: LIST,
      painted: 'document.querySelector("#content li")',
      finished: 'document.querySelectorAll("#content li").length === 50000',
    },
    {
      name: '2,000 diagrams',
      text: DIAGRAMS,
      painted: 'document.querySelector("#content pre.mermaid")',
      finished: 'document.querySelectorAll("#content pre.mermaid svg").length === 2000',
    },
  ]) {
    test(name, async () => {
      await app?.close();
      app = await openDocument(text, painted);
      const answers = [];
      for (let call = 0; call < 3; call++) answers.push(await answerTime(app));
      assert.ok(
        answers.every((ms) => ms < 1000),
        `answers took ${answers.join(', ')} ms`,
      );
      if (name.startsWith('50,000')) {
        await waitFor(() => app.execute(`return ${finished}`), { what: 'every item', timeoutMs: 60000 });
      } else {
        // diagrams are drawn as the reader comes near them: the first screen's,
        // then the last ones once the view is at the end
        await waitFor(() => app.execute('return Boolean(document.querySelector("#content pre.mermaid svg"))'), {
          what: 'the first diagrams',
          timeoutMs: 60000,
        });
        await waitFor(
          () =>
            app.execute(`const content = document.getElementById('content');
          content.scrollTop = content.scrollHeight;
          return Boolean([...content.querySelectorAll('pre.mermaid')].at(-1)?.querySelector('svg'))`),
          { what: 'the last diagram, drawn once in view', timeoutMs: 60000 },
        );
        assert.ok((await answerTime(app)) < 1000);
      }
      await app.close();
      app = null;
    });
  }
});

describe('the whole of a long document is reachable', () => {
  let app;
  after(async () => {
    await app?.close();
  });

  test('find on a 5 MB document finds a word in its last block', async () => {
    app = await openDocument(longDocument(), 'document.querySelector("#content h1, #content h2")');
    await app.pressKeys('Control', 'f');
    await waitFor(() => app.execute('return !document.getElementById("find-bar").hidden'), { what: 'the find bar' });
    await app.sendKeys('#find-input', 'zebraquokka');
    const selected = await waitFor(() => app.execute('return String(window.getSelection())'), {
      what: 'the match',
      timeoutMs: 60000,
    });
    assert.equal(selected, 'zebraquokka');
    const inLastBlock = await app.execute(`const node = window.getSelection().anchorNode;
      const content = document.getElementById('content');
      let top = node; while (top && top.parentNode !== content) top = top.parentNode;
      return top === content.lastElementChild;`);
    assert.equal(inLastBlock, true);
    await app.close();
    app = null;
  });

  test('the outline of 10,000 headings jumps to the last one', async () => {
    app = await openDocument(HEADINGS, 'document.querySelectorAll("#toc .toc-link").length === 10000');
    await app.execute('document.querySelector("#toc .toc-link:last-child").scrollIntoView()');
    await app.click('#toc .toc-link:last-child');
    await waitFor(
      () =>
        app.execute(`const heading = [...document.querySelectorAll('#content h2')].at(-1);
      const box = heading.getBoundingClientRect();
      return heading.textContent === 'Heading 9999' && box.top >= 0 && box.top < window.innerHeight / 2;`),
      { what: 'the last heading at the top of the view', timeoutMs: 10000 },
    );
  });
});
