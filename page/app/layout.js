// How the window's width changes the layout beyond what the stylesheet does
// alone: the toolbar's menu of folded buttons, and the outline, which floats
// over the text in a narrow window and so starts closed there.
import { elementLookup } from './dom.js';

// Keep in step with the stylesheet's breakpoints.
export const OVERLAY_QUERY = '(max-width: 1099px)';

const byId = elementLookup();
let overlayQuery = null;

export function isToolbarMenuOpen() {
  return byId('toolbar').classList.contains('more-open');
}

export function setToolbarMenu(open) {
  byId('toolbar').classList.toggle('more-open', open);
  byId('more-btn').setAttribute('aria-expanded', String(open));
}

export function closeToolbarMenu() {
  setToolbarMenu(false);
}

export function isOverlayLayout() {
  return Boolean(overlayQuery?.matches);
}

// A floating outline would cover the text the moment a document opens; in a
// narrow window it waits to be asked for. Back in a wide window it is docked
// and shown again.
function followWidth() {
  byId('layout').classList.toggle('toc-collapsed', isOverlayLayout());
}

export function initLayout() {
  overlayQuery = window.matchMedia?.(OVERLAY_QUERY) ?? null;
  if (isOverlayLayout()) followWidth();
  overlayQuery?.addEventListener?.('change', () => followWidth());

  byId('more-btn').addEventListener('click', (event) => {
    event.stopPropagation();
    setToolbarMenu(!isToolbarMenuOpen());
  });
  // Buttons that open something else close the menu; the size, width and
  // theme buttons leave it open so their effect can be repeated and seen.
  for (const id of ['settings-btn', 'export-btn']) {
    byId(id).addEventListener('click', () => closeToolbarMenu());
  }
  window.addEventListener('click', (event) => {
    if (isToolbarMenuOpen() && !byId('toolbar-extra').contains(event.target)) closeToolbarMenu();
  });
  // A floating outline has done its job once a heading is picked.
  byId('toc').addEventListener('click', (event) => {
    if (isOverlayLayout() && event.target.closest?.('a')) byId('layout').classList.add('toc-collapsed');
  });
}
