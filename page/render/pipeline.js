// The one render entry: Markdown text → sanitized document view in #content,
// then the decoration steps in their fixed order.
import { keepViewPlace, scrollViewTo } from './view-scroll.js';
import {
  highlightFence,
  beginHighlightGeneration,
  queueHighlighting,
  highlightSettled,
  highlightAll,
} from './highlight.js';
import { renderContext, renderElements } from './context.js';
import {
  planContentBlocks,
  prepareContentBlocks,
  forgetContentBlocks,
  childrenOf,
  showsKeptBlocks,
  FIRST_SLICE_CHARS,
} from './content-blocks.js';
import { nextTask, SliceSize, logSlice } from './scheduler.js';
import { renderedPieces, piecesMarkup } from './pieces.js';
import { piecesAroundEdit } from './parse-around-edit.js';
import { createMarkdownParser } from './markdown-setup.js';
import { parseInWorker, parseWorkerAvailable, cancelParse, SUPERSEDED } from './parse-in-worker.js';
import { sanitizeDocument } from './sanitize.js';
import { renderFrontMatterCard } from './front-matter.js';
import {
  resolveLocalImages,
  addCopyButtons,
  markKoreanText,
  makeTablesResizable,
  initCopyButtons,
  initTableResizers,
} from './decorations.js';
import { buildOutline, outlineSettled, piecesHaveOutline } from './outline.js';
import {
  queueDiagrams,
  beginDiagramRender,
  diagramsSettled,
  forgetDiagrams,
  initDiagramViewer,
  renderDiagrams,
} from './diagrams.js';
import { renderMath } from './math.js';
import { lockUnplacedTasks } from './task-lines.js';
import { addHeadingAnchors, initHeadingLinks } from './heading-links.js';

export { highlightFence };

// The text of the parse the view shows (or is showing, for a render still
// going in) and the raw text of its front matter ("" when it had none). Task
// boxes carry line numbers into the text. Set once a parse is in hand, from
// what that parse left in its env, never by the parser itself.
let shownParse = { text: '', frontMatter: '' };

export function getFrontMatterText() {
  return shownParse.frontMatter;
}

export function getRenderedText() {
  return shownParse.text;
}

export { sanitizeOptions, sanitizeDocument } from './sanitize.js';

export const markdownParser = createMarkdownParser();

// Wires the diagram viewer's controls. page/main.js calls it once at load,
// before the first render.
export function initRenderer() {
  forgetDiagrams();
  initDiagramViewer();
  initHeadingLinks();
  initCopyButtons();
  initTableResizers();
  watchInput();
}

// When the reader last pressed a key or typed, anywhere in the page. A parse
// from the worker that comes back while they type waits for a pause before
// it goes in: putting in and laying out a big view holds the page for a
// while, and the keys typed meanwhile would wait for it. (Live preview
// renders again after the typing anyway; other typing only delays the view.)
let lastInputAt = -Infinity;
// When text was last typed (an input event).
let lastTypedAt = -Infinity;
let watchingInput = false;
const INPUT_PAUSE_MS = 150;

function watchInput() {
  if (watchingInput) return;
  watchingInput = true;
  const note = (event) => {
    lastInputAt = performance.now();
    if (event.type === 'input') lastTypedAt = lastInputAt;
  };
  for (const type of ['keydown', 'input']) document.addEventListener(type, note, { capture: true, passive: true });
}

// Resolves once no text has been typed for INPUT_PAUSE_MS. The blocks a fill
// slice puts in between two keystrokes are laid out in the second one's
// task (the engine lays the page out before it edits), which the typist
// waits for; in pauses the fill goes on.
async function typingPause() {
  for (
    let wait = lastTypedAt + INPUT_PAUSE_MS - performance.now();
    wait > 0;
    wait = lastTypedAt + INPUT_PAUSE_MS - performance.now()
  ) {
    await new Promise((resolve) => {
      setTimeout(resolve, wait);
    });
  }
}

