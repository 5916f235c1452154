// Keeps the editor and the document view at the same source line. Made once
// for the two panes; it knows nothing of the open document beyond what it is
// handed (whether edit mode is on), so the document's code can use it without
// it using that code back.
import { getRenderedText } from '../render/pipeline.js';
import { scrollViewTo } from '../render/view-scroll.js';
import { blockSourceLines } from '../render/content-blocks.js';

// How far down a scroll container is, as a share of how far it can go.
function scrollShare(element) {
  const range = element.scrollHeight - element.clientHeight;
  return range > 0 ? element.scrollTop / range : 0;
}

function scrollToShare(element, share) {
  scrollViewTo(element, share * (element.scrollHeight - element.clientHeight));
}

// Where the shown blocks begin in the source, read again only after a
// render: every scroll event in edit mode asks. A render changes the
// top-level nodes of #content or the text they came from (a line added above
// every block keeps the nodes but moves their lines); records taken
// synchronously also catch a change made in the same task as the question.
function sourceLineAnchors({ content, anchorCache }) {
  if (anchorCache.changes === null) {
    anchorCache.changes = new MutationObserver(() => {
      anchorCache.anchors = null;
    });
    anchorCache.changes.observe(content, { childList: true });
  }
  if (anchorCache.changes.takeRecords().length > 0) anchorCache.anchors = null;
  const text = getRenderedText();
  if (anchorCache.anchors === null || anchorCache.text !== text) {
    anchorCache.text = text;
    anchorCache.anchors = blockSourceLines(content);
  }
  return anchorCache.anchors;
}

// Source lines (1-based, fractional) as scroll positions of the document
// view, from where its blocks begin in the source: a line between two block
// starts lies the same share of the way between their tops. Null when the
// view knows no blocks (rendered whole, or nothing shown).
function previewLines(panes) {
  const anchors = sourceLineAnchors(panes);
  if (anchors.length === 0) return null;
  const { content, editor } = panes;
  const origin = content.getBoundingClientRect().top + content.clientTop - content.scrollTop;
  const last = anchors.length - 1;
  // the points (line, top); past the last block start, its bottom is where
  // the source ends
  const lineOf = (index) =>
    index > last ? Math.max(editor.lineCount() + 1, anchors[last].line + 2) : anchors[index].line + 1;
  const topOf = (index) => {
    const box = anchors[Math.min(index, last)].element.getBoundingClientRect();
    return (index > last ? box.bottom : box.top) - origin;
  };
  const between = (index, from, to, value) => {
    const [start, end] = [from(index), from(index + 1)];
    const share = end > start ? Math.max(0, Math.min(1, (value - start) / (end - start))) : 0;
    return to(index) + share * (to(index + 1) - to(index));
  };
  // the last point at or before `value`, found in a few reads of the layout
  const pointBefore = (value, of) => {
    let [low, high] = [0, last];
    while (low < high) {
      const middle = Math.ceil((low + high) / 2);
      if (of(middle) <= value) low = middle;
      else high = middle - 1;
    }
    return low;
  };
  return {
    lineAtHeight(y) {
      if (y <= topOf(0)) return lineOf(0);
      const index = pointBefore(y, topOf);
      return between(index, topOf, lineOf, y);
    },
    heightOfLine(line) {
      if (line <= lineOf(0)) return topOf(0);
      const index = pointBefore(line, lineOf);
      return between(index, lineOf, topOf, line);
    },
  };
}

// The pane's scroll event for the place align put it at: nobody moved it
// since. The engine may raise more than one for that place (again after a
// layout that changed the pane's height), so the place is kept until the pane
// is found elsewhere; a pane whose height shrank below it holds it at its new
// end, and one the page moved to keep its reader on the same line (a diagram
// drawn above the view) still shows that line. Taken for the reader's, such
// an event made the pane that only followed lead, and moved the reader's own
// pane to it.
function isScrollEcho(panes, element) {
  const echo = panes.scrollEchoes.get(element);
  if (!echo) return false;
  const end = element.scrollHeight - element.clientHeight;
  if (Math.abs(element.scrollTop - Math.min(echo.top, end)) < 1) return true;
  if (echo.line !== null && Math.abs(topLine(panes, element) - echo.line) < 0.5) return true;
  panes.scrollEchoes.delete(element);
  return false;
}

// The source line at the top edge of a pane, fractional; null without known
// blocks.
function topLine(panes, element) {
  const preview = previewLines(panes);
  if (!preview) return null;
  return (element === panes.editorEl ? panes.editor : preview).lineAtHeight(element.scrollTop);
}

// Puts `target` (the editor or the document view) at the source line shown
// at the top edge of `source`, the line as far below the target's top edge as
// it is below the source's. Without known blocks, at the same share of the
// way down.
function align(panes, source, target) {
  const before = target.scrollTop;
  const preview = previewLines(panes);
  if (!preview) {
    scrollToShare(target, scrollShare(source));
  } else {
    const [from, to] = source === panes.editorEl ? [panes.editor, preview] : [preview, panes.editor];
    const line = from.lineAtHeight(source.scrollTop);
    scrollViewTo(target, to.heightOfLine(line) - (from.heightOfLine(line) - source.scrollTop));
  }
  // as the engine holds it (whole or device pixels); a pane that did not
  // move raises no event
  if (target.scrollTop !== before)
    panes.scrollEchoes.set(target, { top: target.scrollTop, line: topLine(panes, target) });
}

