// Mermaid diagrams in the document, and the full-window viewer that zooms and
// pans a copy of one.
import { renderContext, renderElements } from './context.js';
import { lazyImport } from '../lib/lazy-import.js';
import { nextTask } from './scheduler.js';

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

// Drawn diagrams by theme and source, for this render and the one before: an
// unchanged diagram is put back as drawn instead of being drawn again. Failed
// ones are kept too (as null), so a broken source is not retried at every render.
let drawn = new Map();
let previousDrawn = new Map();
let generation = 0;
// Diagrams wait until they come near the view: drawing one costs the main
// thread tens of milliseconds, so a document of 2,000 of them would keep it
// busy for minutes, and most are never looked at. `waiting` holds the blocks
// not near the view yet, `queue` those to draw now, near ones in document order.
let waiting = new Set();
let queue = [];
// Set while every diagram of the render is wanted at once (export, print).
let drawingAll = false;
let draining = null;
let observer = null;
let measureHost = null;

// How near the view a diagram is drawn: a screen above and two below, so
// that scrolling at reading speed finds them drawn.
const NEAR_VIEW_SCREENS = { above: 1, below: 2 };

// The root margin that makes an observer with #content as its root see the
// diagrams within `screens` of the view. #content has to be the root: with the
// window as root, #content clips every block outside its visible box, margin
// or not. WebKit takes an element root's content box, without #content's
// large bottom padding, and resolves a percentage margin against that small
// box; so the margin is in pixels, padding included.
function nearViewMargin(content, screens = NEAR_VIEW_SCREENS) {
  const style = getComputedStyle(content);
  const screen = window.innerHeight || 800;
  const above = Math.round(screens.above * screen + (parseFloat(style.paddingTop) || 0));
  const below = Math.round(screens.below * screen + (parseFloat(style.paddingBottom) || 0));
  return `${above}px 0px ${below}px 0px`;
}

const diagramKey = (source) => (renderContext.isDarkTheme() ? 'dark' : 'default') + '\u0000' + source;

// Forgets every kept drawing and queued diagram (a fresh skeleton).
export function forgetDiagrams() {
  beginDiagramRender();
  previousDrawn = new Map();
}

// Starts a render's diagrams: blocks queued by earlier renders are dropped (a
// newer render replaced them), drawings of the previous render stay reusable.
export function beginDiagramRender() {
  generation++;
  previousDrawn = drawn;
  drawn = new Map();
  waiting = new Set();
  queue = [];
  drawingAll = false;
  observer?.disconnect();
  observer = null;
}

// A drawn block opens the viewer on a click: one listener on the content
// serves them all (see initDiagramViewer).
function markZoomable(block) {
  if (block.querySelector('svg')) block.classList.add('mermaid-zoomable');
}

// Puts a kept drawing into `block`: its attributes and a copy of its nodes.
function applyDrawing(block, drawing) {
  for (const { name, value } of drawing.attributes) {
    if (block.getAttribute(name) !== value) block.setAttribute(name, value);
  }
  block.replaceChildren();
  for (const child of drawing.childNodes) block.appendChild(child.cloneNode(true));
  markZoomable(block);
}

// Whether the diagrams of a block shown in the document (`live`) are what
// drawing the same block as parsed (`pristine`) gives in this render: every
// one drawn, from a drawing kept for its source and the current theme. The
// drawings found stay kept for the next render, as if they had been put back.
export function diagramsStillDrawn(pristine, live) {
  const blocksIn = (nodes) =>
    nodes.flatMap((node) =>
      node.nodeType !== Node.ELEMENT_NODE
        ? []
        : [...(node.matches('pre.mermaid') ? [node] : []), ...node.querySelectorAll('pre.mermaid')],
    );
  const sources = blocksIn(pristine);
  const shown = blocksIn(live);
  if (sources.length !== shown.length) return false;
  return sources.every((source, index) => {
    const drawing = keptDrawing(diagramKey(source.textContent));
    return (
      Boolean(drawing)
      && shown[index].classList.contains('mermaid-zoomable')
      && shown[index].querySelector('svg') !== null
    );
  });
}

function keptDrawing(key) {
  if (drawn.has(key)) return drawn.get(key);
  if (!previousDrawn.has(key)) return undefined;
  const drawing = previousDrawn.get(key);
  drawn.set(key, drawing);
  return drawing;
}