// Runs `run` once no key or input has come for INPUT_PAUSE_MS.
function afterInputPause(run) {
  const wait = lastInputAt + INPUT_PAUSE_MS - performance.now();
  if (wait <= 0) run();
  else setTimeout(() => afterInputPause(run), wait);
}

// The top-level pieces of `text` and its front matter, parsed here.
function parseHere(text) {
  const env = {};
  const pieces = renderedPieces(markdownParser, markdownParser.parse(text, env), env);
  return { pieces, frontMatter: env.frontMatter ?? '', references: env.references ?? {} };
}

// An edit to a text of this size is shown at once from a parse of the blocks
// around it (parse-around-edit.js), then the whole text's parse from the
// worker takes over; the last whole parse of such a text is kept for that.
// Below it a whole parse is quick; above it the pieces kept would be a lot of
// memory.
export const quickEdits = { fromChars: 64 * 1024, toChars: 8 * 1024 * 1024 };
let lastWhole = null;

function keepWholeParse(text, parsed) {
  const fits = text.length >= quickEdits.fromChars && text.length <= quickEdits.toChars;
  lastWhole = fits
    ? {
        text,
        pieces: parsed.pieces,
        references: parsed.references ?? {},
        frontMatter: parsed.frontMatter,
        path: renderContext.currentPath(),
      }
    : null;
}

// The pieces of `text` from the blocks around its edit, or null.
function quickParse(text) {
  if (
    !lastWhole
    || lastWhole.path !== renderContext.currentPath()
    || text.length < quickEdits.fromChars
    || text.length > quickEdits.toChars
  )
    return null;
  const pieces = piecesAroundEdit(markdownParser, lastWhole, text);
  return pieces && { pieces, frontMatter: lastWhole.frontMatter, quick: true };
}

// The step that looks at the whole content, once every block is in.
function finishingSteps() {
  buildOutline();
}

// The latest render; an older one stops at its next slice.
let latest = { done: Promise.resolve() };

// Resolves once the latest render has put in every block, built the outline
// and drawn its diagrams (when a newer render replaces it, once that one has).
export async function renderSettled() {
  for (;;) {
    const job = latest;
    await job.done;
    if (job === latest) break;
  }
  await outlineSettled();
  await highlightSettled();
  await diagramsSettled();
}

// Puts in at once whatever the latest render still has to put in, for the
// readers that need the whole document now (find, export). Diagrams go on
// drawing in the background.
export function finishRender() {
  latest.complete?.();
}

// Everything the latest render still leaves for later, done before this
// resolves: the blocks still to go in, and the code and diagrams that wait for
// the reader to come near them. For the readers of the whole document (export, print).
export async function completeRender() {
  finishRender();
  await renderSettled();
  await highlightAll();
  await renderDiagrams();
}

function renderWhole(content, pieces, decorate) {
  forgetContentBlocks();
  content.innerHTML = sanitizeDocument(piecesMarkup(pieces));
  decorate(childrenOf(content));
}

// A long text opened afresh shows its first screen from its start alone
// before the whole of it is parsed (parsing 20 MB takes seconds): a render
// of the leading part, which the render of the whole text then brings to the
// whole text's view, keeping the blocks that came out the same. Tests lower
// the sizes to run the same path on small texts.
export const headFirst = {
  // texts at least this long (characters) go head first
  fromChars: 1024 * 1024,
  // about this much of the text is the head; it ends at a blank line
  headChars: 96 * 1024,
};

// A render that brings the view shown to a new text of at least this many
// characters (live preview, a reload, the whole text after its head) has it
// parsed in a worker, where one is available: the page's thread stays free
// for typing, scrolling and painting meanwhile, and the view changes once the
// pieces are back. Shorter texts, and a document opened afresh (nothing to
// keep responsive yet, and the way there and back would only delay its first
// paint), are parsed on the page.
export const workerParse = {
  fromChars: 256 * 1024,
};

