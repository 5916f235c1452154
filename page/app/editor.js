// The source editor as the rest of the page sees it: #editor keeps the small
// text-area surface (`value`, `selectionStart`/`selectionEnd`,
// `setSelectionRange`, `focus()` and an `input` event for every change the
// user makes). A reader may never edit, so the view (page/app/editor-view.js)
// is built only when something needs it on screen: focus, the history, the
// line heights. Until then the text and the selection are held here, and
// reading them gives what the view would.
//
// The view's code (CodeMirror and everything the editor adds to it) is not
// part of the page's first load either: it comes in through loadEditorView(),
// on the first switch to edit mode, and only then. Loaded ahead at an idle
// moment, it left the web process of a reader of a note some 35 MB larger
// than one that never loads it, and larger than with the code in the first
// load. Nothing here imports it statically, and nothing else may.

let viewModule = null;
let viewLoading = null;

// Loads the view's code once; later calls answer the same promise.
export function loadEditorView() {
  viewLoading ??= import('./editor-view.js').then(
    (module) => {
      viewModule = module;
    },
    (error) => {
      // a later call may try again
      viewLoading = null;
      throw error;
    },
  );
  return viewLoading;
}

export const editorViewLoaded = () => viewModule !== null;

// The text as the view holds it: it splits lines at "\r\n", "\r" and "\n"
// alike and joins them with "\n".
const asEditorText = (value) => String(value).replace(/\r\n?/g, '\n');

export function createEditor(host, { placeholder = '', label = '' } = {}) {
  let texts = { placeholder, label };
  // The view once built; before, the text and selection it will start with.
  let live = null;
  let held = { text: '', from: 0, to: 0 };

  const clamp = (position, length) => Math.max(0, Math.min(length, Number(position) || 0));
  const built = () => {
    if (live === null) {
      if (!viewModule) throw new Error('the editor view is not loaded');
      live = viewModule.buildEditorView(host, { ...held, texts });
      held = null;
    }
    return live;
  };

  const adapter = {
    get view() {
      return built().view;
    },
    // Whether the view exists; nothing else needs to ask.
    get built() {
      return live !== null;
    },
    get value() {
      return live ? live.text() : held.text;
    },
    set value(value) {
      adapter.resetText(value);
    },
    get selectionStart() {
      return live ? live.selection().from : held.from;
    },
    get selectionEnd() {
      return live ? live.selection().to : held.to;
    },
    setSelectionRange(start, end = start) {
      const length = live ? live.length() : held.text.length;
      const anchor = clamp(start, length);
      const head = Math.max(anchor, clamp(end, length));
      if (live) live.select(anchor, head);
      else held = { ...held, from: anchor, to: head };
    },
    focus() {
      built().focus();
    },
    hasFocus() {
      return live ? live.hasFocus() : false;
    },
    // A new document: new text, caret at the start, no history to undo into.
    resetText(value) {
      const text = asEditorText(value);
      if (live) live.resetText(text);
      else held = { text, from: 0, to: 0 };
    },
    // The same document's text changed elsewhere: one undoable step, the caret
    // kept as far as the text allows. Before the view exists there is no
    // history to keep, and the caret stays where it was, within the new text.
    replaceText(value) {
      const text = asEditorText(value);
      if (live) {
        live.replaceText(text);
        return;
      }
      const from = Math.min(held.from, text.length);
      held = { text, from, to: Math.max(from, Math.min(held.to, text.length)) };
    },
    // Whether the editor holds `value` ("\n" line breaks).
    holds(value) {
      return live ? live.holds(value) : held.text === value;
    },
    lineCount() {
      if (live) return live.lineCount();
      let lines = 1;
      for (let at = held.text.indexOf('\n'); at !== -1; at = held.text.indexOf('\n', at + 1)) lines++;
      return lines;
    },
    setTexts({ placeholder: shown = '', label: name = '' } = {}) {
      texts = { placeholder: shown, label: name };
      if (live) live.setTexts(texts);
    },
    // Search and replace in the source (the find bar in edit mode).
    get find() {
      return built().find;
    },
    // Whether the engine's spell checker marks words in the source; before
    // the view exists the view reads the setting when it is built.
    setSpellcheck: (enabled) => {
      if (live) live.setSpellcheck(enabled);
    },
    // Focus mode: the line being typed stays at the middle.
    setTypewriter: (enabled) => built().setTypewriter(enabled),
    // Nothing to undo or redo before the view exists.
    undo: () => (live ? live.undo() : false),
    redo: () => (live ? live.redo() : false),
    undoDepth: () => (live ? live.undoDepth() : 0),
    redoDepth: () => (live ? live.redoDepth() : 0),
    // Source lines as scroll positions of #editor, both ways. A line is
    // 1-based and fractional: 12.5 is halfway down line 12 (as wrapped).
    // Lines not drawn yet have the view's estimated heights.
    lineAtHeight: (y) => built().lineAtHeight(y),
    heightOfLine: (line) => built().heightOfLine(line),
  };

  for (const name of ['value', 'selectionStart', 'selectionEnd']) {
    Object.defineProperty(host, name, {
      configurable: true,
      get: () => adapter[name],
      set:
        name === 'value'
          ? (value) => {
              adapter.value = value;
            }
          : undefined,
    });
  }
  host.setSelectionRange = (start, end) => adapter.setSelectionRange(start, end);
  host.focus = () => adapter.focus();
  host.editor = adapter;
  return adapter;
}
