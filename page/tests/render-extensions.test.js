import { describe, test, expect, beforeEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

import { renderMarkdown, markdownParser, sanitizeDocument, initRenderer } from '../render/pipeline.js';
import { headingSlug, createSlugger } from '../render/slugs.js';
import { toggledTaskText } from '../render/task-lines.js';
import { ALERT_KINDS } from '../render/alerts.js';
import { highlightAll } from '../render/highlight.js';
import { readFixtures, buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';
import { wireAppRenderContext } from './support/app-render-context.js';

wireAppRenderContext();

const view = (markdown) => sanitizeDocument(markdownParser.render(markdown));
const content = () => document.getElementById('content');

// The view once its code is highlighted, as every block is by the time the
// reader reaches it.
async function settledView(markdown) {
  const holder = document.createElement('div');
  document.body.append(holder);
  try {
    holder.innerHTML = view(markdown);
    await highlightAll([holder]);
    return holder.innerHTML;
  } finally {
    holder.remove();
  }
}

describe('view HTML of the extensions after sanitizing', () => {
  test.each(readFixtures('extensions.txt'))('$name', async ({ input, expected }) => {
    expect((await settledView(input)).trim()).toBe(expected);
  });
});

test.each(ALERT_KINDS.map((kind) => ({ kind })))('the $kind alert has its class, icon and title', ({ kind }) => {
  const holder = document.createElement('div');
  holder.innerHTML = view(`> [!${kind.toUpperCase()}]\n> body\n`);
  const box = holder.firstElementChild;
  expect(box.className).toBe(`markdown-alert markdown-alert-${kind}`);
  const title = box.querySelector('.markdown-alert-title');
  expect(title.querySelector('svg path').getAttribute('d')).toMatch(/^M/);
  expect(title.textContent).toBe(kind[0].toUpperCase() + kind.slice(1));
  expect(box.lastElementChild.textContent).toBe('body');
});

describe('heading anchors', () => {
  test.each([
    { text: 'Installation', slug: 'installation' },
    { text: 'Mixed Case Title', slug: 'mixed-case-title' },
    { text: 'Hello, World!', slug: 'hello-world' },
    { text: "What's new? (v2.0)", slug: 'whats-new-v20' },
    { text: 'snake_case and kebab-case', slug: 'snake_case-and-kebab-case' },
    { text: 'a -- b', slug: 'a----b' },
    { text: 'two  spaces', slug: 'two--spaces' },
    { text: '🎉 Party', slug: '-party' },
    { text: '待辦事項', slug: '待辦事項' },
    { text: '第 1 章：開始', slug: '第-1-章開始' },
    { text: 'Ünïcödé Straße', slug: 'ünïcödé-straße' },
    { text: '', slug: '' },
  ])('"$text" → "$slug"', ({ text, slug }) => {
    expect(headingSlug(text)).toBe(slug);
  });

  test('duplicates are numbered, skipping a suffixed form already taken', () => {
    const slug = createSlugger();
    expect(['A', 'A', 'A-1', 'A', 'b'].map(slug)).toEqual(['a', 'a-1', 'a-1-1', 'a-2', 'b']);
  });

  test('a duplicate whose first numbered form a heading already took goes on to the next', () => {
    const slug = createSlugger();
    expect(['a', 'a-1', 'a'].map(slug)).toEqual(['a', 'a-1', 'a-2']);
  });

  test.each([
    { name: 'inline markup counts by its text', markdown: '# Hello *big* `world`\n', id: 'hello-big-world' },
    { name: 'an emoji code counts as the emoji', markdown: '## :tada: Party\n', id: '-party' },
    {
      name: 'typographer replacements do not change the anchor',
      markdown: '# "Quotes" -- and (c)\n',
      id: 'quotes----and-c',
    },
    { name: 'a link counts by its text', markdown: '# See [the docs](https://x.test)\n', id: 'see-the-docs' },
    { name: 'raw HTML adds nothing', markdown: '# A <kbd>B</kbd>\n', id: 'a-b' },
  ])('$name', ({ markdown, id }) => {
    const holder = document.createElement('div');
    holder.innerHTML = view(markdown);
    expect(holder.firstElementChild.id).toBe(`user-content-${id}`);
  });

  test('ids are unique across the document and a heading in raw HTML keeps its own', () => {
    const holder = document.createElement('div');
    holder.innerHTML = view('# Intro\n\n> ## Intro\n\n- ### Intro\n\n<h2 id="mine">Intro</h2>\n');
    expect([...holder.querySelectorAll('h1, h2, h3')].map((h) => h.id)).toEqual([
      'user-content-intro',
      'user-content-intro-1',
      'user-content-intro-2',
      'user-content-mine',
    ]);
  });
});

// The footnote plugin copied its whole token list once per note: 10,000 notes
// took half a minute to parse. A generous limit, as for the hostile inputs.
test('10,000 footnotes parse in time, each with its note and back-link', () => {
  const count = 10_000;
  const text =
    Array.from({ length: count }, (_, i) => `[^${i}]: note ${i}`).join('\n')
    + '\n\n'
    + Array.from({ length: count }, (_, i) => `x[^${i}]`).join('\n\n');
  const html = markdownParser.render(text);
  expect(html.match(/class="footnote-item"/g)).toHaveLength(count);
  expect(html.match(/class="footnote-backref"/g)).toHaveLength(count);
  expect(html).toContain('<li id="fn-10000" class="footnote-item"><p>note 9999');
}, 12_000);

describe('formulas drawn after the render', () => {
  beforeEach(() => {
    buildSkeleton();
    installLayoutFakes();
    initRenderer();
  });

  test('inline and display math become KaTeX HTML with MathML holding the source', async () => {
    await renderMarkdown('Inline $x^2$ here.\n\n$$\n\\frac{a}{b}\n$$\n\n```math\n\\sqrt{2}\n```\n');
    const [inline, display, fence] = content().querySelectorAll('.math-inline, .math-display');
    expect(inline.querySelector('.katex .katex-html')).not.toBeNull();
    expect(inline.querySelector('.katex-display')).toBeNull();
    expect(inline.querySelector('math annotation[encoding="application/x-tex"]').textContent).toBe('x^2');
    expect(display.querySelector('.katex-display .katex-mathml math semantics')).not.toBeNull();
    expect(fence.querySelector('annotation').textContent.trim()).toBe('\\sqrt{2}');
  });

  test('a formula KaTeX refuses shows its source, marked, and the rest still renders', async () => {
    await renderMarkdown('Bad $\\frac{1}{$ and good $y$.\n\n# After\n');
    const [bad, good] = content().querySelectorAll('.math-inline');
    expect(bad.classList.contains('math-error')).toBe(true);
    expect(bad.textContent).toBe('\\frac{1}{');
    expect(bad.title).toMatch(/KaTeX parse error/);
    expect(good.querySelector('.katex')).not.toBeNull();
    expect(content().querySelector('h1').textContent).toBe('After');
  });

  test('commands that would reach outside the formula are refused, not run', async () => {
    await renderMarkdown('$\\href{javascript:alert(1)}{x}$ and $\\htmlClass{copy-btn}{y}$\n');
    const marks = [...content().querySelectorAll('.math-inline')];
    expect(content().querySelector('a')).toBeNull();
    expect(content().querySelector('.copy-btn')).toBeNull();
    expect(marks.every((mark) => mark.classList.contains('math-drawn'))).toBe(true);
  });

  test('math source cannot inject markup', async () => {
    await renderMarkdown('$<img src=x onerror=alert(1)>$\n\n$$\n</div><script>alert(1)</script>\n$$\n');
    expect(content().querySelector('img, script')).toBeNull();
  });
});

describe('toggledTaskText', () => {
  test.each([
    { name: 'ticks a plain item', text: '- [ ] a\n- [ ] b\n', line: 1, checked: true, result: '- [ ] a\n- [x] b\n' },
    { name: 'unticks an X', text: '* [X] a', line: 0, checked: false, result: '* [ ] a' },
    { name: 'an ordered item in a quote', text: 'x\n> 2) [ ] a\n', line: 1, checked: true, result: 'x\n> 2) [x] a\n' },
    { name: 'a nested list on one line', text: '- - [ ] a', line: 0, checked: true, result: '- - [x] a' },
    { name: 'CRLF lines', text: '- [ ] a\r\n- [ ] b\r\n', line: 1, checked: true, result: '- [ ] a\r\n- [x] b\r\n' },
    {
      name: 'lone CR lines',
      text: '- [ ] a\r- [ ] b\r- [ ] c\r',
      line: 1,
      checked: true,
      result: '- [ ] a\r- [x] b\r- [ ] c\r',
    },
    {
      name: 'CR, CRLF and LF mixed',
      text: '- [ ] a\r\n- [ ] b\r- [ ] c\n- [ ] d',
      line: 3,
      checked: true,
      result: '- [ ] a\r\n- [ ] b\r- [ ] c\n- [x] d',
    },
    { name: 'an indented sub-item', text: '- a\n  - [x] b\n', line: 1, checked: false, result: '- a\n  - [ ] b\n' },
    { name: 'a line that is no task', text: '- a\n- [ ] b\n', line: 0, checked: true, result: null },
    {
      name: 'a marker inside the text, not at its start',
      text: '- see [ ] here',
      line: 0,
      checked: true,
      result: null,
    },
    { name: 'the marker already in the new state', text: '- [x] a', line: 0, checked: true, result: null },
    { name: 'a line past the end', text: '- [ ] a', line: 3, checked: true, result: null },
  ])('$name', ({ text, line, checked, result }) => {
    const changed = toggledTaskText(text, line, checked);
    expect(changed).toBe(result);
    if (changed !== null) expect(changed.length).toBe(text.length);
  });
});

describe('export of the extensions', () => {
  test("KaTeX's style sheet comes with every font face as one embedded WOFF2", async () => {
    const { embeddedKatexStyle } = await import('../render/export-extensions.js');
    const asked = [];
    const css = await embeddedKatexStyle(async (url) => {
      asked.push(url);
      return new Uint8Array([119, 79, 70, 50]).buffer; // "wOF2"
    });
    const faces = css.match(/@font-face\{[^}]*\}/g);
    expect(faces.length).toBeGreaterThan(10);
    for (const face of faces) expect(face).toMatch(/src:url\(data:font\/woff2;base64,d09GMg==\) format\("woff2"\)[;}]/);
    expect(css).not.toMatch(/\.woff\b|\.ttf\b/);
    expect(asked.every((url) => url.endsWith('.woff2'))).toBe(true);
    expect(css).toContain('.katex{');
  });

  test('a font that cannot be read keeps its own sources', async () => {
    const { embeddedKatexStyle } = await import('../render/export-extensions.js');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      const css = await embeddedKatexStyle(async (url) => {
        if (url.includes('KaTeX_Main-Regular')) throw new Error('gone');
        return new ArrayBuffer(1);
      });
      expect(css).toMatch(/src:url\([^)]*KaTeX_Main-Regular[^)]*\.woff2\)/);
      expect(errors).toHaveBeenCalledWith(
        'font not embedded',
        expect.stringContaining('KaTeX_Main-Regular'),
        expect.any(Error),
      );
    } finally {
      errors.mockRestore();
    }
  });
});

