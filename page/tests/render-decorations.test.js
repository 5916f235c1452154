import { describe, test, expect, beforeEach, afterEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('mermaid', () => ({ default: { initialize() {}, async run() {} } }));

import { localFileUrl } from './support/fake-shell.js';
import { renderMarkdown, initRenderer } from '../render/pipeline.js';
import { configureRenderContext } from '../render/context.js';
import { wireAppRenderContext } from './support/app-render-context.js';
import {
  resolveLocalImages,
  addCopyButtons,
  makeTablesResizable,
  columnWidthsKey,
  loadColumnWidths,
  saveColumnWidths,
  MIN_COL_WIDTH,
  COPY_FEEDBACK_MS,
} from '../render/decorations.js';
import { buildSkeleton, installLayoutFakes, fakeBox } from './fixtures/render/support.js';

wireAppRenderContext();

let currentPath = null;
const toasts = [];
configureRenderContext({ currentPath: () => currentPath, showToast: (text) => toasts.push(text) });

const content = () => document.getElementById('content');

beforeEach(() => {
  installLayoutFakes();
  buildSkeleton();
  initRenderer();
  currentPath = null;
  toasts.length = 0;
  localStorage.clear();
});

describe('resolveLocalImages', () => {
  test.each([
    {
      name: 'a relative source joins the folder of a Windows path',
      doc: 'C:\\docs\\note.md',
      md: '![](pics/a.png)',
      path: 'C:/docs/pics/a.png',
    },
    {
      name: 'a relative source joins a Linux folder',
      doc: '/home/u/notes/n.md',
      md: '![](a.png)',
      path: '/home/u/notes/a.png',
    },
    {
      name: 'a file name with spaces loads (percent-decoded)',
      doc: '/home/u/n.md',
      md: '![](<my pic.png>)',
      path: '/home/u/my pic.png',
    },
    {
      name: 'a non-ASCII file name loads (percent-decoded)',
      doc: '/home/u/n.md',
      md: '![](bild-ü.png)',
      path: '/home/u/bild-ü.png',
    },
    {
      name: 'raw HTML backslashes become slashes',
      doc: '/home/u/n.md',
      md: '<img src="sub\\x.png">',
      path: '/home/u/sub/x.png',
    },
    {
      name: 'raw HTML escapes are decoded too',
      doc: '/home/u/n.md',
      md: '<img src="a%20b.png">',
      path: '/home/u/a b.png',
    },
    {
      name: 'invalid percent-encoding is joined as written',
      doc: '/home/u/n.md',
      md: '<img src="100%.png">',
      path: '/home/u/100%.png',
    },
    {
      name: 'a leading slash is joined the same way',
      doc: '/home/u/n.md',
      md: '![](/abs.png)',
      path: '/home/u//abs.png',
    },
    { name: 'dot segments are not normalised', doc: '/home/u/n.md', md: '![](../up.png)', path: '/home/u/../up.png' },
  ])('$name', async ({ doc, md, path }) => {
    currentPath = doc;
    await renderMarkdown(md);
    expect(content().querySelector('img').getAttribute('src')).toBe(localFileUrl(path));
  });

  // The sanitizer already drops some of these; the step must leave them alone on its own.
  test.each([
    ['a web URL', 'https://example.com/a.png'],
    ['a data URL', 'data:image/png;base64,AAAA'],
    ['a protocol-relative URL', '//cdn.example/a.png'],
    ['a drive letter and colon', 'D:/pics/a.png'],
    ['a file URL in capitals', 'FILE:///tmp/a.png'],
    ['a scheme with digits and signs', 'web+x-1.2:thing'],
  ])('%s is left alone', (_, src) => {
    currentPath = '/home/u/n.md';
    content().innerHTML = `<p><img src="${src}"></p>`;
    resolveLocalImages();
    expect(content().querySelector('img').getAttribute('src')).toBe(src);
  });

  test('without a current document, sources stay as rendered', async () => {
    await renderMarkdown('![](a.png)');
    expect(content().querySelector('img').getAttribute('src')).toBe('a.png');
  });

  test('an image without a source is left alone', async () => {
    currentPath = '/home/u/n.md';
    await renderMarkdown('<img alt="none">');
    expect(content().querySelector('img').hasAttribute('src')).toBe(false);
    resolveLocalImages();
    expect(content().querySelector('img').hasAttribute('src')).toBe(false);
  });
});

describe('Korean text keeps its words whole', () => {
  test.each([
    { name: 'a Korean paragraph', md: '한국어 문장은 단어 사이에서만 줄을 바꿉니다.', lang: 'ko' },
    { name: 'Korean in a list item and a heading', md: '# 제목\n\n- 항목 하나', langs: { h1: 'ko', li: 'ko' } },
    { name: 'Chinese stays free to break anywhere', md: '中文段落可以在任何字之間換行。', lang: null },
    { name: 'Korean mixed with Chinese characters is not marked', md: '한국어 漢字 혼용', lang: null },
    { name: 'Japanese with kana is not marked', md: 'ひらがな 한국어', lang: null },
    { name: 'a lang the document gave is kept', md: '<p lang="en">영어 표시</p>', lang: 'en' },
    { name: 'Latin text is not marked', md: 'Plain words.', lang: null },
  ])('$name', async ({ md, lang, langs }) => {
    await renderMarkdown(md);
    if (langs) {
      for (const [selector, expected] of Object.entries(langs)) {
        expect(content().querySelector(selector).getAttribute('lang')).toBe(expected);
      }
    } else {
      expect(content().querySelector('p').getAttribute('lang')).toBe(lang);
    }
  });
});

describe('addCopyButtons', () => {
  let clipboard;
  beforeEach(() => {
    clipboard = {
      written: [],
      fail: false,
      async writeText(text) {
        if (this.fail) throw new Error('denied');
        this.written.push(text);
      },
    };
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: clipboard });
  });
  afterEach(() => vi.useRealTimers());

  test('one button per highlighted block, also when run twice; none on indented code or diagrams', async () => {
    await renderMarkdown('```js\nlet a;\n```\n\n```\nplain\n```\n\n    indented\n\n```mermaid\ngraph\n```\n');
    addCopyButtons();
    const buttons = content().querySelectorAll('.copy-btn');
    expect(buttons).toHaveLength(2);
    for (const button of buttons) {
      expect(button.parentElement.matches('pre.hljs.has-copy')).toBe(true);
      expect(button.parentElement.lastElementChild).toBe(button);
      expect(button.type).toBe('button');
      expect(button.title).toBe('複製');
      expect(button.getAttribute('aria-label')).toBe('複製程式碼');
      // the style sheet draws the glyph while the button shows
      expect(button.textContent).toBe('');
    }
  });

  test('copies exactly the code text, shows "✓" for COPY_FEEDBACK_MS, and does not bubble', async () => {
    vi.useFakeTimers();
    await renderMarkdown('```js\nconst a = "<b>";\nline 2\n```\n');
    const bubbled = vi.fn();
    content().addEventListener('click', bubbled);
    const button = content().querySelector('.copy-btn');
    button.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(clipboard.written).toEqual(['const a = "<b>";\nline 2\n']);
    expect(bubbled).not.toHaveBeenCalled();
    expect(button.textContent).toBe('✓');
    expect(button.classList.contains('copied')).toBe(true);
    await vi.advanceTimersByTimeAsync(COPY_FEEDBACK_MS - 1);
    expect(button.textContent).toBe('✓');
    await vi.advanceTimersByTimeAsync(1);
    expect(button.textContent).toBe('');
    expect(button.classList.contains('copied')).toBe(false);
  });

  // The content's one listener serves the buttons: what it copies must follow
  // the button clicked, whatever block it sits in and however the block came.
  test.each([
    { name: "the second block's button copies the second block", click: (buttons) => buttons[1], written: ['two\n'] },
    {
      name: 'a button in a cloned block still copies',
      click: (buttons) => {
        const copy = buttons[0].parentElement.cloneNode(true);
        content().append(copy);
        return copy.querySelector('.copy-btn');
      },
      written: ['one\n'],
    },
    {
      name: 'a click on the code beside a button copies nothing',
      click: (buttons) => buttons[0].parentElement.querySelector('code'),
      written: [],
    },
    {
      name: 'a copy-btn outside the content copies nothing',
      click: (buttons) => {
        const pre = buttons[0].parentElement.cloneNode(true);
        document.body.append(pre);
        return pre.querySelector('.copy-btn');
      },
      written: [],
    },
  ])('$name', async ({ click, written }) => {
    await renderMarkdown('```\none\n```\n\n```js\ntwo\n```\n');
    click([...content().querySelectorAll('.copy-btn')]).click();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(clipboard.written).toEqual(written);
  });

  test('wiring the renderer again on the same content copies once per click', async () => {
    initRenderer();
    await renderMarkdown('```\nonce\n```\n');
    content().querySelector('.copy-btn').click();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(clipboard.written).toEqual(['once\n']);
  });

  test.each([
    [
      'the write is refused',
      (c) => {
        c.fail = true;
      },
    ],
    [
      'there is no clipboard interface',
      () => Object.defineProperty(navigator, 'clipboard', { configurable: true, value: undefined }),
    ],
  ])('when %s the toast says "複製失敗" and the button is unchanged', async (_, breakClipboard) => {
    await renderMarkdown('```\nx\n```\n');
    breakClipboard(clipboard);
    const button = content().querySelector('.copy-btn');
    button.click();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(toasts).toEqual(['複製失敗']);
    expect(button.textContent).toBe('');
    expect(button.classList.contains('copied')).toBe(false);
  });
});

