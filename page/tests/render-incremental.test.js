import { describe, test, expect, beforeAll, beforeEach, afterEach, vi } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { escapeHtml } from 'markdown-it/lib/common/utils.mjs';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

vi.mock('mermaid', () => {
  const fake = {
    initialize() {},
    async run({ nodes }) {
      for (const node of nodes) {
        node.innerHTML = '<svg viewBox="0 0 10 10"></svg>';
        node.setAttribute('data-processed', 'true');
      }
    },
  };
  return { default: fake };
});

import {
  renderMarkdown,
  renderSettled,
  completeRender,
  finishRender,
  markdownParser,
  sanitizeDocument,
  initRenderer,
  getFrontMatterText,
  headFirst,
  workerParse,
  quickEdits,
} from '../render/pipeline.js';
import { useParseWorker, answerTimeouts } from '../render/parse-in-worker.js';
import { forgetContentBlocks, childrenOf, rowRunSizes } from '../render/content-blocks.js';
import { configureRenderContext } from '../render/context.js';
import { renderFrontMatterCard } from '../render/front-matter.js';
import { resolveLocalImages, addCopyButtons, makeTablesResizable } from '../render/decorations.js';
import { buildOutline, outlineSettled } from '../render/outline.js';
import { renderDiagrams } from '../render/diagrams.js';
import { renderMath } from '../render/math.js';
import { lockUnplacedTasks } from '../render/task-lines.js';
import { addHeadingAnchors } from '../render/heading-links.js';
import { buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';
import { PATHOLOGICAL_INPUTS } from './fixtures/render/pathological.js';
import { loadWorkerSide, fakeWorkerStarter } from './support/fake-parse-worker.js';
import { wireAppRenderContext } from './support/app-render-context.js';

wireAppRenderContext();

const corpus = (name) =>
  name === 'extensions.md'
    ? readFileSync(join(__dirname, 'fixtures', 'render', name), 'utf8')
    : readFileSync(join(__dirname, '..', '..', 'tests', 'corpus', name), 'utf8');
const content = () => document.getElementById('content');

// Every node with its attributes and, for form controls and details, the state
// a user can change; adjacent text nodes stay distinguishable.
function describeNode(node) {
  if (node.nodeType === Node.TEXT_NODE) return `#text${JSON.stringify(node.data)}`;
  if (node.nodeType !== Node.ELEMENT_NODE) return `#${node.nodeType}${JSON.stringify(node.nodeValue)}`;
  const attributes = [...node.attributes].map((a) => ` ${a.name}=${JSON.stringify(a.value)}`).join('');
  const state =
    node.tagName === 'INPUT' ? ` [checked=${node.checked}]` : node.tagName === 'DETAILS' ? ` [open=${node.open}]` : '';
  return `<${node.tagName}${attributes}${state}>${childrenOf(node).map(describeNode).join('')}</${node.tagName}>`;
}

function snapshot() {
  return {
    content: childrenOf(content()).map(describeNode),
    toc: document.getElementById('toc').innerHTML,
    hasToc: document.getElementById('layout').classList.contains('has-toc'),
  };
}

// highlight.js with every language, in an instance of its own: the page's
// instance gets only the languages its blocks load.
const require = createRequire(import.meta.url);
const fullHighlight = require('highlight.js/lib/core').newInstance();
const languageFolder = join(__dirname, '..', '..', 'node_modules', 'highlight.js', 'lib', 'languages');
for (const file of readdirSync(languageFolder).filter((name) => /^[^.]+\.js$/.test(name))) {
  fullHighlight.registerLanguage(file.slice(0, -3), require(join(languageFolder, file)));
}

// Code as it was when every block was highlighted inside the parse, with the
// full library: what the page's blocks must become once the reader reaches them.
function eagerFence(code, language) {
  if (language === 'mermaid') return `<pre class="mermaid">${escapeHtml(code)}</pre>`;
  const plain = `<pre class="hljs"><code>${escapeHtml(code)}</code></pre>`;
  if (!language || !fullHighlight.getLanguage(language)) return plain;
  try {
    return `<pre class="hljs"><code>${fullHighlight.highlight(code, { language, ignoreIllegals: true }).value}</code></pre>`;
  } catch {
    return plain;
  }
}

// What a whole-document render shows: the sanitized markup of the whole text,
// code highlighted in the parse, then the decoration steps in their order.
// Runs in the same #content, and puts the incremental render's nodes back
// afterwards, untouched.
async function wholeRender(text) {
  const kept = childrenOf(content());
  const env = {};
  const tokens = markdownParser.parse(text, env);
  content().innerHTML = sanitizeDocument(
    markdownParser.renderer.render(tokens, { ...markdownParser.options, highlight: eagerFence }, env),
  );
  await renderFrontMatterCard({ frontMatter: getFrontMatterText() });
  resolveLocalImages();
  addCopyButtons();
  makeTablesResizable();
  lockUnplacedTasks();
  addHeadingAnchors();
  buildOutline();
  await outlineSettled();
  await renderMath();
  await renderDiagrams();
  const expected = snapshot();
  content().replaceChildren();
  for (const node of kept) content().appendChild(node);
  return expected;
}

// A whole render takes seconds in jsdom; letting the event loop run between
// them keeps the test runner's own messages to its worker from timing out.
const yieldToEventLoop = () => new Promise((resolve) => setTimeout(resolve, 0));

// Work that waits for the reader (diagrams far from the view) is done first:
// the whole render draws every diagram.
async function expectSameAsWhole(text, label) {
  await yieldToEventLoop();
  await expectRenderIsWhole(text, label);
}

// The same for a render started at once, with the one before still going in.
async function expectRenderIsWhole(text, label) {
  await renderMarkdown(text, true);
  await renderSettled();
  await completeRender();
  await yieldToEventLoop();
  const shown = snapshot();
  const expected = await wholeRender(text);
  expect(shown.content.length, label).toBe(expected.content.length);
  expect(shown, label).toEqual(expected);
}

// Edits of the text, each applied to the result of the one before.
const insertAfterLine = (pattern, added) => (text) => {
  const lines = text.split('\n');
  const at = lines.findIndex((line) => pattern.test(line));
  if (at < 0) throw new Error(`no line matches ${pattern}`);
  lines.splice(at + 1, 0, ...added.split('\n'));
  return lines.join('\n');
};
const replaceFirst = (from, to) => (text) => {
  if (!text.includes(from)) throw new Error(`text lacks ${JSON.stringify(from)}`);
  return text.replace(from, to);
};
const deleteLineMatching = (pattern) => (text) => {
  const lines = text.split('\n');
  const at = lines.findIndex((line) => pattern.test(line));
  if (at < 0) throw new Error(`no line matches ${pattern}`);
  lines.splice(at, 1);
  return lines.join('\n');
};
const append = (added) => (text) => text + added;

const TABLE = '\n| a | b |\n|---|:-:|\n| 1 | 2 |\n';

const EDIT_SEQUENCES = [
  {
    name: 'stream.md: lines, headings, code and raw HTML',
    document: 'stream.md',
    edits: [
      ['typing at the end', append(' word')],
      ['more typing at the end', append(' more')],
      [
        'a line inserted into a paragraph',
        insertAfterLine(/^This document contains two primary sections/, 'An inserted line.'),
      ],
      ['a paragraph deleted', deleteLineMatching(/^An inserted line\.$/)],
      ['a heading added', insertAfterLine(/^## Types of streams/, '\n## A new heading\n')],
      ['a heading level changed', replaceFirst('## A new heading', '### A new heading')],
      ['a heading removed', replaceFirst('\n### A new heading\n', '\n')],
      [
        'an edit inside a code block',
        replaceFirst('const { pipeline } = require', 'const { pipeline, finished } = require'),
      ],
      [
        'a fence opened and never closed',
        insertAfterLine(/^## Organization of this document/, '\n```js\nlet open = 1;'),
      ],
      ['the fence closed again', replaceFirst('let open = 1;', 'let open = 1;\n```')],
      [
        'details around several blocks',
        insertAfterLine(/^## Types of streams/, '\n<details>\n<summary>More</summary>\n'),
      ],
      ['the details closed later', insertAfterLine(/^### Streams Promises API/, '\n</details>\n')],
      [
        'an unclosed div swallowing the rest',
        insertAfterLine(/^## Organization of this document/, '\n<div class="note">\n'),
      ],
      ['the div closed', insertAfterLine(/^## Types of streams/, '\n</div>\n')],
      ['an unclosed comment', insertAfterLine(/^## Organization of this document/, '\n<!-- open comment\n')],
      ['the comment closed', replaceFirst('<!-- open comment', '<!-- open comment -->')],
      [
        'an unclosed bold tag in a paragraph',
        insertAfterLine(/^## Organization of this document/, '\nSome <b>bold text\n'),
      ],
      ['the bold tag closed', replaceFirst('Some <b>bold text', 'Some <b>bold</b> text')],
      [
        'a form closed by another end tag, then a form',
        insertAfterLine(/^## Types of streams/, '\n<div><form>\n\n</div>\n\n<form><input name="q"></form>\n'),
      ],
      ['the first form removed', replaceFirst('<div><form>', '<div>')],
      ['a table inserted with stored widths', insertAfterLine(/^## Organization of this document/, TABLE)],
      ['an edit inside that table', replaceFirst('| 1 | 2 |', '| 1 | 22 |\n| 3 | 4 |')],
      ["a cell edited in the document's own table", replaceFirst('| Reading only ', '| Reading, only ')],
      [
        'a task list and an image',
        insertAfterLine(/^## Types of streams/, '\n- [ ] open\n- [x] done\n\n![pic](pics/a%20b.png)\n'),
      ],
      ['a diagram', insertAfterLine(/^## Types of streams/, '\n```mermaid\ngraph TD; A-->B;\n```\n')],
      ['front matter added', (text) => `---\ntitle: Streams\ntags: [node]\n---\n${text}`],
      ['front matter changed', replaceFirst('title: Streams', 'title: Streams API')],
      ['front matter removed', replaceFirst('---\ntitle: Streams API\ntags: [node]\n---\n', '')],
      ['a style block at the very start', (text) => `<style>p { color: red }</style>\n\n${text}`],
      ['text after the end of the body', append('\n\n</body>\n\n<!-- after -->\n\nlast words\n')],
    ],
  },
  {
    name: 'buffer.md: tables, inline code and duplicate blocks',
    document: 'buffer.md',
    edits: [
      ['an inline code span edited', replaceFirst('`Buffer`', '`Buffer` objects')],
      ['a table inserted before all others', (text) => TABLE + '\n' + text],
      ['the same paragraph twice in a row', (text) => text + '\n\nrepeated\n\nrepeated\n'],
      ['one of the two removed', (text) => text.replace('\n\nrepeated\n', '')],
      ['a document with one heading left', () => '# Only heading\n\ntext\n'],
      ['an empty document', () => ''],
      ['the document back', () => corpus('buffer.md')],
    ],
  },
  {
    name: 'extensions.md: footnotes, alerts, math, mark, sub, sup, emoji and anchors',
    document: 'extensions.md',
    edits: [
      ['a formula edited', replaceFirst('e^{i\\pi} + 1 = 0', 'e^{i\\pi} = -1')],
      ['a display formula edited', replaceFirst('\\frac{1}{3}', '\\tfrac13')],
      ['the broken formula fixed', replaceFirst('\\frac{1}{$', '\\frac{1}{2}$')],
      ['a footnote added before the first', replaceFirst('costs $5', 'costs[^new] $5')],
      ['its note defined', append('\n[^new]: A new note.\n')],
      ['an alert kind changed', replaceFirst('[!NOTE]', '[!CAUTION]')],
      ['an alert turned into a quote', replaceFirst('> [!WARNING]\n', '> Plain quote\n')],
      ['a heading renamed so the duplicates differ', replaceFirst('## Tasks\n\nSecond', '## More tasks\n\nSecond')],
      ['a heading of the same name added at the top', (text) => `## Tasks\n\n${text}`],
      ['a task ticked in the text', replaceFirst('- [ ] ==marked==', '- [x] ==marked==')],
      ['an emoji code edited', replaceFirst(':rocket:', ':tada:')],
    ],
  },
];

beforeAll(() => {
  configureRenderContext({ currentPath: () => '/docs/corpus.md' });
});

beforeEach(() => {
  buildSkeleton();
  installLayoutFakes();
  initRenderer();
  forgetContentBlocks();
  localStorage.clear();
  // stored column widths for the first tables, so a shifted index shows
  localStorage.setItem('colw:/docs/corpus.md::0', '[50,60]');
  localStorage.setItem('colw:/docs/corpus.md::1', '[70,80]');
});

describe('a render after an edit shows exactly what rendering the whole text shows', () => {
  test.each(EDIT_SEQUENCES)(
    '$name',
    async ({ document: name, edits }) => {
      let text = corpus(name);
      await renderMarkdown(text);
      for (const [edit, apply] of edits) {
        text = apply(text);
        await expectSameAsWhole(text, edit);
      }
    },
    300_000,
  );
});

describe('state a user gave the shown view does not survive a render', () => {
  const text =
    '# One\n\n<details>\n<summary>s</summary>\n\nhidden\n\n</details>\n\n- [ ] task\n\n```js\nlet a;\n```\n\n## Two\n';

  test.each([
    [
      'an opened details element',
      () => {
        content().querySelector('details').open = true;
      },
    ],
    [
      'a ticked task box',
      () => {
        content().querySelector('input').checked = true;
      },
    ],
    [
      'a copy button showing its success mark',
      () => {
        const button = content().querySelector('.copy-btn');
        button.textContent = '✓';
        button.classList.add('copied');
      },
    ],
  ])('%s', async (_, interact) => {
    await renderMarkdown(text);
    await interact();
    await expectSameAsWhole(text + '\nappended\n');
  });
});

// Small documents where one block's reading depends on its neighbours.
test.each([
  {
    name: "an outline that no longer shows leaves the markup's heading ids",
    texts: ['# One\n\n<h2 id="own">Two</h2>\n', '# One\n\nafter\n', '<h2 id="own">Two</h2>\n\nafter\n'],
  },
  {
    name: 'a block that sanitizes to a line break shares the text node before it',
    texts: ['# A\n\n<!-- c -->\n\ntext\n', '# A\n\n<!-- c -->\n\n<!-- d -->\n\ntext, edited\n'],
  },
  {
    name: 'raw HTML open across blocks is read with what it encloses',
    texts: ['<div>\n\n# In\n\n</div>\n\nout\n', '<div>\n\n# In\n\ntext\n\nout\n', '# In\n\n</div>\n\nout\n'],
  },
])('$name', async ({ texts }) => {
  await renderMarkdown(texts[0]);
  for (const text of texts) await expectSameAsWhole(text, text);
});

test('unchanged blocks keep their nodes; changed ones are new', async () => {
  await renderMarkdown('# A\n\nfirst\n\n```js\nlet a;\n```\n\n## B\n\nsecond\n');
  const [heading, , first, , code] = content().childNodes;
  await renderMarkdown('# A\n\nfirst\n\n```js\nlet a;\n```\n\n## B\n\nsecond, edited\n', true);
  const after = content().childNodes;
  expect(after[0]).toBe(heading);
  expect(after[2]).toBe(first);
  expect(after[4]).toBe(code);
  expect(code.querySelectorAll('.copy-btn')).toHaveLength(1);
  expect(content().lastChild.previousSibling.textContent).toBe('second, edited');
});

// A list of task boxes holds state (a box the reader ticks); while none
// differs from its markup, an edit elsewhere leaves the list's nodes alone, so
// a click in progress keeps its box.
describe('an edit after a task list', () => {
  const list = '# Tasks\n\n- [ ] first\n- [x] second\n\n';
  test.each([
    ['a paragraph with a box in raw HTML', `${list}<input type="checkbox"> raw box\n`],
    ['a paragraph with other raw HTML', `${list}<b>bold</b> words\n`],
    ['a plain paragraph', `${list}plain words\n`],
    ['a box in raw HTML before the list', `<input type="checkbox"> raw box\n\n${list}after\n`],
  ])("keeps the list's nodes when the edit is %s", async (_, text) => {
    await renderMarkdown(text);
    const shown = content().querySelector('ul');
    const boxes = [...shown.querySelectorAll('input')];
    await expectSameAsWhole(`${text}more\n`);
    expect(content().querySelector('ul')).toBe(shown);
    expect([...shown.querySelectorAll('input')]).toEqual(boxes);
    expect(boxes.every((box) => box.isConnected)).toBe(true);
  });

  test.each([
    [
      'ticked',
      (box) => {
        box.checked = !box.defaultChecked;
      },
    ],
    [
      'left indeterminate',
      (box) => {
        box.indeterminate = true;
      },
    ],
  ])('puts a fresh list in when a box was %s', async (_, touch) => {
    const text = `${list}<b>bold</b> words\n`;
    await renderMarkdown(text);
    const shown = content().querySelector('ul');
    touch(shown.querySelector('input'));
    await expectSameAsWhole(`${text}more\n`);
    expect(content().querySelector('ul')).not.toBe(shown);
  });
});

// API docs written as raw HTML open a `dl` and close it a hundred blocks
// later: the blocks after it are still kept through an edit further down.
test('blocks after raw HTML left open over many blocks keep their nodes', async () => {
  const entries = Array.from({ length: 40 }, (_, i) => `<dt>term ${i}</dt>\n\n<dd>\n\ndescription ${i}\n\n</dd>\n\n`);
  const more = Array.from({ length: 150 }, (_, i) => `paragraph ${i}\n\n`).join('');
  const text = `# API\n\n<dl>\n\n${entries.join('')}</dl>\n\nafter one\n\n${more}after two\n`;
  await renderMarkdown(text);
  const after = () => [...content().querySelectorAll('#content > p')].find((node) => node.textContent === 'after one');
  const shown = after();
  const list = content().querySelector('dl');
  await expectSameAsWhole(text.replace('after two', 'after two, edited'));
  expect(after()).toBe(shown);
  expect(content().querySelector('dl')).toBe(list);
});

test('editing a block whose old markup appears again further down keeps every other node in place', async () => {
  const section = (n) => `## Part ${n}\n\nsame words\n\nmore of the same\n\n`;
  const text = [1, 2, 3, 4].map(section).join('');
  await renderMarkdown(text);
  const before = [...content().childNodes];
  const edited = text.replace('same words', 'other words');
  await renderMarkdown(edited, true);
  const after = [...content().childNodes];
  expect(after).toHaveLength(before.length);
  const changed = after.flatMap((node, index) => (node === before[index] ? [] : [index]));
  // only the edited paragraph and the line break after it are new nodes
  expect(changed).toEqual([2, 3]);
  expect(after[2].textContent).toBe('other words');
  await expectSameAsWhole(edited);
});

test('a render after the view was replaced from outside starts afresh', async () => {
  await renderMarkdown('# A\n\ntext\n\n## B\n');
  content().innerHTML = '<div class="empty-state"><p>gone</p></div>';
  await expectSameAsWhole('# A\n\ntext\n\n## B\n');
});

test('another document resolves its images against its own folder', async () => {
  const text = '![p](a.png)\n\nx\n';
  await renderMarkdown(text);
  configureRenderContext({ currentPath: () => '/other/doc.md' });
  try {
    await expectSameAsWhole(text);
    expect(content().querySelector('img').getAttribute('src')).toContain('/other/a.png');
  } finally {
    configureRenderContext({ currentPath: () => '/docs/corpus.md' });
  }
});

describe('a render that goes in by slices ends as the whole render', () => {
  const documents = readdirSync(join(__dirname, '..', '..', 'tests', 'corpus')).filter((name) => name.endsWith('.md'));
  const longList = Array.from({ length: 1500 }, (_, i) => `- item ${i}`).join('\n') + '\n\n# After\n';
  const longTable =
    '| a | b |\n|---|---|\n' + Array.from({ length: 1500 }, (_, i) => `| ${i} | x |`).join('\n') + '\n\n# After\n';
  // languages by alias and in any case, ones that draw on others (HTML's
  // script and style, PHP in a template, Ruby in YAML, any language in an
  // HTTP body), one highlight.js does not know, and the same code twice
  const languages = [
    ['html', '<style>p { color: red }</style>\n<script>let a = `${b}`;</script>\n<p class="x">t</p>'],
    ['php-template', '<b><?php echo $x; ?></b>'],
    ['http', 'HTTP/1.1 200 OK\nContent-Type: application/json\n\n{"a": [1, 2]}'],
    ['yaml', 'key: !ruby/object:Foo\n  list: [1, 2]'],
    ['SH', 'echo "$HOME" | grep -v x'],
    ['C++', 'int main() { return 0; }'],
    ['Python', 'def f(): pass'],
    ['markdown', '# T\n\n<div>x</div>'],
    ['no-such-language', 'a < b'],
    ['js', 'let a = 1;'],
    ['js', 'let a = 1;'],
  ]
    .map(([language, code]) => '```' + language + '\n' + code + '\n```\n')
    .join('\n');

  test.each([
    ...documents.map((name) => ({ name, text: () => corpus(name) })),
    ...PATHOLOGICAL_INPUTS.map(({ name, text }) => ({ name, text: () => text })),
    { name: 'a long list and a long table, rows going in later', text: () => longList + longTable },
    { name: 'a long table as the first block, rows going in later', text: () => longTable + longList },
    { name: 'code in many languages', text: () => languages },
  ])(
    '$name',
    async ({ text }) => {
      await expectSameAsWhole(text());
    },
    120_000,
  );

  // The first render is still going in when the second starts.
  test.each([
    ['another document', corpus('stream.md'), corpus('buffer.md')],
    [
      'the same document edited near its end',
      corpus('stream.md'),
      corpus('stream.md').replace(/\n([^\n]+)\n*$/, '\n$1, edited\n'),
    ],
    ['the same document edited at its top', corpus('stream.md'), 'A new first line.\n\n' + corpus('stream.md')],
    ['a long list edited while its rows go in', longList, longList.replace('- item 1400', '- item 1400, edited')],
  ])(
    'replaced by %s, only the newer result is left',
    async (_, first, second) => {
      await renderMarkdown(first);
      await expectSameAsWhole(second);
    },
    120_000,
  );
});

// A long text shows its first screen from its start alone, then the whole
// text's render takes over; the sizes are lowered so that small texts go the
// same way.
describe('a render that shows the head of the text first ends as the whole render', () => {
  const sizes = { ...headFirst };
  beforeEach(() => {
    headFirst.fromChars = 1;
    headFirst.headChars = 600;
  });
  afterEach(() => Object.assign(headFirst, sizes));

  const filler = Array.from({ length: 60 }, (_, i) => `Paragraph ${i} with some words in it.`).join('\n\n');
  const documents = readdirSync(join(__dirname, '..', '..', 'tests', 'corpus')).filter((name) => name.endsWith('.md'));
  // texts whose head alone reads differently from the same lines in the whole
  const readsDifferently = [
    [
      'a link whose reference is defined at the end',
      `See [the site][ref] first.\n\n${filler}\n\n[ref]: https://example.com/\n`,
    ],
    ['a footnote defined at the end', `A claim[^1].\n\n${filler}\n\n[^1]: The note.\n`],
    ['a fence that the head cuts open', `# Code\n\n\`\`\`js\n${'let a = 1;\n\n'.repeat(80)}\`\`\`\n\nafter\n`],
    [
      'front matter longer than the head',
      `---\ntitle: Long\nnotes: |\n${'  line of notes\n'.repeat(80)}---\n\n# Body\n`,
    ],
    ['one line longer than the head', 'word '.repeat(400) + '\n'],
  ];

  test.each([
    ...documents.map((name) => [name, () => corpus(name)]),
    ...readsDifferently.map(([name, text]) => [name, () => text]),
  ])(
    '%s',
    async (_, text) => {
      forgetContentBlocks();
      await expectSameAsWhole(text());
    },
    120_000,
  );

  test('the first screen is in once the render resolves, the rest still to come', async () => {
    const text = `# Top\n\n${filler}\n\n## Bottom\n`;
    await renderMarkdown(text);
    expect(content().querySelector('h1').textContent).toBe('Top');
    expect(content().hasAttribute('data-filling')).toBe(true);
    expect(content().textContent).not.toContain('Bottom');
    await renderSettled();
    expect(content().hasAttribute('data-filling')).toBe(false);
    expect(content().lastElementChild.textContent).toBe('Bottom');
  });

  test('finishing at once while only the head is shown puts in the whole text', async () => {
    const text = `# Top\n\n${filler}\n\n## Bottom\n`;
    await renderMarkdown(text);
    finishRender();
    expect(content().lastElementChild.textContent).toBe('Bottom');
    await renderSettled();
    await expectSameAsWhole(text);
  });

  test.each([
    ['before the whole text is parsed', async () => {}],
    [
      'while the whole text goes in',
      async () => {
        await new Promise((resolve) => setTimeout(resolve, 30));
      },
    ],
  ])(
    'replaced %s, only the newer result is left',
    async (_, wait) => {
      forgetContentBlocks();
      renderMarkdown(`# First\n\n${filler}\n\n## First end\n`);
      await wait();
      await expectSameAsWhole(`# Second\n\n${filler.replace('Paragraph 50', 'Changed 50')}\n\n## Second end\n`);
    },
    120_000,
  );
});

// Long lists and tables are sanitized and parsed a run of rows at a time; the
// sizes are lowered so that every row of these small texts is a run of its own.
describe('a list or table read a run of rows at a time ends as the whole render', () => {
  const sizes = { ...rowRunSizes };
  beforeEach(() => {
    rowRunSizes.fromChars = 1;
    rowRunSizes.runChars = 1;
  });
  afterEach(() => Object.assign(rowRunSizes, sizes));

  const tasks = '# Tasks\n\n- [ ] open\n- [x] done\n- [ ] with `code` and **bold**\n- plain item\n';
  const nested = '- a\n  - a1\n    - a1i\n\n      a1i, loose\n  - a2\n- b\n  1. b1\n  2. b2\n- c\n';
  const table =
    '| left | centre | right | none |\n|:--|:-:|--:|---|\n'
    + '| `co|de` | **bold** | [link](https://e.com "t") | a \\| pipe |\n| | empty | ~~del~~ | 1 < 2 > 0 & x |\n'
    + '| ==mark== | H~2~O | x^2^ | :tada: |\n';
  const headings = '- # One\n- ## Two\n- ### Three\n- plain\n';
  const rich = [
    '- # A heading in an item\n',
    '- ```js\n  let a = "</li></ul>";\n  ```\n',
    '- ![pic](pics/a%20b.png) and `</tr></table>` as code\n',
    '- > a quote\n  > in an item\n',
    '- | a | b |\n  |---|---|\n  | 1 | 2 |\n',
    '- ```mermaid\n  graph TD; A-->B;\n  ```\n',
    '- $x^2$ and a footnote[^1]\n',
    '\n[^1]: The note.\n',
  ].join('');

  test.each([
    ['task-list items', tasks],
    ['nested lists, tight and loose', nested],
    ['a loose list', '- one\n\n- two\n\n  second paragraph\n\n- three\n'],
    ['an ordered list from 7, then a list with another marker', 'Intro.\n\n7. seven\n8. eight\n\n* star\n* star two\n'],
    ['a table with alignment and inline markup', `Before.\n\n${table}\nAfter.\n`],
    ['a table as the first block, another one right after it', `${table}\n${table}`],
    ['a table without body rows', '| a | b |\n|---|---|\n\nafter\n'],
    ['items holding headings, code, images, quotes, tables, diagrams and math', rich],
    [
      'task items holding raw HTML of their own',
      '- [ ] <b>bold\n- [x] <label>a label</label> done\n- [ ] closes </label>\n- [ ] <input type="checkbox"> x\n',
    ],
    [
      'a list whose items hold raw HTML',
      '- item <b>bold\n- next\n- <div>open\n\n  still open\n- last\n\n<details>\n\n- in details\n- two\n\n</details>\n',
    ],
    ["the corpus' stream.md", corpus('stream.md')],
    ["the corpus' buffer.md", corpus('buffer.md')],
  ])(
    '%s',
    async (_, text) => {
      forgetContentBlocks();
      await expectSameAsWhole(text);
    },
    120_000,
  );

  // each text rendered over the one before it
  test.each([
    [
      'a paragraph added after a list and a table, then one of their rows edited',
      [
        `${tasks}\n${table}`,
        `${tasks}\n${table}\nAdded.\n`,
        `${tasks.replace('done', 'done, edited')}\n${table}\nAdded.\n`,
        `${tasks}\n${table.replace('empty', 'full')}\nAdded.\n`,
      ],
    ],
    [
      'lists with headings kept while the text around it changes',
      [
        `Top.\n\n${headings}\n${rich}`,
        `Top, edited.\n\n${headings}\n${rich}`,
        `${headings}\n${rich}\nBottom.\n`,
        `# Top\n\n${headings}\n${rich}\nBottom.\n`,
        `# Top\n\n## Two\n\n${headings}\n${rich}\nBottom.\n`,
      ],
    ],
    [
      'a list arriving in an update after the blocks already shown',
      ['# A\n\npara\n', `# A\n\npara\n\n${nested}`, `# A\n\npara\n\n${nested}\n${tasks}`],
    ],
  ])(
    '%s',
    async (_, texts) => {
      forgetContentBlocks();
      await renderMarkdown(texts[0]);
      for (const text of texts) await expectSameAsWhole(text, text);
    },
    120_000,
  );

  test('a task list read in runs keeps its nodes through an edit after it', async () => {
    forgetContentBlocks();
    await renderMarkdown(tasks);
    await renderSettled();
    const shown = content().querySelector('ul');
    await expectSameAsWhole(`${tasks}\nAdded.\n`);
    expect(content().querySelector('ul')).toBe(shown);
  });

  // renderMarkdown resolves with the first screen's rows in (more than the
  // first slice takes; runs of the sizes the page uses); the second starts at once
  describe("with the page's sizes", () => {
    beforeEach(() => Object.assign(rowRunSizes, sizes));
    const list = Array.from({ length: 4000 }, (_, i) => `- item ${i}`).join('\n') + '\n\n# After\n';
    const tasks = Array.from({ length: 3000 }, (_, i) => `- [${i % 3 ? ' ' : 'x'}] item ${i}`).join('\n') + '\n';
    const longTable =
      '| a | b |\n|---|:-:|\n' + Array.from({ length: 2000 }, (_, i) => `| ${i} | *x* |`).join('\n') + '\n';
    test.each([
      ['another document', list, 4000, corpus('buffer.md')],
      ['the same list with an item edited', list, 4000, list.replace('item 3500', 'item 3500, edited')],
      ['the same list with a paragraph added after it', list, 4000, `${list}\nAdded.\n`],
      ['the same table with a paragraph added after it', longTable, 2001, `${longTable}\nAdded.\n`],
      ['the same task list with a task ticked', tasks, 3000, tasks.replace('[ ] item 2999', '[x] item 2999')],
    ])(
      'replaced by %s while its rows go in, only the newer result is left',
      async (_, first, rowCount, second) => {
        forgetContentBlocks();
        await renderMarkdown(first);
        expect(content().hasAttribute('data-filling')).toBe(true);
        expect(content().querySelectorAll('li, tr').length).toBeLessThan(rowCount);
        await expectRenderIsWhole(second);
      },
      120_000,
    );
  });
});

// Texts parsed in the worker (a stand-in that runs the worker's own code in a
// module registry of its own); the view changes when its pieces are back.
describe('a render parsed in the worker ends as the whole render', () => {
  const sizes = { ...headFirst };
  const workerSizes = { ...workerParse };
  let workerSide;
  beforeAll(async () => {
    workerSide = await loadWorkerSide();
  });
  beforeEach(() => {
    workerParse.fromChars = 1;
  });
  afterEach(() => {
    Object.assign(headFirst, sizes);
    Object.assign(workerParse, workerSizes);
    useParseWorker(null);
  });
  const useWorker = (options) => {
    const fake = fakeWorkerStarter(workerSide, options);
    useParseWorker(fake.start);
    return fake;
  };
  // "Old" shown, then a worker that holds every answer until `release()`
  const showOldThenHoldWorker = async () => {
    await renderMarkdown('# Old\n');
    let release;
    useWorker({
      hold: new Promise((resolve) => {
        release = resolve;
      }),
    });
    return release;
  };
  const filler = Array.from({ length: 60 }, (_, i) => `Paragraph ${i} with some words in it.`).join('\n\n');
  const documents = readdirSync(join(__dirname, '..', '..', 'tests', 'corpus')).filter((name) => name.endsWith('.md'));

  test.each([...documents.map((name) => [name, () => corpus(name)]), ['extensions.md', () => corpus('extensions.md')]])(
    '%s',
    async (_, text) => {
      const { started } = useWorker();
      await expectSameAsWhole(text());
      expect(started).toHaveLength(1);
    },
    120_000,
  );

  test('an edit sequence, each render parsed in the worker', async () => {
    useWorker();
    const { document: name, edits } = EDIT_SEQUENCES[0];
    let text = corpus(name);
    await renderMarkdown(text);
    const chosen = new Set(['typing at the end', 'a heading added', 'a fence opened and never closed']);
    for (const [edit, apply] of edits.filter(([name]) => chosen.has(name))) {
      text = apply(text);
      await expectSameAsWhole(text, edit);
    }
  }, 300_000);

  test.each([
    ['a footnote defined at the end', `A claim[^1].\n\n${filler}\n\n[^1]: The note.\n`],
    [
      'front matter longer than the head',
      `---\ntitle: Long\nnotes: |\n${'  line of notes\n'.repeat(80)}---\n\n# Body\n`,
    ],
    ['stream.md', corpus('stream.md')],
  ])(
    'head first, the whole text from the worker: %s',
    async (_, text) => {
      headFirst.fromChars = 1;
      headFirst.headChars = 600;
      forgetContentBlocks();
      useWorker();
      await expectSameAsWhole(text);
    },
    120_000,
  );

  test('the view keeps the old text until the worker answers', async () => {
    const release = await showOldThenHoldWorker();
    const rendering = renderMarkdown('# New\n', true);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(content().textContent.trim()).toBe('Old');
    release();
    await rendering;
    expect(content().textContent.trim()).toBe('New');
  });

  test('a view put in from outside while the worker parses stays', async () => {
    const release = await showOldThenHoldWorker();
    const rendering = renderMarkdown('# New\n', true);
    content().innerHTML = '<div class="empty-state"><p>gone</p></div>';
    release();
    await rendering;
    await renderSettled();
    expect(content().innerHTML).toBe('<div class="empty-state"><p>gone</p></div>');
  });

  test('a parse that comes back while the reader types goes in once they pause', async () => {
    const release = await showOldThenHoldWorker();
    const rendering = renderMarkdown('# New\n', true);
    const type = () => document.dispatchEvent(new Event('input'));
    type();
    const typing = setInterval(type, 20);
    try {
      release();
      await new Promise((resolve) => setTimeout(resolve, 300));
      expect(content().textContent.trim()).toBe('Old');
    } finally {
      clearInterval(typing);
    }
    await rendering;
    expect(content().textContent.trim()).toBe('New');
  });

  test('the cost a render reports covers its first screen, and a replaced render reports none', async () => {
    const release = await showOldThenHoldWorker();
    const costs = [];
    const replaced = renderMarkdown(`# Replaced\n\n${filler}\n`, true, {
      onCost: (ms) => costs.push(['replaced', ms]),
    });
    const shown = renderMarkdown(`# New\n\n${filler}\n`, true, { onCost: (ms) => costs.push(['new', ms]) });
    release();
    await Promise.all([replaced, shown]);
    await renderSettled();
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(costs.map(([name]) => name)).toEqual(['new']);
    expect(costs[0][1]).toBeGreaterThan(0);
  });

  // An edit is shown at once from the blocks around it, then the worker's
  // parse of the whole text takes over.
  describe('an edit shown first from the blocks around it', () => {
    const quickSizes = { ...quickEdits };
    beforeEach(() => {
      quickEdits.fromChars = 1;
    });
    afterEach(() => Object.assign(quickEdits, quickSizes));

    test('shows the edit before the worker answers, and settles as the whole render', async () => {
      const text = corpus('stream.md');
      useWorker();
      await renderMarkdown(text);
      await renderSettled();
      const edited = text.replace('two primary sections', 'two primary, quickly shown, sections');
      let release;
      useWorker({
        hold: new Promise((resolve) => {
          release = resolve;
        }),
      });
      const paragraph = [...content().querySelectorAll('p')].find((p) =>
        p.textContent.includes('two primary sections'),
      );
      const rendering = renderMarkdown(edited, true);
      await rendering;
      expect(content().textContent).toContain('two primary, quickly shown, sections');
      expect(paragraph.isConnected).toBe(false);
      expect(content().hasAttribute('data-filling')).toBe(true);
      // the whole text's parse comes out the same: the quick view's nodes stay,
      // a table (put in afresh at every plan) among them
      const table = content().querySelector('table');
      expect(table).not.toBeNull();
      release();
      await renderSettled();
      expect(table.isConnected).toBe(true);
      await expectShownAsWhole(edited);
    }, 120_000);

    test('an edit sequence settles as the whole render after each edit', async () => {
      useWorker();
      const { document: name, edits } = EDIT_SEQUENCES[0];
      let text = corpus(name);
      await renderMarkdown(text);
      for (const [edit, apply] of edits.slice(0, 12)) {
        text = apply(text);
        await expectSameAsWhole(text, edit);
      }
    }, 300_000);

    test('a worker that fails after the quick view leaves the whole parse to the page', async () => {
      const text = corpus('stream.md');
      useWorker();
      await renderMarkdown(text);
      await renderSettled();
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      try {
        useWorker({ answer: ({ id }, post) => post({ id, error: 'out of memory' }) });
        const edited = text.replace('two primary sections', 'two primary, edited, sections');
        await renderMarkdown(edited, true);
        await expectShownAsWhole(edited);
        expect(error).toHaveBeenCalled();
      } finally {
        error.mockRestore();
      }
    }, 120_000);
  });

  test('a document opened afresh below the head-first size is parsed on the page', async () => {
    const { started } = useWorker();
    await renderMarkdown('# Opened\n');
    expect(content().textContent.trim()).toBe('Opened');
    expect(started).toHaveLength(0);
  });

  test("blocks the page parsed keep their nodes when the next parse is the worker's", async () => {
    // the code block carries the renderer's mark: the worker's is another
    const text = '# A\n\n```js\nlet a;\n```\n\nlast\n';
    workerParse.fromChars = Infinity;
    await renderMarkdown(text);
    await renderSettled();
    const [heading, , code] = content().childNodes;
    workerParse.fromChars = 1;
    useWorker();
    await renderMarkdown(text.replace('last', 'last, edited'), true);
    const after = content().childNodes;
    expect(after[0]).toBe(heading);
    expect(after[2]).toBe(code);
    await expectSameAsWhole(text.replace('last', 'last, edited'));
  });

  // what #content shows once everything has settled, against a whole render
  const expectShownAsWhole = async (text) => {
    await renderSettled();
    await completeRender();
    const shown = snapshot();
    expect(shown).toEqual(await wholeRender(text));
  };

  test.each([
    ['by a text parsed in the worker', '# Second\n\ntext\n' + filler],
    ['by a short text parsed on the page', '# Second\n'],
  ])(
    'replaced while the worker parses %s, only the newer result is left',
    async (_, second) => {
      workerParse.fromChars = 200;
      let release;
      const { started } = useWorker({
        hold: new Promise((resolve) => {
          release = resolve;
        }),
      });
      const first = renderMarkdown(`# First\n\n${filler}\n`, true);
      const newer = renderMarkdown(second, true);
      release();
      await Promise.all([first, newer]);
      await expectShownAsWhole(second);
      expect(started[0].terminated).toBe(true);
    },
    120_000,
  );

  test('finishing at once while the worker parses puts in the whole text', async () => {
    useWorker({ hold: new Promise(() => {}) });
    const text = `# Top\n\n${filler}\n\n## Bottom\n`;
    const rendering = renderMarkdown(text, true);
    finishRender();
    expect(content().lastElementChild.textContent).toBe('Bottom');
    await rendering;
    await expectShownAsWhole(text);
  });

  // a worker that hangs, or whose thread is killed, says nothing more
  test.each([
    ['hangs before it answers', { hold: new Promise(() => {}) }],
    [
      'stops after its first pieces',
      { answer: ({ id }, post) => post({ id, pieces: [{ html: '<p>part</p>\n', raw: false, line: 0 }] }) },
    ],
  ])(
    'a worker that %s leaves the parse to the page',
    async (_, options) => {
      const timeouts = { ...answerTimeouts };
      Object.assign(answerTimeouts, { firstMs: 50, perMillionCharsMs: 0, betweenMs: 50 });
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      try {
        await renderMarkdown('# Old\n');
        const { started } = useWorker(options);
        const text = corpus('extensions.md');
        await renderMarkdown(text, true);
        await expectShownAsWhole(text);
        expect(started[0].terminated).toBe(true);
        expect(error).toHaveBeenCalled();
      } finally {
        error.mockRestore();
        Object.assign(answerTimeouts, timeouts);
      }
    },
    120_000,
  );

  test.each([
    ['cannot start', { failAtStart: true }],
    ['fails on the text', { answer: ({ id }, post) => post({ id, error: 'out of memory' }) }],
  ])(
    'a worker that %s leaves the parse to the page',
    async (_, options) => {
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      try {
        useWorker(options);
        await expectSameAsWhole(corpus('extensions.md'));
        expect(content().querySelector('h1')).not.toBeNull();
        expect(error).toHaveBeenCalled();
      } finally {
        error.mockRestore();
      }
    },
    120_000,
  );
});
