import { describe, test, expect, afterEach } from 'vitest';
import { externalLinkFor, installLinkOpener } from '../shell/link-opener.js';

// A real click dispatched on a real anchor in jsdom, so composedPath and
// defaultPrevented are the DOM's own.
function clickOn(html, init = {}, { prevent = false } = {}) {
  document.body.innerHTML = html;
  const target = document.querySelector('[data-click]') ?? document.querySelector('a');
  if (prevent) target.addEventListener('click', (e) => e.preventDefault(), { once: true });
  const opened = [];
  const uninstall = installLinkOpener(window, async (url) => {
    opened.push(url);
  });
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  const notCancelled = target.dispatchEvent(event);
  uninstall();
  return { opened, defaultPrevented: !notCancelled };
}

describe('link opener', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  test.each([
    {
      name: 'target _blank https',
      html: '<a href="https://example.org/a" target="_blank">x</a>',
      init: {},
      url: 'https://example.org/a',
    },
    {
      name: 'ctrl-click http',
      html: '<a href="http://example.org/">x</a>',
      init: { ctrlKey: true },
      url: 'http://example.org/',
    },
    {
      name: 'shift-click mailto',
      html: '<a href="mailto:a@example.org">x</a>',
      init: { shiftKey: true },
      url: 'mailto:a@example.org',
    },
    { name: 'tel with _blank', html: '<a href="tel:+123" target="_blank">x</a>', init: {}, url: 'tel:+123' },
    {
      name: 'capital scheme',
      html: '<a href="HTTPS://EXAMPLE.ORG/" target="_blank">x</a>',
      init: {},
      url: 'https://example.org/',
    },
    {
      name: 'click on a child of the anchor',
      html: '<a href="https://e.org/" target="_blank"><b data-click>x</b></a>',
      init: {},
      url: 'https://e.org/',
    },
  ])('opens externally: $name', ({ html, init, url }) => {
    const { opened, defaultPrevented } = clickOn(html, init);
    expect(opened).toEqual([url]);
    expect(defaultPrevented).toBe(true);
  });

  test.each([
    { name: 'plain click without _blank', html: '<a href="https://example.org/">x</a>', init: {} },
    { name: 'middle button', html: '<a href="https://e.org/" target="_blank">x</a>', init: { button: 1 } },
    { name: 'meta held', html: '<a href="https://e.org/" target="_blank">x</a>', init: { metaKey: true } },
    { name: 'alt held', html: '<a href="https://e.org/" target="_blank">x</a>', init: { altKey: true } },
    { name: 'javascript scheme', html: '<a href="javascript:void 0" target="_blank">x</a>', init: {} },
    { name: 'file scheme', html: '<a href="file:///etc/passwd" target="_blank">x</a>', init: {} },
    {
      name: 'relative link resolves to our origin',
      html: '<base href="app://localhost/index.html"><a href="other.md" target="_blank">x</a>',
      init: {},
    },
    { name: 'anchor without href', html: '<a target="_blank">x</a>', init: { ctrlKey: true } },
    { name: 'not inside a link', html: '<span data-click>x</span>', init: { ctrlKey: true } },
  ])('leaves alone: $name', ({ html, init }) => {
    const { opened, defaultPrevented } = clickOn(html, init);
    expect(opened).toEqual([]);
    expect(defaultPrevented).toBe(false);
  });

  test('a click the page already handled is not opened again', () => {
    const { opened } = clickOn('<a href="https://e.org/" target="_blank">x</a>', {}, { prevent: true });
    expect(opened).toEqual([]);
  });

  test('only clicks count', () => {
    document.body.innerHTML = '<a href="https://e.org/" target="_blank">x</a>';
    const event = new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: 0 });
    document.querySelector('a').dispatchEvent(event);
    expect(externalLinkFor(event)).toBe(null);
  });
});