describe('column widths storage', () => {
  test('keys name the document path and table index; none without a document', () => {
    expect(columnWidthsKey(0)).toBeNull();
    saveColumnWidths(0, [10]);
    expect(localStorage.length).toBe(0);
    expect(loadColumnWidths(0)).toBeNull();
    currentPath = 'C:\\docs\\a.md';
    expect(columnWidthsKey(3)).toBe('colw:C:\\docs\\a.md::3');
  });

  test('saved widths are rounded, halves up', () => {
    currentPath = '/d/a.md';
    saveColumnWidths(1, [40, 80.5, 99.49, 120.7]);
    expect(localStorage.getItem('colw:/d/a.md::1')).toBe('[40,81,99,121]');
  });

  test.each([
    ['no entry', null, null],
    ['a list of numbers', '[50,60.5]', [50, 60.5]],
    ['bad JSON', '[50,', null],
    ['not a list', '{"0":50}', null],
    ['a list with a string', '[50,"60"]', null],
    ['a list with null', '[50,null]', null],
  ])('stored value with %s', (_, stored, expected) => {
    currentPath = '/d/a.md';
    if (stored !== null) localStorage.setItem('colw:/d/a.md::0', stored);
    expect(loadColumnWidths(0)).toEqual(expected);
  });
});

