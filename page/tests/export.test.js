import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';
import { installLayoutFakes } from './fixtures/render/support.js';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('mermaid', () => ({
  default: {
    initialize() {},
    async run({ nodes }) {
      for (const node of nodes) node.innerHTML = '<svg viewBox="0 0 10 10"><g></g></svg>';
    },
  },
}));

// Vitest hands CSS imports over empty unless CSS processing is switched on for
// them; the build gives the file's text, which is what these stand in for.
vi.mock('highlight.js/styles/github.min.css?raw', async () => {
  const { readFileSync } = await import('node:fs');
  return { default: readFileSync('node_modules/highlight.js/styles/github.min.css', 'utf8') };
});
vi.mock('highlight.js/styles/github-dark.min.css?raw', async () => {
  const { readFileSync } = await import('node:fs');
  return { default: readFileSync('node_modules/highlight.js/styles/github-dark.min.css', 'utf8') };
});

import { fake } from './support/fake-shell.js';
import { LIGHT_CODE_FIXES } from '../render/code-style.js';
import { renderMarkdown, initRenderer } from '../render/pipeline.js';
import { configureRenderContext } from '../render/context.js';
import { wireAppRenderContext } from './support/app-render-context.js';
import { buildExportDocument, exportHtml, exportPathFor, exportTitleFor } from '../app/export.js';

wireAppRenderContext();

const styleFile = (name) =>
  readFileSync(join(__dirname, '..', '..', 'node_modules', 'highlight.js', 'styles', name), 'utf8');
const githubStyle = styleFile('github.min.css');
const githubDarkStyle = styleFile('github-dark.min.css');

// The stylesheet as the exported file must carry it, written out by hand.
const EXPECTED_STYLESHEET = `
:root{color-scheme:light;--bg:#fff;--fg:#1f2328;--muted:#59636e;--border:#d1d9e0;--code-bg:#f6f8fa;--accent:#0969da;--stripe:#f6f8fa}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font-family:system-ui,"Noto Sans","DejaVu Sans",-apple-system,"Segoe UI",Helvetica,Arial,sans-serif,"Noto Color Emoji";font-size:16px;line-height:1.6;display:flex;align-items:flex-start}
.toc{flex:0 0 264px;width:264px;position:sticky;top:0;max-height:100vh;overflow:auto;padding:24px 12px 40px;border-right:1px solid var(--border);font-size:13.5px;line-height:1.5}
.toc a{display:block;padding:3px 10px;margin:1px 0;color:var(--muted);text-decoration:none;border-left:2px solid transparent;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.toc a:hover{color:var(--fg);background:var(--code-bg)}
.toc .l1{font-weight:600}.toc .l2{padding-left:22px}.toc .l3{padding-left:34px;font-size:13px}
.markdown-body{flex:1;min-width:0;max-width:860px;margin:0 auto;padding:32px 40px 80px;word-wrap:break-word}
.markdown-body h1,.markdown-body h2{border-bottom:1px solid var(--border);padding-bottom:.3em}
.markdown-body h1,.markdown-body h2,.markdown-body h3,.markdown-body h4{margin-top:1.4em;margin-bottom:.6em;font-weight:600;line-height:1.25}
.markdown-body a{color:var(--accent);text-decoration:none}.markdown-body a:hover{text-decoration:underline}
.markdown-body code{background:var(--code-bg);padding:.2em .4em;border-radius:6px;font-size:85%;font-family:"DejaVu Sans Mono","Noto Sans Mono","Liberation Mono",ui-monospace,monospace}
.markdown-body pre{background:var(--code-bg);padding:16px;border-radius:8px;overflow:auto;line-height:1.45}
.markdown-body pre code{background:transparent;padding:0;font-size:90%}
.markdown-body blockquote{margin:0;padding:0 1em;color:var(--muted);border-left:4px solid var(--border)}
.markdown-body table{border-collapse:collapse;display:block;width:max-content;max-width:100%;overflow:auto;margin:1em 0}
.markdown-body th,.markdown-body td{border:1px solid var(--border);padding:6px 13px}
.markdown-body tr:nth-child(2n){background:var(--stripe)}
.markdown-body img{max-width:100%}
.markdown-body hr{border:none;border-top:1px solid var(--border);margin:1.6em 0}
.markdown-body .task-list-item{list-style:none}
.markdown-body .task-list-item input{margin:0 .4em .25em -1.4em}
.markdown-body ol>.task-list-item{list-style-type:inherit}.markdown-body ol>.task-list-item input{margin:0 .4em .25em 0}
.markdown-body pre.mermaid{background:transparent;text-align:center;padding:8px 0}
.fm-card{margin:0 0 2em;padding:18px 20px;border:1px solid var(--border);border-left:4px solid var(--accent);border-radius:10px;background:var(--code-bg)}
.fm-card .fm-title{font-size:1.5em;font-weight:700;line-height:1.3}.fm-card .fm-desc{margin-top:4px;color:var(--muted)}
.fm-card .fm-meta{display:flex;flex-wrap:wrap;gap:6px;margin-top:12px}
.fm-card .fm-chip{font-size:12.5px;padding:2px 10px;border-radius:999px;border:1px solid var(--border);background:var(--bg);color:var(--muted);white-space:nowrap}
.fm-card .fm-tag{color:var(--accent);border-color:var(--accent)}.fm-card .fm-badge{background:#9a5b13;border-color:#9a5b13;color:#fff;font-weight:600}
.fm-card .fm-dl{display:grid;grid-template-columns:max-content 1fr;gap:4px 16px;margin:14px 0 0;padding-top:12px;border-top:1px dashed var(--border);font-size:13.5px}
.fm-card .fm-dl dt{color:var(--muted);font-family:"DejaVu Sans Mono","Noto Sans Mono","Liberation Mono",ui-monospace,monospace}.fm-card .fm-dl dd{margin:0;word-break:break-word}
`;