// Takes in the diagrams in `roots` (by default the whole content) that are not
// drawn yet; the ones drawn before with the same source and theme are put back
// at once. The others are drawn in the background, one per task, once they
// come near the view.
export function queueDiagrams(roots) {
  const { content } = renderElements();
  const blocks = [];
  for (const root of roots ?? [content]) {
    if (root.nodeType !== Node.ELEMENT_NODE) continue;
    if (root.matches('pre.mermaid')) blocks.push(root);
    for (const block of root.querySelectorAll('pre.mermaid')) blocks.push(block);
  }
  for (const block of blocks) {
    if (block.hasAttribute('data-processed') || block.querySelector('svg')) continue;
    const drawing = keptDrawing(diagramKey(block.textContent));
    if (drawing === null) continue; // failed before: its source stays shown
    if (drawing !== undefined) {
      applyDrawing(block, drawing);
      continue;
    }
    if (drawingAll) {
      queue.push(block);
    } else {
      waiting.add(block);
      nearView().observe(block);
    }
  }
  startDrain();
}

function startDrain() {
  if (queue.length === 0 || draining) return;
  draining = drain().finally(() => {
    draining = null;
    startDrain(); // blocks queued while the last one finished
  });
}

// Resolves once every diagram near the view is drawn (or its render was
// replaced); the ones further away wait for the reader.
export async function diagramsSettled() {
  // `draining` is replaced by the drain that finishes, while this waits.
  // eslint-disable-next-line no-unmodified-loop-condition
  while (draining) await draining;
}

// Draws every diagram of the content, near the view or not, before it
// resolves: for the readers of the whole document (export, print).
export async function renderDiagrams() {
  drawingAll = true;
  waiting = new Set();
  observer?.disconnect();
  observer = null;
  queueDiagrams();
  queue = [...new Set(queue)];
  startDrain();
  await diagramsSettled();
}

// Whether `block` waits for the reader: in the content, not drawn, not queued.
export function isDiagramWaiting(block) {
  return waiting.has(block);
}

function inDocumentOrder(a, b) {
  return a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
}

function nearView() {
  observer ??= new IntersectionObserver(
    (entries) => {
      let changed = false;
      for (const entry of entries) {
        const block = entry.target;
        if (entry.isIntersecting && waiting.delete(block)) {
          queue.push(block);
          changed = true;
        } else if (!entry.isIntersecting && !drawingAll) {
          // passed by before its turn: it waits for the reader again
          const at = queue.indexOf(block);
          if (at >= 0) {
            queue.splice(at, 1);
            waiting.add(block);
          }
        }
      }
      if (!changed) return;
      queue.sort(inDocumentOrder);
      startDrain();
    },
    { root: renderElements().content, rootMargin: nearViewMargin(renderElements().content), threshold: 0 },
  );
  return observer;
}

// Mermaid measures its text while it draws. It draws a copy of the block in
// this container, which has the content's width and is laid out apart from
// the document, so a diagram costs the same in a long document as in a note.
function measuringCopy(block, width) {
  if (!measureHost?.isConnected) {
    measureHost = document.createElement('div');
    measureHost.className = 'markdown-body diagram-measure';
    measureHost.setAttribute('aria-hidden', 'true');
    document.body.append(measureHost);
  }
  measureHost.style.width = width + 'px';
  const copy = block.cloneNode(true);
  measureHost.append(copy);
  return copy;
}

function contentWidth() {
  const { content } = renderElements();
  const style = getComputedStyle(content);
  const width = content.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  return width > 0 ? width : 800;
}

