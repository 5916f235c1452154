// Standalone HTML export: the document view as one self-contained file, saved
// where the user picks (beside the Markdown file unless they choose another
// place), without the viewer's interactive additions.
import { codeStyleText } from '../render/code-style.js';
import { invoke, localFileUrl, saveFileDialog } from '../shell/index.js';
import { fileNameOf, folderOf } from '../shell/paths.js';
import { renderMarkdown, finishRender, completeRender } from '../render/pipeline.js';
import { renderContext } from '../render/context.js';
import { t, htmlLang } from './i18n.js';
import { extensionRulesFor, embeddedKatexStyle } from '../render/export-extensions.js';
import { fragmentTarget } from '../render/fragment.js';
import { embedLocalImages } from './export-images.js';

const MARKDOWN_EXTENSION = /\.(md|markdown)$/i;

// Each inner array is one line of the stylesheet; its rules are written one
// after the other on that line.
// The exported page keeps the colours it was exported in: its diagrams were
// drawn for them, and a page that followed the reader's scheme instead would
// put dark labels on a dark page.
const COLOUR_SETS = {
  light:
    'color-scheme:light;--bg:#fff;--fg:#1f2328;--muted:#59636e;--border:#d1d9e0;--code-bg:#f6f8fa;--accent:#0969da;--stripe:#f6f8fa',
  dark: 'color-scheme:dark;--bg:#0d1117;--fg:#e6edf3;--muted:#9198a1;--border:#30363d;--code-bg:#161b22;--accent:#4493f8;--stripe:#161b22',
};

