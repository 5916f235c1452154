import { describe, test, expect, beforeEach, afterEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

import { renderMarkdown, renderSettled, initRenderer } from '../render/pipeline.js';
import { buildOutline, outlineSettled, outlineFollow } from '../render/outline.js';
import { nextTask } from '../render/scheduler.js';
import { forgetContentBlocks } from '../render/content-blocks.js';
import { buildSkeleton, installLayoutFakes, FakeIntersectionObserver } from './fixtures/render/support.js';

const content = () => document.getElementById('content');
const layout = () => document.getElementById('layout');
const links = () => [...document.querySelectorAll('#toc a')];
const observer = () => FakeIntersectionObserver.instances.at(-1);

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
    expect(FakeIntersectionObserver.instances).toHaveLength(0);
  });

  test('headings anywhere keep their anchors, get one link each in document order, and only one without an id is numbered', async () => {
    await renderMarkdown([
      '# One', '> ## Quoted', '- ### In a list', '#### skipped',
      '<details><summary>s</summary>', '', '## Hidden', '', '</details>',
      '<h2 id="own">Raw</h2>', '', '###', '',
    ].join('\n'));
    const headings = [...content().querySelectorAll('h1, h2, h3')];
    const ids = ['user-content-one', 'user-content-quoted', 'user-content-in-a-list', 'user-content-hidden', 'user-content-own', 'h-5'];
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
    expect(observer().options).toEqual({ root: null, rootMargin: '0px 0px -80% 0px', threshold: 0 });
    expect(observer().observed).toEqual(headings);
  });

  test('a rebuild disconnects the old observer and leaves toc-collapsed alone', async () => {
    layout().classList.add('toc-collapsed');
    await renderMarkdown('# a\n\n# b');
    const first = observer();
    await renderMarkdown('# c\n\n# d\n\n# e');
    expect(first.connected).toBe(false);
    expect(links()).toHaveLength(3);
    expect(layout().classList.contains('has-toc')).toBe(true);
    expect(layout().classList.contains('toc-collapsed')).toBe(true);
  });

  // A long outline goes in over several tasks; until then the links it has
  // are the first headings', and a newer render's outline replaces it.
  test('a long outline ends with every link, in order, each heading observed; a newer render replaces it', async () => {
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
    expect(observer().observed).toEqual(headings);
    expect(FakeIntersectionObserver.instances.filter((each) => each.connected)).toEqual([observer()]);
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

// A long render goes in over many tasks; the outline lists the headings put
// in so far, and the complete outline keeps those links.
describe('the outline follows a long render', () => {
  const sections = (count, word) => Array.from({ length: count }, (_, i) => `## ${word} ${i}\n\n${'Some words of text. '.repeat(8)}`).join('\n\n');
  const linkedHeadings = () => links().map((a) => [a.textContent, a.className]);
  const shownHeadings = () => [...content().querySelectorAll('h2')].map((h) => [h.textContent, 'toc-link toc-h2']);
  let every;
  beforeEach(() => {
    every = outlineFollow.everyMs;
    outlineFollow.everyMs = 0;
  });
  afterEach(() => { outlineFollow.everyMs = every; });

  test('while blocks go in, the links are those of the headings shown, in order; at the end the same links stay', async () => {
    document.getElementById('toc').innerHTML = '<a class="toc-link toc-h1">Another document</a>';
    forgetContentBlocks();
    await renderMarkdown(sections(600, 'Part'));
    let seen = null;
    while (content().hasAttribute('data-filling')) {
      await nextTask();
      const listed = links().length;
      if (seen === null && listed > 1 && content().hasAttribute('data-filling')) {
        seen = { listed, shown: content().querySelectorAll('h2').length, first: links()[0] };
        expect(linkedHeadings()).toEqual(shownHeadings().slice(0, listed));
        expect(layout().classList.contains('has-toc')).toBe(true);
      }
    }
    expect(seen).not.toBeNull();
    expect(seen.listed).toBeLessThan(600);
    await renderSettled();
    const headings = [...content().querySelectorAll('h2')];
    expect(linkedHeadings()).toEqual(shownHeadings());
    expect(links().map((a) => a.getAttribute('href'))).toEqual(headings.map((h) => '#' + h.id));
    expect(links()[0]).toBe(seen.first);
    expect(observer().observed).toEqual(headings);
  }, 60_000);

  test('a heading put in above the listed ones stops the following; the complete outline is in order', async () => {
    const text = sections(1500, 'Part');
    forgetContentBlocks();
    await renderMarkdown(text);
    while (links().length < 2) await nextTask();
    expect(content().hasAttribute('data-filling')).toBe(true);
    // the blocks in so far are kept, the new top goes in above their headings
    await renderMarkdown('## New top\n\n' + text, true);
    let checks = 0;
    while (content().hasAttribute('data-filling')) {
      const at = new Map(shownHeadings().map(([name], index) => [name, index]));
      const order = links().map((a) => at.get(a.textContent) ?? -1);
      expect(order).toEqual([...order].sort((a, b) => a - b));
      checks++;
      await nextTask();
    }
    expect(checks).toBeGreaterThan(1);
    await renderSettled();
    expect(linkedHeadings()).toEqual(shownHeadings());
    expect(links()[0].textContent).toBe('New top');
  }, 60_000);
});

describe('active link', () => {
  test('follows intersecting headings; leaving ones change nothing; the last of a delivery wins', async () => {
    await renderMarkdown('# a\n\n## b\n\n## c\n\n## d');
    const headings = [...content().querySelectorAll('h1, h2')];
    const active = () => links().filter((a) => a.classList.contains('active')).map((a) => a.textContent);

    observer().deliver([[headings[0], true], [headings[1], true], [headings[2], false], [headings[3], false]]);
    expect(active()).toEqual(['b']);
    expect(links()[1].scrolledIntoView.at(-1)).toEqual({ block: 'nearest' });
    observer().deliver([[headings[1], false]]);
    expect(active()).toEqual(['b']);
    observer().deliver([[headings[3], true]]);
    expect(active()).toEqual(['d']);
  });

  test('clicking a link opens every enclosing details and scrolls smoothly to its heading', async () => {
    await renderMarkdown([
      '# Top', '',
      '<details><summary>outer</summary>', '',
      '<details><summary>inner</summary>', '', '## Deep', '', '</details>', '', '</details>', '',
    ].join('\n'));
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