describe('makeTablesResizable', () => {
  const TABLE = '| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n';
  const colWidths = (table) => [...table.querySelectorAll('colgroup > col')].map((col) => col.style.width);

  test('every table is wrapped; only header cells in thead get resizers', async () => {
    await renderMarkdown(`${TABLE}\n<table><tr><td>raw</td></tr></table>\n`);
    const [first, raw] = content().querySelectorAll('table');
    expect(first.parentElement.className).toBe('md-table-wrap');
    expect(first.querySelectorAll('th.has-resizer > .col-resizer')).toHaveLength(3);
    expect(raw.parentElement.className).toBe('md-table-wrap');
    expect(raw.querySelector('.col-resizer, colgroup')).toBeNull();
    makeTablesResizable();
    expect(content().querySelectorAll('.md-table-wrap')).toHaveLength(2); // not wrapped twice
  });

  test('stored widths of the right length are applied; another length is ignored', async () => {
    currentPath = '/d/a.md';
    localStorage.setItem('colw:/d/a.md::0', '[50,60,70]');
    localStorage.setItem('colw:/d/a.md::1', '[50,60]');
    await renderMarkdown(`${TABLE}\n${TABLE}`);
    const [first, second] = content().querySelectorAll('table');
    expect(first.firstElementChild.tagName).toBe('COLGROUP');
    expect(colWidths(first)).toEqual(['50px', '60px', '70px']);
    expect(first.classList.contains('resizable')).toBe(true);
    expect(first.style.width).toBe('180px');
    expect(second.querySelector('colgroup')).toBeNull();
    expect(second.classList.contains('resizable')).toBe(false);
  });

  test('the index counts raw HTML and nested tables in document order', async () => {
    currentPath = '/d/a.md';
    localStorage.setItem('colw:/d/a.md::2', '[90,91,92]');
    await renderMarkdown(`<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>\n\n${TABLE}`);
    expect(colWidths(content().querySelectorAll('table')[2])).toEqual(['90px', '91px', '92px']);
  });

  function drag(handle, fromX, toXs) {
    handle.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: fromX }));
    for (const x of toXs) window.dispatchEvent(new MouseEvent('mousemove', { clientX: x }));
    window.dispatchEvent(new MouseEvent('mouseup', { clientX: toXs.at(-1) }));
  }

  test('a drag freezes the rendered widths, stops at MIN_COL_WIDTH, keeps the sum, and is stored', async () => {
    currentPath = '/d/a.md';
    await renderMarkdown(`${TABLE}\n${TABLE}`);
    const table = content().querySelectorAll('table')[1];
    const headers = table.querySelectorAll('th');
    [100.25, 80, 60].forEach((width, i) => fakeBox(headers[i], { width }));
    const handle = headers[0].querySelector('.col-resizer');

    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: 200 });
    handle.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(document.body.classList.contains('col-resizing')).toBe(true);
    expect(colWidths(table)).toEqual(['100.25px', '80px', '60px']);
    expect(table.style.width).toBe('240.25px');

    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 230 }));
    expect(colWidths(table)[0]).toBe('130.25px');
    expect(table.style.width).toBe('270.25px');
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: -500 }));
    expect(colWidths(table)[0]).toBe(`${MIN_COL_WIDTH}px`);
    expect(table.style.width).toBe(`${MIN_COL_WIDTH + 140}px`);
    window.dispatchEvent(new MouseEvent('mouseup', { clientX: -500 }));
    expect(document.body.classList.contains('col-resizing')).toBe(false);
    expect(localStorage.getItem('colw:/d/a.md::1')).toBe('[40,80,60]');

    // released: further moves change nothing
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 900 }));
    expect(colWidths(table)[0]).toBe('40px');

    await renderMarkdown(`${TABLE}\n${TABLE}`, true);
    expect(colWidths(content().querySelectorAll('table')[1])).toEqual(['40px', '80px', '60px']);
  });

  test('a second drag starts from the stored column width, not the rendered box', async () => {
    currentPath = '/d/a.md';
    localStorage.setItem('colw:/d/a.md::0', '[120,80,60]');
    await renderMarkdown(TABLE);
    const table = content().querySelector('table');
    const headers = table.querySelectorAll('th');
    headers.forEach((header) => fakeBox(header, { width: 999 }));
    drag(headers[1].querySelector('.col-resizer'), 10, [25]);
    expect(colWidths(table)).toEqual(['120px', '95px', '60px']);
    expect(table.style.width).toBe('275px');
    expect(localStorage.getItem('colw:/d/a.md::0')).toBe('[120,95,60]');
  });

  test('a press beside the handle starts no drag; one on a table rendered again keeps its index', async () => {
    currentPath = '/d/a.md';
    await renderMarkdown(`${TABLE}\n${TABLE}`);
    const header = content().querySelectorAll('table')[1].querySelector('th');
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: 5 });
    header.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(false);
    expect(document.body.classList.contains('col-resizing')).toBe(false);

    await renderMarkdown(`text before\n\n${TABLE}\n${TABLE}`, true);
    const headers = content().querySelectorAll('table')[1].querySelectorAll('th');
    headers.forEach((each) => fakeBox(each, { width: 70 }));
    drag(headers[2].querySelector('.col-resizer'), 0, [5]);
    expect(localStorage.getItem('colw:/d/a.md::1')).toBe('[70,70,75]');
  });

  test('without a current document a drag resizes but stores nothing', async () => {
    await renderMarkdown(TABLE);
    const headers = content().querySelectorAll('th');
    headers.forEach((header) => fakeBox(header, { width: 50 }));
    drag(headers[2].querySelector('.col-resizer'), 0, [30]);
    expect(colWidths(content().querySelector('table'))).toEqual(['50px', '50px', '80px']);
    expect(localStorage.length).toBe(0);
  });
});
