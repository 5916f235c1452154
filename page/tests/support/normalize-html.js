// A canonical form of rendered HTML, so the view can be compared with the
// reference output of the CommonMark and GFM example suites. It removes only
// what the view adds for the reader after sanitizing, and the spelling
// differences that do not change the document:
//  - the copy buttons, the heading links, the column resizers and the table
//    wrapper (kept: the table inside it);
//  - ids (the view's anchors and the "user-content-" ids), `data-*`
//    attributes (source lines, task lines), `title` on formulas, the app's
//    classes on task items and code blocks (`hljs`, `task-list-item`…) — but
//    not the element they sit on;
//  - highlight.js's spans (their text stays);
//  - comments (the sanitizer removes them);
//  - attributes in alphabetical order, entities as the DOM spells them,
//    runs of white space outside `pre` as one space, and none at all next to
//    a block tag.
const DROPPED = '.copy-btn, .heading-anchor, .col-resizer';
const UNWRAPPED = '.md-table-wrap, span[class^="hljs-"], span[class*=" hljs-"]';
const RENDERER_CLASSES = new Set([
  'hljs',
  'task-list-item',
  'task-list-item-checkbox',
  'contains-task-list',
  'enabled',
  'has-copy',
  'resizable',
  'has-resizer',
  'hl-wait',
]);
const BLOCK_TAGS = new Set([
  'address',
  'article',
  'aside',
  'blockquote',
  'body',
  'dd',
  'details',
  'div',
  'dl',
  'dt',
  'fieldset',
  'figcaption',
  'figure',
  'footer',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'header',
  'hr',
  'li',
  'main',
  'nav',
  'ol',
  'p',
  'pre',
  'section',
  'summary',
  'table',
  'tbody',
  'td',
  'tfoot',
  'th',
  'thead',
  'tr',
  'ul',
]);

function attributesOf(element) {
  const kept = [];
  for (const { name, value } of element.attributes) {
    if (name === 'id' || name.startsWith('data-')) continue;
    if (name === 'class') {
      const classes = value.split(/\s+/).filter((one) => one && !RENDERER_CLASSES.has(one));
      if (classes.length) kept.push(`class="${classes.join(' ')}"`);
      continue;
    }
    kept.push(`${name}="${value.replace(/&/g, '&amp;').replace(/"/g, '&quot;')}"`);
  }
  return kept
    .sort()
    .map((one) => ' ' + one)
    .join('');
}

function escapeText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function serialize(node, inPre) {
  let out = '';
  for (const child of node.childNodes) {
    if (child.nodeType === 3) {
      out += escapeText(inPre ? child.data : child.data.replace(/\s+/g, ' '));
    } else if (child.nodeType === 1) {
      const tag = child.localName;
      const inner = serialize(child.localName === 'template' ? child.content : child, inPre || tag === 'pre');
      const voids = ['br', 'hr', 'img', 'input', 'meta', 'link', 'area', 'col', 'embed', 'source', 'wbr'];
      out += voids.includes(tag) ? `<${tag}${attributesOf(child)}>` : `<${tag}${attributesOf(child)}>${inner}</${tag}>`;
    }
  }
  return out;
}

// normalizeHtml(html) → the canonical form of `html`, parsed as body content.
export function normalizeHtml(html) {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  for (const node of holder.querySelectorAll(DROPPED)) node.remove();
  const walker = document.createTreeWalker(holder, NodeFilter.SHOW_COMMENT);
  const comments = [];
  while (walker.nextNode()) comments.push(walker.currentNode);
  for (const comment of comments) comment.remove();
  for (const node of [...holder.querySelectorAll(UNWRAPPED)].reverse()) node.replaceWith(...node.childNodes);
  holder.normalize();
  let out = serialize(holder, false);
  const block = [...BLOCK_TAGS].join('|');
  out = out.replace(new RegExp(`\\s*(</?(?:${block})(?:\\s[^>]*)?>)\\s*`, 'g'), '$1');
  return out.trim();
}