// A pane's lines can move under its top edge without a scroll: the editor
// measures lines it had only estimated once it draws them (it keeps its top
// line in place itself only while it has focus), an image in the document
// view finishes loading, a font arrives, the window changes width. No scroll
// event says so, and the other pane would stay on the line it was given
// before. So whichever pane the reader moved last leads, and after such a
// change the other is put at its line again, once per frame.
function followLayout(panes, editing) {
  let pending = false;
  const realign = () => {
    pending = false;
    const { leader } = panes;
    if (!leader || !editing()) return;
    align(panes, leader, leader === panes.editorEl ? panes.content : panes.editorEl);
  };
  const schedule = () => {
    if (pending || !panes.leader || !editing()) return;
    pending = true;
    requestAnimationFrame(realign);
  };
  // The editor says when its lines moved (page/app/editor-view.js). While
  // focused it keeps its own top line in place and raises a scroll event
  // when that moves it, which the sync answers: typing, which changes its
  // height at every line, reads no layout of the document view here.
  panes.editorEl.addEventListener('editorlayout', () => {
    if (panes.leader === panes.editorEl && panes.editor.hasFocus()) return;
    schedule();
  });
  if (typeof ResizeObserver === 'function') new ResizeObserver(schedule).observe(panes.content);
  // images do not bubble their load; seen on the way down instead
  panes.content.addEventListener('load', schedule, true);
  document.fonts?.addEventListener?.('loadingdone', schedule);
}

// `content` is the document view, `editorEl` the editor's scroll container
// and `editor` the editor (its line heights, its line count, its focus);
// `editing` says whether edit mode is on.
export function createScrollSync({ content, editorEl, editor, editing = () => true }) {
  // Where the shown blocks begin in the source, as the renderer keeps it: the
  // way to ask which source line the preview shows, from outside the page's
  // modules (the end-to-end tests), as #editor's `editor` is for the editor.
  content.blockSourceLines = () => blockSourceLines(content);
  const panes = {
    content,
    editorEl,
    editor,
    anchorCache: { changes: null, text: null, anchors: null },
    // Where align last put each pane. The scroll event that move raises
    // comes in a later frame than the move; were it to drive the other pane
    // back, the two would go on moving each other at every frame (the
    // mapping between them is not exact both ways), each move a layout read
    // of both.
    scrollEchoes: new Map(),
    // Set while a move made by sync settles: one frame.
    guarded: false,
    // The pane the reader moved last; the other follows it.
    leader: null,
    // The reader's scroll that came while the guard was set.
    missed: null,
  };
  followLayout(panes, editing);
  // Typing leads from the editor, whichever pane was scrolled before; so do
  // the reader's keys, pointer and wheel in either pane. Known only from its
  // scroll events, a pane moved by keys (PageDown, Ctrl+End in the editor)
  // could still be taken for the follower when the other pane led last: the
  // editor measuring the lines it scrolled to then moved it back to the
  // leader's line.
  editorEl.addEventListener('input', () => {
    panes.leader = editorEl;
  });
  for (const pane of [editorEl, content]) {
    for (const type of ['keydown', 'pointerdown', 'wheel']) {
      pane.addEventListener(
        type,
        () => {
          panes.leader = pane;
        },
        { capture: true, passive: true },
      );
    }
  }
  const lead = (source, target) => {
    panes.leader = source;
    align(panes, source, target);
  };
  return {
    align: lead,
    // Where the reader is in the document view: the source line at its top
    // edge and how far below that edge it is, or, without known blocks, the
    // share of the way down.
    readingPlace() {
      const preview = previewLines(panes);
      if (!preview) return { share: scrollShare(content) };
      const line = preview.lineAtHeight(content.scrollTop);
      return { line, offset: preview.heightOfLine(line) - content.scrollTop };
    },
    returnToPlace(place) {
      const preview = place.line === undefined ? null : previewLines(panes);
      if (preview) scrollViewTo(content, preview.heightOfLine(place.line) - place.offset);
      else scrollToShare(content, place.share ?? scrollShare(content));
    },
    // Scrolls `target` to the source line `source` shows at its top. The
    // guard lives for one frame, and the scroll event this raises in the
    // target is known by its offset, so neither drives back. The reader's
    // pane moving on within that frame (a scrollbar dragged raises an event
    // at every frame) is answered when the guard ends: dropped, the last
    // move of a drag left the other pane where the one before had put it.
    sync(source, target, editMode) {
      if (isScrollEcho(panes, source) || !editMode) return;
      if (panes.guarded) {
        if (source === panes.leader) panes.missed = { source, target };
        return;
      }
      panes.guarded = true;
      lead(source, target);
      requestAnimationFrame(() => {
        panes.guarded = false;
        const { missed } = panes;
        panes.missed = null;
        if (missed) this.sync(missed.source, missed.target, editing());
      });
    },
  };
}
