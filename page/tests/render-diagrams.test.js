import { describe, test, expect, beforeEach, afterEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

// A stand-in for the library with its run semantics: every node is tried, a
// failed one is left empty (as with error pictures suppressed), and the first
// failure is thrown at the end.
const fakeMermaid = vi.hoisted(() => ({
  configs: [],
  initialize(config) {
    this.configs.push(config);
  },
  async run({ nodes }) {
    const errors = [];
    for (const node of nodes) {
      const source = node.textContent;
      node.innerHTML = '';
      if (source.includes('INVALID')) errors.push(new Error('Parse error'));
      else
        node.innerHTML =
          '<svg viewBox="0 0 200 100" style="max-width: 200px;" width="100%"><g><text>ok</text></g></svg>';
    }
    if (errors.length) throw errors[0];
  },
}));
vi.mock('mermaid', () => ({ default: fakeMermaid }));

import { renderMarkdown as startRender, renderSettled, completeRender, initRenderer } from '../render/pipeline.js';

// The diagrams waiting for the reader, as the observer sees them.
const waitingDiagrams = () =>
  FakeIntersectionObserver.instances
    .filter((each) => each.connected)
    .flatMap((each) => each.observed.filter((target) => target.matches('pre.mermaid')).map((target) => [each, target]));

// Reports `blocks` near the view (or gone from it) to the observer watching them.
function reportNear(blocks, near = true) {
  for (const [each, target] of waitingDiagrams()) if (blocks.includes(target)) each.deliver([[target, near]]);
}

// A render with its diagrams drawn: every one comes near the view.
async function renderMarkdown(text, keepScroll) {
  await startRender(text, keepScroll);
  await renderSettled();
  reportNear(waitingDiagrams().map(([, target]) => target));
  await renderSettled();
}
import { configureRenderContext } from '../render/context.js';
import {
  openDiagramViewer,
  closeDiagramViewer,
  fitDiagram,
  zoomDiagramAt,
  isDiagramViewerOpen,
  diagramViewerState,
} from '../render/diagrams.js';
import { buildSkeleton, installLayoutFakes, fakeBox, FakeIntersectionObserver } from './fixtures/render/support.js';

let dark = false;
configureRenderContext({ isDarkTheme: () => dark });

const $ = (id) => document.getElementById(id);
const content = () => $('content');

// jsdom has no layout: the viewer's card reports this size when measured.
const cardSize = { width: 0, height: 0 };
const offsetWidth = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetWidth');
const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetHeight');

let errors;
beforeEach(() => {
  installLayoutFakes();
  buildSkeleton();
  initRenderer();
  fakeBox($('diagram-stage'), { width: 800, height: 600, left: 10, top: 20 });
  Object.defineProperty(HTMLElement.prototype, 'offsetWidth', {
    configurable: true,
    get() {
      return this.classList.contains('dg-card') ? cardSize.width : 0;
    },
  });
  Object.defineProperty(HTMLElement.prototype, 'offsetHeight', {
    configurable: true,
    get() {
      return this.classList.contains('dg-card') ? cardSize.height : 0;
    },
  });
  fakeMermaid.configs = [];
  dark = false;
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  closeDiagramViewer();
  Object.defineProperty(HTMLElement.prototype, 'offsetWidth', offsetWidth);
  Object.defineProperty(HTMLElement.prototype, 'offsetHeight', offsetHeight);
  errors.mockRestore();
});

const TWO_DIAGRAMS = '```mermaid\nINVALID <source>\n```\n\n```mermaid\ngraph TD; A-->B\n```\n';

describe('renderDiagrams', () => {
  test('a failed diagram keeps its source, the next one is drawn and zoomable, one error is logged', async () => {
    await renderMarkdown(TWO_DIAGRAMS);
    const [bad, good] = content().querySelectorAll('pre.mermaid');
    expect(bad.textContent).toBe('INVALID <source>\n');
    expect(bad.querySelector('svg')).toBeNull();
    expect(bad.classList.contains('mermaid-zoomable')).toBe(false);
    expect(good.classList.contains('mermaid-zoomable')).toBe(true);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors.mock.calls[0][0]).toBe('mermaid render failed');

    cardSize.width = 240;
    cardSize.height = 140;
    bad.click();
    expect(isDiagramViewerOpen()).toBe(false);
    good.click();
    expect(isDiagramViewerOpen()).toBe(true);
    expect($('diagram-stage').querySelector('.dg-card svg')).not.toBeNull();
  });

  test.each([
    [false, 'default'],
    [true, 'dark'],
  ])('drawn strict with the theme for dark=%s ("%s"), once while source and theme stay', async (isDark, theme) => {
    const runs = vi.spyOn(fakeMermaid, 'run');
    dark = isDark;
    await renderMarkdown('```mermaid\ngraph TD; A-->B\n```\n');
    await renderMarkdown('```mermaid\ngraph TD; A-->B\n```\n\nedited below\n', true);
    expect(fakeMermaid.configs).toHaveLength(1);
    expect(fakeMermaid.configs[0]).toMatchObject({ startOnLoad: false, theme, securityLevel: 'strict' });
    expect(runs).toHaveBeenCalledTimes(1);
    // the kept drawing is back and still opens the viewer
    const block = content().querySelector('pre.mermaid.mermaid-zoomable');
    expect(block.querySelector('svg')).not.toBeNull();
    block.click();
    expect(isDiagramViewerOpen()).toBe(true);
    runs.mockRestore();
  });

  // Re-inserting a drawing costs its layout again (and the style of the
  // whole document, for the style sheet inside it): an edit elsewhere keeps
  // the drawn block itself, until its drawing would differ.
  test('an edit elsewhere keeps the drawn block in place; a theme change replaces it', async () => {
    const text = (edit) => `Before ${edit}\n\n\`\`\`mermaid\ngraph TD; A-->B\n\`\`\`\n\nAfter\n`;
    await renderMarkdown(text('one'));
    const block = content().querySelector('pre.mermaid');
    expect(block.querySelector('svg')).not.toBeNull();
    await renderMarkdown(text('two'), true);
    expect(content().querySelector('pre.mermaid')).toBe(block);
    expect(content().querySelector('p').textContent).toBe('Before two');
    await renderMarkdown(text('three'), true);
    expect(content().querySelector('pre.mermaid')).toBe(block);
    dark = true;
    await renderMarkdown(text('three'), true);
    const redrawn = content().querySelector('pre.mermaid');
    expect(redrawn).not.toBe(block);
    expect(redrawn.querySelector('svg')).not.toBeNull();
    await renderMarkdown(text('four'), true);
    expect(content().querySelector('pre.mermaid')).toBe(redrawn);
  });

  test('a changed source or theme is drawn again; the unchanged diagram beside it is not', async () => {
    const sources = [];
    const runs = vi.spyOn(fakeMermaid, 'run').mockImplementation(async ({ nodes }) => {
      for (const node of nodes) {
        sources.push(node.textContent);
        node.innerHTML = '<svg viewBox="0 0 1 1"></svg>';
      }
    });
    await renderMarkdown('```mermaid\ngraph TD; A-->B\n```\n\n```mermaid\ngraph TD; C-->D\n```\n');
    await renderMarkdown('```mermaid\ngraph TD; A-->B\n```\n\n```mermaid\ngraph TD; C-->E\n```\n', true);
    dark = true;
    await renderMarkdown('```mermaid\ngraph TD; A-->B\n```\n\n```mermaid\ngraph TD; C-->E\n```\n', true);
    expect(sources).toEqual([
      'graph TD; A-->B\n',
      'graph TD; C-->D\n',
      'graph TD; C-->E\n',
      'graph TD; A-->B\n',
      'graph TD; C-->E\n',
    ]);
    const themes = fakeMermaid.configs.map((config) => config.theme);
    expect(themes.at(-1)).toBe('dark');
    expect(themes.slice(0, -1).every((theme) => theme === 'default')).toBe(true);
    expect(content().querySelectorAll('pre.mermaid svg')).toHaveLength(2);
    runs.mockRestore();
  });

  test("diagrams are drawn apart from the document, at the content's width", async () => {
    const places = [];
    const runs = vi.spyOn(fakeMermaid, 'run').mockImplementation(async ({ nodes }) => {
      for (const node of nodes) {
        places.push({
          inContent: content().contains(node),
          host: node.parentElement.className,
          width: node.parentElement.style.width,
        });
        node.innerHTML = '<svg viewBox="0 0 1 1"></svg>';
      }
    });
    fakeBox(content(), { width: 700, height: 500 });
    content().style.padding = '0 40px';
    await renderMarkdown('```mermaid\ngraph TD; A-->B\n```\n');
    expect(places).toEqual([{ inContent: false, host: 'markdown-body diagram-measure', width: '620px' }]);
    expect(content().querySelector('pre.mermaid svg')).not.toBeNull();
    runs.mockRestore();
  });
});

