// The outline column: links to the document's h1–h3 headings, with the one the
// reader has reached marked `active`.
import { renderElements } from './context.js';
import { nextTask, logSlice } from './scheduler.js';

// Links put in per task. Laying out a link the first time costs the engine
// some 80 µs, so a long outline goes in over several frames instead of
// holding the window for the whole of it (10,000 headings: close to a second).
const LINKS_PER_TASK = 300;

let outlineObserver = null;
// The build still putting links in; a newer build replaces it.
let building = null;
let generation = 0;
// The heading each link leads to; one click handler on the column serves all.
const headingOfLink = new WeakMap();
const wiredColumns = new WeakSet();

function wireColumn(toc, content) {
  if (wiredColumns.has(toc)) return;
  wiredColumns.add(toc);
  toc.addEventListener('click', (event) => {
    const link = event.target.closest?.('a.toc-link');
    const heading = link && headingOfLink.get(link);
    if (!heading) return;
    event.preventDefault();
    revealHeading(heading, content);
  });
}

const HEADINGS = 'h1, h2, h3';
// A top-level heading piece of the outline's levels, as the parser writes it.
const HEADING_PIECE = /^<h[123][\s>]/;

// Whether the parsed `pieces` of a render (top-level `{ html, raw }`) hold at
// least two outline headings of their own: the outline then shows once every
// block is in (raw HTML may add headings, never take these away).
export function piecesHaveOutline(pieces) {
  let found = 0;
  for (const piece of pieces) {
    if (!piece.raw && HEADING_PIECE.test(piece.html) && ++found === 2) return true;
  }
  return false;
}

function newLink(heading) {
  const link = document.createElement('a');
  link.href = heading.id ? '#' + heading.id : '';
  link.textContent = heading.textContent;
  link.className = 'toc-link toc-' + heading.tagName.toLowerCase();
  headingOfLink.set(link, heading);
  return link;
}

export function buildOutline() {
  const { content, toc, layout } = renderElements();
  generation++;
  building = null;
  if (outlineObserver) {
    outlineObserver.disconnect();
    outlineObserver = null;
  }
  const headings = [...content.querySelectorAll(HEADINGS)];
  if (headings.length < 2) {
    toc.replaceChildren();
    layout.classList.remove('has-toc');
    return;
  }
  layout.classList.add('has-toc');
  wireColumn(toc, content);

  const linkById = new Map();
  // Headings keep their anchors, so the outline, links in the document and
  // the export all name the same id; only a heading without one is numbered.
  // Every id is settled at once: the document's links and the export read them.
  headings.forEach((heading, position) => {
    if (!heading.id) heading.id = 'h-' + position;
  });

  // The band is the top fifth of the content's visible area: a heading turns
  // active when it scrolls into it, from either direction. The band is taken
  // from the viewport, not from #content as root: WebKit measures an element
  // root by its content box, so #content's 80vh bottom padding would shrink
  // the band to a strip of a few pixels below the top padding. #content spans
  // the window's full height, so the viewport's top fifth is the content's, and
  // headings scrolled out of #content are clipped by it all the same.
  const observer = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const link = linkById.get(entry.target.id);
      if (!link) continue;
      toc.querySelector('.toc-link.active')?.classList.remove('active');
      link.classList.add('active');
      link.scrollIntoView({ block: 'nearest' });
    }
  }, { root: null, rootMargin: '0px 0px -80% 0px', threshold: 0 });
  outlineObserver = observer;

  // The links already listed for the first headings (a render that kept
  // those headings' blocks) stay: laying out ten thousand links again costs
  // the window seconds. The rest is replaced.
  let kept = 0;
  let link = toc.firstElementChild;
  while (link && kept < headings.length && headingOfLink.get(link) === headings[kept]) {
    const heading = headings[kept];
    const href = '#' + heading.id;
    if (link.getAttribute('href') !== href) link.setAttribute('href', href);
    if (link.textContent !== heading.textContent) link.textContent = heading.textContent;
    linkById.set(heading.id, link);
    observer.observe(heading);
    kept++;
    link = link.nextElementSibling;
  }
  while (link) {
    const next = link.nextElementSibling;
    link.remove();
    link = next;
  }

  const putIn = (from, to) => {
    const fragment = document.createDocumentFragment();
    for (let position = from; position < to; position++) {
      const heading = headings[position];
      const added = newLink(heading);
      fragment.append(added);
      linkById.set(heading.id, added);
    }
    toc.append(fragment);
    for (let position = from; position < to; position++) observer.observe(headings[position]);
  };

  const first = Math.min(headings.length, kept + LINKS_PER_TASK);
  putIn(kept, first);
  if (first === headings.length) return;
  const own = generation;
  building = (async () => {
    for (let from = first; from < headings.length; from += LINKS_PER_TASK) {
      await nextTask();
      if (own !== generation) return;
      const start = performance.now();
      putIn(from, Math.min(headings.length, from + LINKS_PER_TASK));
      logSlice('outline', start);
    }
  })();
}

// Resolves once the latest outline has every link.
export async function outlineSettled() {
  // a newer build replaces `building` while this waits
  while (building) {
    const current = building;
    await current;
    if (building === current) building = null;
  }
}

function revealHeading(heading, content) {
  for (let node = heading.parentElement; node && node !== content; node = node.parentElement) {
    if (node.tagName === 'DETAILS') node.open = true;
  }
  heading.scrollIntoView({ behavior: 'smooth', block: 'start' });
}
