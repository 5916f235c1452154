// Mermaid diagrams in the document, and the full-window viewer that zooms and
// pans a copy of one.
import { renderContext, renderElements } from './context.js';
import { lazyImport } from '../lib/lazy-import.js';

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 8;
export const WHEEL_ZOOM_FACTOR = 1.12;
export const ZOOM_IN_FACTOR = 1.25;
export const ZOOM_OUT_FACTOR = 0.8;

// The one viewer of the page.
const viewer = {
  card: null,
  zoom: 1,
  panX: 0,
  panY: 0,
  naturalWidth: 0,
  naturalHeight: 0,
  dragging: false,
  lastX: 0,
  lastY: 0,
};

const loadMermaid = lazyImport(() => import('mermaid'));

export async function renderDiagrams() {
  const { content } = renderElements();
  const blocks = [...content.querySelectorAll('pre.mermaid')];
  if (blocks.length === 0) return;
  const mermaid = (await loadMermaid()).default;
  mermaid.initialize({
    startOnLoad: false,
    theme: renderContext.isDarkTheme() ? 'dark' : 'default',
    securityLevel: 'strict',
    // A diagram's own init directive or front matter may not set these: style
    // text and theme colours end up in the drawing's CSS, where a url() would
    // fetch from anywhere. The first six are the library's own secure keys.
    secure: ['secure', 'securityLevel', 'startOnLoad', 'maxTextSize', 'suppressErrorRendering', 'maxEdges',
      'themeCSS', 'themeVariables', 'fontFamily', 'altFontFamily'],
    // Without this the library draws its own error picture into a failed block
    // (an svg we would then offer to zoom); with it the block is emptied, and
    // its source is put back below.
    suppressErrorRendering: true,
  });
  const sources = blocks.map((block) => block.textContent);
  try {
    await mermaid.run({ nodes: blocks });
  } catch (error) {
    console.error('mermaid render failed', error);
  }
  blocks.forEach((block, index) => {
    const svg = block.querySelector('svg');
    if (!svg) {
      if (block.textContent !== sources[index]) block.textContent = sources[index];
      return;
    }
    block.classList.add('mermaid-zoomable');
    block.addEventListener('click', () => openDiagramViewer(svg));
  });
}

// Width and height of an svg's view box, or null when it has none with both non-zero.
function viewBoxSize(svg) {
  const numbers = (svg.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  if (numbers.length !== 4 || numbers.some((n) => !Number.isFinite(n))) return null;
  const [, , width, height] = numbers;
  return width !== 0 && height !== 0 ? { width, height } : null;
}

export function openDiagramViewer(svg) {
  const { modal, stage } = renderElements();
  stage.replaceChildren();
  const card = document.createElement('div');
  card.className = 'dg-card';
  const copy = svg.cloneNode(true);
  copy.removeAttribute('style'); // the library's max-width would cap the zoomed drawing
  const size = viewBoxSize(svg);
  if (size) {
    copy.setAttribute('width', String(size.width));
    copy.setAttribute('height', String(size.height));
  }
  card.append(copy);
  stage.append(card);
  viewer.card = card;
  modal.hidden = false;
  viewer.naturalWidth = card.offsetWidth;
  viewer.naturalHeight = card.offsetHeight;
  fitDiagram();
}

export function fitDiagram() {
  const { stage } = renderElements();
  const width = stage.clientWidth;
  const height = stage.clientHeight;
  if (viewer.naturalWidth === 0 || viewer.naturalHeight === 0) return;
  let zoom = Math.min(width / viewer.naturalWidth, height / viewer.naturalHeight, 1);
  if (!zoom) zoom = 1; // 0 or NaN
  viewer.zoom = zoom;
  viewer.panX = (width - viewer.naturalWidth * zoom) / 2;
  viewer.panY = (height - viewer.naturalHeight * zoom) / 2;
  applyDiagramTransform();
}

// Zooms by `factor` about the stage point (x, y), which stays where it is.
export function zoomDiagramAt(x, y, factor) {
  const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, viewer.zoom * factor));
  const ratio = zoom / viewer.zoom;
  viewer.panX = x - (x - viewer.panX) * ratio;
  viewer.panY = y - (y - viewer.panY) * ratio;
  viewer.zoom = zoom;
  applyDiagramTransform();
}

export function applyDiagramTransform() {
  if (viewer.card) {
    viewer.card.style.transform = `translate(${viewer.panX}px, ${viewer.panY}px) scale(${viewer.zoom})`;
  }
  renderElements().zoomLabel.textContent = Math.round(viewer.zoom * 100) + '%';
}

export function closeDiagramViewer() {
  const { modal, stage } = renderElements();
  modal.hidden = true;
  stage.replaceChildren();
  viewer.card = null;
}

export function isDiagramViewerOpen() {
  const { modal } = renderElements();
  return Boolean(modal) && !modal.hidden;
}

// A copy of the viewer's state, for tests and diagnostics.
export function diagramViewerState() {
  return { ...viewer, card: viewer.card };
}

function zoomAtStageCentre(factor) {
  const { stage } = renderElements();
  zoomDiagramAt(stage.clientWidth / 2, stage.clientHeight / 2, factor);
}

let windowListenersAdded = false;

// Wires the viewer's toolbar and the stage. The window-level drag listeners are
// added once per page; the element listeners follow the current skeleton.
export function initDiagramViewer() {
  const { stage, zoomIn, zoomOut, reset, close } = renderElements();
  zoomIn.addEventListener('click', () => zoomAtStageCentre(ZOOM_IN_FACTOR));
  zoomOut.addEventListener('click', () => zoomAtStageCentre(ZOOM_OUT_FACTOR));
  reset.addEventListener('click', () => fitDiagram());
  close.addEventListener('click', () => closeDiagramViewer());
  stage.addEventListener('wheel', (event) => {
    event.preventDefault();
    const box = stage.getBoundingClientRect();
    const factor = event.deltaY < 0 ? WHEEL_ZOOM_FACTOR : 1 / WHEEL_ZOOM_FACTOR;
    zoomDiagramAt(event.clientX - box.left, event.clientY - box.top, factor);
  }, { passive: false });
  stage.addEventListener('mousedown', (event) => {
    event.preventDefault(); // no text selection inside the drawing while panning
    viewer.dragging = true;
    viewer.lastX = event.clientX;
    viewer.lastY = event.clientY;
    stage.classList.add('grabbing');
  });
  if (windowListenersAdded) return;
  windowListenersAdded = true;
  window.addEventListener('mousemove', (event) => {
    if (!viewer.dragging) return;
    viewer.panX += event.clientX - viewer.lastX;
    viewer.panY += event.clientY - viewer.lastY;
    viewer.lastX = event.clientX;
    viewer.lastY = event.clientY;
    applyDiagramTransform();
  });
  window.addEventListener('mouseup', () => {
    if (!viewer.dragging) return;
    viewer.dragging = false;
    renderElements().stage.classList.remove('grabbing');
  });
}