const EXPORT_RULES = [
  [['*', 'box-sizing:border-box']],
  [
    [
      'body',
      'margin:0;background:var(--bg);color:var(--fg);font-family:system-ui,"Noto Sans","DejaVu Sans",-apple-system,"Segoe UI",Helvetica,Arial,sans-serif,"Noto Color Emoji";font-size:16px;line-height:1.6;display:flex;align-items:flex-start',
    ],
  ],
  [
    [
      '.toc',
      'flex:0 0 264px;width:264px;position:sticky;top:0;max-height:100vh;overflow:auto;padding:24px 12px 40px;border-right:1px solid var(--border);font-size:13.5px;line-height:1.5',
    ],
  ],
  [
    [
      '.toc a',
      'display:block;padding:3px 10px;margin:1px 0;color:var(--muted);text-decoration:none;border-left:2px solid transparent;white-space:nowrap;overflow:hidden;text-overflow:ellipsis',
    ],
  ],
  [['.toc a:hover', 'color:var(--fg);background:var(--code-bg)']],
  [
    ['.toc .l1', 'font-weight:600'],
    ['.toc .l2', 'padding-left:22px'],
    ['.toc .l3', 'padding-left:34px;font-size:13px'],
  ],
  [['.markdown-body', 'flex:1;min-width:0;max-width:860px;margin:0 auto;padding:32px 40px 80px;word-wrap:break-word']],
  [['.markdown-body h1,.markdown-body h2', 'border-bottom:1px solid var(--border);padding-bottom:.3em']],
  [
    [
      '.markdown-body h1,.markdown-body h2,.markdown-body h3,.markdown-body h4',
      'margin-top:1.4em;margin-bottom:.6em;font-weight:600;line-height:1.25',
    ],
  ],
  [
    ['.markdown-body a', 'color:var(--accent);text-decoration:none'],
    ['.markdown-body a:hover', 'text-decoration:underline'],
  ],
  [
    [
      '.markdown-body code',
      'background:var(--code-bg);padding:.2em .4em;border-radius:6px;font-size:85%;font-family:"DejaVu Sans Mono","Noto Sans Mono","Liberation Mono",ui-monospace,monospace',
    ],
  ],
  [['.markdown-body pre', 'background:var(--code-bg);padding:16px;border-radius:8px;overflow:auto;line-height:1.45']],
  [['.markdown-body pre code', 'background:transparent;padding:0;font-size:90%']],
  [['.markdown-body blockquote', 'margin:0;padding:0 1em;color:var(--muted);border-left:4px solid var(--border)']],
  [
    [
      '.markdown-body table',
      'border-collapse:collapse;display:block;width:max-content;max-width:100%;overflow:auto;margin:1em 0',
    ],
  ],
  [['.markdown-body th,.markdown-body td', 'border:1px solid var(--border);padding:6px 13px']],
  [['.markdown-body tr:nth-child(2n)', 'background:var(--stripe)']],
  [['.markdown-body img', 'max-width:100%']],
  [['.markdown-body hr', 'border:none;border-top:1px solid var(--border);margin:1.6em 0']],
  [['.markdown-body .task-list-item', 'list-style:none']],
  [['.markdown-body .task-list-item input', 'margin:0 .4em .25em -1.4em']],
  [
    ['.markdown-body ol>.task-list-item', 'list-style-type:inherit'],
    ['.markdown-body ol>.task-list-item input', 'margin:0 .4em .25em 0'],
  ],
  [['.markdown-body pre.mermaid', 'background:transparent;text-align:center;padding:8px 0']],
  [
    [
      '.fm-card',
      'margin:0 0 2em;padding:18px 20px;border:1px solid var(--border);border-left:4px solid var(--accent);border-radius:10px;background:var(--code-bg)',
    ],
  ],
  [
    ['.fm-card .fm-title', 'font-size:1.5em;font-weight:700;line-height:1.3'],
    ['.fm-card .fm-desc', 'margin-top:4px;color:var(--muted)'],
  ],
  [['.fm-card .fm-meta', 'display:flex;flex-wrap:wrap;gap:6px;margin-top:12px']],
  [
    [
      '.fm-card .fm-chip',
      'font-size:12.5px;padding:2px 10px;border-radius:999px;border:1px solid var(--border);background:var(--bg);color:var(--muted);white-space:nowrap',
    ],
  ],
  [
    ['.fm-card .fm-tag', 'color:var(--accent);border-color:var(--accent)'],
    ['.fm-card .fm-badge', 'background:#9a5b13;border-color:#9a5b13;color:#fff;font-weight:600'],
  ],
  [
    [
      '.fm-card .fm-dl',
      'display:grid;grid-template-columns:max-content 1fr;gap:4px 16px;margin:14px 0 0;padding-top:12px;border-top:1px dashed var(--border);font-size:13.5px',
    ],
  ],
  [
    [
      '.fm-card .fm-dl dt',
      'color:var(--muted);font-family:"DejaVu Sans Mono","Noto Sans Mono","Liberation Mono",ui-monospace,monospace',
    ],
    ['.fm-card .fm-dl dd', 'margin:0;word-break:break-word'],
  ],
];

export const EXPORT_STYLESHEET =
  '\n' + EXPORT_RULES.map((line) => line.map(([selector, body]) => `${selector}{${body}}`).join('') + '\n').join('');

// The stylesheet of an export in the light or the dark colours.
export function exportStylesheet(dark) {
  return `\n:root{${dark ? COLOUR_SETS.dark : COLOUR_SETS.light}}${EXPORT_STYLESHEET}`;
}

function escapeText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function escapeAttribute(text) {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
}

// Same folder and name, with a final .md/.markdown (any case) replaced by .html;
// any other name gets .html appended, so the document itself is never overwritten.
// Example: exportPathFor('/d/Note.MD') === '/d/Note.html'; '/d/a.txt' → '/d/a.txt.html'.
export function exportPathFor(path) {
  return MARKDOWN_EXTENSION.test(path) ? path.replace(MARKDOWN_EXTENSION, '.html') : `${path}.html`;
}

// The exported page's title, already escaped for the title element: the
// front matter's title when the document has one, else the file name.
export function exportTitleFor(path, frontMatterTitle = '') {
  if (typeof frontMatterTitle === 'string' && frontMatterTitle.trim() !== '')
    return escapeText(frontMatterTitle.trim());
  if (path === null || path === undefined) return 'Document';
  return escapeText(fileNameOf(path).replace(MARKDOWN_EXTENSION, ''));
}