// Draws the queued diagrams one per task until the queue is empty; a newer
// render's queue replaces the old one on the way.
async function drain() {
  let mermaid;
  try {
    mermaid = (await loadMermaid()).default;
  } catch (error) {
    console.error('mermaid render failed', error);
    queue = [];
    return;
  }
  // the library's first evaluation is a long task of its own
  await nextTask();
  let theme = null;
  let width = 0;
  let widthOf = -1;
  while (queue.length > 0) {
    const block = queue.shift();
    observer?.unobserve(block);
    waiting.delete(block);
    if (!block.isConnected || block.hasAttribute('data-processed')) continue;
    if (theme !== (renderContext.isDarkTheme() ? 'dark' : 'default')) {
      theme = renderContext.isDarkTheme() ? 'dark' : 'default';
      mermaid.initialize({
        startOnLoad: false,
        theme,
        securityLevel: 'strict',
        // A diagram's own init directive or front matter may not set these: style
        // text and theme colours end up in the drawing's CSS, where a url() would
        // fetch from anywhere. The first six are the library's own secure keys.
        secure: [
          'secure',
          'securityLevel',
          'startOnLoad',
          'maxTextSize',
          'suppressErrorRendering',
          'maxEdges',
          'themeCSS',
          'themeVariables',
          'fontFamily',
          'altFontFamily',
        ],
        // Without this the library draws its own error picture into a failed
        // block (an svg we would then offer to zoom); with it the block is
        // emptied, and the block in the document keeps its source.
        suppressErrorRendering: true,
      });
    }
    if (widthOf !== generation) {
      width = contentWidth();
      widthOf = generation;
    }
    const key = diagramKey(block.textContent);
    let drawing = keptDrawing(key);
    if (drawing === undefined) {
      const copy = measuringCopy(block, width);
      try {
        // The first diagram of a kind loads that kind's code, whose first run
        // is a long task of its own: parsing loads it, and the drawing
        // waits for the next task.
        await mermaid.parse?.(copy.textContent, { suppressErrors: true });
        await nextTask();
        if (!block.isConnected) {
          copy.remove();
          continue;
        }
        await mermaid.run({ nodes: [copy] });
        drawing = copy.querySelector('svg') ? copy : null;
      } catch (error) {
        console.error('mermaid render failed', error);
        drawing = null;
      }
      copy.remove();
      drawn.set(key, drawing);
      // Putting the drawing in lays the content out again, which in a long
      // document costs as much again: that goes in a task of its own.
      await nextTask();
    }
    if (drawing !== null && block.isConnected) placeKeepingReader(block, () => applyDrawing(block, drawing));
    await nextTask();
  }
}

// Runs `change` on `block`; when the block is above the view, the view moves
// by the change of its height, so the reader stays on the same line.
function placeKeepingReader(block, change) {
  const { content } = renderElements();
  const top = content.getBoundingClientRect().top;
  const before = block.getBoundingClientRect();
  change();
  if (before.bottom <= top && content.scrollTop > 0) {
    content.scrollTop += block.getBoundingClientRect().height - before.height;
  }
}

// Width and height of an svg's view box, or null when it has none with both non-zero.
function viewBoxSize(svg) {
  const numbers = (svg.getAttribute('viewBox') ?? '')
    .trim()
    .split(/[\s,]+/)
    .map(Number);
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
  fitDiagram(1);
}

// Scales the drawing to fill the stage, centred. Opening caps it at its own
// size (`largest` 1), so a small diagram first shows as drawn; the fit button
// fills the stage either way.
export function fitDiagram(largest = MAX_ZOOM) {
  const { stage } = renderElements();
  const width = stage.clientWidth;
  const height = stage.clientHeight;
  if (viewer.naturalWidth === 0 || viewer.naturalHeight === 0) return;
  let zoom = Math.min(width / viewer.naturalWidth, height / viewer.naturalHeight, largest);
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

const wiredContents = new WeakSet();

// Wires the viewer's toolbar and the stage. The window-level drag listeners are
// added once per page; the element listeners follow the current skeleton.
export function initDiagramViewer() {
  const { content, stage, zoomIn, zoomOut, reset, close } = renderElements();
  if (content && !wiredContents.has(content)) {
    wiredContents.add(content);
    content.addEventListener('click', (event) => {
      const block = event.target instanceof Element ? event.target.closest('pre.mermaid-zoomable') : null;
      const svg = block && content.contains(block) ? block.querySelector('svg') : null;
      if (svg) openDiagramViewer(svg);
    });
  }
  zoomIn.addEventListener('click', () => zoomAtStageCentre(ZOOM_IN_FACTOR));
  zoomOut.addEventListener('click', () => zoomAtStageCentre(ZOOM_OUT_FACTOR));
  reset.addEventListener('click', () => fitDiagram());
  close.addEventListener('click', () => closeDiagramViewer());
  stage.addEventListener(
    'wheel',
    (event) => {
      event.preventDefault();
      const box = stage.getBoundingClientRect();
      const factor = event.deltaY < 0 ? WHEEL_ZOOM_FACTOR : 1 / WHEEL_ZOOM_FACTOR;
      zoomDiagramAt(event.clientX - box.left, event.clientY - box.top, factor);
    },
    { passive: false },
  );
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
