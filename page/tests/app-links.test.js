import { describe, test, expect, beforeEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

import { fake } from './support/fake-shell.js';
import { loadSkeleton } from './support/page-skeleton.js';
import { installLayoutFakes } from './fixtures/render/support.js';
import { linkAction, initDocumentLinks } from '../app/links.js';
import { t } from '../app/i18n.js';
import { initDocument, openDocument, setEditMode, getCurrentPath } from '../app/document.js';
import { initRenderer } from '../render/pipeline.js';
import { configureRenderContext } from '../render/context.js';
import { showToast } from '../app/toast.js';
import { applyImagePolicy, LOCAL_IMAGES_POLICY, BLOCK_REMOTE_IMAGES_KEY } from '../app/privacy.js';

describe('linkAction', () => {
  const doc = '/home/ann/book/intro.md';
  test.each([
    { href: '#install', expected: { kind: 'fragment', fragment: '#install' } },
    { href: 'chapter2.md', expected: { kind: 'document', path: '/home/ann/book/chapter2.md', fragment: '' } },
    {
      href: 'Chapter2.MD#Setup',
      expected: { kind: 'document', path: '/home/ann/book/Chapter2.MD', fragment: '#Setup' },
    },
    {
      href: 'notes.markdown?raw=1',
      expected: { kind: 'document', path: '/home/ann/book/notes.markdown', fragment: '' },
    },
    {
      href: './parts/../parts/one.md',
      expected: { kind: 'document', path: '/home/ann/book/parts/one.md', fragment: '' },
    },
    { href: '../other.md', expected: { kind: 'document', path: '/home/ann/other.md', fragment: '' } },
    { href: 'my%20notes.md', expected: { kind: 'document', path: '/home/ann/book/my notes.md', fragment: '' } },
    { href: 'https://example.com/', expected: { kind: 'external' } },
    { href: 'HTTP://example.com/', expected: { kind: 'external' } },
    { href: 'mailto:ann@example.com', expected: { kind: 'external' } },
    { href: 'tel:+123', expected: { kind: 'external' } },
  ])('$href', ({ href, expected }) => {
    expect(linkAction(href, doc)).toEqual(expected);
  });

  test.each([
    ['/index.html', 'a root-relative path (a second copy of the app)'],
    ['/__bridge', 'the bridge'],
    ['//evil.example/x.md', 'a protocol-relative address'],
    ['javas%63ript:alert(1)', 'an encoded scheme is a relative non-Markdown name'],
    ['file:///etc/passwd', 'a file URL'],
    ['ftp://example.com/a.md', 'an unknown scheme'],
    ['picture.png', 'another local file type'],
    ['chapter2.md.html', 'a name that only contains .md'],
    ['bad%E0%A4.md', 'broken percent-encoding'],
    ['a%00.md', 'a NUL byte'],
    ['../../../../../x.md', 'climbing above the root'],
    ['', 'an empty href'],
  ])('refuses %s (%s)', (href) => {
    expect(linkAction(href, doc)).toEqual({ kind: 'refused' });
  });

  test('a relative link with no open document is refused', () => {
    expect(linkAction('chapter2.md', null)).toEqual({ kind: 'refused' });
  });

  test('a Windows-style document path keeps its separator', () => {
    expect(linkAction('b.md', 'C:\\docs\\a.md')).toEqual({ kind: 'document', path: 'C:\\docs\\b.md', fragment: '' });
  });
});

describe('applyImagePolicy', () => {
  beforeEach(() => {
    localStorage.clear();
    document.head.innerHTML = '';
  });

  test.each([
    { stored: null, added: false },
    { stored: 'false', added: false },
    { stored: 'true', added: true },
  ])('setting $stored adds the local-images policy: $added', ({ stored, added }) => {
    if (stored !== null) localStorage.setItem(BLOCK_REMOTE_IMAGES_KEY, stored);
    applyImagePolicy();
    const meta = document.head.querySelector('meta[http-equiv="Content-Security-Policy"]');
    expect(meta?.content ?? null).toBe(added ? LOCAL_IMAGES_POLICY : null);
  });
});

describe('a click on a link in the document', () => {
  const DOC = '/docs/book.md';
  const disk = new Map([
    [
      DOC,
      '# Book\n\n[next](chapter2.md) [home](/index.html) [web](https://example.com/) [down](#end)\n\n<p id="end">end</p>\n',
    ],
    ['/docs/chapter2.md', '# Chapter two\n'],
  ]);
  const reads = () => fake.calls.filter((call) => call.command === 'read_md').map((call) => call.args.path);
  const click = (href) =>
    document
      .querySelector(`#content a[href="${href}"]`)
      .dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));

  beforeEach(async () => {
    installLayoutFakes();
    loadSkeleton();
    fake.reset();
    fake.commands.read_md = ({ path }) => disk.get(path);
    fake.commands.watch_file = () => null;
    configureRenderContext({ currentPath: getCurrentPath, showToast });
    initDocument();
    initDocumentLinks();
    initRenderer();
    await openDocument(DOC);
    fake.calls = [];
  });

  test('on a relative Markdown link opens that file in this window', async () => {
    expect(click('chapter2.md')).toBe(false); // no navigation
    await vi.waitFor(() => expect(document.querySelector('#content h1')?.textContent).toBe('Chapter two'));
    expect(reads()).toEqual(['/docs/chapter2.md']);
  });

  test('on a relative Markdown link with unsaved edits asks first and opens nothing yet', () => {
    setEditMode(true);
    const editor = document.getElementById('editor');
    editor.value = '# Book, edited\n';
    editor.dispatchEvent(new Event('input'));
    expect(click('chapter2.md')).toBe(false);
    expect(document.getElementById('close-modal').hidden).toBe(false);
    expect(reads()).toEqual([]);
  });

  test('on a root-relative link only shows that it cannot be opened', () => {
    expect(click('/index.html')).toBe(false);
    expect(document.getElementById('toast').textContent).toBe(t('toast.linkRefused'));
    expect(reads()).toEqual([]);
  });

  test.each(['#end', '#nowhere'])('on the fragment %s never navigates', (href) => {
    if (href === '#nowhere') document.querySelector('#content a[href="#end"]').setAttribute('href', href);
    expect(click(href)).toBe(false);
    expect(document.getElementById('toast').hidden).toBe(true);
  });

  test('on a web link is left to the link opener', () => {
    expect(click('https://example.com/')).toBe(true);
    expect(document.getElementById('toast').hidden).toBe(true);
  });
});
