// How the window's width changes the layout beyond what the stylesheet does
// alone: the toolbar's menu of folded buttons, and the outline, which floats
// over the text in a narrow window and so starts closed there.
import { elementLookup } from './dom.js';

// Keep in step with the stylesheet's breakpoints: below the first width the
// side panels always float; below the second they float while editing.
export const NARROW_WIDTH = 900;
export const NARROW_EDIT_WIDTH = 1300;

const byId = elementLookup();
let floating = false;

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

// Whether the side panels float over the text now. Read from the width itself:
// a media query list's answer may lag a resize until the next frame.
export function panelsFloat() {
  const editing = byId('layout').classList.contains('mode-edit');
  return window.innerWidth < NARROW_WIDTH || (editing && window.innerWidth < NARROW_EDIT_WIDTH);
}

// A floating outline would cover the text the moment it appears; it waits to
// be asked for. When the panels dock again the outline is shown again. Only a
// change between floating and docked acts, so the user's own toggling in
// between is kept.
function followLayout() {
  const now = panelsFloat();
  if (now === floating) return;
  floating = now;
  byId('layout').classList.toggle('toc-collapsed', floating);
}

export function initLayout() {
  followLayout();
  window.addEventListener('resize', () => followLayout());
  // Entering and leaving edit mode changes the width the panels would take.
  new MutationObserver(() => followLayout()).observe(byId('layout'), { attributes: true, attributeFilter: ['class'] });

  byId('more-btn').addEventListener('click', (event) => {
    event.stopPropagation();
    setToolbarMenu(!isToolbarMenuOpen());
  });
  // Buttons that open something else close the menu; the size, width and
  // theme buttons leave it open so their effect can be repeated and seen.
  for (const id of [
    'settings-btn',
    'export-btn',
    'print-btn',
    'new-btn',
    'save-as-btn',
    'export-docx',
    'export-odt',
    'export-epub',
  ]) {
    byId(id).addEventListener('click', () => closeToolbarMenu());
  }
  window.addEventListener('click', (event) => {
    if (isToolbarMenuOpen() && !byId('more-menu').contains(event.target)) closeToolbarMenu();
  });
  // A floating outline has done its job once a heading is picked.
  byId('toc').addEventListener('click', (event) => {
    if (panelsFloat() && event.target.closest?.('a')) byId('layout').classList.add('toc-collapsed');
  });
}