// Images in the view point at the webview's local-file URLs, which only this
// application can load. The part of such a URL after the document's folder is
// already a percent-encoded path relative to that folder, which is exactly what
// a browser opening the exported file (written to the same folder) needs.
function restoreImageSources(root, documentPath) {
  if (!documentPath) return;
  const folderPrefix = localFileUrl(`${folderOf(documentPath)}/`);
  for (const image of root.querySelectorAll('img[src]')) {
    const src = image.getAttribute('src');
    if (!src.startsWith(folderPrefix)) continue;
    const relative = src.slice(folderPrefix.length);
    // A source written as "/x.png" was joined as "folder//x.png"; "./" keeps it
    // under the folder instead of at the root of the file system.
    image.setAttribute('src', relative.startsWith('/') ? `.${relative}` : relative);
  }
}

// Strips the viewer's interactive additions from a copy of the view.
function cleanCopy(copy) {
  for (const element of copy.querySelectorAll('.copy-btn, .col-resizer, .heading-anchor')) element.remove();
  for (const table of copy.querySelectorAll('table.resizable')) {
    table.classList.remove('resizable');
    if (table.classList.length === 0) table.removeAttribute('class');
    table.removeAttribute('style');
    const colgroup = Array.from(table.children).find((child) => child.localName === 'colgroup');
    if (colgroup) colgroup.remove();
  }
  for (const wrap of copy.querySelectorAll('.md-table-wrap')) {
    const table = wrap.querySelector('table');
    if (table) wrap.replaceWith(table);
  }
}

// The document's own links name targets as written ("#installation"), which
// the window resolves against the prefixed ids; the exported file has no
// script, so its links name the ids themselves.
function pointLinksAtIds(copy) {
  for (const link of copy.querySelectorAll('a[href^="#"]')) {
    const target = fragmentTarget(copy, link.getAttribute('href'));
    if (target?.id) link.setAttribute('href', '#' + target.id);
  }
}

// The outline block for two or more h1–h3 headings, else "". Headings without an
// id get the one the outline panel would have given them.
function outlineBlock(copy) {
  const headings = Array.from(copy.querySelectorAll('h1, h2, h3'));
  if (headings.length < 2) return '';
  const links = headings.map((heading, index) => {
    if (!heading.id) heading.id = `h-${index}`;
    const text = heading.textContent.replace(/[<>&]/g, '');
    return `<a class="l${heading.localName.slice(1)}" href="#${escapeAttribute(heading.id)}">${text}</a>`;
  });
  return `<nav class="toc">\n${links.join('\n')}\n</nav>\n`;
}

// The style elements a view with drawn formulas needs beyond the fixed ones:
// KaTeX's style sheet with its fonts inside; none for a view without math.
export async function mathStylesForExport() {
  finishRender();
  if (!document.getElementById('content').querySelector('.katex')) return [];
  return [await embeddedKatexStyle()];
}

// An export made while remote images are blocked carries the block: opened
// in a browser, it loads images only from its own place, local files and
// data. It is the page's own policy less `asset:`, which only the viewer has.
export const EXPORT_LOCAL_IMAGES_POLICY = "img-src 'self' file: data: blob:";

