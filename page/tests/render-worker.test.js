import { describe, test, expect, beforeAll, afterAll, afterEach, vi } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

import { markdownParser } from '../render/pipeline.js';
import { renderedPieces, piecesMarkup } from '../render/pieces.js';
import { createMarkdownParser, ownMarkAttribute } from '../render/markdown-setup.js';
import {
  parseInWorker,
  useParseWorker,
  parseWorkerAvailable,
  cancelParse,
  SUPERSEDED,
  messageSizes,
  releaseAfter,
} from '../render/parse-in-worker.js';
import { PATHOLOGICAL_INPUTS } from './fixtures/render/pathological.js';
import { loadWorkerSide, fakeWorkerStarter } from './support/fake-parse-worker.js';

const corpusFolder = join(__dirname, '..', '..', 'tests', 'corpus');
const corpus = (name) => readFileSync(join(corpusFolder, name), 'utf8');

// The renderer's own marked elements (diagrams, code waiting for its
// language), front matter, task items, footnotes and raw HTML in one text.
const MIXED = `---
title: Mixed
---

# Mixed [^1]

- [ ] open
- [x] done

\`\`\`mermaid
graph TD; A-->B;
\`\`\`

\`\`\`js
let a = 1;
\`\`\`

<details><summary>s</summary>

raw

</details>

$x^2$ and :rocket:

[^1]: The note.
`;

let workerSide;

beforeAll(async () => {
  workerSide = await loadWorkerSide();
});

afterEach(() => useParseWorker(null));

// The same parse on the page, with the page's modules.
const pageParser = createMarkdownParser();
function pageParse(text) {
  const env = {};
  const pieces = renderedPieces(pageParser, pageParser.parse(text, env), env);
  return { pieces, frontMatter: env.frontMatter ?? '' };
}

describe("the worker answers the pieces the page's own parse gives", () => {
  // the texts go over in many parts, some ending between the halves of a
  // surrogate pair if nothing kept them together
  const sizes = { ...messageSizes };
  beforeAll(() => {
    messageSizes.textChars = 999;
  });
  afterAll(() => Object.assign(messageSizes, sizes));

  test("the worker marks the renderer's elements with a mark of its own", () => {
    // otherwise the cases below could not tell whether its marks are rewritten
    expect(workerSide.ownMarkAttribute()).not.toBe(ownMarkAttribute());
  });

  test.each([
    ...readdirSync(corpusFolder)
      .filter((name) => name.endsWith('.md'))
      .map((name) => ({ name, text: corpus(name) })),
    { name: 'extensions.md', text: readFileSync(join(__dirname, 'fixtures', 'render', 'extensions.md'), 'utf8') },
    { name: 'marked elements, front matter, tasks, notes and raw HTML', text: MIXED },
    { name: 'a text without front matter after one with it', text: '# Plain\n' },
    { name: 'characters outside the first plane', text: '# 😀\n\n' + '😀𝒳 '.repeat(3000) + '\n' },
    ...PATHOLOGICAL_INPUTS,
  ])(
    '$name',
    async ({ text }) => {
      const { start, started } = fakeWorkerStarter(workerSide);
      useParseWorker(start);
      const answered = await parseInWorker(text);
      expect(started[0].messages.every(({ part }) => !/[\uD800-\uDBFF]$/.test(part))).toBe(true);
      const expected = pageParse(text);
      expect(answered.frontMatter).toBe(expected.frontMatter);
      expect(answered.pieces.length).toBe(expected.pieces.length);
      expect(answered.pieces).toEqual(expected.pieces);
    },
    60_000,
  );

  test("the pieces join to the whole document's markup", () => {
    for (const text of [MIXED, corpus('stream.md')]) {
      expect(piecesMarkup(pageParse(text).pieces)).toBe(markdownParser.render(text));
    }
  });
});

describe('the parse worker', () => {
  test("a newer request stops the older one's worker; only the newer answers", async () => {
    let release;
    const hold = new Promise((resolve) => {
      release = resolve;
    });
    const { start, started } = fakeWorkerStarter(workerSide, { hold });
    useParseWorker(start);
    const older = parseInWorker('# Older\n');
    const newer = parseInWorker('# Newer\n');
    release();
    await expect(older).rejects.toBe(SUPERSEDED);
    expect((await newer).pieces.map((piece) => piece.html)).toEqual(['<h1 id="user-content-newer">Newer</h1>\n']);
    expect(started.map((worker) => worker.terminated)).toEqual([true, false]);
  });

  test('cancelling stops the parse in flight and leaves the next request a fresh worker', async () => {
    const { start, started } = fakeWorkerStarter(workerSide);
    useParseWorker(start);
    const cancelled = parseInWorker('# A\n');
    cancelParse();
    await expect(cancelled).rejects.toBe(SUPERSEDED);
    expect((await parseInWorker('# B\n')).pieces).toHaveLength(1);
    expect(started).toHaveLength(2);
  });

  test('a worker that cannot start fails its request and is not tried again', async () => {
    const { start, started } = fakeWorkerStarter(workerSide, { failAtStart: true });
    useParseWorker(start);
    await expect(parseInWorker('# A\n')).rejects.toThrow('failed to load');
    expect(parseWorkerAvailable()).toBe(false);
    await expect(parseInWorker('# B\n')).rejects.toThrow();
    expect(started).toHaveLength(1);
  });

  test('a parse that throws in the worker fails its request; the worker stays', async () => {
    const answer = (message, post) =>
      message.part === 'throws'
        ? post({ id: message.id, error: 'the parse threw' })
        : workerSide.receiveParseMessage(message, post);
    const { start, started } = fakeWorkerStarter(workerSide, { answer });
    useParseWorker(start);
    await expect(parseInWorker('throws')).rejects.toThrow('the parse threw');
    expect(parseWorkerAvailable()).toBe(true);
    expect((await parseInWorker('# A\n')).pieces).toHaveLength(1);
    expect(started).toHaveLength(1);
  });

  // the worker's heap holds a long parse's garbage until it is stopped
  test.each([
    ['a short text stays for the next request', 'short\n', false],
    ['a long text is stopped once its answer is in', `${'A long paragraph. '.repeat(20)}\n`, true],
  ])('a worker that answered %s', async (_, text, stopped) => {
    const sizes = { ...releaseAfter };
    releaseAfter.fromChars = 100;
    try {
      const { start, started } = fakeWorkerStarter(workerSide);
      useParseWorker(start);
      expect(piecesMarkup((await parseInWorker(text)).pieces)).toBe(piecesMarkup(pageParse(text).pieces));
      expect(started[0].terminated).toBe(stopped);
      expect((await parseInWorker('# Next\n')).pieces.map((piece) => piece.html)).toEqual([
        '<h1 id="user-content-next">Next</h1>\n',
      ]);
      expect(started).toHaveLength(stopped ? 2 : 1);
    } finally {
      Object.assign(releaseAfter, sizes);
    }
  });

  test('without Worker in the environment there is no parse worker', () => {
    useParseWorker(null);
    expect(parseWorkerAvailable()).toBe(false);
    return expect(parseInWorker('# A\n')).rejects.toThrow();
  });
});
