import { beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { createEditor, loadEditorView } from '../app/editor.js';
import { displayWidth, formatTable, shiftLines, splitRow } from '../app/editor-commands.js';
import { countText } from '../app/text-counts.js';

let host;
let editor;

// The page loads the view on the first switch to editing; here it is in from the start.
beforeAll(() => loadEditorView());

beforeEach(() => {
  document.body.innerHTML = '<div id="editor"></div>';
  host = document.getElementById('editor');
  editor = createEditor(host);
});

// The text with "|" as the caret (or two of them around a selection).
function load(marked) {
  const first = marked.indexOf('|');
  const second = marked.indexOf('|', first + 1);
  host.value = marked.replace(/\|/g, '');
  host.setSelectionRange(first, second === -1 ? first : second - 1);
  editor.view.focus();
}

function shown() {
  const { value, selectionStart: from, selectionEnd: to } = host;
  return from === to
    ? `${value.slice(0, from)}|${value.slice(from)}`
    : `${value.slice(0, from)}|${value.slice(from, to)}|${value.slice(to)}`;
}

function press(key, { ctrl = false, shift = false } = {}) {
  const keyCode = { Enter: 13, Tab: 9, Backspace: 8 }[key] ?? key.toUpperCase().charCodeAt(0);
  const event = new KeyboardEvent('keydown', {
    key,
    keyCode,
    ctrlKey: ctrl,
    shiftKey: shift,
    bubbles: true,
    cancelable: true,
  });
  editor.view.contentDOM.dispatchEvent(event);
  return event.defaultPrevented;
}

describe('Enter in lists and quotes', () => {
  test.each([
    { name: 'a bullet item continues', before: '- first|', after: '- first\n- |' },
    { name: 'a task item continues unticked', before: '- [x] done|', after: '- [x] done\n- [ ] |' },
    {
      name: 'a numbered item continues and renumbers the rest',
      before: '1. one|\n2. two',
      after: '1. one\n2. |\n3. two',
    },
    { name: 'a quote continues', before: '> quoted|', after: '> quoted\n> |' },
    { name: 'an empty item ends the list', before: '- first\n- |', after: '- first\n|' },
    { name: 'an empty task item ends the list', before: '- [ ] a\n- [ ] |', after: '- [ ] a\n|' },
    { name: 'an empty quote line ends the quote', before: '> a\n> |', after: '> a\n|' },
    { name: 'plain text just breaks the line', before: 'text|', after: 'text\n|' },
  ])('$name', ({ before, after }) => {
    load(before);
    expect(press('Enter')).toBe(true);
    expect(shown()).toBe(after);
  });
});

describe('Tab and Shift+Tab', () => {
  test.each([
    { name: 'a bullet item becomes the child of the one above', before: '- a\n- |b', after: '- a\n  - |b' },
    { name: "a numbered item moves under its parent's text", before: '1. a\n1. |b', after: '1. a\n   1. |b' },
    { name: 'every selected line moves', before: '|x\ny|', after: '  |x\n  y|' },
    {
      name: "Shift+Tab takes a child back to its parent's level",
      before: '- a\n  - |b',
      after: '- a\n- |b',
      shift: true,
    },
    { name: 'Shift+Tab on a line with no indent changes nothing', before: 'te|xt', after: 'te|xt', shift: true },
  ])('$name', ({ before, after, shift = false }) => {
    load(before);
    expect(press('Tab', { shift })).toBe(true);
    expect(shown()).toBe(after);
  });

  test('outdenting removes no more than a line has', () => {
    expect(shiftLines(['- a', '     - b', ' c'], [1, 2], true)).toEqual(['- a', '- b', 'c']);
  });
});

describe('marks around the selection', () => {
  test.each([
    { name: 'Ctrl+B wraps a selection in bold', key: 'b', before: 'a |word| b', after: 'a **|word|** b' },
    { name: 'Ctrl+B again takes the marks away', key: 'b', before: 'a **|word|** b', after: 'a |word| b' },
    { name: 'marks selected with the word come off too', key: 'b', before: 'a |**word**| b', after: 'a |word| b' },
    { name: 'Ctrl+I with nothing selected puts the caret between marks', key: 'i', before: 'a |b', after: 'a *|*b' },
    { name: 'Ctrl+` wraps code', key: '`', before: '|x = 1|', after: '`|x = 1|`' },
  ])('$name', ({ key, before, after }) => {
    load(before);
    expect(press(key, { ctrl: true })).toBe(true);
    expect(shown()).toBe(after);
  });

  test('one wrap is one undo step', () => {
    load('|word|');
    press('b', { ctrl: true });
    editor.undo();
    expect(host.value).toBe('word');
  });
});

describe('tables', () => {
  test('columns line up, CJK counted as two, alignment kept', () => {
    expect(formatTable(['|a|中文|n|', '|:-|:-:|-:|', '|longer|x|12345|'])).toEqual([
      '| a      | 中文 |     n |',
      '| :----- | :--: | ----: |',
      '| longer |  x   | 12345 |',
    ]);
  });

  test('a table typed without a delimiter row gets one; short rows get empty cells', () => {
    expect(formatTable(['a | b', 'c'])).toEqual(['| a   | b   |', '| --- | --- |', '| c   |     |']);
  });

  test.each([
    { row: '| a \\| b | `x | y` |', cells: ['a \\| b', '`x | y`'] },
    { row: 'a|b', cells: ['a', 'b'] },
    { row: '|  |', cells: [''] },
  ])('splitting $row', ({ row, cells }) => {
    expect(splitRow(row)).toEqual(cells);
  });

  test('Ctrl+Shift+T formats the table around the caret and nothing else', () => {
    host.value = 'text\n\n|a|b|\n|-|-|\n|cc|d|\n\nafter';
    host.setSelectionRange(8, 8);
    editor.view.focus();
    expect(press('T', { ctrl: true, shift: true })).toBe(true);
    expect(host.value).toBe('text\n\n| a   | b   |\n| --- | --- |\n| cc  | d   |\n\nafter');
    editor.undo();
    expect(host.value).toBe('text\n\n|a|b|\n|-|-|\n|cc|d|\n\nafter');
  });

  test.each([
    { text: 'abc', width: 3 },
    { text: '中文', width: 4 },
    { text: '😀', width: 2 },
    { text: 'é', width: 1 },
    { text: 'ｱ', width: 1 },
    { text: 'Ａ', width: 2 },
  ])('$text is $width columns wide', ({ text, width }) => {
    expect(displayWidth(text.normalize('NFD'))).toBe(width);
  });
});

describe('counts', () => {
  test.each([
    { name: 'English words', text: "The cat’s hat, isn't it?", words: 5, characters: 24 },
    { name: 'each CJK character is a word', text: '我們寫中文', words: 5, characters: 5 },
    { name: 'mixed text', text: '用 Markdown 寫 3 篇', words: 5, characters: 16 },
    { name: 'line breaks are no characters', text: 'a\nb\r\nc', words: 3, characters: 3 },
    { name: 'an emoji is one character', text: '😀 ok', words: 1, characters: 4 },
    { name: 'nothing', text: '', words: 0, characters: 0, minutes: 0 },
  ])('$name', ({ text, words, characters, minutes }) => {
    const counts = countText(text);
    expect([counts.words, counts.characters]).toEqual([words, characters]);
    if (minutes !== undefined) expect(counts.minutes).toBe(minutes);
  });

  test('reading time follows the length', () => {
    expect(countText('word '.repeat(230)).minutes).toBe(1);
    expect(countText('word '.repeat(231)).minutes).toBe(2);
    expect(countText('字'.repeat(1500)).minutes).toBe(3);
  });
});

describe('image links', async () => {
  const { insideFolder, linkTarget } = await import('../app/editor-images.js');
  test.each([
    { file: '/docs/pics/a.png', folder: '/docs', inside: 'pics/a.png' },
    { file: '/docs/a.png', folder: '/docs/', inside: 'a.png' },
    { file: '/docsother/a.png', folder: '/docs', inside: null },
    { file: '/elsewhere/a.png', folder: '/docs', inside: null },
  ])('$file in $folder', ({ file, folder, inside }) => {
    expect(insideFolder(file, folder)).toBe(inside);
  });

  test.each([
    { path: 'images/a.png', target: 'images/a.png' },
    { path: 'my pics/a (1).png', target: '<my pics/a (1).png>' },
    { path: 'odd<name>.png', target: '<odd%3Cname%3E.png>' },
  ])('$path is linked as $target', ({ path, target }) => {
    expect(linkTarget(path)).toBe(target);
  });
});
