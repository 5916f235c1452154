import { beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';
import { installLayoutFakes } from './fixtures/render/support.js';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('highlight.js/styles/github.min.css?raw', () => ({ default: '' }));
vi.mock('highlight.js/styles/github-dark.min.css?raw', () => ({ default: '' }));

import { fake } from './support/fake-shell.js';
import { renderMarkdown, initRenderer } from '../render/pipeline.js';
import { configureRenderContext } from '../render/context.js';
import { exportHtml } from '../app/export.js';
import { embedLocalImages, localImagePath } from '../app/export-images.js';
import { wireAppRenderContext } from './support/app-render-context.js';

const PNG = { type: 'image/png', data: 'iVBORw0KGgo=' };
const SVG = { type: 'image/svg+xml', data: btoa('<svg xmlns="http://www.w3.org/2000/svg"/>') };

describe('localImagePath', () => {
  test.each([
    ['pics/a.png', '/d/pics/a.png'],
    ['my%20pic.png', '/d/my pic.png'],
    ['../shared/b.png', '/d/../shared/b.png'],
    ['./x.png', '/d/./x.png'],
    ['%E5%9C%96.png', '/d/圖.png'],
    ['asset://localhost/other/place/c%20d.png', '/other/place/c d.png'],
    ['asset://localhost/C%3A/pics/e.png', 'C:/pics/e.png'],
    ['file:///srv/pics/f%20g.png', '/srv/pics/f g.png'],
    ['file://localhost/srv/h.png', '/srv/h.png'],
    ['file://server/share/i.png', null],
    ['C:%5Cpics%5Cm%20x.png', 'C:\\pics\\m x.png'],
    ['D:/pics/n.png', 'D:/pics/n.png'],
    ['https://example.com/j.png', null],
    ['http://example.com/k.png', null],
    ['data:image/png;base64,AAAA', null],
    ['//cdn.example.com/l.png', null],
    ['#top', null],
    ['', null],
    ['broken%E0%A4%A.png', null],
  ])('%s', (source, path) => {
    expect(localImagePath(source, '/d')).toBe(path);
  });
});

// A small export as buildExportDocument writes one.
const exportOf = (body, head = '') =>
  [
    '<!doctype html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="UTF-8">',
    head,
    '<title>Note</title>',
    '</head>',
    '<body>',
    `<article class="markdown-body">${body}</article>`,
    '</body>',
    '</html>',
  ].join('\n');

const sourcesOf = (html) =>
  [...new DOMParser().parseFromString(html, 'text/html').querySelectorAll('img')].map((img) => img.getAttribute('src'));

describe('embedLocalImages', () => {
  test('local images become data URLs; remote, data and unreadable ones stay as they were', async () => {
    const policy = `<meta http-equiv="Content-Security-Policy" content="img-src 'self' file: data: blob:">`;
    const html = exportOf(
      [
        '<p><img src="pics/a.png" alt="a"></p>',
        '<p><img src="https://example.com/b.png"></p>',
        '<p><img src="data:image/gif;base64,R0lG"></p>',
        '<p><img src="missing.png"></p>',
        '<p><img src="notes.png"></p>',
        '<p><img src="drawing.svg"></p>',
        '<p><img alt="again > once" src="pics/a.png"></p>',
        '<style>/* <img src="pics/a.png"> is text here */</style>',
      ].join(''),
      policy,
    );
    const read = [];
    const answers = {
      '/docs/pics/a.png': PNG,
      '/docs/drawing.svg': SVG,
      // what a host would never answer, but the page must not write it in
      '/docs/notes.png': { type: 'text/html', data: 'PHNjcmlwdD4=' },
    };
    const result = await embedLocalImages(html, '/docs/Note.md', {
      readImage: async (path) => {
        read.push(path);
        if (!answers[path]) throw new Error('Failed to read: No such file or directory');
        return answers[path];
      },
    });
    expect(sourcesOf(result)).toEqual([
      'data:image/png;base64,iVBORw0KGgo=',
      'https://example.com/b.png',
      'data:image/gif;base64,R0lG',
      'missing.png',
      'notes.png',
      `data:image/svg+xml;base64,${SVG.data}`,
      'data:image/png;base64,iVBORw0KGgo=',
    ]);
    expect(read).toEqual(['/docs/pics/a.png', '/docs/missing.png', '/docs/notes.png', '/docs/drawing.svg']);
    // nothing but those sources changed, to the character (the style's text not at all)
    const [beforeStyle, style] = html.split('<style>');
    const expected =
      beforeStyle.replace(/<img (alt="[^"]*" )?src="(pics\/a\.png|drawing\.svg)"/g, '<img $1src="DATA"')
      + '<style>'
      + style;
    expect(result.replace(/data:image\/(png|svg\+xml);base64,[^"]*/g, 'DATA')).toBe(expected);
    const page = new DOMParser().parseFromString(result, 'text/html');
    expect(result.startsWith('<!doctype html>\n<html lang="en">')).toBe(true);
    expect(page.querySelector('meta[http-equiv="Content-Security-Policy"]').getAttribute('content')).toBe(
      "img-src 'self' file: data: blob:",
    );
    expect(page.querySelector('title').textContent).toBe('Note');
    // the SVG is still only an image: nothing that would run it as a page
    expect(page.querySelectorAll('object, embed, iframe').length).toBe(0);
    expect(page.querySelector('style').textContent).toBe('/* <img src="pics/a.png"> is text here */');
  });

  test('without a local image the text comes back as it was, and nothing is read', async () => {
    const reader = vi.fn();
    for (const html of [exportOf('<p>no images</p>'), exportOf('<p><img src="https://example.com/b.png"></p>')]) {
      expect(await embedLocalImages(html, '/docs/Note.md', { readImage: reader })).toBe(html);
    }
    expect(reader).not.toHaveBeenCalled();
  });

  test('images past the limit of all images together stay links; a file used twice counts twice', async () => {
    // 9 bytes each: the first two fit in 21, the third does not, a 3-byte one still does
    const nine = { type: 'image/png', data: 'AAAAAAAAAAAA' };
    const html = exportOf(
      '<img src="one.png"><img src="one.png"><img src="three.png"><img src="one.png"><img src="small.png">',
    );
    const read = [];
    const result = await embedLocalImages(html, '/docs/Note.md', {
      readImage: async (path) => {
        read.push(path);
        return path.endsWith('small.png') ? { type: 'image/gif', data: 'R0lG' } : nine;
      },
      limit: 21,
    });
    expect(sourcesOf(result)).toEqual([
      'data:image/png;base64,AAAAAAAAAAAA',
      'data:image/png;base64,AAAAAAAAAAAA',
      'three.png',
      'one.png',
      'data:image/gif;base64,R0lG',
    ]);
    expect(read).toEqual(['/docs/one.png', '/docs/three.png', '/docs/small.png']);
  });
});

describe('the HTML export through the save dialog', () => {
  beforeEach(() => {
    fake.reset();
    localStorage.clear();
    loadSkeleton();
    installLayoutFakes();
    wireAppRenderContext();
    configureRenderContext({
      currentPath: () => '/home/me/my docs/Note.md',
      isDarkTheme: () => false,
      showToast: () => {},
      remoteImagesBlocked: () => false,
    });
    initRenderer();
    fake.commands.write_md = () => null;
    fake.commands.path_exists = () => false;
    fake.saveAnswer = (options) => `${options.folder}/${options.defaultName}`;
  });

  test('asks the host for each local file by its native path and writes the images in', async () => {
    fake.commands.read_image = ({ path }) => {
      if (path === '/home/me/my docs/pics/a b.png' || path === '/home/me/my docs/./root.png') return PNG;
      throw 'Failed to read: No such file or directory (os error 2)';
    };
    await renderMarkdown(
      [
        '![a](pics/a%20b.png)',
        '<img src="raw name.png">',
        '![root](/root.png)',
        '![web](https://example.com/c.png)',
      ].join('\n\n') + '\n',
    );
    await exportHtml();
    const reads = fake.calls.filter((call) => call.command === 'read_image').map((call) => call.args.path);
    expect(reads).toEqual([
      '/home/me/my docs/pics/a b.png',
      '/home/me/my docs/raw name.png',
      '/home/me/my docs/./root.png',
    ]);
    const written = fake.calls.find((call) => call.command === 'write_md').args.content;
    expect(sourcesOf(written)).toEqual([
      'data:image/png;base64,iVBORw0KGgo=',
      'raw%20name.png',
      'data:image/png;base64,iVBORw0KGgo=',
      'https://example.com/c.png',
    ]);
  });
});
