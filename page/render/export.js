// Standalone HTML export: the document view as one self-contained file beside
// the Markdown file, without the viewer's interactive additions.
import githubStyle from 'highlight.js/styles/github.min.css?raw';
import githubDarkStyle from 'highlight.js/styles/github-dark.min.css?raw';
import { invoke, localFileUrl } from '../shell/index.js';
import { fileNameOf, folderOf } from '../shell/paths.js';
import { renderMarkdown, finishRender } from './pipeline.js';
import { renderContext } from './context.js';
import { t, htmlLang } from '../app/i18n.js';
import { extensionRulesFor, embeddedKatexStyle } from './export-extensions.js';
import { fragmentTarget } from './fragment.js';

const MARKDOWN_EXTENSION = /\.(md|markdown)$/i;

// Each inner array is one line of the stylesheet; its rules are written one
// after the other on that line.
const EXPORT_RULES = [
  [[':root', '--bg:#fff;--fg:#1f2328;--muted:#59636e;--border:#d1d9e0;--code-bg:#f6f8fa;--accent:#0969da;--stripe:#f6f8fa']],
  [['@media(prefers-color-scheme:dark)', ':root{--bg:#0d1117;--fg:#e6edf3;--muted:#9198a1;--border:#30363d;--code-bg:#161b22;--accent:#4493f8;--stripe:#161b22}']],
  [['*', 'box-sizing:border-box']],
  [['body', 'margin:0;background:var(--bg);color:var(--fg);font-family:-apple-system,BlinkMacSystemFont,"Segoe UI","Noto Sans",Helvetica,Arial,sans-serif;font-size:16px;line-height:1.6;display:flex;align-items:flex-start']],
  [['.toc', 'flex:0 0 264px;width:264px;position:sticky;top:0;max-height:100vh;overflow:auto;padding:24px 12px 40px;border-right:1px solid var(--border);font-size:13.5px;line-height:1.5']],
  [['.toc a', 'display:block;padding:3px 10px;margin:1px 0;color:var(--muted);text-decoration:none;border-left:2px solid transparent;white-space:nowrap;overflow:hidden;text-overflow:ellipsis']],
  [['.toc a:hover', 'color:var(--fg);background:var(--code-bg)']],
  [['.toc .l1', 'font-weight:600'], ['.toc .l2', 'padding-left:22px'], ['.toc .l3', 'padding-left:34px;font-size:13px']],
  [['.markdown-body', 'flex:1;min-width:0;max-width:860px;margin:0 auto;padding:32px 40px 80px;word-wrap:break-word']],
  [['.markdown-body h1,.markdown-body h2', 'border-bottom:1px solid var(--border);padding-bottom:.3em']],
  [['.markdown-body h1,.markdown-body h2,.markdown-body h3,.markdown-body h4', 'margin-top:1.4em;margin-bottom:.6em;font-weight:600;line-height:1.25']],
  [['.markdown-body a', 'color:var(--accent);text-decoration:none'], ['.markdown-body a:hover', 'text-decoration:underline']],
  [['.markdown-body code', 'background:var(--code-bg);padding:.2em .4em;border-radius:6px;font-size:85%;font-family:"DejaVu Sans Mono","Noto Sans Mono","Liberation Mono",ui-monospace,monospace']],
  [['.markdown-body pre', 'background:var(--code-bg);padding:16px;border-radius:8px;overflow:auto;line-height:1.45']],
  [['.markdown-body pre code', 'background:transparent;padding:0;font-size:90%']],
  [['.markdown-body blockquote', 'margin:0;padding:0 1em;color:var(--muted);border-left:4px solid var(--border)']],
  [['.markdown-body table', 'border-collapse:collapse;display:block;width:max-content;max-width:100%;overflow:auto;margin:1em 0']],
  [['.markdown-body th,.markdown-body td', 'border:1px solid var(--border);padding:6px 13px']],
  [['.markdown-body tr:nth-child(2n)', 'background:var(--stripe)']],
  [['.markdown-body img', 'max-width:100%']],
  [['.markdown-body hr', 'border:none;border-top:1px solid var(--border);margin:1.6em 0']],
  [['.markdown-body .task-list-item', 'list-style:none']],
  [['.markdown-body .task-list-item input', 'margin:0 .4em .25em -1.4em']],
  [['.markdown-body pre.mermaid', 'background:transparent;text-align:center;padding:8px 0']],
];

export const EXPORT_STYLESHEET = '\n' + EXPORT_RULES
  .map((line) => line.map(([selector, body]) => `${selector}{${body}}`).join('') + '\n')
  .join('');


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

// The exported page's title, already escaped for the title element.
export function exportTitleFor(path) {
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

// `extraStyles`: texts of further style elements (mathStylesForExport's).
export function buildExportDocument(extraStyles = []) {
  finishRender();
  const copy = document.getElementById('content').cloneNode(true);
  cleanCopy(copy);
  const documentPath = renderContext.currentPath();
  restoreImageSources(copy, documentPath);
  pointLinksAtIds(copy);
  const outline = outlineBlock(copy);
  const highlightStyle = renderContext.isDarkTheme() ? githubDarkStyle : githubStyle;
  const extensionRules = extensionRulesFor(copy);
  const styles = [...(extensionRules ? [extensionRules] : []), ...extraStyles].map((text) => `<style>${text}</style>`);
  return [
    '<!doctype html>',
    `<html lang="${htmlLang()}">`,
    '<head>',
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<title>${exportTitleFor(documentPath)}</title>`,
    `<style>${EXPORT_STYLESHEET}</style>`,
    `<style>${highlightStyle}</style>`,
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

// Writes the export beside the document. Rejects only when the edit-mode render
// fails, before anything is written; every other outcome ends in a toast.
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
  const outputPath = exportPathFor(documentPath);
  try {
    const mathStyles = await mathStylesForExport();
    await invoke('write_md', { path: outputPath, content: buildExportDocument(mathStyles) });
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
}
