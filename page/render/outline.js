// The outline column: links to the document's h1–h3 headings, with the one the
// reader has reached marked `active`.
import { renderElements } from './context.js';

let outlineObserver = null;

export function buildOutline() {
  const { content, toc, layout } = renderElements();
  if (outlineObserver) {
    outlineObserver.disconnect();
    outlineObserver = null;
  }
  toc.replaceChildren();
  const headings = [...content.querySelectorAll('h1, h2, h3')];
  if (headings.length < 2) {
    layout.classList.remove('has-toc');
    return;
  }
  layout.classList.add('has-toc');

  const linkById = new Map();
  headings.forEach((heading, position) => {
    // Headings keep their anchors, so the outline, links in the document and
    // the export all name the same id; only a heading without one is numbered.
    if (!heading.id) heading.id = 'h-' + position;
    const { id } = heading;
    const link = document.createElement('a');
    link.href = '#' + id;
    link.textContent = heading.textContent;
    link.className = 'toc-link toc-' + heading.tagName.toLowerCase();
    link.addEventListener('click', (event) => {
      event.preventDefault();
      revealHeading(heading, content);
    });
    toc.append(link);
    linkById.set(id, link);
  });

  // The band is the top fifth of the content's visible area: a heading turns
  // active when it scrolls into it, from either direction. The band is taken
  // from the viewport, not from #content as root: WebKit measures an element
  // root by its content box, so #content's 80vh bottom padding would shrink
  // the band to a strip of a few pixels below the top padding. #content spans
  // the window's full height, so the viewport's top fifth is the content's, and
  // headings scrolled out of #content are clipped by it all the same.
  outlineObserver = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const link = linkById.get(entry.target.id);
      if (!link) continue;
      toc.querySelector('.toc-link.active')?.classList.remove('active');
      link.classList.add('active');
      link.scrollIntoView({ block: 'nearest' });
    }
  }, { root: null, rootMargin: '0px 0px -80% 0px', threshold: 0 });
  for (const heading of headings) outlineObserver.observe(heading);
}

function revealHeading(heading, content) {
  for (let node = heading.parentElement; node && node !== content; node = node.parentElement) {
    if (node.tagName === 'DETAILS') node.open = true;
  }
  heading.scrollIntoView({ behavior: 'smooth', block: 'start' });
}
