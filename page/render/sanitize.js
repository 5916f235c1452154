// The sanitizer between the parser's HTML and #content. A document is untrusted
// text: besides dropping scripts (DOMPurify's default profile) it must not be
// able to reach the app's own interface or the network behind the user's back.
//  - no forms or submit controls: a form post or GET would navigate the page
//    (task-list checkboxes stay, they only change the view);
//  - no <style> elements and no style attribute that can load anything: a
//    document style sheet could hide the toolbar, and a selector matching on
//    an image's local path plus a remote background would send the path out;
//  - ids and names get the "user-content-" prefix, and attributes that point
//    at an id get it too, so nothing in the document can stand in for, or
//    click through to, an element of the app;
//  - classes the app gives meaning to are stripped from the document's own
//    raw HTML; markup the renderer itself writes with such a class carries a
//    per-page mark (`markOwnElement`) and keeps it.
import DOMPurify from 'dompurify';

export const USER_CONTENT_PREFIX = 'user-content-';

export const sanitizeOptions = {
  ADD_TAGS: ['pre'],
  ADD_ATTR: ['class'],
  FORBID_TAGS: ['form', 'button', 'select', 'option', 'optgroup', 'datalist', 'textarea', 'output', 'style'],
  FORBID_ATTR: [
    'action',
    'method',
    'enctype',
    'novalidate',
    'command',
    'commandfor',
    'popover',
    'popovertarget',
    'popovertargetaction',
  ],
  // a dropped list or text box leaves no stray option or field text behind
  ADD_FORBID_CONTENTS: ['select', 'option', 'optgroup', 'datalist', 'textarea', 'output'],
  SANITIZE_NAMED_PROPS: true,
};

// Classes the page's stylesheet or code give meaning to. A document writing one
// of them could pass for the app's own element (a front-matter card, a copy
// button) or pick up its rules (an overlay, a hidden panel).
export const APP_CLASSES = new Set([
  'about-box',
  'about-desc',
  'find-option',
  'focus-mode',
  'replace-btn',
  'shortcuts-box',
  'about-logo',
  'about-name',
  'about-ver',
  'active',
  'alert-default',
  'app-version',
  'cm-content',
  'cm-cursor',
  'cm-editor',
  'cm-focused',
  'cm-line',
  'cm-placeholder',
  'cm-scroller',
  'col-resizer',
  'col-resizing',
  'compare-chunk',
  'compare-take',
  'compare-view',
  'copied',
  'copy-btn',
  'ctx-menu',
  'dg-card',
  'diagram-measure',
  'empty-state',
  'fi-icon',
  'fi-name',
  'file-item',
  'files-hint',
  'files-open',
  'files-path',
  'fm-badge',
  'fm-card',
  'fm-chip',
  'fm-desc',
  'fm-dl',
  'fm-meta',
  'fm-tag',
  'fm-title',
  'font-custom',
  'font-missing',
  'grabbing',
  'has-copy',
  'has-resizer',
  'has-toc',
  'heading-anchor',
  'history-box',
  'history-same',
  'history-version',
  'hl-wait',
  'icon-btn',
  'markdown-body',
  'math-boxed',
  'math-drawn',
  'math-error',
  'md-table-wrap',
  'mermaid',
  'mermaid-zoomable',
  'modal-actions',
  'modal-box',
  'mode-edit',
  'more-open',
  'moved-open',
  'muted',
  'needs-doc',
  'new',
  'on',
  'recent-item',
  'resizable',
  'rf-name',
  'rf-path',
  'settings-box',
  'settings-preview',
  'settings-row',
  'settings-sep',
  'settings-title',
  'settings-ver',
  'toc-collapsed',
  'toc-h1',
  'toc-h2',
  'toc-h3',
  'toc-link',
  'update-status',
  'wide-content',
  'word-btn',
]);

// Attributes whose value names elements by id (space-separated lists for most).
const ID_REFERENCE_ATTRS = new Set([
  'for',
  'headers',
  'list',
  'aria-activedescendant',
  'aria-controls',
  'aria-describedby',
  'aria-details',
  'aria-errormessage',
  'aria-flowto',
  'aria-labelledby',
  'aria-owns',
]);

