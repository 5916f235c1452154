// The outline column: links to the document's h1–h3 headings, with the one the
// reader has reached marked `active`.
import { renderElements } from './context.js';
import { nextTask, logSlice } from './scheduler.js';

// Links put in per task. Laying out a link the first time costs the engine
// some 80 µs, so a long outline goes in over several frames instead of
// holding the window for the whole of it (10,000 headings: close to a second).
const LINKS_PER_TASK = 300;

// The current outline's headings and their links, by position, for the
// reading-position mark; a rebuild replaces both.
const tracked = { headings: [], links: [], active: null, content: null };
let markFrame = 0;
// The build still putting links in; a newer build replaces it.
let building = null;
let generation = 0;
// The heading each link leads to; one click handler on the column serves all.
const headingOfLink = new WeakMap();
const wiredColumns = new WeakSet();

// The watched line: a heading at or above the top fifth of the content's
// visible area is one the reader has reached.
const BAND_SHARE = 0.2;

// Whether `heading` is laid out (one in a closed details element is not, and
// has no position to compare).
function laidOut(heading) {
  const box = heading.getBoundingClientRect();
  return box.width !== 0 || box.height !== 0 ? box : null;
}

// The position, in `headings` (document order), of the last heading whose top
// is at or above `line`, or -1 when none is: the one whose section holds the
// line. Headings lie top to bottom in document order, so a binary search
// reads a few positions, whatever the length; a heading that is not laid out
// is passed over for its nearest laid-out neighbour.
export function headingAtLine(headings, line, boxOf = laidOut) {
  let low = 0;
  let high = headings.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    let probe = middle;
    let box = boxOf(headings[probe]);
    while (!box && probe < high) box = boxOf(headings[++probe]);
    if (!box) {
      // nothing laid out from middle to high: look below middle only
      high = middle - 1;
      continue;
    }
    if (box.top <= line) {
      found = probe;
      low = probe + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

// Marks the link of the heading that holds the top of the view, from the
// scroll position alone, so a jump past many headings (a scrollbar drag, a
// fragment link, the end key) marks the right one, not the last one crossed.
function markReadingPosition() {
  markFrame = 0;
  const { content, headings, links } = tracked;
  if (!content || headings.length === 0) return;
  const view = content.getBoundingClientRect();
  const position = headingAtLine(headings, view.top + view.height * BAND_SHARE);
  const link = position >= 0 ? (links[position] ?? null) : null;
  if (link === tracked.active) return;
  tracked.active?.classList.remove('active');
  tracked.active = link;
  if (link) {
    link.classList.add('active');
    link.scrollIntoView({ block: 'nearest' });
  }
}

function scheduleMark() {
  if (markFrame !== 0) return;
  markFrame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(markReadingPosition) : 0;
  if (markFrame === 0) markReadingPosition();
}

const watchedContents = new WeakSet();

function watchScrolling(content) {
  if (watchedContents.has(content)) return;
  watchedContents.add(content);
  content.addEventListener('scroll', scheduleMark, { passive: true });
  window.addEventListener('resize', scheduleMark);
}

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
  const headings = [...content.querySelectorAll(HEADINGS)];
  tracked.active?.classList.remove('active');
  tracked.active = null;
  tracked.headings = [];
  tracked.links = [];
  if (headings.length < 2) {
    toc.replaceChildren();
    layout.classList.remove('has-toc');
    return;
  }
  layout.classList.add('has-toc');
  wireColumn(toc, content);
  watchScrolling(content);
  tracked.content = content;
  tracked.headings = headings;
  const links = tracked.links;

  // Headings keep their anchors, so the outline, links in the document and
  // the export all name the same id; only a heading without one is numbered.
  // Every id is settled at once: the document's links and the export read them.
  headings.forEach((heading, position) => {
    if (!heading.id) heading.id = 'h-' + position;
  });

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
    link.classList.remove('active');
    links[kept] = link;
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
      links[position] = added;
    }
    toc.append(fragment);
    scheduleMark();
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
