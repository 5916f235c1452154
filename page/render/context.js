// The renderer's view of state it does not own. The open document's path, the
// dark-theme predicate and the toast belong to the application; page/main.js
// hands their providers in once at load, so the modules that take them from
// here need not import the application's (and tests can swap any of them).
// Texts and host calls do not come through here yet: decorations, export,
// front matter and heading links import app/i18n.js or shell/ directly.
import { elementLookup } from '../lib/element-lookup.js';

export const renderContext = {
  currentPath: () => null,
  isDarkTheme: () => false,
  showToast: () => {},
  // the "block remote images" setting: an export made with it on keeps it
  remoteImagesBlocked: () => false,
};

// Replaces any of the providers above; unknown names are refused so a typo in
// the wiring fails at load instead of silently keeping the default.
export function configureRenderContext(providers) {
  for (const [name, provider] of Object.entries(providers)) {
    if (!(name in renderContext)) throw new Error(`unknown render context provider: ${name}`);
    if (typeof provider !== 'function') throw new Error(`render context provider ${name} is not a function`);
    renderContext[name] = provider;
  }
}

// The page skeleton's elements the renderer works on, by name, through the
// page's one element lookup (which finds them again in a fresh skeleton).
const ELEMENT_IDS = {
  content: 'content',
  toc: 'toc',
  layout: 'layout',
  modal: 'diagram-modal',
  stage: 'diagram-stage',
  zoomLabel: 'dg-zoom',
  zoomIn: 'dg-zoomin',
  zoomOut: 'dg-zoomout',
  reset: 'dg-reset',
  close: 'dg-close',
};

const byId = elementLookup();

export function renderElements() {
  const elements = {};
  for (const [name, id] of Object.entries(ELEMENT_IDS)) elements[name] = byId(id);
  return elements;
}
