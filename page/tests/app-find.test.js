import { beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
const { fake } = await import('./support/fake-shell.js');
const find = await import('../app/find.js');
// Escape reaches the bar through the window's one shortcut handler.
const { handleShortcut } = await import('../app/shortcuts.js');
window.addEventListener('keydown', handleShortcut);

const input = () => document.getElementById('find-input');
const count = () => document.getElementById('find-count');
const bar = () => document.getElementById('find-bar');
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const key = (key, init = {}) =>
  input().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));

beforeEach(() => {
  loadSkeleton();
  fake.reset();
  find.initFindBar();
});

describe('find bar', () => {
  test('opening shows the bar with the previous text selected', () => {
    input().value = 'alpha';
    find.openFindBar();
    expect(bar().hidden).toBe(false);
    expect(find.isFindBarOpen()).toBe(true);
    expect(document.activeElement).toBe(input());
    expect([input().selectionStart, input().selectionEnd]).toEqual([0, 5]);
  });

  test.each([
    { name: 'Enter searches forwards', trigger: () => key('Enter'), backwards: false, prevented: true },
    {
      name: 'Shift+Enter searches backwards',
      trigger: () => key('Enter', { shiftKey: true }),
      backwards: true,
      prevented: true,
    },
    { name: 'next button', trigger: () => document.getElementById('find-next').click(), backwards: false },
    { name: 'previous button', trigger: () => document.getElementById('find-prev').click(), backwards: true },
    { name: 'typing searches forwards', trigger: () => input().dispatchEvent(new Event('input')), backwards: false },
  ])('$name', async ({ trigger, backwards, prevented }) => {
    find.openFindBar();
    input().value = 'Word';
    const notPrevented = trigger();
    await flush();
    expect(fake.finds).toEqual([{ text: 'Word', backwards }]);
    if (prevented) expect(notPrevented).toBe(false);
  });

  test('a miss shows "無相符" and the next hit clears it', async () => {
    find.openFindBar();
    input().value = 'nowhere';
    fake.findAnswer = false;
    await find.findStep(false);
    expect(count().textContent).toBe('無相符');
    fake.findAnswer = true;
    await find.findStep(true);
    expect(count().textContent).toBe('');
  });

  test('an empty text clears the result and searches nothing', async () => {
    find.openFindBar();
    count().textContent = '無相符';
    input().value = '';
    input().dispatchEvent(new Event('input'));
    await flush();
    expect(fake.finds).toEqual([]);
    expect(count().textContent).toBe('');
  });

  test('Escape in the input closes the bar, clears the result and the selection, keeps the text', async () => {
    document.getElementById('content').textContent = 'some words here';
    find.openFindBar();
    input().value = 'words';
    count().textContent = '無相符';
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('content'));
    window.getSelection().addRange(range);
    // Closed by the window's handler, which keeps the key's default.
    expect(key('Escape')).toBe(true);
    expect(bar().hidden).toBe(true);
    expect(count().textContent).toBe('');
    expect(window.getSelection().rangeCount).toBe(0);
    expect(input().value).toBe('words');
  });

  test('with the settings dialog over it, one Escape in the input closes only the dialog', () => {
    find.openFindBar();
    document.getElementById('settings-modal').hidden = false;
    key('Escape');
    expect(document.getElementById('settings-modal').hidden).toBe(true);
    expect(bar().hidden).toBe(false);
    key('Escape');
    expect(bar().hidden).toBe(true);
  });

  test('the close button closes the bar', () => {
    find.openFindBar();
    document.getElementById('find-close').click();
    expect(find.isFindBarOpen()).toBe(false);
  });
});