// The leading part of `text` that the head-first render shows: ends after a
// blank line near `headFirst.headChars` (or after a line end, or anywhere in
// one huge line), never inside a surrogate pair.
export function leadingPart(text) {
  const from = headFirst.headChars;
  const blank = /\n[ \t\r]*\n/g;
  blank.lastIndex = from;
  const found = blank.exec(text);
  let end;
  if (found && found.index < from * 2) end = found.index + found[0].length;
  else {
    const line = text.indexOf('\n', from);
    end = line >= 0 && line < from * 2 ? line + 1 : from;
  }
  const code = text.charCodeAt(end - 1);
  if (code >= 0xd800 && code <= 0xdbff) end += 1;
  return text.slice(0, end);
}

function parsesInWorker(text) {
  return text.length >= workerParse.fromChars && parseWorkerAvailable();
}

// Renders `text` into #content. Resolves once the first screen is shown (the
// blocks at the top, or around the reader's place with `keepScroll`); the rest
// goes in by slices that yield to input. Nothing here moves the reader: the
// scroll offset is read when the new blocks go in, and set before anything
// waits again. `onCost(ms)` hears how long the render held the page's thread
// until its first screen was painted: the parse and plan where they ran here,
// the first screen going in (also when the worker's parse came back later),
// and laying out and painting that frame. The fill's slices after it yield
// to input and are not counted. Not called for a render a newer one replaced.
export function renderMarkdown(text, keepScroll = false, { onCost } = {}) {
  let finish;
  const job = {
    done: new Promise((resolve) => {
      finish = resolve;
    }),
    complete: null,
    busyMs: 0,
    frame: null,
  };
  latest = job;
  const start = performance.now();
  const rendering = renderJob(job, finish, text, keepScroll);
  // the synchronous part: everything up to the render's first wait
  job.busyMs += performance.now() - start;
  logSlice('render', start);
  if (onCost) {
    rendering
      .then(() => job.frame ?? 0)
      .then(
        (frameMs) => {
          if (latest === job) onCost(job.busyMs + frameMs);
        },
        () => {},
      );
  }
  return rendering;
}

// How long the next frame takes to lay out and paint: from its animation
// callbacks to the first task after it. 0 where there are no frames.
function nextFrameCost() {
  if (typeof requestAnimationFrame === 'undefined') return Promise.resolve(0);
  return new Promise((resolve) => {
    requestAnimationFrame(() => {
      const at = performance.now();
      nextTask().then(() => resolve(performance.now() - at));
    });
  });
}

async function renderJob(job, finish, text, keepScroll) {
  const { content } = renderElements();
  // an older render's parse still running in the worker is of no use now
  cancelParse();
  // marks #content while blocks are still going in (tests and benchmarks wait on it)
  content.removeAttribute('data-filling');
  let handedOver = false;
  try {
    // Only read when it is needed: reading forces a layout of the old content.
    if (
      text.length >= headFirst.fromChars
      && (!keepScroll || content.scrollTop === 0)
      && !showsKeptBlocks(content, renderContext.currentPath())
    ) {
      const head = leadingPart(text);
      if (head.length < text.length) {
        await renderText(job, { text, source: head, scrollTo: () => 0, finish: null });
        if (latest !== job) return;
        content.setAttribute('data-filling', '');
        handedOver = true;
        renderAfterHead(job, text, finish);
        return;
      }
    }
    const scrollTo = () => (keepScroll ? content.scrollTop : 0);
    // an edit to a long text: the blocks around it go in at once, and the
    // whole text, parsed in the worker meanwhile, takes over after a frame
    const quick = keepScroll && parseWorkerAvailable() ? quickParse(text) : null;
    if (quick) {
      const parsing = parseInWorker(text);
      parsing.catch(() => {}); // seen by the render of the whole text, or of no use any more
      await renderText(job, { text, source: text, scrollTo, keepsPlace: true, finish: null, quick });
      if (latest !== job) return;
      content.setAttribute('data-filling', '');
      handedOver = true;
      renderAfterHead(job, text, finish, parsing);
      return;
    }
    const parsing = keepScroll && parsesInWorker(text) ? parseInWorker(text) : null;
    handedOver = await renderText(job, { text, source: text, scrollTo, keepsPlace: keepScroll, finish, parsing });
  } finally {
    if (!handedOver) finish();
  }
}