let currentPath;
let dark;
let blocked;
let toasts;

const byId = (id) => document.getElementById(id);

function parseExport(text) {
  return new DOMParser().parseFromString(text, 'text/html');
}

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  loadSkeleton();
  installLayoutFakes();
  currentPath = '/docs/Note.md';
  dark = false;
  blocked = false;
  toasts = [];
  configureRenderContext({
    currentPath: () => currentPath,
    isDarkTheme: () => dark,
    showToast: (text) => toasts.push(text),
    remoteImagesBlocked: () => blocked,
  });
  initRenderer();
  fake.commands.write_md = () => null;
  fake.commands.path_exists = () => false;
  // The user takes the proposed file unless a test says otherwise.
  fake.saveAnswer = (options) => `${options.folder}/${options.defaultName}`;
});

describe('output path and title', () => {
  test.each([
    { path: '/docs/Note.md', output: '/docs/Note.html', title: 'Note' },
    { path: '/docs/Note.MD', output: '/docs/Note.html', title: 'Note' },
    { path: '/docs/long.Markdown', output: '/docs/long.html', title: 'long' },
    { path: '/docs/plain.txt', output: '/docs/plain.txt.html', title: 'plain.txt' },
    { path: '/docs/page.html', output: '/docs/page.html.html', title: 'page.html' },
    { path: '/docs/x.md.md', output: '/docs/x.md.html', title: 'x.md' },
    { path: 'C:\\docs\\Win.md', output: 'C:\\docs\\Win.html', title: 'Win' },
    { path: '/docs/R&D <draft>.md', output: '/docs/R&D <draft>.html', title: 'R&amp;D &lt;draft&gt;' },
  ])('$path', ({ path, output, title }) => {
    expect(exportPathFor(path)).toBe(output);
    expect(exportTitleFor(path)).toBe(title);
  });

  test('no document gives the title "Document"', () => {
    expect(exportTitleFor(null)).toBe('Document');
  });
});

