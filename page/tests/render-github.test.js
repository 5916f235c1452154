// What GitHub shows for a document, through the page's one render entry. The
// rules of the GFM suite are checked in render-conformance.test.js; here are
// the cases a real document met, and those of GitHub's behaviour that the
// GFM suite does not cover (each row says how we know what GitHub does).
import { describe, test, expect, beforeEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

import { renderMarkdown, renderSettled, initRenderer } from '../render/pipeline.js';
import { forgetContentBlocks } from '../render/content-blocks.js';
import { toggledTaskText, TASK_LINE_ATTRIBUTE } from '../render/task-lines.js';
import { renderMath, TOO_LARGE, BOXED_FROM } from '../render/math.js';
import { nextTask } from '../render/scheduler.js';
import { installLayoutFakes } from './fixtures/render/support.js';
import { loadSkeleton } from './support/page-skeleton.js';

const content = () => document.getElementById('content');

async function show(markdown) {
  forgetContentBlocks();
  await renderMarkdown(markdown);
  await renderSettled();
  return content();
}

beforeEach(() => {
  installLayoutFakes();
  loadSkeleton();
  initRenderer();
});

describe('a tag that would take the rest of the page shows as text', () => {
  // GFM's tag filter (its example 657) lists the first nine; the sanitizer
  // drops the whole content of the last two, so they are filtered too.
  test.each([
    'title',
    'textarea',
    'style',
    'xmp',
    'iframe',
    'noembed',
    'noframes',
    'script',
    'plaintext',
    'select',
    'template',
  ])('<%s>', async (tag) => {
    const view = await show(`Set the page <${tag}> element, then read on.\n\n## Next\n\nThe end.\n`);
    expect(view.textContent).toContain(`Set the page <${tag}> element, then read on.`);
    expect(view.querySelector('h2')?.textContent).toBe('Next');
    expect(view.textContent).toContain('The end.');
    expect(view.querySelector(tag)).toBeNull();
  });

  test('a closing tag shows as text too, and the filter ignores longer names', async () => {
    const view = await show('a </title> b <titles>c</titles> <scripts>d\n');
    expect(view.querySelector('p').textContent).toBe('a </title> b c d');
  });
});

describe('addresses in prose', () => {
  test.each([
    { name: 'file names stay text', text: 'Read README.md, then setup.py and index.html.', links: [] },
    { name: 'a bare domain stays text', text: 'Go to example.com or docs.github.com/en.', links: [] },
    { name: 'a version or a dotted name stays text', text: 'Needs node 20.1.0 and os.path.join.', links: [] },
    { name: 'a www. address gets http', text: 'Go to www.example.com/a.', links: ['http://www.example.com/a'] },
    {
      name: 'a scheme address ends before trailing punctuation',
      text: 'See https://a.org/x?y=1, then (https://b.org/c).',
      links: ['https://a.org/x?y=1', 'https://b.org/c'],
    },
    { name: 'an e-mail address', text: 'Write to team@example.org.', links: ['mailto:team@example.org'] },
    { name: 'an address glued to a word is no address', text: 'xhttps://a.org and foowww.a.org', links: [] },
  ])('$name', async ({ text, links }) => {
    const view = await show(`${text}\n`);
    expect([...view.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual(links);
  });
});

describe('footnotes', () => {
  // Not in the GFM suite. GitHub numbers a note once however often it is
  // referred to, and matches labels whatever their case (as it matches link
  // labels): both seen on github.com and reported in issue 23.
  test('a label written in another case finds its note, and a second reference shows the same number', async () => {
    const view = await show('One[^Note], two[^NOTE] and three[^note].\n\n[^note]: The note.\n');
    const refs = [...view.querySelectorAll('sup.footnote-ref a')];
    expect(refs.map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['1', '#fn-1'],
      ['1', '#fn-1'],
      ['1', '#fn-1'],
    ]);
    expect(new Set(refs.map((a) => a.id)).size).toBe(3);
    expect(view.querySelectorAll('.footnote-item')).toHaveLength(1);
    expect(view.querySelector('.footnote-item').textContent).toContain('The note.');
    expect(view.textContent).not.toContain('[^');
  });
});

describe('emoji codes stand as words', () => {
  // Not in the GFM suite. GitHub replaces ":name:" where it stands as a word;
  // inside "::" (C++ scopes, IPv6 addresses) it is text (issue 23, from
  // github.com).
  test.each([
    { text: 'a::b::c', emoji: [] },
    { text: 'std::vector::x::y', emoji: [] },
    { text: 'fe80::ab::1', emoji: [] },
    { text: 'word:tada:word', emoji: [] },
    { text: ':tada: done, (:+1:) and :smile:!', emoji: ['🎉', '👍', '😄'] },
  ])('$text', async ({ text, emoji }) => {
    const view = await show(`${text}\n`);
    const shown = view.querySelector('p').textContent;
    expect([...shown.matchAll(/\p{Extended_Pictographic}/gu)].map((match) => match[0])).toEqual(emoji);
    if (emoji.length === 0) expect(shown).toBe(text);
  });
});

describe('dollar signs in prose', () => {
  // Not in the GFM suite. GitHub's math ("Writing mathematical expressions"
  // in its documentation) takes $…$ with no white space inside the
  // delimiters; a "${…}" template placeholder followed by another is no
  // formula there (issue 23: a real README's template text became one here).
  test.each([
    { text: 'Use `${a || "b"}) x/${c}` in code, and ${a || "b"}) x/${c} in prose.', formulas: [] },
    { text: 'The path is ${HOME}/${USER}/bin.', formulas: [] },
    { text: 'It costs $5 and $6.', formulas: [] },
    { text: 'Energy: $E=mc^2$, and a set: ${x \\mid x > 0}$.', formulas: ['E=mc^2', '{x \\mid x > 0}'] },
  ])('$text', async ({ text, formulas }) => {
    const view = await show(`${text}\n`);
    // a drawn formula keeps its source in the MathML annotation
    expect(
      [...view.querySelectorAll('.math-inline')].map((node) => node.querySelector('annotation')?.textContent),
    ).toEqual(formulas);
  });
});

describe('ids are unique across headings, footnotes and raw HTML', () => {
  test.each([
    { name: "a heading named like another's id", markdown: '# toolbar\n\n## user-content-toolbar\n' },
    {
      name: "a raw id equal to a footnote's",
      markdown: 'Text[^1] <a id="fn-1">here</a> <span id="fnref-1">x</span>\n\n[^1]: Note.\n',
    },
    { name: "a raw id equal to a heading's", markdown: '# Install\n\n<a id="install"></a><p id=\'install\'>x</p>\n' },
    { name: 'a heading named like a footnote', markdown: '# fn-1\n\nText[^1]\n\n[^1]: Note.\n' },
  ])('$name', async ({ markdown }) => {
    const view = await show(markdown);
    const ids = [...view.querySelectorAll('[id]')].map((node) => node.id);
    expect(ids.length).toBeGreaterThan(1);
    expect(new Set(ids).size).toBe(ids.length);
  });

  test('the footnotes keep their ids, and a link to the heading still finds it', async () => {
    const view = await show('# fn-1\n\nText[^1] <a id="fn-1">x</a>\n\n[^1]: Note.\n');
    expect(view.querySelector('.footnote-item').id).toBe('user-content-fn-1');
    expect(view.querySelector('h1').id).toBe('user-content-fn-1-1');
    expect([...view.querySelectorAll('p a')].find((a) => a.textContent === 'x').id).toBe('user-content-fn-1-2');
  });
});

describe('task boxes', () => {
  test('a box the document wrote in raw HTML is read-only whatever its attributes', async () => {
    const view = await show('---\ntitle: x\n---\n\n<input type="checkbox" data-task-line="1"> I agree\n\n- [ ] real\n');
    const [forged, real] = view.querySelectorAll('input[type="checkbox"]');
    expect(forged.hasAttribute(TASK_LINE_ATTRIBUTE)).toBe(false);
    expect(forged.disabled).toBe(true);
    expect(real.getAttribute(TASK_LINE_ATTRIBUTE)).toBe('6');
    expect(real.disabled).toBe(false);
  });

  test.each([
    { name: 'LF', text: '- [ ] alpha\n- [ ] bravo\n- [ ] charlie\n' },
    { name: 'CRLF', text: '- [ ] alpha\r\n- [ ] bravo\r\n- [ ] charlie\r\n' },
    { name: 'lone CR', text: '- [ ] alpha\r- [ ] bravo\r- [ ] charlie\r' },
  ])("with $name breaks, ticking bravo writes bravo's line", async ({ text }) => {
    const view = await show(text);
    const bravo = [...view.querySelectorAll('li')].find((item) => item.textContent.includes('bravo'));
    const line = Number(bravo.querySelector('input').getAttribute(TASK_LINE_ATTRIBUTE));
    expect(toggledTaskText(text, line, true)).toBe(text.replace('[ ] bravo', '[x] bravo'));
  });
});

describe('formulas have a budget', () => {
  // Before the budget, this 330-byte formula (its macro repeats its argument
  // ten times, nested three deep: 300,000 symbols) held the window for
  // minutes. A generous limit, as for the other pathological inputs.
  const EXPLODING = `$\\def\\x#1{#1#1#1#1#1#1#1#1#1#1}\\x{\\x{\\x{${'A'.repeat(300)}}}}$`;

  test.each([
    { name: 'macros that expand too far', tex: EXPLODING, reason: 'its macros expand too far' },
    { name: 'a source too long', tex: `$${'x+'.repeat(3000)}x$`, reason: 'its source is too long' },
  ])('$name: the source shows as a math error', async ({ tex, reason }) => {
    const start = performance.now();
    const view = await show(`Before ${tex} after.\n`);
    expect(performance.now() - start).toBeLessThan(5000);
    const mark = view.querySelector('.math-inline');
    expect(mark.classList.contains('math-error')).toBe(true);
    expect(mark.title).toBe(`${TOO_LARGE}: ${reason}`);
    expect(mark.textContent).toBe(tex.slice(1, -1));
    expect(view.textContent).toContain('after.');
  });

  test('a formula that defines and uses a macro within the budget is drawn', async () => {
    const view = await show('$\\def\\twice#1{#1#1}\\twice{ab} + \\newcommand{\\half}{\\frac12}\\half$\n');
    const mark = view.querySelector('.math-inline');
    expect(mark.classList.contains('math-error')).toBe(false);
    expect(mark.querySelector('.katex')).not.toBeNull();
  });

  test('the formulas of a paragraph crowded with them are drawn as boxes, the others stay inline', async () => {
    const paragraph = (count) => Array.from({ length: count }, (_, i) => `$x_{${i}}$`).join(' ');
    const view = await show(`${paragraph(BOXED_FROM + 1)}\n\n${paragraph(BOXED_FROM)}\n`);
    const [crowded, ordinary] = [...view.querySelectorAll('p')].map((p) => ({
      formulas: p.querySelectorAll('.math-inline.math-drawn').length,
      boxed: p.querySelectorAll('.math-boxed').length,
    }));
    expect(crowded).toEqual({ formulas: BOXED_FROM + 1, boxed: BOXED_FROM + 1 });
    expect(ordinary).toEqual({ formulas: BOXED_FROM, boxed: 0 });
  }, 30_000);

  test('many formulas are drawn in slices that give the page back between them', async () => {
    const count = 300;
    content().innerHTML = Array.from({ length: count }, (_, i) => `<span class="math-inline">x_{${i}}^2</span>`).join(
      ' ',
    );
    const drawnCount = () => content().querySelectorAll('.math-drawn').length;
    await renderMath(); // loads the library; these are drawn now
    content().innerHTML = Array.from({ length: count }, (_, i) => `<span class="math-inline">y_{${i}}</span>`).join(
      ' ',
    );
    // a task queued as the drawing starts (the way the page queues its own)
    // runs before the last formula is drawn
    const seenMidway = nextTask().then(drawnCount);
    const drawing = renderMath();
    expect(await seenMidway).toBeLessThan(count);
    await drawing;
    expect(drawnCount()).toBe(count);
  }, 30_000);
});

describe('a paragraph of pathological markup runs', () => {
  // One paragraph of 100,000 inline elements took the engine 19 s to lay
  // out, and the window with it; shown as written it takes a fraction of that.
  // Some runs are cut short before the inline parse (too many markup
  // characters), the others after it (too many elements): both show the text.
  const nodesOtherThanWrapPlaces = (paragraph) => paragraph.querySelectorAll(':not(wbr)').length;
  test.each([
    { name: 'emphasis', run: '*a' },
    { name: 'underscores', run: '_a' },
    { name: 'code spans', run: '`a' },
    { name: 'strikethrough', run: '~a' },
    { name: 'brackets', run: '[a' },
    { name: 'images', run: '![a' },
    { name: 'raw tags', run: '<b>' },
    { name: 'spaced emphasis', run: '*a* ' },
  ])(
    '$name repeated 100,000 times shows as the text it was written as',
    async ({ run }) => {
      const source = run.repeat(100_000);
      const view = await show(`# Before\n\n${source}\n\nAfter *this* one.\n`);
      const [long, after] = view.querySelectorAll('p');
      expect(nodesOtherThanWrapPlaces(long)).toBe(0);
      expect(long.textContent).toBe(source.trimEnd());
      expect(after.querySelector('em').textContent).toBe('this');
    },
    60_000,
  );

  test.each([
    { name: 'emphasis', text: '*a* '.repeat(2000), selector: 'em', count: 2000 },
    { name: 'strong emphasis with many markers', text: '**a** '.repeat(2400), selector: 'strong', count: 2400 },
    { name: 'links', text: '[a](b) '.repeat(2000), selector: 'a', count: 2000 },
  ])('a long paragraph of ordinary markup keeps it: $name', async ({ text, selector, count }) => {
    const view = await show(`${text}\n`);
    expect(view.querySelectorAll(`p ${selector}`)).toHaveLength(count);
  });
});

describe('a word of thousands of characters gets places to wrap', () => {
  // Laid out whole, a 400 KB word held the window for most of a second.
  const textNodes = (element) => [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE);
  test.each([
    { name: 'letters', word: 'x'.repeat(5000) },
    { name: 'emoji (surrogate pairs)', word: '😀'.repeat(2500) },
    { name: 'combining accents', word: 'e\u0301'.repeat(2500) },
    { name: 'escaped characters', word: '<&>'.repeat(2000) },
  ])('$name: the text is unchanged and no piece starts inside a character', async ({ word }) => {
    const view = await show(`Before ${word} after.\n`);
    const paragraph = view.querySelector('p');
    expect(paragraph.textContent).toBe(`Before ${word} after.`);
    expect(paragraph.querySelectorAll('wbr').length).toBeGreaterThan(word.length / 200);
    for (const node of textNodes(paragraph)) expect(node.data).not.toMatch(/^[\p{M}\udc00-\udfff]/u);
  });

  test('ordinary words and a word just under the length get none', async () => {
    const view = await show(`${'word '.repeat(2000)}${'y'.repeat(999)}\n`);
    expect(view.querySelectorAll('wbr')).toHaveLength(0);
  });
});
