// The editor's quiet status line: words, characters and reading time of the
// document, and of the selection when there is one. Counted after a pause in
// typing, in pieces of the text with a yield between them, so a megabyte
// never holds the page for long.
import { ViewPlugin } from '@codemirror/view';
import { addCounts, countPiece, NO_COUNTS, readingMinutes } from './text-counts.js';
import { nextTask } from '../render/scheduler.js';
import { onLanguageChange, t } from './i18n.js';

const PAUSE_MS = 250;
const PIECE_CHARS = 32 * 1024;
const SLICE_MS = 6;

// Counts `text` a piece at a time; answers null when `current()` says the
// count is no longer wanted.
async function countInPieces(text, current) {
  let counts = NO_COUNTS;
  let sliceStart = performance.now();
  for (let from = 0; from < text.length;) {
    let to = Math.min(text.length, from + PIECE_CHARS);
    if (to < text.length) {
      const lineEnd = text.indexOf('\n', to);
      to = lineEnd === -1 ? text.length : lineEnd + 1;
    }
    counts = addCounts(counts, countPiece(text.slice(from, to)));
    from = to;
    if (from < text.length && performance.now() - sliceStart > SLICE_MS) {
      await nextTask();
      if (!current()) return null;
      sliceStart = performance.now();
    }
  }
  return counts;
}

const line = (counts, withTime) => {
  const parts = t(withTime ? 'editor.counts' : 'editor.countsShort', {
    words: counts.words.toLocaleString(),
    characters: counts.characters.toLocaleString(),
    minutes: readingMinutes(counts),
  });
  return parts;
};

export function editorStatus(statusElement) {
  if (!statusElement) return [];
  let documentCounts = null;
  let selectionCounts = null;
  let generation = 0;
  let timer = null;

  const show = () => {
    if (documentCounts === null) return;
    const whole = line(documentCounts, true);
    statusElement.textContent = selectionCounts
      ? t('editor.countsSelection', { selection: line(selectionCounts, false), document: whole })
      : whole;
  };
  onLanguageChange(show);

  const recount = async (view) => {
    const mine = ++generation;
    const current = () => mine === generation;
    const { from, to } = view.state.selection.main;
    const whole = await countInPieces(view.state.doc.toString(), current);
    if (whole === null) return;
    const part = from === to ? null : await countInPieces(view.state.sliceDoc(from, to), current);
    if (!current() || (from !== to && part === null)) return;
    documentCounts = whole;
    selectionCounts = part;
    show();
  };

  const schedule = (view, delay) => {
    clearTimeout(timer);
    generation++;
    timer = setTimeout(() => recount(view), delay);
  };
  // A new state (another document) makes a new plugin: counted at once.
  return ViewPlugin.define((view) => {
    schedule(view, 0);
    return {
      update(update) {
        if (update.docChanged || update.selectionSet) schedule(update.view, PAUSE_MS);
      },
    };
  });
}
