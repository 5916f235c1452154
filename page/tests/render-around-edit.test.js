import { describe, test, expect, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

import { markdownParser } from '../render/pipeline.js';
import { renderedPieces } from '../render/pieces.js';
import { piecesAroundEdit, sharedEnds } from '../render/parse-around-edit.js';

const corpus = (name) => readFileSync(join(__dirname, '..', '..', 'tests', 'corpus', name), 'utf8');
const extensions = readFileSync(join(__dirname, 'fixtures', 'render', 'extensions.md'), 'utf8');

function wholeParse(text) {
  const env = {};
  const pieces = renderedPieces(markdownParser, markdownParser.parse(text, env), env);
  return { text, pieces, references: env.references ?? {} };
}

const replaceFirst = (from, to) => (text) => {
  if (!text.includes(from)) throw new Error(`text lacks ${JSON.stringify(from)}`);
  return text.replace(from, to);
};

// Edits the quick parse answers for: its pieces must be the whole parse's.
const ANSWERED = [
  ['a word typed in a paragraph', 'stream.md', replaceFirst('two primary sections', 'two primary, main sections')],
  [
    'a line added to a paragraph',
    'stream.md',
    replaceFirst('two primary sections', 'two primary sections\nand a line'),
  ],
  ['a paragraph split in two', 'stream.md', replaceFirst('two primary sections', 'two primary\n\nsections')],
  [
    'an edit inside a code block',
    'stream.md',
    replaceFirst("const zlib = require('node:zlib');", "const zlib = require('node:zlib'); // z"),
  ],
  ['typing at the very end', 'stream.md', (text) => `${text} word`],
  ['a task item edited on its line', 'extensions.md', replaceFirst('done item with', 'done, item with')],
  ['a line removed', 'buffer.md', (text) => text.replace(/\n[^\n#`|>\-*[]{20,}\n/, '\n')],
  ['a heading renamed', 'stream.md', replaceFirst('## Types of streams', '## Kinds of streams')],
  ['the first block edited', 'stream.md', (text) => `x${text}`],
  ['typing at the very start, into the first heading', 'stream.md', (text) => ` word${text}`],
  ['a heading renamed to a name no other id has', 'headings.md', replaceFirst('## Middle', '## Centre')],
];

// Edits whose effect reaches past the blocks around them: left to the whole parse.
const LEFT = [
  [
    'a fence opened and never closed',
    'stream.md',
    replaceFirst('two primary sections', 'two primary sections\n\n```js\nlet open;'),
  ],
  [
    'a link reference defined',
    'stream.md',
    replaceFirst('two primary sections', 'two primary sections\n\n[ref]: https://example.com'),
  ],
  ['a footnote referenced', 'stream.md', replaceFirst('two primary sections', 'two primary sections[^1]')],
  ['the first block edited where front matter may open', 'front-matter.md', replaceFirst('title: A', 'title: B')],
  // the later "part-1" and "part-2" would be renumbered
  [
    'a heading renamed while later ones of its name are numbered after it',
    'headings.md',
    replaceFirst('## Part\n\nfirst', '## Other\n\nfirst'),
  ],
  ['a heading taking a name a later heading has', 'headings.md', replaceFirst('## Middle', '## Part')],
  // numbered after every heading of the text: "types-1" here
  ['an edit in raw HTML with an id', 'raw-id.md', replaceFirst('inside', 'inside, edited')],
  ['a line added before task boxes', 'extensions.md', (text) => text.replace('\n\n', '\n\nnew line\n')],
];

const documents = {
  'stream.md': corpus('stream.md'),
  'buffer.md': corpus('buffer.md'),
  'extensions.md': extensions,
  'headings.md':
    '# Top\n\nintro\n\n## Part\n\nfirst\n\n## Middle\n\nmiddle\n\n## Part\n\nsecond\n\n## Part\n\nlast\n\nend\n',
  'front-matter.md': '---\ntitle: A\n---\n\n# Top\n\none\n\ntwo\n',
  'raw-id.md': '# Types\n\none\n\ntwo\n\n<div id="types">\ninside\n</div>\n\nthree\n\nfour\n',
};

// What the ends of two texts share, a character at a time.
function sharedEndsByCharacter(old, text) {
  const shorter = Math.min(old.length, text.length);
  let prefix = 0;
  while (prefix < shorter && old[prefix] === text[prefix]) prefix++;
  let suffix = 0;
  while (suffix < shorter - prefix && old[old.length - 1 - suffix] === text[text.length - 1 - suffix]) suffix++;
  return { prefix, suffix };
}

describe('the shared ends of two texts', () => {
  const filler = (length) => Array.from({ length }, (_, i) => String.fromCharCode(97 + ((i * 7) % 26))).join('');
  const long = filler(5000);
  const at = (text, index, insert, remove = 0) => text.slice(0, index) + insert + text.slice(index + remove);
  test.each([
    ['a word typed in the middle', long, at(long, 2500, ' word')],
    ['a character typed at a slice boundary', long, at(long, 2048, 'x')],
    ['a character typed just before one', long, at(long, 2047, 'x')],
    ['a character replaced at one', long, at(long, 1024, 'Z', 1)],
    ['a slice removed', long, at(long, 1000, '', 1024)],
    ['typed at the very start', long, `x${long}`],
    ['typed at the very end', long, `${long}x`],
    // the shared start and end would overlap inside the repeated run
    ['a letter typed into a long run of it', 'a'.repeat(3000), 'a'.repeat(3001)],
    ['a run shortened', 'b'.repeat(2100), 'b'.repeat(1000)],
    ['texts shorter than a slice', 'short text', 'short, text'],
    ['the same text', long, long.slice()],
    ['nothing in common', filler(3000), 'Z'.repeat(2000)],
    ['an empty text', '', long],
  ])('%s', (_, old, text) => {
    expect(sharedEnds(old, text)).toEqual(sharedEndsByCharacter(old, text));
    expect(sharedEnds(text, old)).toEqual(sharedEndsByCharacter(text, old));
  });
});

describe('the pieces around an edit', () => {
  test.each(ANSWERED)("are the whole parse's after %s", (_, name, edit) => {
    const before = documents[name];
    const after = edit(before);
    expect(after).not.toBe(before);
    const quick = piecesAroundEdit(markdownParser, wholeParse(before), after);
    expect(quick).not.toBeNull();
    expect(quick).toEqual(wholeParse(after).pieces);
  });

  test.each(LEFT)('are left to the whole parse after %s', (_, name, edit) => {
    const before = documents[name];
    const quick = piecesAroundEdit(markdownParser, wholeParse(before), edit(before));
    expect(quick).toBeNull();
  });

  // Edits anywhere: typing, deleting, a new line, markup characters. Where
  // the quick parse answers, it answers the whole parse's pieces.
  test('random edits anywhere in the corpus read as in the whole text wherever answered', () => {
    let seed = 7;
    const random = (below) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % below;
    };
    const typed = ['x', ' ', '\n', '\n\n', '*', '`', '#', '- ', '|', '<b>', '>', '```', ''];
    let answered = 0;
    for (const [name, before] of Object.entries(documents)) {
      const last = wholeParse(before);
      for (let run = 0; run < 40; run++) {
        const at = random(before.length);
        const removed = random(3);
        const after = before.slice(0, at) + typed[random(typed.length)] + before.slice(at + removed);
        const quick = piecesAroundEdit(markdownParser, last, after);
        if (quick === null) continue;
        answered++;
        expect(quick, `${name}: at ${at}`).toEqual(wholeParse(after).pieces);
      }
    }
    // most of them: otherwise the quick path would quietly never be taken
    expect(answered).toBeGreaterThan(40);
  }, 60_000);

  test('a link to a reference defined elsewhere reads as in the whole text', () => {
    const before = '# T\n\nfirst\n\nsecond\n\nthird [site][ref]\n\nfourth\n\n[ref]: https://example.com/\n';
    const after = before.replace('third', 'third, edited,');
    const quick = piecesAroundEdit(markdownParser, wholeParse(before), after);
    expect(quick?.map((piece) => piece.html).join('')).toContain('href="https://example.com/"');
    expect(quick).toEqual(wholeParse(after).pieces);
  });
});
