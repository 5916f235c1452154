// Links to headings: a small "#" mark beside each heading that copies the
// heading's link, and in-document links ("#installation", "#fn-1") that
// scroll their target into view inside #content.
import { renderContext, renderElements } from './context.js';
import { USER_CONTENT_PREFIX } from './sanitize.js';
import { fragmentTarget } from './fragment.js';

function bareId(id) {
  return id.startsWith(USER_CONTENT_PREFIX) ? id.slice(USER_CONTENT_PREFIX.length) : id;
}

// Room kept above a target scrolled to: the floating toolbar covers the top
// of the view, and the target should stand clear below it.
const TARGET_GAP_PX = 8;

function revealInContent(target, content) {
  for (let node = target.parentElement; node && node !== content; node = node.parentElement) {
    if (node.tagName === 'DETAILS') node.open = true;
  }
  const toolbar = document.getElementById('toolbar');
  const clearTop = Math.max(content.getBoundingClientRect().top, toolbar ? toolbar.getBoundingClientRect().bottom : 0);
  content.scrollTop += target.getBoundingClientRect().top - clearTop - TARGET_GAP_PX;
}

// Scrolls #content to the element `fragment` names; answers whether there was one.
export function revealFragment(content, fragment) {
  const target = fragmentTarget(content, fragment);
  if (target) revealInContent(target, content);
  return target !== null;
}

const HEADINGS_WITH_ID = 'h1[id], h2[id], h3[id], h4[id], h5[id], h6[id]';

// One copy mark per heading with an id, added once, in and under `roots`
// (nodes just put into the content; by default the whole content). Blocks
// get theirs as they go in: adding ten thousand marks in one go after the
// last block cost the window more than a second of style and layout.
export function addHeadingAnchors(roots) {
  const headings = [];
  for (const root of roots ?? [renderElements().content]) {
    if (root.nodeType !== Node.ELEMENT_NODE) continue;
    if (root.matches(HEADINGS_WITH_ID)) headings.push(root);
    for (const heading of root.querySelectorAll(HEADINGS_WITH_ID)) headings.push(heading);
  }
  for (const heading of headings) {
    if (heading.querySelector(':scope > .heading-anchor')) continue;
    const mark = document.createElement('button');
    mark.type = 'button';
    mark.className = 'heading-anchor';
    mark.title = renderContext.t('anchor.title');
    mark.setAttribute('aria-label', renderContext.t('anchor.label'));
    heading.append(mark);
  }
}

async function copyHeadingLink(heading) {
  const link = '#' + bareId(heading.id);
  try {
    await navigator.clipboard.writeText(link);
    renderContext.showToast(renderContext.t('toast.linkCopied', { link }));
  } catch {
    renderContext.showToast(renderContext.t('toast.copyFailed'));
  }
}

// Load-time wiring on #content: clicks on the marks and on in-document links.
export function initHeadingLinks() {
  const { content } = renderElements();
  content.addEventListener('click', (event) => {
    const mark = event.target.closest?.('.heading-anchor');
    if (mark && content.contains(mark)) {
      event.preventDefault();
      event.stopPropagation();
      copyHeadingLink(mark.parentElement);
      return;
    }
    const link = event.target.closest?.('a[href^="#"]');
    if (!link || !content.contains(link) || event.defaultPrevented) return;
    const target = fragmentTarget(content, link.getAttribute('href').slice(1));
    if (!target) return;
    event.preventDefault();
    revealInContent(target, content);
  });
}