// The whole text once the head's first screen (or the quick view of an edit)
// has been painted; a find or an export meanwhile (`finishRender`) has it
// rendered at once. The worker, where there is one, parses it (`parsing`)
// while the first view is painted.
async function renderAfterHead(job, text, finish, parsing = parsesInWorker(text) ? parseInWorker(text) : null) {
  parsing?.catch(() => {}); // seen by the render below, or of no use any more
  let rendering = null;
  const start = () => {
    rendering ??= renderText(job, { text, source: text, scrollTo: null, finish, parsing });
    return rendering;
  };
  const completeNow = () => {
    start().catch(() => {});
    // the render of the whole text waits for the worker, or left the rest
    // to a fill: that one completes
    if (job.complete !== completeNow) job.complete?.();
  };
  job.complete = completeNow;
  let handedOver = false;
  try {
    await nextFrame();
    if (latest === job) handedOver = await start();
  } catch (error) {
    console.error('render failed', error);
  } finally {
    if (!handedOver) {
      if (latest === job) renderElements().content.removeAttribute('data-filling');
      finish();
    }
  }
}

// Resolves in a task after the next frame, once the engine has painted.
function nextFrame() {
  if (typeof requestAnimationFrame === 'undefined') return nextTask();
  return new Promise((resolve) => {
    requestAnimationFrame(() => {
      nextTask().then(resolve);
    });
  });
}

// The first screen of a parse: puts in the blocks at the top (or down to
// `scrollTop`). Answers the plan for the rest, whether anything is left, and
// a whole render for a fill that finds the plan wrong. The markup of a long
// text is several times the text, so nothing here keeps it past the plan:
// that whole render parses the text again.
// The whole text's render after its head was shown puts in only this much at
// once: the first screen is already there, and the rest goes in by the fill.
const AFTER_HEAD_CHARS = 8 * 1024;

function firstScreen(source, { pieces, prepared }, scrollTop, firstChars) {
  const { content } = renderElements();
  beginHighlightGeneration();
  beginDiagramRender();
  let tables = 0;
  const decorate = (nodes) => {
    resolveLocalImages(nodes);
    addCopyButtons(nodes);
    markKoreanText(nodes);
    queueHighlighting(nodes);
    tables = makeTablesResizable(nodes, tables);
    queueDiagrams(nodes);
    addHeadingAnchors(nodes);
    lockUnplacedTasks(nodes);
  };
  // Unchanged blocks keep their nodes; the result is the DOM the whole text
  // gives, and the whole text is rendered when that cannot be shown.
  const plan = planContentBlocks(content, pieces, renderContext.currentPath(), decorate, { prepared, firstChars });
  let done = true;
  if (plan) {
    done = plan.step(firstChars);
    // the reader's place has to exist before the view can return to it;
    // each step grows scrollHeight, which the rule cannot see
    // eslint-disable-next-line no-unmodified-loop-condition
    while (!done && scrollTop > 0 && content.scrollHeight < scrollTop + content.clientHeight) {
      done = plan.step(FIRST_SLICE_CHARS);
    }
  }
  if (!plan || plan.failed()) {
    tables = 0;
    renderWhole(content, pieces, decorate);
    done = true;
  }
  const whole = () => {
    tables = 0;
    renderWhole(content, parseHere(source).pieces, decorate);
  };
  return { plan, done, whole };
}