describe('drawing waits for the reader', () => {
  const FIVE = Array.from({ length: 5 }, (_, i) => `\`\`\`mermaid\ngraph TD; N${i}-->M${i}\n\`\`\`\n`).join('\n');
  const drawnOnes = () =>
    [...content().querySelectorAll('pre.mermaid')].map((block) => Boolean(block.querySelector('svg')));

  test('only diagrams near the view are drawn, in document order; one passed by first waits again; a whole render draws the rest', async () => {
    const sources = [];
    const runs = vi.spyOn(fakeMermaid, 'run').mockImplementation(async ({ nodes }) => {
      for (const node of nodes) {
        sources.push(node.textContent.trim());
        node.innerHTML = '<svg viewBox="0 0 1 1"></svg>';
      }
    });
    await startRender(FIVE);
    await renderSettled();
    expect(drawnOnes()).toEqual([false, false, false, false, false]);
    const blocks = [...content().querySelectorAll('pre.mermaid')];
    // reported out of order, and the second one leaves again before its turn
    reportNear([blocks[3], blocks[1]]);
    reportNear([blocks[1]], false);
    await renderSettled();
    expect(drawnOnes()).toEqual([false, false, false, true, false]);
    reportNear([blocks[2], blocks[0]]);
    await renderSettled();
    expect(drawnOnes()).toEqual([true, false, true, true, false]);
    expect(sources).toEqual(['graph TD; N3-->M3', 'graph TD; N0-->M0', 'graph TD; N2-->M2']);
    await completeRender();
    expect(drawnOnes()).toEqual([true, true, true, true, true]);
    expect(sources.slice(3)).toEqual(['graph TD; N1-->M1', 'graph TD; N4-->M4']);
    expect(waitingDiagrams()).toEqual([]);
    runs.mockRestore();
  });

  test('a newer render drops what the older one left waiting and keeps what it drew', async () => {
    const runs = vi.spyOn(fakeMermaid, 'run');
    await startRender(FIVE);
    await renderSettled();
    reportNear([content().querySelector('pre.mermaid')]);
    await renderSettled();
    expect(runs).toHaveBeenCalledTimes(1);
    await startRender(FIVE + '\nedited\n', true);
    await renderSettled();
    expect(drawnOnes()).toEqual([true, false, false, false, false]);
    expect(waitingDiagrams()).toHaveLength(4);
    expect(runs).toHaveBeenCalledTimes(1);
    runs.mockRestore();
  });
});

