// What a click on a link inside the document does. A document is untrusted
// and the webview must never leave the app's page, so every link is decided
// here: a "#fragment" scrolls within the document, a relative link to a
// Markdown file opens that file in this window (asking first about unsaved
// edits, as the explorer does), web and mail links are left to the link
// opener, and everything else only says that it cannot be opened.
import { fragmentTarget } from '../render/fragment.js';
import { revealFragment } from '../render/heading-links.js';
import { getCurrentPath, isDirty, openDocument, switchDocument } from './document.js';
import { showToast } from './toast.js';
import { t } from './i18n.js';

const URL_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);
const MARKDOWN_FILE = /\.(md|markdown)$/i;
const XLINK_NAMESPACE = 'http://www.w3.org/1999/xlink';

function decoded(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

// `relative` ("a/../b.md") joined to `folder` with "/" and its "." and ".."
// steps taken; null when ".." would climb above the folder's root.
function joinRelative(folder, relative) {
  const separator = folder.includes('/') || !folder.includes('\\') ? '/' : '\\';
  const parts = folder.split(/[\\/]/);
  for (const part of relative.split(/[\\/]/)) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (parts.length <= 1) return null;
      parts.pop();
    } else {
      parts.push(part);
    }
  }
  return parts.join(separator);
}

// linkAction(href, documentPath)
//
// What a click on a link whose href attribute is `href` does, for the open
// document at `documentPath` (null when none is open):
//   {kind: 'fragment', fragment}       scroll to the element it names
//   {kind: 'document', path, fragment} open that Markdown file here
//   {kind: 'external'}                 left to the link opener
//   {kind: 'refused'}                  a toast, nothing else
// Example: linkAction('chapter2.md#intro', '/docs/book.md')
//          → {kind: 'document', path: '/docs/chapter2.md', fragment: '#intro'}
export function linkAction(href, documentPath) {
  const text = String(href ?? '').trim();
  if (text.startsWith('#')) return { kind: 'fragment', fragment: text };
  if (URL_SCHEME.test(text)) {
    const scheme = text.slice(0, text.indexOf(':') + 1).toLowerCase();
    return EXTERNAL_SCHEMES.has(scheme) ? { kind: 'external' } : { kind: 'refused' };
  }
  // root-relative and protocol-relative paths name nothing of the document's
  if (text === '' || text.startsWith('/') || text.startsWith('\\') || documentPath === null) return { kind: 'refused' };
  const hashAt = text.indexOf('#');
  const fragment = hashAt < 0 ? '' : text.slice(hashAt);
  const withoutFragment = hashAt < 0 ? text : text.slice(0, hashAt);
  const queryAt = withoutFragment.indexOf('?');
  const file = decoded(queryAt < 0 ? withoutFragment : withoutFragment.slice(0, queryAt));
  if (file === null || file.includes('\0') || !MARKDOWN_FILE.test(file)) return { kind: 'refused' };
  const cut = Math.max(documentPath.lastIndexOf('/'), documentPath.lastIndexOf('\\'));
  if (cut < 0) return { kind: 'refused' };
  const path = joinRelative(documentPath.slice(0, cut), file);
  return path === null ? { kind: 'refused' } : { kind: 'document', path, fragment };
}

async function openLinkedDocument(content, path, fragment) {
  if (path !== getCurrentPath()) {
    if (isDirty()) {
      switchDocument(path); // asks first; the fragment is not kept across the question
      return;
    }
    await openDocument(path);
    if (getCurrentPath() !== path) return; // the open failed and shows its error
  }
  if (fragment) revealFragment(content, fragment);
}

function onContentClick(event, content) {
  if (event.defaultPrevented) return;
  const anchor = event.target instanceof Element ? event.target.closest('a, area') : null;
  if (!anchor || !content.contains(anchor)) return;
  // an svg link may name its target in the xlink namespace
  const href = anchor.getAttribute('href') ?? anchor.getAttributeNS(XLINK_NAMESPACE, 'href');
  if (href === null) return;
  const action = linkAction(href, getCurrentPath());
  if (action.kind === 'external') return;
  // an in-document link whose target exists is revealed by heading-links.js's
  // listener, which runs next; one that names nothing must not navigate either
  if (action.kind === 'fragment') {
    if (!fragmentTarget(content, action.fragment)) event.preventDefault();
    return;
  }
  event.preventDefault();
  if (action.kind === 'document')
    openLinkedDocument(content, action.path, action.fragment).catch((error) => console.error('open failed', error));
  else showToast(t('toast.linkRefused'));
}

// Load-time wiring: one listener on #content for every link the document shows.
export function initDocumentLinks() {
  const content = document.getElementById('content');
  content.addEventListener('click', (event) => onContentClick(event, content));
}