// Shows the first screen of `parsed` (the pieces and front matter of
// `render.source`) for `job`, synchronously: the blocks, the steps that need
// the whole content when nothing is left, the fill of the rest (not started).
// `render.scrollTo()` answers where the reader goes (null: stays where the
// head left them).
function showParsed(job, render, parsed) {
  const { content } = renderElements();
  const { quick } = job;
  job.quick = null;
  if (quick && !parsed.quick && sameParse(quick, parsed)) return continueQuickView(job, render, parsed, quick);
  const scrollTop = render.scrollTo?.() ?? 0;
  shownParse = { text: render.text, frontMatter: parsed.frontMatter };
  if (!parsed.quick && render.source === render.text) keepWholeParse(render.text, parsed);
  const firstChars = render.scrollTo === null ? AFTER_HEAD_CHARS : FIRST_SLICE_CHARS;
  const { plan, done, whole } = firstScreen(render.source, parsed, scrollTop, firstChars);
  // the quick view of an edit: its plan goes on if the whole text's parse
  // comes out the same
  if (parsed.quick && plan && !plan.failed()) job.quick = { ...parsed, plan, whole };
  const card = renderFrontMatterCard({ frontMatter: parsed.frontMatter, isCurrent: () => latest === job });
  const head = render.finish === null;
  if (done && !head) finishingSteps();
  // The outline's column narrows the content: it comes now, with the headings
  // in so far, so the blocks still to come are laid out at their final width.
  // Once the last was in, it made the engine lay out the whole document again
  // (10,000 headings: a task of a second).
  else if (piecesHaveOutline(parsed.pieces)) buildOutline();
  if (render.scrollTo) keepScrollTop(job, content, scrollTop, render.keepsPlace);
  job.frame ??= nextFrameCost();
  const fill = done || head ? null : backgroundFill(job, plan, whole, render.finish);
  if (fill) job.complete = fill.complete;
  return { card, fill, head };
}

// Puts the view back at `scrollTop`. Setting the offset makes the engine lay
// the whole view out at once, and then again for the frame once the slices
// after it changed more: where the reader's place is kept (`keepsPlace`, an
// edit or a reload of the view shown) the offset is set in the next frame,
// just before the engine lays it out anyway, and only if the new content
// moved it.
function keepScrollTop(job, content, scrollTop, keepsPlace) {
  if (!keepsPlace || typeof requestAnimationFrame === 'undefined') scrollViewTo(content, scrollTop);
  else keepViewPlace(content, scrollTop, () => latest === job);
}

function sameParse(one, other) {
  if (one.frontMatter !== other.frontMatter || one.pieces.length !== other.pieces.length) return false;
  return one.pieces.every((piece, index) => {
    const twin = other.pieces[index];
    return piece.html === twin.html && piece.raw === twin.raw && piece.line === twin.line;
  });
}

// The whole text's parse came out as the quick view of its edit: the view
// already is that parse's, so its plan goes on (the blocks it left for later,
// the steps that need the whole content) instead of a plan of its own, which
// would put in every stateful block again.
function continueQuickView(job, render, parsed, { plan, whole }) {
  shownParse = { text: render.text, frontMatter: parsed.frontMatter };
  keepWholeParse(render.text, parsed);
  const card = Promise.resolve();
  const done = plan.step(AFTER_HEAD_CHARS);
  if (plan.abandoned()) return { card, fill: null, head: false };
  if (plan.failed()) whole();
  if (done || plan.failed()) finishingSteps();
  job.frame ??= nextFrameCost();
  const fill = done || plan.failed() ? null : backgroundFill(job, plan, whole, render.finish);
  if (fill) job.complete = fill.complete;
  return { card, fill, head: false };
}