describe('diagram viewer', () => {
  async function openDrawnDiagram(width, height) {
    await renderMarkdown('```mermaid\ngraph TD; A-->B\n```\n');
    cardSize.width = width;
    cardSize.height = height;
    const svg = content().querySelector('pre.mermaid svg');
    openDiagramViewer(svg);
    return svg;
  }
  const label = () => $('dg-zoom').textContent;
  const card = () => $('diagram-stage').querySelector('.dg-card');
  // The drawing point shown at stage point (x, y).
  const drawingPointAt = (x, y) => {
    const { panX, panY, zoom } = diagramViewerState();
    return [(x - panX) / zoom, (y - panY) / zoom];
  };

  test('the copy loses the size limit and takes the view box size; the original is untouched', async () => {
    const svg = await openDrawnDiagram(240, 140);
    const copy = card().querySelector('svg');
    expect(copy).not.toBe(svg);
    expect(copy.hasAttribute('style')).toBe(false);
    expect([copy.getAttribute('width'), copy.getAttribute('height')]).toEqual(['200', '100']);
    expect(svg.getAttribute('style')).toBe('max-width: 200px;');
    expect($('diagram-modal').hidden).toBe(false);
  });

  test('a drawing without a usable view box keeps its size attributes', async () => {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 0 50');
    svg.setAttribute('width', '77');
    cardSize.width = 100;
    cardSize.height = 100;
    openDiagramViewer(svg);
    expect(card().querySelector('svg').getAttribute('width')).toBe('77');
    expect(card().querySelector('svg').hasAttribute('height')).toBe(false);
  });

  test.each([
    { name: 'a small diagram opens at 100 %, centred', size: [240, 140], zoom: 1, pan: [280, 230], text: '100%' },
    { name: 'a wide one is scaled down to fit, centred', size: [1600, 600], zoom: 0.5, pan: [0, 150], text: '50%' },
    { name: 'a tall one is scaled down to fit, centred', size: [400, 2400], zoom: 0.25, pan: [350, 0], text: '25%' },
  ])('$name', async ({ size, zoom, pan, text }) => {
    await openDrawnDiagram(...size);
    expect(diagramViewerState()).toMatchObject({ zoom, panX: pan[0], panY: pan[1] });
    expect(label()).toBe(text);
    expect(card().style.transform).toBe(`translate(${pan[0]}px, ${pan[1]}px) scale(${zoom})`);
  });

  test('button zoom keeps the stage centre in place and stops at 800 % and 10 %', async () => {
    await openDrawnDiagram(240, 140);
    const centre = drawingPointAt(400, 300);
    $('dg-zoomin').click();
    expect(diagramViewerState().zoom).toBeCloseTo(1.25);
    expect(drawingPointAt(400, 300)[0]).toBeCloseTo(centre[0]);
    expect(drawingPointAt(400, 300)[1]).toBeCloseTo(centre[1]);
    for (let i = 0; i < 20; i++) $('dg-zoomin').click();
    expect(diagramViewerState().zoom).toBe(8);
    expect(label()).toBe('800%');
    for (let i = 0; i < 40; i++) $('dg-zoomout').click();
    expect(diagramViewerState().zoom).toBe(0.1);
    expect(label()).toBe('10%');
  });

  test('wheel zoom keeps the drawing point under the pointer and prevents scrolling', async () => {
    await openDrawnDiagram(240, 140);
    const at = [310 - 10, 260 - 20]; // pointer at client (310, 260), stage at (10, 20)
    const before = drawingPointAt(...at);
    const wheelIn = new WheelEvent('wheel', { deltaY: -3, clientX: 310, clientY: 260, cancelable: true });
    $('diagram-stage').dispatchEvent(wheelIn);
    expect(wheelIn.defaultPrevented).toBe(true);
    expect(diagramViewerState().zoom).toBeCloseTo(1.12);
    expect(drawingPointAt(...at)[0]).toBeCloseTo(before[0]);
    expect(drawingPointAt(...at)[1]).toBeCloseTo(before[1]);
    $('diagram-stage').dispatchEvent(new WheelEvent('wheel', { deltaY: 3, clientX: 310, clientY: 260 }));
    expect(diagramViewerState().zoom).toBeCloseTo(1);
  });

  test('a drag pans until the button is released anywhere; the fit button fills the stage', async () => {
    await openDrawnDiagram(240, 140);
    const stage = $('diagram-stage');
    stage.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 100, clientY: 100 }));
    expect(stage.classList.contains('grabbing')).toBe(true);
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 130, clientY: 90 }));
    document.body.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: 2000, clientY: -50 })); // outside the stage
    expect(diagramViewerState()).toMatchObject({ panX: 280 + 1900, panY: 230 - 150 });
    window.dispatchEvent(new MouseEvent('mouseup', { clientX: 2000, clientY: -50 }));
    expect(stage.classList.contains('grabbing')).toBe(false);
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 0, clientY: 0 }));
    expect(diagramViewerState()).toMatchObject({ panX: 2180, panY: 80 });

    zoomDiagramAt(10, 10, 3);
    $('dg-reset').click();
    // 240 × 140 in an 800 × 600 stage: the width limits it, 800 / 240
    const state = diagramViewerState();
    expect(state.zoom).toBeCloseTo(800 / 240);
    expect(state.panX).toBeCloseTo(0);
    expect(state.panY).toBeCloseTo((600 - 140 * (800 / 240)) / 2);
    expect(label()).toBe('333%');
  });

  test('a press on the toolbar never starts a drag', async () => {
    await openDrawnDiagram(240, 140);
    $('diagram-toolbar').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 0, clientY: 0 }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 50, clientY: 50 }));
    expect(diagramViewerState()).toMatchObject({ panX: 280, panY: 230 });
  });

  test('close hides the overlay and empties the stage; the backdrop does not close it', async () => {
    await openDrawnDiagram(240, 140);
    $('diagram-modal').click();
    expect(isDiagramViewerOpen()).toBe(true);
    $('dg-zoomin').click();
    $('dg-close').click();
    expect(isDiagramViewerOpen()).toBe(false);
    expect($('diagram-modal').hidden).toBe(true);
    expect($('diagram-stage').children).toHaveLength(0);
    expect(diagramViewerState()).toMatchObject({ card: null, zoom: 1.25 });
    expect(label()).toBe('125%');
  });

  test('fitting does nothing while the card has no size', async () => {
    await openDrawnDiagram(0, 0);
    zoomDiagramAt(0, 0, 2);
    const zoomed = diagramViewerState().zoom;
    fitDiagram();
    expect(diagramViewerState().zoom).toBe(zoomed);
  });
});