describe('the exported document', () => {
  test.each([
    { name: 'with remote images blocked, the export blocks them too', blockedNow: true },
    { name: 'with remote images allowed, the export sets no image policy', blockedNow: false },
  ])('$name', async ({ blockedNow }) => {
    blocked = blockedNow;
    await renderMarkdown('![badge](https://img.example.com/b.svg) ![local](pic.png)\n');
    const exported = parseExport(buildExportDocument());
    const policies = [...exported.head.querySelectorAll('meta[http-equiv="Content-Security-Policy"]')];
    if (!blockedNow) {
      expect(policies).toEqual([]);
      return;
    }
    // in force before the body's first image: it comes first after the charset
    expect(exported.head.firstElementChild.getAttribute('charset')).toBe('UTF-8');
    expect(exported.head.children[1]).toBe(policies[0]);
    const directive = policies[0].content
      .split(';')
      .map((part) => part.trim().split(/\s+/))
      .find(([name]) => name === 'img-src');
    // only the file's own place, local files and inline data: no network source
    expect(directive.slice(1).sort()).toEqual(["'self'", 'blob:', 'data:', 'file:']);
    expect(exported.querySelector('img[alt="badge"]').getAttribute('src')).toBe('https://img.example.com/b.svg');
  });

  test('line structure, head, stylesheet and light highlight style', async () => {
    await renderMarkdown('# One\n\ntext\n\n## Two\n');
    const lines = buildExportDocument().split('\n');
    expect(lines.slice(0, 6)).toEqual([
      '<!doctype html>',
      '<html lang="zh-Hant">',
      '<head>',
      '<meta charset="UTF-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
      '<title>Note</title>',
    ]);
    const text = lines.join('\n');
    expect(text).toContain(
      `\n<style>${EXPECTED_STYLESHEET}</style>\n<style>${githubStyle}${LIGHT_CODE_FIXES}</style>\n</head>\n<body>\n<nav class="toc">\n`,
    );
    expect(text.endsWith('\n</article>\n</body>\n</html>')).toBe(true);
    expect(text).toContain('\n</nav>\n<article class="markdown-body">\n');
  });

  test('the dark theme embeds github-dark and keeps the dark colours whatever the reader prefers', async () => {
    dark = true;
    await renderMarkdown('text\n');
    const text = buildExportDocument();
    expect(text).toContain(`<style>${githubDarkStyle}</style>`);
    expect(text).toContain('<style>\n:root{color-scheme:dark;--bg:#0d1117;');
    expect(text).not.toContain('prefers-color-scheme');
  });

  test.each([
    { dark: false, alert: '--alert-note:#0969da', mark: 'mark{background:#fff8c5' },
    { dark: true, alert: '--alert-note:#4493f8', mark: 'mark{background:#bb800926}' },
  ])(
    'alerts and marks keep the colours of the theme exported in (dark: $dark)',
    async ({ dark: isDark, alert, mark }) => {
      dark = isDark;
      await renderMarkdown('> [!NOTE]\n> Heads up\n\n==marked==\n');
      const text = buildExportDocument();
      expect(text).not.toContain('prefers-color-scheme');
      // the value that wins is the last one given
      expect(text.lastIndexOf('--alert-note:')).toBe(text.lastIndexOf(alert));
      expect(text).toContain(mark);
    },
  );

  test('the title comes from the front matter when it has one', async () => {
    await renderMarkdown('---\ntitle: "Trip <notes> & more"\n---\n# Heading\n');
    expect(buildExportDocument()).toContain('<title>Trip &lt;notes&gt; &amp; more</title>');
    await renderMarkdown('---\ntitle: "  "\n---\n# Heading\n');
    expect(buildExportDocument()).toContain('<title>Note</title>');
  });

  test('the page language follows the interface', async () => {
    const { setLanguage } = await import('../app/i18n.js');
    await renderMarkdown('text\n');
    setLanguage('en');
    try {
      expect(buildExportDocument()).toContain('<html lang="en">');
    } finally {
      setLanguage('zh');
    }
  });

  test('a single heading gives no outline block', async () => {
    await renderMarkdown('# Only\n\n#### deeper\n');
    const text = buildExportDocument();
    expect(text).not.toContain('<nav');
    expect(text).toContain('\n<body>\n<article class="markdown-body">\n');
  });

  test('outline links by level point at the article headings, without <, > and &', async () => {
    await renderMarkdown('# Top\n\n## Mid <&> part\n\n### Low\n\n#### Not listed\n');
    const text = buildExportDocument();
    const nav = text.slice(text.indexOf('<nav class="toc">'), text.indexOf('</nav>') + 6);
    expect(nav).toBe(
      [
        '<nav class="toc">',
        '<a class="l1" href="#user-content-top">Top</a>',
        '<a class="l2" href="#user-content-mid--part">Mid  part</a>',
        '<a class="l3" href="#user-content-low">Low</a>',
        '</nav>',
      ].join('\n'),
    );
    const exported = parseExport(text);
    expect(exported.getElementById('user-content-mid--part').textContent).toBe('Mid <&> part');
    for (const link of exported.querySelectorAll('nav a')) {
      expect(exported.querySelector(`article ${link.getAttribute('href')}`)).not.toBeNull();
    }
  });

  test('headings without an id get their position as id in copy and outline, the view untouched', () => {
    byId('content').innerHTML = '<h1>First</h1><h2 id="kept">Second</h2><h3>Third</h3>';
    const exported = parseExport(buildExportDocument());
    expect([...exported.querySelectorAll('nav a')].map((a) => a.getAttribute('href'))).toEqual([
      '#h-0',
      '#kept',
      '#h-2',
    ]);
    expect(exported.querySelector('article h3').id).toBe('h-2');
    expect(byId('content').querySelector('h3').id).toBe('');
  });

  test('copy buttons, column resizers, table wrappers, colgroups and inline widths are gone; the view keeps them', async () => {
    localStorage.setItem('colw:/docs/Note.md::0', JSON.stringify([120, 80]));
    await renderMarkdown('```js\nlet a = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n');
    const view = byId('content');
    // The view must really carry what the export strips, or this case shows nothing.
    expect(view.querySelector('.copy-btn')).not.toBeNull();
    expect(view.querySelector('.md-table-wrap')).not.toBeNull();
    expect(view.querySelector('.col-resizer')).not.toBeNull();
    expect(view.querySelector('table.resizable colgroup')).not.toBeNull();
    const exported = parseExport(buildExportDocument());
    const article = exported.querySelector('article');
    expect(article.querySelector('.copy-btn, .col-resizer, .md-table-wrap, colgroup, table.resizable')).toBeNull();
    const table = article.querySelector('table');
    expect(table.getAttribute('style')).toBeNull();
    expect(table.parentElement).toBe(article);
    expect(article.querySelector('pre.hljs code').textContent).toBe('let a = 1;\n');
    expect(article.querySelector('.task-list-item input').checked).toBe(true);
    expect(view.querySelector('.copy-btn')).not.toBeNull();
    expect(view.querySelector('.md-table-wrap')).not.toBeNull();
  });

  test('a wrapper without a table stays', () => {
    byId('content').innerHTML = '<div class="md-table-wrap"><p>odd</p></div>';
    expect(parseExport(buildExportDocument()).querySelector('article .md-table-wrap p').textContent).toBe('odd');
  });

  test('images point back at document-relative sources a browser can load', async () => {
    currentPath = '/home/me/my docs/Note.md';
    await renderMarkdown(
      [
        '![a](pics/a.png)',
        '![space](my%20pic.png)',
        '![up](../shared/b.png)',
        '<img src="raw name.png">',
        '![web](https://example.com/c.png)',
        '![data](data:image/png;base64,AAAA)',
      ].join('\n\n') + '\n',
    );
    // The view shows them through the webview's local-file URLs.
    expect(byId('content').querySelector('img').getAttribute('src')).toBe(
      'asset://localhost/home/me/my%20docs/pics/a.png',
    );
    const sources = [...parseExport(buildExportDocument()).querySelectorAll('article img')].map((img) =>
      img.getAttribute('src'),
    );
    expect(sources).toEqual([
      'pics/a.png',
      'my%20pic.png',
      '../shared/b.png',
      'raw%20name.png',
      'https://example.com/c.png',
      'data:image/png;base64,AAAA',
    ]);
  });
});