// The first screen of `render.text` once the worker's parse (`parsing`) is
// back and the reader pauses typing; null when a newer render, or a view put
// in from outside (the empty state, an error), replaced this one meanwhile.
// While it waits, `finishRender` has the text put in here at once (parsed
// here if the worker is not done); a worker that fails or cannot start leaves
// the parse to the page.
function showFromWorker(job, render, parsing) {
  const { content } = renderElements();
  const shownFirst = content.firstChild;
  const shownLast = content.lastChild;
  return new Promise((resolve, reject) => {
    let settled = false;
    let arrived = null;
    const show = (parsed) => {
      if (settled) return;
      settled = true;
      if (job.complete === completeNow) job.complete = null;
      if (latest !== job || content.firstChild !== shownFirst || content.lastChild !== shownLast) {
        resolve(null);
        return;
      }
      try {
        const start = performance.now();
        const shown = showParsed(job, render, parsed);
        job.busyMs += performance.now() - start;
        logSlice('first screen', start);
        resolve(shown);
      } catch (error) {
        reject(error);
      }
    };
    const completeNow = () => {
      if (settled) return;
      if (arrived === null) cancelParse();
      show(arrived ?? parseHere(render.source));
      job.complete?.();
    };
    job.complete = completeNow;
    parsing.then(
      (parsed) => {
        arrived = parsed;
        // the same as the quick view: nothing to plan, little left to do
        if (job.quick && sameParse(job.quick, parsed)) {
          show(parsed);
          return;
        }
        // the blocks are worked out in slices while the reader may still type;
        // `finishRender` meanwhile has the plan finish them at once
        arrived.prepared = prepareContentBlocks(parsed.pieces, content);
        prepareInSlices(arrived.prepared, () => settled || latest !== job).then(() =>
          afterInputPause(() => show(parsed)),
        );
      },
      (error) => {
        if (settled) return;
        if (error === SUPERSEDED) {
          settled = true;
          if (job.complete === completeNow) job.complete = null;
          resolve(null);
          return;
        }
        console.error('parse worker failed; parsing on the page', error);
        if (latest !== job) {
          show(null);
          return;
        }
        let parsed;
        try {
          parsed = parseHere(render.source);
        } catch (failure) {
          settled = true;
          reject(failure);
          return;
        }
        show(parsed);
      },
    );
  });
}

// Works out `prepared`'s blocks a slice per task, until done or `stop()`.
async function prepareInSlices(prepared, stop) {
  const size = new SliceSize({ initial: 2000, min: 200, max: 100_000, targetMs: 8 });
  while (!prepared.done && !stop()) {
    await nextTask();
    if (stop()) return;
    const start = performance.now();
    const count = size.size;
    prepared.advance(count);
    size.learn(count, performance.now() - start);
    logSlice('plan', start);
  }
}

// One render for `job`: `render.source` (the whole `render.text`, or its
// head) parsed, here or by `render.parsing` in the worker, and its first
// screen shown. For a head (`render.finish` null) it stops there; otherwise
// what is left goes in by slices, and the answer is true when a fill took
// over (it calls `finish` when it ends).
async function renderText(job, render) {
  const { content } = renderElements();
  const shown = render.parsing
    ? await showFromWorker(job, render, render.parsing)
    : showParsed(job, render, render.quick ?? parseHere(render.source));
  if (shown === null) return false;
  const { card, fill, head } = shown;
  await card;
  if (latest !== job || head) return false; // the newer render owns #content now
  if (!fill) {
    content.removeAttribute('data-filling'); // set while a head was shown
    await renderMath();
    return false;
  }
  content.setAttribute('data-filling', '');
  fill.run();
  return true;
}

// The blocks after the first screen, a slice per task, then the outline.
// `complete` puts in the rest at once.
function backgroundFill(job, plan, whole, finish) {
  // the first slice runs at a rate not yet known: 16 KB took 20 ms there
  const size = new SliceSize({ initial: 8 * 1024, min: 4 * 1024, max: 1024 * 1024, targetMs: 8 });
  let completed = false;
  const complete = () => {
    if (completed) return;
    completed = true;
    job.complete = null;
    renderElements().content.removeAttribute('data-filling');
    while (!plan.step(Infinity));
    if (plan.abandoned()) return;
    if (plan.failed()) whole();
    finishingSteps();
    renderMath().catch((error) => console.error('render failed', error));
  };
  const run = async () => {
    try {
      for (;;) {
        await nextTask();
        await typingPause();
        if (latest !== job || completed) return;
        const start = performance.now();
        const chars = size.size;
        const done = plan.step(chars);
        size.learn(chars, performance.now() - start);
        if (plan.abandoned()) return;
        if (plan.failed()) whole();
        logSlice('fill', start);
        if (done) break;
      }
      completed = true;
      job.complete = null;
      const start = performance.now();
      finishingSteps();
      logSlice('outline', start);
      await renderMath();
    } catch (error) {
      console.error('render failed', error);
    } finally {
      if (latest === job) renderElements().content.removeAttribute('data-filling');
      finish();
    }
  };
  return { complete, run };
}
