import { describe, test, expect, beforeEach, afterEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

import yaml from 'js-yaml';
import { renderMarkdown, initRenderer } from '../render/pipeline.js';
import {
  buildFrontMatterCard,
  formatFrontMatterValue,
  formatDate,
  loadFrontMatter,
  MAX_VALUE_CHARS,
  MAX_CARD_CHARS,
  MAX_CARD_ENTRIES,
} from '../render/front-matter.js';
import { setLanguage } from '../app/i18n.js';
import { answerCardRequest } from '../render/front-matter-card.js';
import { createMarkdownParser } from '../render/markdown-setup.js';
import { WORKER_MIN_CHARS } from '../render/front-matter.js';
import { buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';
import { wireAppRenderContext } from './support/app-render-context.js';

wireAppRenderContext();

// The card as plain data, so each row can state all of it.
function cardShape(card) {
  if (!card) return null;
  const shape = {};
  for (const part of card.children) {
    if (part.className === 'fm-title') shape.title = part.textContent;
    else if (part.className === 'fm-desc') shape.desc = part.textContent;
    else if (part.className === 'fm-meta')
      shape.chips = [...part.children].map((c) => `${c.className}: ${c.textContent}`);
    else if (part.className === 'fm-dl') {
      shape.keys = [];
      for (let i = 0; i < part.children.length; i += 2) {
        expect(part.children[i].tagName).toBe('DT');
        expect(part.children[i + 1].tagName).toBe('DD');
        shape.keys.push([part.children[i].textContent, part.children[i + 1].textContent]);
      }
    } else throw new Error(`unexpected card part ${part.className}`);
  }
  return shape;
}

describe("a parse's front matter, in its env", () => {
  const parser = createMarkdownParser();
  const frontMatterOf = (text) => {
    const env = {};
    parser.parse(text, env);
    return env.frontMatter;
  };

  test.each([
    { name: 'closed by a dash line', text: '---\ntitle: A\n---\n# A\n', frontMatter: 'title: A' },
    { name: 'closed by "..."', text: '---\ntitle: A\n...\ntext\n', frontMatter: 'title: A' },
    { name: 'empty', text: '---\n---\ntext\n', frontMatter: '' },
    { name: 'never closed: a rule, then text', text: '---\ntitle: A\n', frontMatter: undefined },
    { name: 'not on the first line', text: 'text\n\n---\na: 1\n---\n', frontMatter: undefined },
    { name: 'none at all', text: '# A\n', frontMatter: undefined },
  ])('$name', ({ text, frontMatter }) => {
    expect(frontMatterOf(text)).toBe(frontMatter);
  });

  // One parser serves the view and the edits' quick parses: a parse in
  // between must not change what an earlier one found.
  test('each parse keeps its own, whatever the same parser parses after it', () => {
    const first = {};
    parser.parse('---\na: 1\n---\n', first);
    const second = {};
    parser.parse('---\nb: 2\n---\n', second);
    const third = {};
    parser.parse('plain\n', third);
    expect([first.frontMatter, second.frontMatter, third.frontMatter]).toEqual(['a: 1', 'b: 2', undefined]);
  });
});

describe('buildFrontMatterCard', () => {
  test.each([
    { name: 'only a title', yaml: 'title: Hello', card: { title: 'Hello' } },
    { name: 'the title is shown as written, untrimmed', yaml: 'title: "  Spaced "', card: { title: '  Spaced ' } },
    { name: 'a blank title is neither title nor key', yaml: 'title: "   "', card: null },
    { name: 'a numeric title shows nowhere', yaml: 'title: 42\nother: x', card: { keys: [['other', 'x']] } },
    { name: 'title and description', yaml: 'title: T\ndescription: D', card: { title: 'T', desc: 'D' } },
    {
      name: 'an unquoted date is that day',
      yaml: 'date: 2024-05-01',
      card: { chips: ['fm-chip fm-date: 📅 2024年5月1日'] },
    },
    {
      name: 'a quoted date shows as written',
      yaml: 'date: "2024-05-01"',
      card: { chips: ['fm-chip fm-date: 📅 2024-05-01'] },
    },
    {
      name: 'pubDate wins over date, and date is not listed',
      yaml: 'date: 2023-01-01\npubDate: 2024-02-03',
      card: { chips: ['fm-chip fm-date: 📅 2024年2月3日'] },
    },
    {
      name: 'a null pubDate gives way to published',
      yaml: 'pubDate: ~\npublished: spring',
      card: { chips: ['fm-chip fm-date: 📅 spring'] },
    },
    { name: 'a falsy first date hides the chip and the later ones', yaml: 'pubDate: 0\ndate: 2024-01-01', card: null },
    {
      name: 'tags as a list: one chip each, in order',
      yaml: 'tags: [b, 2, a]',
      card: { chips: ['fm-chip fm-tag: #b', 'fm-chip fm-tag: #2', 'fm-chip fm-tag: #a'] },
    },
    { name: 'tags as a string show nowhere', yaml: 'tags: a, b', card: null },
    { name: 'draft true gives the badge', yaml: 'draft: true', card: { chips: ['fm-chip fm-badge: 草稿'] } },
    { name: 'draft in other spellings shows nothing', yaml: 'draft: "true"\nx: 1', card: { keys: [['x', '1']] } },
    {
      name: 'chips in date, tag, draft order',
      yaml: 'draft: true\ntags: [t]\ndate: d',
      card: { chips: ['fm-chip fm-date: 📅 d', 'fm-chip fm-tag: #t', 'fm-chip fm-badge: 草稿'] },
    },
    {
      name: 'null, empty text and empty lists are left out; 0 and false are not',
      yaml: 'a:\nb: ""\nc: []\nd: 0\ne: false\nf: {}',
      card: {
        keys: [
          ['d', '0'],
          ['e', 'false'],
          ['f', '{}'],
        ],
      },
    },
    {
      name: 'a nested mapping is JSON text, dates inside it too',
      yaml: 'author: {name: A, at: 2024-05-01, links: [x, y]}',
      card: { keys: [['author', '{"name":"A","at":"2024-05-01T00:00:00.000Z","links":["x","y"]}']] },
    },
    {
      name: 'a list of scalars is joined by ", "',
      yaml: 'k: [1, two, 3.5, true, ~]',
      card: { keys: [['k', '1, two, 3.5, true, null']] },
    },
    {
      name: 'numbers in their shortest form',
      yaml: 'a: 1.50\nb: 1e3\nc: 0x1F',
      card: {
        keys: [
          ['a', '1.5'],
          ['b', '1000'],
          ['c', '31'],
        ],
      },
    },
    {
      name: 'integer-like keys first, ascending, then document order',
      yaml: 'b: 1\n10: x\n2: y\na: z',
      card: {
        keys: [
          ['2', 'y'],
          ['10', 'x'],
          ['b', '1'],
          ['a', 'z'],
        ],
      },
    },
    {
      name: 'merge keys work',
      yaml: 'base: &b {x: 1}\nitem:\n  <<: *b\n  y: 2',
      card: {
        keys: [
          ['base', '{"x":1}'],
          ['item', '{"x":1,"y":2}'],
        ],
      },
    },
    {
      name: 'a list document lists its positions',
      yaml: '- a\n- {b: 1}\n- [x, y]',
      card: {
        keys: [
          ['0', 'a'],
          ['1', '{"b":1}'],
          ['2', 'x, y'],
        ],
      },
    },
    { name: 'all keys taken, nothing showable', yaml: 'draft: false\ntags: solo\ntitle: 7', card: null },
  ])('$name', ({ yaml: source, card }) => {
    expect(cardShape(buildFrontMatterCard(loadFrontMatter(yaml, source)))).toEqual(card);
  });

  test('chips and keys past the entry limit are left out, in document order', () => {
    const tags = Array.from({ length: 300 }, (_, i) => `t${i}`);
    const keys = Array.from({ length: 400 }, (_, i) => `k${i}: ${i}`);
    const shape = cardShape(
      buildFrontMatterCard(loadFrontMatter(yaml, `tags: [${tags.join(', ')}]\n${keys.join('\n')}\ndraft: true`)),
    );
    expect(shape.chips).toEqual(tags.map((tag) => `fm-chip fm-tag: #${tag}`).concat('fm-chip fm-badge: 草稿'));
    expect(shape.keys).toEqual(keys.slice(0, MAX_CARD_ENTRIES - 301).map((line) => line.split(': ')));
  });

  test('card text is set as text, never parsed as HTML', () => {
    const card = buildFrontMatterCard(
      yaml.load('title: "<img src=x onerror=alert(1)>"\ntags: ["<b>t</b>"]\nnote: "<script>x()</script>"'),
    );
    expect(card.querySelector('img, b, script')).toBeNull();
    expect(card.querySelector('.fm-title').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(card.querySelector('dd').textContent).toBe('<script>x()</script>');
  });
});

describe('formatFrontMatterValue', () => {
  // Within the limit the text must be exactly the plain conversions.
  const plain = (value) =>
    Array.isArray(value)
      ? value.map(String).join(', ')
      : value instanceof Date
        ? formatDate(value)
        : value !== null && typeof value === 'object'
          ? JSON.stringify(value)
          : String(value);

  test.each([
    { name: 'string', value: 'text "quoted" \\ \u2028' },
    { name: 'number', value: -0.000001 },
    { name: 'boolean', value: false },
    { name: 'date', value: new Date(Date.UTC(2024, 4, 1, 12, 30)) },
    { name: 'nested lists join with commas', value: [1, [2, [3, null]], 'x'] },
    {
      name: 'object with every JSON kind',
      value: { s: 'a"b', n: 1.5, inf: Infinity, t: true, z: null, l: [1, { d: new Date(0) }], e: {}, u: undefined },
    },
    { name: 'binary data', value: yaml.load('b: !!binary aGVsbG8=').b },
    { name: 'set', value: yaml.load('s: !!set {a, b}').s },
  ])('$name is exactly the plain conversion', ({ value }) => {
    expect(formatFrontMatterValue(value)).toBe(plain(value));
  });

  test.each([
    { name: 'a long list', value: Array.from({ length: 5000 }, (_, i) => 'item' + i) },
    { name: 'a large mapping', value: Object.fromEntries(Array.from({ length: 5000 }, (_, i) => ['k' + i, 'v'])) },
  ])('$name is cut at the limit and marked', ({ value }) => {
    const text = formatFrontMatterValue(value, 100);
    expect(text).toBe(plain(value).slice(0, 100) + '…');
  });

  test("a list that contains itself stops like the engine's join", () => {
    const data = yaml.load('a: &a [1, *a]');
    expect(formatFrontMatterValue(data.a)).toBe('1, ');
  });
});

// Nine levels of nine aliases: a few hundred bytes of YAML that js-yaml loads
// at once, but whose values are 9^9 leaves each when turned into text.
const ALIAS_BOMB = [
  'm0: &m0 {a: lol, b: lol, c: lol, d: lol, e: lol, f: lol, g: lol, h: lol, i: lol}',
  ...Array.from(
    { length: 8 },
    (_, i) =>
      `m${i + 1}: &m${i + 1} {${'abcdefghi'
        .split('')
        .map((k) => `${k}: *m${i}`)
        .join(', ')}}`,
  ),
  'l0: &l0 ["lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol"]',
  ...Array.from({ length: 8 }, (_, i) => `l${i + 1}: &l${i + 1} [${Array(9).fill(`*l${i}`).join(', ')}]`),
  'title: bomb',
  'date: *l8',
  'tags: *l8',
  ...Array.from({ length: 40 }, (_, i) => `more${i}: *m8`),
].join('\n');

describe('dates in the card, through a render', () => {
  const zone = process.env.TZ;
  beforeEach(() => {
    installLayoutFakes();
    buildSkeleton();
    initRenderer();
  });
  afterEach(() => {
    process.env.TZ = zone;
    setLanguage('zh');
  });

  // Date-only values must not move a day under a zone west or east of UTC.
  test.each([
    ['date: 2026-12-20', 'America/Los_Angeles', 'zh', '📅 2026年12月20日'],
    ['date: 2026-12-20', 'Pacific/Kiritimati', 'en', '📅 December 20, 2026'],
    ['date: 2026-12-20T10:30:00Z', 'Asia/Taipei', 'zh', '📅 2026年12月20日 下午6:30'],
    ['date: 2026-12-20T23:30:00-05:00', 'Asia/Taipei', 'en', '📅 December 21, 2026 at 12:30 PM'],
    ['date: 2026-12-20 08:00:00', 'America/Los_Angeles', 'en', '📅 December 20, 2026 at 12:00 AM'],
    ['pubDate: 2026-02-30', 'Asia/Taipei', 'zh', '📅 2026-02-30'],
    ['date: 2026-13-01', 'Asia/Taipei', 'en', '📅 2026-13-01'],
    ['date: "2026-12-20"', 'Asia/Taipei', 'en', '📅 2026-12-20'],
    ['date: next spring', 'Asia/Taipei', 'zh', '📅 next spring'],
  ])('%s in %s (%s) → %s', async (line, timeZone, lang, chip) => {
    process.env.TZ = timeZone;
    setLanguage(lang);
    await renderMarkdown(`---\n${line}\n---\nbody\n`);
    expect(document.querySelector('#content .fm-card .fm-date')?.textContent).toBe(chip);
  });
});

describe('renderFrontMatterCard in a render', () => {
  let errors;
  beforeEach(() => {
    installLayoutFakes();
    buildSkeleton();
    initRenderer();
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => errors.mockRestore());
  const content = () => document.getElementById('content');

  test('the card stands first, before the document', async () => {
    await renderMarkdown('---\ntitle: T\n---\n# Heading\n');
    expect(content().firstElementChild.className).toBe('fm-card');
    expect(content().children[1].tagName).toBe('H1');
    expect(errors).not.toHaveBeenCalled();
  });

  test.each([
    { name: 'a scalar document', text: '---\njust text\n---\nbody\n' },
    { name: 'an empty document', text: '---\n# only a comment\n---\nbody\n' },
  ])('$name gives no card and no error', async ({ text }) => {
    await renderMarkdown(text);
    expect(content().querySelector('.fm-card')).toBeNull();
    expect(content().textContent.trim()).toBe('body');
    expect(errors).not.toHaveBeenCalled();
  });

  test('two renders started back to back show one card, for the latest text', async () => {
    const first = renderMarkdown('---\ntitle: First\n---\none\n');
    const second = renderMarkdown('---\ntitle: Second\n---\ntwo\n');
    await Promise.all([first, second]);
    const cards = content().querySelectorAll('.fm-card');
    expect(cards).toHaveLength(1);
    expect(cards[0].textContent).toBe('Second');
    expect(content().lastElementChild.textContent).toBe('two');
  });

  test('a YAML error gives no card, logs once, and the document still renders; unchanged, it is not parsed again', async () => {
    await renderMarkdown('---\ntitle: [unclosed\n---\n# Heading\n');
    expect(content().querySelector('.fm-card')).toBeNull();
    expect(content().querySelector('h1').textContent).toBe('Heading');
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors.mock.calls[0][0]).toBe('front matter parse failed');
    await renderMarkdown('---\ntitle: [unclosed\n---\n# Heading, edited\n', true);
    expect(content().querySelector('h1').textContent).toBe('Heading, edited');
    expect(errors).toHaveBeenCalledTimes(1);
    // mended, it is parsed again and shown
    await renderMarkdown('---\ntitle: closed\n---\n# Heading\n', true);
    expect(content().querySelector('.fm-card .fm-title').textContent).toBe('closed');
  });

  test('a cyclic mapping is refused as a whole and logged', async () => {
    await renderMarkdown('---\ntitle: T\nloop: &a {self: *a}\n---\nbody\n');
    expect(content().querySelector('.fm-card')).toBeNull();
    expect(errors.mock.calls[0][0]).toBe('front matter parse failed');
  });

  test('an alias bomb renders promptly with every value cut to size', async () => {
    await renderMarkdown(`---\n${ALIAS_BOMB}\n---\nbody\n`);
    const card = content().querySelector('.fm-card');
    expect(card.querySelector('.fm-title').textContent).toBe('bomb');
    const date = card.querySelector('.fm-date').textContent;
    expect(date.startsWith('📅 lol,lol,lol')).toBe(true);
    expect(date.endsWith('…')).toBe(true);
    const texts = [...card.querySelectorAll('.fm-chip, dd')].map((node) => node.textContent);
    // the value, its cut mark, and at most a chip's "📅 " (3 UTF-16 units) in front
    for (const text of texts) expect(text.length).toBeLessThanOrEqual(MAX_VALUE_CHARS + 4);
    // 40 keys of 10,000 characters would exceed the card's budget: the rest are left out
    expect(card.querySelectorAll('dd').length).toBeLessThan(40);
    expect(card.textContent.length).toBeLessThanOrEqual(MAX_CARD_CHARS + 1_000);
    const valueOf = (key) =>
      [...card.querySelectorAll('dt')].find((dt) => dt.textContent === key).nextElementSibling.textContent;
    expect(valueOf('m8')).toMatch(/^\{"a":\{"a":\{"a":.*…$/);
    expect(content().lastElementChild.textContent).toBe('body');
  }, 1000);
});

// The page's worker as a stand-in: it answers as the worker module does, on a
// later task, and records its requests and whether it was stopped.
class FakeWorker {
  static instances = [];

  constructor(url, options) {
    Object.assign(this, { url: String(url), options, requests: [], terminated: false });
    FakeWorker.instances.push(this);
  }

  postMessage(message) {
    this.requests.push(message);
    const fails = FakeWorker.failNext;
    FakeWorker.failNext = false;
    setTimeout(() => {
      if (this.terminated) return;
      if (fails) this.onerror?.({ message: 'the module failed to load' });
      else this.onmessage?.({ data: answerCardRequest(yaml, message) });
    }, 0);
  }

  terminate() {
    this.terminated = true;
  }
}

describe('big front matter is parsed in a worker', () => {
  let errors;
  // few keys with long values: over the size, cheap to show
  const big = (title) =>
    `title: ${title}\n`
    + Array.from({ length: Math.ceil(WORKER_MIN_CHARS / 400) }, (_, i) => `key${i}: ${'value '.repeat(80)}`).join('\n');
  beforeEach(() => {
    installLayoutFakes();
    buildSkeleton();
    initRenderer();
    globalThis.Worker = FakeWorker;
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    delete globalThis.Worker;
    errors.mockRestore();
  });
  const card = () => document.querySelectorAll('#content .fm-card');

  test('the card is the one the page would build; unchanged front matter is not sent again', async () => {
    const text = big('Big');
    const requests = () => FakeWorker.instances.flatMap((each) => each.requests).filter((r) => r.text === text);
    await renderMarkdown(`---\n${text}\n---\n# Body\n`);
    expect(FakeWorker.instances.every((each) => each.options.type === 'module')).toBe(true);
    expect(requests().map((r) => r.text)).toEqual([text]);
    expect(card()).toHaveLength(1);
    expect(card()[0].outerHTML).toBe(buildFrontMatterCard(loadFrontMatter(yaml, text)).outerHTML);
    await renderMarkdown(`---\n${text}\n---\n# Body, edited\n`, true);
    expect(requests()).toHaveLength(1);
    expect(card()).toHaveLength(1);
  });

  test('a newer render stops the worker busy with the older one; only the newer card shows', async () => {
    const first = renderMarkdown(`---\n${big('First')}\n---\none\n`);
    const second = renderMarkdown(`---\n${big('Second')}\n---\ntwo\n`);
    await Promise.all([first, second]);
    const askedFor = (title) =>
      FakeWorker.instances.filter((each) => each.requests.some((r) => r.text.startsWith(`title: ${title}\n`)));
    expect(askedFor('First').map((each) => each.terminated)).toEqual([true]);
    expect(askedFor('Second').map((each) => each.terminated)).toEqual([false]);
    expect([...card()].map((each) => each.querySelector('.fm-title').textContent)).toEqual(['Second']);
    expect(errors).not.toHaveBeenCalled();
  });

  // live preview renders again while the worker still parses
  test('renders of the same front matter while it is parsed share the one parse', async () => {
    const text = big('Shared');
    const renders = ['one', 'two', 'three'].map((body) => renderMarkdown(`---\n${text}\n---\n# ${body}\n`, true));
    await Promise.all(renders);
    const askedFor = FakeWorker.instances.filter((each) => each.requests.some((r) => r.text === text));
    expect(askedFor.flatMap((each) => each.requests).filter((r) => r.text === text)).toHaveLength(1);
    expect(askedFor.map((each) => each.terminated)).toEqual([false]);
    expect([...card()].map((each) => each.querySelector('.fm-title').textContent)).toEqual(['Shared']);
    expect(document.querySelector('#content h1').textContent).toBe('three');
  });

  test('a YAML error gives no card and one logged error; the document still renders; unchanged, it is not sent again', async () => {
    const text = big('[unclosed');
    await renderMarkdown(`---\n${text}\n---\n# Heading\n`);
    expect(card()).toHaveLength(0);
    expect(document.querySelector('#content h1').textContent).toBe('Heading');
    expect(errors.mock.calls.map((call) => call[0])).toEqual(['front matter parse failed']);
    await renderMarkdown(`---\n${text}\n---\n# Heading, edited\n`, true);
    await renderMarkdown(`---\n${text}\n---\n# Heading, edited again\n`, true);
    expect(FakeWorker.instances.flatMap((each) => each.requests).filter((r) => r.text === text)).toHaveLength(1);
    expect(errors).toHaveBeenCalledTimes(1);
  });

  test('a worker that fails is asked again by the next render', async () => {
    const text = big('Retried');
    FakeWorker.failNext = true;
    await renderMarkdown(`---\n${text}\n---\n# Heading\n`);
    expect(card()).toHaveLength(0);
    expect(errors.mock.calls.map((call) => call[0])).toEqual(['front matter parse failed']);
    await renderMarkdown(`---\n${text}\n---\n# Heading, edited\n`, true);
    expect([...card()].map((each) => each.querySelector('.fm-title').textContent)).toEqual(['Retried']);
  });
});