describe('exportHtml', () => {
  test('proposes <name>.html beside the document and names only the file in the toast', async () => {
    currentPath = '/docs/sub/Report.MD';
    fake.commands.path_exists = () => false;
    await renderMarkdown('# Report\n');
    await exportHtml();
    expect(fake.saveRequests).toEqual([
      {
        title: '匯出 HTML',
        folder: '/docs/sub',
        defaultName: 'Report.html',
        filters: [{ name: 'HTML 檔案', extensions: ['html', 'htm'] }],
        askOverwrite: false,
      },
    ]);
    const write = fake.calls.find((c) => c.command === 'write_md');
    expect(write.args.path).toBe('/docs/sub/Report.html');
    expect(write.args.content).toBe(buildExportDocument());
    expect(toasts).toEqual(['已匯出 Report.html']);
  });

  test('diagrams still waiting for the reader are drawn into the export', async () => {
    await renderMarkdown('# D\n\n```mermaid\ngraph TD; A-->B\n```\n');
    expect(byId('content').querySelector('pre.mermaid svg')).toBeNull();
    await exportHtml();
    const written = parseExport(fake.calls.find((c) => c.command === 'write_md').args.content);
    expect(written.querySelector('article pre.mermaid svg')).not.toBeNull();
  });

  test('writes where the user chose instead', async () => {
    fake.commands.path_exists = () => false;
    fake.saveAnswer = '/elsewhere/Picked.html';
    await renderMarkdown('text\n');
    await exportHtml();
    expect(fake.calls.find((c) => c.command === 'write_md').args.path).toBe('/elsewhere/Picked.html');
    expect(toasts).toEqual(['已匯出 Picked.html']);
  });

  test('a cancelled dialog writes nothing and says nothing', async () => {
    fake.saveAnswer = null;
    await renderMarkdown('text\n');
    await exportHtml();
    expect(fake.calls.filter((c) => c.command === 'write_md' || c.command === 'path_exists')).toEqual([]);
    expect(toasts).toEqual([]);
  });

  test('the document itself is never the target', async () => {
    fake.saveAnswer = '/docs/Note.md';
    fake.commands.path_exists = () => true;
    await renderMarkdown('text\n');
    await exportHtml();
    expect(fake.calls.filter((c) => c.command === 'write_md')).toEqual([]);
    expect(toasts).toEqual(['不能匯出到文件本身，請選另一個檔名']);
  });

  test.each([
    { answer: 'replace-cancel', written: false, toasts: [] },
    { answer: 'replace-confirm', written: true, toasts: ['已匯出 Note.html'] },
    { answer: 'Escape', written: false, toasts: [] },
  ])(
    'an existing file is replaced only when the user says so: $answer',
    async ({ answer, written, toasts: expected }) => {
      const { initExport } = await import('../app/export.js');
      const { initShortcuts } = await import('../app/shortcuts.js');
      initExport();
      initShortcuts();
      fake.commands.path_exists = () => true;
      await renderMarkdown('text\n');
      const running = exportHtml();
      await vi.waitFor(() => expect(byId('replace-modal').hidden).toBe(false));
      expect(byId('replace-question').textContent).toBe('「Note.html」已經存在，要取代它嗎？');
      expect(document.activeElement).toBe(byId('replace-cancel'));
      if (answer === 'Escape') window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      else byId(answer).click();
      await running;
      expect(byId('replace-modal').hidden).toBe(true);
      expect(fake.calls.some((c) => c.command === 'write_md')).toBe(written);
      expect(toasts).toEqual(expected);
    },
  );

  test('a failing existence check writes nothing and says why', async () => {
    fake.commands.path_exists = () => {
      throw 'Permission denied (os error 13)';
    };
    await renderMarkdown('text\n');
    await exportHtml();
    expect(fake.calls.filter((c) => c.command === 'write_md')).toEqual([]);
    expect(toasts).toEqual(['匯出失敗：Permission denied (os error 13)']);
  });

  test('without a document it writes nothing', async () => {
    currentPath = null;
    await exportHtml();
    expect(fake.calls).toEqual([]);
    expect(toasts).toEqual(['沒有開啟的檔案']);
  });

  test('a failed write shows the host error', async () => {
    fake.commands.write_md = ({ path }) => {
      throw `Failed to write ${path}: Permission denied`;
    };
    await renderMarkdown('text\n');
    await exportHtml();
    expect(toasts).toEqual(['匯出失敗：Failed to write /docs/Note.html: Permission denied']);
  });

  test('in edit mode the unsaved editor text is exported', async () => {
    await renderMarkdown('# Saved\n');
    byId('layout').classList.add('mode-edit');
    byId('editor').value = '# Saved\n\nunsaved words\n';
    await exportHtml();
    const write = fake.calls.find((c) => c.command === 'write_md');
    expect(parseExport(write.args.content).querySelector('article').textContent).toContain('unsaved words');
  });

  test('a click on the export button runs the export', async () => {
    const { initExport } = await import('../app/export.js');
    initExport();
    await renderMarkdown('text\n');
    byId('export-btn').click();
    await vi.waitFor(() => expect(toasts).toEqual(['已匯出 Note.html']));
  });
});