// CSS that fetches: url(), the image functions that take a plain string, and
// @import; a backslash could spell any of them with escapes.
const FETCHING_CSS = /\\|url\s*\(|image-set\s*\(|image\s*\(|cross-fade\s*\(|src\s*\(|@import/i;
const CSS_COMMENT = /\/\*[\s\S]*?\*\//g;

const OWN_MARK_ATTR = 'data-tessary-own';

// The source line a task box ticks. Only the renderer's own boxes (with the
// mark) keep it: a raw <input type="checkbox" data-task-line="3"> in the
// document would otherwise tick line 3 of the file, front matter included.
export const TASK_LINE_ATTRIBUTE = 'data-task-line';
// Random per page load: a document cannot know it, so cannot forge the mark.
const OWN_MARK = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(36)).join('');

// The renderer's own markup `html`, whose first start tag carries an app class
// the document may not write itself: that tag gets the mark that keeps it.
// Example: markOwnElement('<pre class="mermaid">a</pre>') keeps the class through sanitizing.
export function markOwnElement(html) {
  return html.replace(/^(\s*<[A-Za-z][^\s/>]*)/, `$1 ${OWN_MARK_ATTR}="${OWN_MARK}"`);
}

function prefixedIdList(value) {
  return value
    .split(/\s+/)
    .filter(Boolean)
    .map((id) => (id.startsWith(USER_CONTENT_PREFIX) ? id : USER_CONTENT_PREFIX + id))
    .join(' ');
}

function checkAttribute(node, data) {
  const name = data.attrName;
  const value = data.attrValue;
  if (ID_REFERENCE_ATTRS.has(name)) {
    data.attrValue = prefixedIdList(value);
  } else if (name === 'usemap') {
    data.attrValue = value.startsWith('#') ? '#' + prefixedIdList(value.slice(1)) : value;
  } else if (name === 'style') {
    if (FETCHING_CSS.test(value.replace(CSS_COMMENT, ''))) data.keepAttr = false;
  } else if (name !== 'href' && name !== 'src' && /url\s*\(/i.test(value)) {
    // SVG paint and filter attributes take url(); a reference to an outside
    // resource would be fetched.
    data.keepAttr = false;
  }
}

function checkElement(node) {
  if (node.nodeType !== 1) return;
  if (node.localName === 'input' && (node.getAttribute('type') ?? '').toLowerCase() !== 'checkbox') {
    node.remove();
    return;
  }
  const own = node.getAttribute(OWN_MARK_ATTR) === OWN_MARK;
  if (node.hasAttribute(OWN_MARK_ATTR)) node.removeAttribute(OWN_MARK_ATTR);
  if (!own && node.hasAttribute(TASK_LINE_ATTRIBUTE)) node.removeAttribute(TASK_LINE_ATTRIBUTE);
  if (own || !node.hasAttribute('class')) return;
  const kept = [...node.classList].filter((name) => !APP_CLASSES.has(name));
  if (kept.length === 0) node.removeAttribute('class');
  else if (kept.length !== node.classList.length) node.setAttribute('class', kept.join(' '));
}

// A sanitizer instance with the document profile and its hooks. `forceBody`
// reads the markup as content inside the body instead of as the start of a
// document (for blocks that follow other blocks).
export function createDocumentSanitizer(window, { forceBody = false } = {}) {
  const purify = DOMPurify(window);
  purify.setConfig({ ...sanitizeOptions, FORCE_BODY: forceBody });
  purify.addHook('uponSanitizeAttribute', checkAttribute);
  purify.addHook('afterSanitizeAttributes', checkElement);
  return purify;
}

let wholeDocumentSanitizer = null;

// The sanitized form of a whole document's rendered HTML.
export function sanitizeDocument(html) {
  wholeDocumentSanitizer ??= createDocumentSanitizer(window);
  return wholeDocumentSanitizer.sanitize(html);
}
