// The renderer's view of everything it does not own: the application's state
// (the open document's path, the dark-theme predicate, the toast, the image
// setting), the interface's texts and language, and the host's file paths and
// URLs. page/main.js hands the providers in once at load, so no module under
// render/ imports app/ or shell/ (the module graph test holds that), and tests
// can swap any of them.
import { elementLookup } from '../lib/element-lookup.js';

export const renderContext = {
  currentPath: () => null,
  isDarkTheme: () => false,
  showToast: () => {},
  // the "block remote images" setting: an export made with it on keeps it
  remoteImagesBlocked: () => false,
  // t(key, params): the interface text for `key`. Unwired, the key itself,
  // so a text that did not come through here is visible as such.
  t: (key) => key,
  // the interface language ("zh" or "en"): dates on the front matter card
  language: () => 'en',
  // folderOf(path): the folder a document's relative links are joined to
  folderOf: () => '',
  // localFileUrl(path): the URL the view loads a local file from
  localFileUrl: (path) => path,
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
