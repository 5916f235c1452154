import { describe, test, expect, beforeEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

import { renderMarkdown, renderSettled, initRenderer } from '../render/pipeline.js';
import { buildOutline, outlineSettled, headingAtLine } from '../render/outline.js';
import { buildSkeleton, installLayoutFakes, fakeBox } from './fixtures/render/support.js';

const content = () => document.getElementById('content');
const layout = () => document.getElementById('layout');
const links = () => [...document.querySelectorAll('#toc a')];

beforeEach(() => {
  installLayoutFakes();
  buildSkeleton();
  initRenderer();
});

describe('buildOutline', () => {
  test.each([
    ['no headings', 'text'],
    ['exactly one h1–h3 heading', '# Only\n\n#### four\n\n##### five'],
    ['only h4–h6 headings', '#### a\n\n##### b\n\n###### c'],
  ])('%s: no outline', async (_, md) => {
    layout().classList.add('has-toc');
    await renderMarkdown(md);
    expect(document.getElementById('toc').children).toHaveLength(0);
    expect(layout().classList.contains('has-toc')).toBe(false);
  });

  test('headings anywhere keep their anchors, get one link each in document order, and only one without an id is numbered', async () => {
    await renderMarkdown(
      [
        '# One',
        '> ## Quoted',
        '- ### In a list',
        '#### skipped',
        '<details><summary>s</summary>',
        '',
        '## Hidden',
        '',
        '</details>',
        '<h2 id="own">Raw</h2>',
        '',
        '###',
        '',
      ].join('\n'),
    );
    const headings = [...content().querySelectorAll('h1, h2, h3')];
    const ids = [
      'user-content-one',
      'user-content-quoted',
      'user-content-in-a-list',
      'user-content-hidden',
      'user-content-own',
      'h-5',
    ];
    expect(headings.map((h) => h.id)).toEqual(ids);
    expect(links().map((a) => [a.getAttribute('href'), a.className, a.textContent])).toEqual([
      ['#user-content-one', 'toc-link toc-h1', 'One'],
      ['#user-content-quoted', 'toc-link toc-h2', 'Quoted'],
      ['#user-content-in-a-list', 'toc-link toc-h3', 'In a list'],
      ['#user-content-hidden', 'toc-link toc-h2', 'Hidden'],
      ['#user-content-own', 'toc-link toc-h2', 'Raw'],
      ['#h-5', 'toc-link toc-h3', ''], // an empty heading keeps its row
    ]);
    expect(layout().classList.contains('has-toc')).toBe(true);
  });

  test('a rebuild leaves toc-collapsed alone', async () => {
    layout().classList.add('toc-collapsed');
    await renderMarkdown('# a\n\n# b');
    await renderMarkdown('# c\n\n# d\n\n# e');
    expect(links()).toHaveLength(3);
    expect(layout().classList.contains('has-toc')).toBe(true);
    expect(layout().classList.contains('toc-collapsed')).toBe(true);
  });

  // A long outline goes in over several tasks; until then the links it has
  // are the first headings', and a newer render's outline replaces it.
  test('a long outline ends with every link, in order; a newer render replaces it', async () => {
    const many = (count, word) => Array.from({ length: count }, (_, i) => `## ${word} ${i}`).join('\n\n');
    await renderMarkdown(many(700, 'Old'));
    const early = links().length;
    expect(early).toBeGreaterThan(0);
    expect(early).toBeLessThan(700);
    expect(links().map((a) => a.textContent)).toEqual(Array.from({ length: early }, (_, i) => `Old ${i}`));
    await renderMarkdown(many(400, 'New'));
    await renderSettled();
    const headings = [...content().querySelectorAll('h2')];
    expect(links().map((a) => a.textContent)).toEqual(headings.map((h) => h.textContent));
    expect(links().map((a) => a.getAttribute('href'))).toEqual(headings.map((h) => '#' + h.id));
    expect(headings.at(-1).textContent).toBe('New 399');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    links().at(-1).dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(headings.at(-1).scrolledIntoView).toEqual([{ behavior: 'smooth', block: 'start' }]);
    await outlineSettled();
  }, 60_000);

  test('the empty-state view shows no outline', () => {
    content().innerHTML = '<div class="empty-state"><h1>Tessary</h1><p>Drag a file</p></div>';
    buildOutline();
    expect(links()).toHaveLength(0);
    expect(content().querySelector('h1').id).toBe(''); // ids are left untouched
  });
});

// A render that keeps blocks keeps their headings' links: laying out
// thousands of links again held the window for seconds.
test('a render that keeps the first headings keeps their links; the others are replaced', async () => {
  const sections = (count) => Array.from({ length: count }, (_, i) => `## Part ${i}\n\ntext ${i}`).join('\n\n');
  await renderMarkdown(sections(50));
  await renderSettled();
  const before = links();
  await renderMarkdown(sections(50).replace('## Part 40\n', '## Part forty\n') + '\n\n## Added\n', true);
  await renderSettled();
  const headings = [...content().querySelectorAll('h2')];
  expect(links().map((a) => [a.textContent, a.getAttribute('href')])).toEqual(
    headings.map((h) => [h.textContent, '#' + h.id]),
  );
  const same = links().map((link, index) => link === before[index]);
  expect(same).toEqual([...Array(40).fill(true), ...Array(11).fill(false)]);
});

// A text longer than the first screen goes in by slices. When its own
// headings promise an outline, the column shows from the first screen on with
// the headings in so far, so the blocks still to come are laid out at the
// column's width; otherwise it waits for the last block, as before.
describe('the outline of a render that goes in by slices', () => {
  const filler = (count) => Array.from({ length: count }, (_, i) => `text ${i} `.repeat(12)).join('\n\n');
  test.each([
    {
      name: "headings of its own: the column shows at once, listing the first screen's headings",
      text: Array.from({ length: 600 }, (_, i) => `## Part ${i}\n\n${'words '.repeat(40)}`).join('\n\n'),
      early: true,
    },
    {
      name: 'one heading and a raw one at the end: the column waits for the last block',
      text: `# Only\n\n${filler(1200)}\n\n<h2>Raw</h2>\n`,
      early: false,
    },
    {
      name: 'a heading of its own and one in a list: the column waits for the last block',
      text: `# Top\n\n${filler(1200)}\n\n- ## Listed\n`,
      early: false,
    },
  ])(
    '$name',
    async ({ text, early }) => {
      await renderMarkdown(text);
      expect(content().hasAttribute('data-filling')).toBe(true);
      expect(layout().classList.contains('has-toc')).toBe(early);
      if (early) {
        const shown = [...content().querySelectorAll('h1, h2, h3')];
        expect(shown.length).toBeGreaterThan(1);
        expect(links().map((a) => a.textContent)).toEqual(shown.map((h) => h.textContent));
      } else {
        expect(links()).toHaveLength(0);
      }
      await renderSettled();
      const headings = [...content().querySelectorAll('h1, h2, h3')];
      expect(layout().classList.contains('has-toc')).toBe(true);
      expect(links().map((a) => [a.textContent, a.getAttribute('href')])).toEqual(
        headings.map((h) => [h.textContent, '#' + h.id]),
      );
    },
    60_000,
  );
});

describe('active link', () => {
  // Tops in view coordinates; null: not laid out (inside a closed details).
  const box = (top) => (top === null ? null : { top });
  test.each([
    { name: 'above the first heading: none', tops: [100, 300, 500], line: 50, expected: -1 },
    { name: 'exactly on a heading: that one', tops: [100, 300, 500], line: 300, expected: 1 },
    { name: 'between two: the upper one holds the line', tops: [100, 300, 500], line: 420, expected: 1 },
    { name: 'past the last: the last', tops: [100, 300, 500], line: 9000, expected: 2 },
    { name: 'every heading scrolled above the view: the last', tops: [-900, -600, -300], line: 0, expected: 2 },
    { name: 'a heading that is not laid out is passed over', tops: [100, null, 500, 700], line: 600, expected: 2 },
    { name: 'hidden ones at the end', tops: [100, 300, null, null], line: 400, expected: 1 },
    { name: 'nothing laid out', tops: [null, null], line: 400, expected: -1 },
    {
      name: 'a long outline, line deep inside it',
      tops: Array.from({ length: 10001 }, (_, i) => i * 10),
      line: 73_455,
      expected: 7345,
    },
  ])('headingAtLine: $name', ({ tops, line, expected }) => {
    const headings = tops.map((top, index) => ({ index, top }));
    expect(headingAtLine(headings, line, (heading) => box(heading.top))).toBe(expected);
  });

  // The mark follows the scroll position, whatever was crossed on the way:
  // a jump from the top to the fourth section marks the fourth heading.
  test('a scroll marks the heading holding the top fifth of the view and scrolls its link into sight', async () => {
    await renderMarkdown('# a\n\n## b\n\n## c\n\n## d\n\n## e');
    const headings = [...content().querySelectorAll('h1, h2')];
    const active = () =>
      links()
        .filter((a) => a.classList.contains('active'))
        .map((a) => a.textContent);
    fakeBox(content(), { top: 0, height: 1000, width: 800 });
    const place = (scrolled) =>
      headings.forEach((heading, index) => {
        fakeBox(heading, { top: index * 1000 - scrolled, height: 30, width: 800 });
      });
    const scrollTo = async (scrolled) => {
      place(scrolled);
      content().dispatchEvent(new Event('scroll'));
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    };
    await scrollTo(3100); // d's top at -100, e's at 900: below the line at 200
    expect(active()).toEqual(['d']);
    expect(links()[3].scrolledIntoView.at(-1)).toEqual({ block: 'nearest' });
    await scrollTo(850); // b's top at 150, inside the top fifth
    expect(active()).toEqual(['b']);
    await scrollTo(0); // a at 0
    expect(active()).toEqual(['a']);
    // a rebuild drops the mark of the old outline
    await renderMarkdown('# x\n\n## y');
    expect(document.querySelectorAll('#toc .active')).toHaveLength(0);
  });

  test('clicking a link opens every enclosing details and scrolls smoothly to its heading', async () => {
    await renderMarkdown(
      [
        '# Top',
        '',
        '<details><summary>outer</summary>',
        '',
        '<details><summary>inner</summary>',
        '',
        '## Deep',
        '',
        '</details>',
        '',
        '</details>',
        '',
      ].join('\n'),
    );
    const deep = content().querySelector('h2');
    const [outer, inner] = content().querySelectorAll('details');
    expect(outer.open || inner.open).toBe(false);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    links()[1].dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(outer.open && inner.open).toBe(true);
    expect(deep.scrolledIntoView).toEqual([{ behavior: 'smooth', block: 'start' }]);
  });
});