// `extraStyles`: texts of further style elements (mathStylesForExport's).
export function buildExportDocument(extraStyles = []) {
  finishRender();
  const copy = document.getElementById('content').cloneNode(true);
  cleanCopy(copy);
  const documentPath = renderContext.currentPath();
  restoreImageSources(copy, documentPath);
  pointLinksAtIds(copy);
  const outline = outlineBlock(copy);
  const dark = renderContext.isDarkTheme();
  const cardTitle = copy.querySelector(':scope > .fm-card > .fm-title')?.textContent ?? '';
  const extensionRules = extensionRulesFor(copy, dark);
  const styles = [...(extensionRules ? [extensionRules] : []), ...extraStyles].map((text) => `<style>${text}</style>`);
  return [
    '<!doctype html>',
    `<html lang="${htmlLang()}">`,
    '<head>',
    '<meta charset="UTF-8">',
    ...(renderContext.remoteImagesBlocked()
      ? [`<meta http-equiv="Content-Security-Policy" content="${EXPORT_LOCAL_IMAGES_POLICY}">`]
      : []),
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<title>${exportTitleFor(documentPath, cardTitle)}</title>`,
    `<style>${exportStylesheet(dark)}</style>`,
    `<style>${codeStyleText(dark)}</style>`,
    ...styles,
    '</head>',
    '<body>',
    `${outline}<article class="markdown-body">`,
    copy.innerHTML,
    '</article>',
    '</body>',
    '</html>',
  ].join('\n');
}

let answerReplace = null;

export function isReplaceDialogOpen() {
  return !document.getElementById('replace-modal').hidden;
}

// Closes the replace question with `replace` as its answer.
export function answerReplaceDialog(replace) {
  document.getElementById('replace-modal').hidden = true;
  const answer = answerReplace;
  answerReplace = null;
  answer?.(replace);
}

// Asks whether the existing `name` may be replaced; resolves true or false.
// The focus starts on "cancel": Enter alone must not destroy a file.
export function askReplace(name) {
  document.getElementById('replace-question').textContent = t('export.replaceQuestion', { name });
  document.getElementById('replace-modal').hidden = false;
  document.getElementById('replace-cancel').focus();
  return new Promise((resolve) => {
    answerReplace = resolve;
  });
}

// Asks where to save, proposing <name>.html beside the document, asks before
// replacing an existing file, then writes. Rejects only when the edit-mode
// render fails, before anything is written; every written or failed export
// ends in a toast, a cancelled one in nothing.
export async function exportHtml() {
  const documentPath = renderContext.currentPath();
  if (!documentPath) {
    renderContext.showToast(t('toast.noFile'));
    return;
  }
  // The editor's text may be ahead of the preview and of the file.
  if (document.getElementById('layout').classList.contains('mode-edit')) {
    await renderMarkdown(document.getElementById('editor').value, true);
  }
  const proposed = exportPathFor(documentPath);
  let outputPath;
  try {
    outputPath = await saveFileDialog({
      title: t('export.dialogTitle'),
      folder: folderOf(proposed),
      defaultName: fileNameOf(proposed),
      filters: [{ name: t('export.filterHtml'), extensions: ['html', 'htm'] }],
      // The page asks itself, below, in the interface's language.
      askOverwrite: false,
    });
    if (typeof outputPath !== 'string' || outputPath === '') return;
    // HTML written over the Markdown would lose the document itself.
    if (outputPath === documentPath) {
      renderContext.showToast(t('toast.exportOverDocument'));
      return;
    }
    if ((await invoke('path_exists', { path: outputPath })) === true && !(await askReplace(fileNameOf(outputPath))))
      return;
  } catch (error) {
    renderContext.showToast(t('toast.exportFailed', { error: String(error) }));
    return;
  }
  try {
    // diagrams far from the view are drawn only when the reader comes near
    await completeRender();
    const mathStyles = await mathStylesForExport();
    const content = await embedLocalImages(buildExportDocument(mathStyles), documentPath);
    await invoke('write_md', { path: outputPath, content });
  } catch (error) {
    renderContext.showToast(t('toast.exportFailed', { error: String(error) }));
    return;
  }
  renderContext.showToast(t('toast.exported', { name: fileNameOf(outputPath) }));
}

export function initExport() {
  document.getElementById('export-btn').addEventListener('click', () => {
    exportHtml().catch((error) => console.error('export failed', error));
  });
  document.getElementById('replace-confirm').addEventListener('click', () => answerReplaceDialog(true));
  document.getElementById('replace-cancel').addEventListener('click', () => answerReplaceDialog(false));
}
