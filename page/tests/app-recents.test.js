import { beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
const opened = [];

const { addRecent, loadRecents, renderRecents, initRecents } = await import('../app/recents.js');
initRecents({ openDocument: (path) => opened.push(path) });

beforeEach(() => {
  loadSkeleton({ startScreen: true });
  localStorage.clear();
  opened.length = 0;
});

describe('recent paths', () => {
  test('nine opens keep the eight newest, newest first', () => {
    for (let i = 1; i <= 9; i += 1) addRecent(`/d/${i}.md`);
    expect(loadRecents()).toEqual([
      '/d/9.md',
      '/d/8.md',
      '/d/7.md',
      '/d/6.md',
      '/d/5.md',
      '/d/4.md',
      '/d/3.md',
      '/d/2.md',
    ]);
    expect(JSON.parse(localStorage.getItem('recents'))).toHaveLength(8);
  });

  test('opening a listed path moves it to the head without a duplicate', () => {
    for (const path of ['/a.md', '/b.md', '/c.md']) addRecent(path);
    addRecent('/a.md');
    expect(loadRecents()).toEqual(['/a.md', '/c.md', '/b.md']);
  });

  test('paths compare exactly', () => {
    addRecent('/A.md');
    addRecent('/a.md');
    expect(loadRecents()).toEqual(['/a.md', '/A.md']);
  });

  test.each([
    { name: 'missing', stored: null },
    { name: 'not JSON', stored: '[oops' },
    { name: 'JSON but not a list', stored: '{"a":1}' },
  ])('$name value reads as empty and is replaced by the next add', ({ stored }) => {
    if (stored !== null) localStorage.setItem('recents', stored);
    expect(loadRecents()).toEqual([]);
    addRecent('/x.md');
    expect(localStorage.getItem('recents')).toBe('["/x.md"]');
  });
});

describe('renderRecents', () => {
  test('heading and one entry per path, name and full path as text', () => {
    addRecent('C:\\notes\\b.md');
    addRecent('/home/u/<a>.md');
    renderRecents();
    const list = document.getElementById('recent-list');
    expect(list.querySelector('h3').textContent).toBe('最近開啟');
    const items = [...list.querySelectorAll('a.recent-item')];
    expect(
      items.map((item) => [
        item.getAttribute('href'),
        item.querySelector('.rf-name').textContent,
        item.querySelector('.rf-path').textContent,
      ]),
    ).toEqual([
      ['#', '<a>.md', '/home/u/<a>.md'],
      ['#', 'b.md', 'C:\\notes\\b.md'],
    ]);
    const notPrevented = items[1].dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(notPrevented).toBe(false);
    expect(opened).toEqual(['C:\\notes\\b.md']);
  });

  test('an empty list leaves the block empty, with no heading', () => {
    document.getElementById('recent-list').append(document.createElement('h3'));
    renderRecents();
    expect(document.getElementById('recent-list').childElementCount).toBe(0);
  });

  test('redrawing replaces the previous entries; a page without the list is left alone', () => {
    addRecent('/a.md');
    renderRecents();
    renderRecents();
    expect(document.querySelectorAll('.recent-item')).toHaveLength(1);
    document.getElementById('content').replaceChildren();
    expect(() => renderRecents()).not.toThrow();
  });
});
