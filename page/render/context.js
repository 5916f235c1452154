// The renderer's view of state it does not own. The open document's path, the
// dark-theme predicate and the toast belong to the application; page/main.js
// hands their providers in once at load, so the renderer never imports the
// application modules (and tests can swap any of them).
export const renderContext = {
  currentPath: () => null,
  isDarkTheme: () => false,
  showToast: () => {},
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

// The page skeleton's elements the renderer works on. They are looked up on
// first use after `resetRenderElements` (called by `initRenderer`), because
// tests build a fresh skeleton per case.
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

let elements = null;

export function renderElements() {
  if (!elements) {
    elements = {};
    for (const [name, id] of Object.entries(ELEMENT_IDS)) elements[name] = document.getElementById(id);
  }
  return elements;
}

export function resetRenderElements() {
  elements = null;
}