describe('the extensions in the export', () => {
  test('links to headings and notes name the ids the exported file has, and no link marks are left', async () => {
    await renderMarkdown(
      '# Intro\n\nSee [install](#installation) and a note[^1].\n\n## Installation\n\n[^1]: The note.\n',
    );
    const exported = parseExport(buildExportDocument());
    const article = exported.querySelector('article');
    expect(article.querySelector('.heading-anchor')).toBeNull();
    const hrefs = [...article.querySelectorAll('a[href^="#"]')].map((link) => link.getAttribute('href'));
    expect(hrefs).toEqual(['#user-content-installation', '#user-content-fn-1', '#user-content-fnref-1']);
    for (const href of hrefs) expect(exported.getElementById(href.slice(1))).not.toBeNull();
    expect([...exported.querySelectorAll('nav.toc a')].map((link) => link.getAttribute('href'))).toEqual([
      '#user-content-intro',
      '#user-content-installation',
    ]);
  });

  test('a document using no extension gets no extra style element', async () => {
    await renderMarkdown('# One\n\ntext\n\n## Two\n');
    expect(buildExportDocument().match(/<style>/g)).toHaveLength(2);
  });

  test('alerts and marks bring their rules along', async () => {
    await renderMarkdown('> [!TIP]\n> ==bright== idea\n');
    const styles = [...parseExport(buildExportDocument()).querySelectorAll('style')].map((style) => style.textContent);
    expect(styles).toHaveLength(3);
    expect(styles[2]).toContain('.markdown-alert-tip{--alert-color:var(--alert-tip)}');
    expect(styles[2]).toContain('mark{');
  });
});