describe('heading link marks and in-document links', () => {
  beforeEach(() => {
    buildSkeleton();
    installLayoutFakes();
    initRenderer();
  });

  test('each heading gets one mark, and a click copies the link as the document would write it', async () => {
    const toasts = [];
    const { configureRenderContext } = await import('../render/context.js');
    configureRenderContext({ showToast: (text) => toasts.push(text) });
    const written = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: async (text) => {
          written.push(text);
        },
      },
    });
    await renderMarkdown('# Install\n\n## 待辦事項\n\ntext\n');
    await renderMarkdown('# Install\n\n## 待辦事項\n\ntext, edited\n', true);
    const marks = content().querySelectorAll('.heading-anchor');
    expect(marks).toHaveLength(2);
    expect(content().querySelector('h1').textContent).toBe('Install');
    marks[1].click();
    await vi.waitFor(() => expect(written).toEqual(['#待辦事項']));
    expect(toasts.at(-1)).toContain('#待辦事項');
  });

  test('a link to a heading or a note scrolls its target into view; one to nothing is left alone', async () => {
    await renderMarkdown('[go](#far-away) and[^1]\n\n# Far away\n\n[^1]: note\n');
    const scrolled = [];
    content().scrollTop = 0;
    Object.defineProperty(content(), 'scrollTop', {
      configurable: true,
      get: () => 0,
      set: (value) => {
        scrolled.push(value);
      },
    });
    const click = (link) => link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    const heading = content().querySelector('h1');
    heading.getBoundingClientRect = () => ({ top: 500, bottom: 540 });
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    content().querySelector('a[href="#far-away"]').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(scrolled).toHaveLength(1);
    expect(scrolled[0]).toBeGreaterThan(400);
    click(content().querySelector('.footnote-ref a'));
    expect(scrolled).toHaveLength(2);
    const missing = new MouseEvent('click', { bubbles: true, cancelable: true });
    const stray = document.createElement('a');
    stray.href = '#nowhere';
    content().append(stray);
    stray.dispatchEvent(missing);
    expect(missing.defaultPrevented).toBe(false);
  });
});
