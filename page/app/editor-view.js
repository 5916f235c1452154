// The source editor's view: CodeMirror mounted in #editor, built the first
// time the source is edited (page/app/editor.js). #editor itself is the
// scroll container, so its scrollTop, scrollHeight and scroll events are the
// native ones; the view lays out only the lines inside it.
import { Annotation, Compartment, EditorSelection, EditorState } from '@codemirror/state';
import { EditorView, keymap, placeholder as placeholderText, runScopeHandlers } from '@codemirror/view';
import {
  history,
  historyKeymap,
  isolateHistory,
  redo,
  standardKeymap,
  undo,
  undoDepth,
  redoDepth,
} from '@codemirror/commands';
import { indentUnit } from '@codemirror/language';
import {
  SearchQuery,
  findNext,
  findPrevious,
  getSearchQuery,
  replaceAll,
  replaceNext,
  search,
  setSearchQuery,
} from '@codemirror/search';
import { markdownSupport } from './editor-markdown.js';
import { writingKeymap } from './editor-commands.js';
import { editorStatus } from './editor-status.js';
import { editorImages } from './editor-images.js';
import { unmarkedCode } from './editor-markdown.js';

// Marks the page's own changes of the text: like setting a text area's value,
// they raise no `input` event.
const fromPage = Annotation.define();

// Changes less than this far apart undo together: a pause in typing starts a
// new step.
const TYPING_PAUSE_MS = 500;

// The part of `next` that differs from `current`, as one replacement. Keeps
// the caret and the layout of everything before and after it.
function differingRange(current, next) {
  const limit = Math.min(current.length, next.length);
  let start = 0;
  while (start < limit && current.charCodeAt(start) === next.charCodeAt(start)) start += 1;
  let endCurrent = current.length;
  let endNext = next.length;
  while (endCurrent > start && endNext > start && current.charCodeAt(endCurrent - 1) === next.charCodeAt(endNext - 1)) {
    endCurrent -= 1;
    endNext -= 1;
  }
  return { from: start, to: endCurrent, insert: detached(next.slice(start, endNext)) };
}

// A copy of `part` that does not keep the string it was cut from: engines
// make a slice a view into its whole string, so a few characters put into
// the editor from a whole new text (a file read again after an outside
// write) would hold that text in memory for as long as they stay in the
// document or its history — one more whole text at every outside write.
export function detached(part) {
  return part.length === 0 ? '' : JSON.parse(JSON.stringify(part));
}

// How long after a composition's end the view takes a key event for part of
// it and leaves the key to the engine (the view's own figure).
const COMPOSITION_KEY_WINDOW_MS = 100;

// WebKitGTK's input method commits a character that no key gives (an emoji
// beyond the BMP, say) as a composition of one step. The view takes this
// engine for the Mac's, whose input methods may send the end of a composition
// before the key that ended it, and so leaves the first key within 100 ms of
// a composition's end to the engine's default. Typed quickly, or queued
// behind a long task such as a preview render, Enter is that key: the engine
// then puts a line break into the DOM itself and the view reads it twice, or
// not at all. Such a key goes to the view's keymap here, before the view
// lets it pass; the view still sees it (so it stops waiting for one), finds
// it handled and leaves it alone.
function passKeysAfterCompositions(host, view) {
  let composing = false;
  let endedAt = -Infinity;
  // Listened to after the view's own listeners, so the end is never taken
  // earlier than the view takes it.
  view.contentDOM.addEventListener('compositionstart', () => {
    composing = true;
  });
  view.contentDOM.addEventListener('compositionend', () => {
    composing = false;
    endedAt = Date.now();
  });
  host.addEventListener(
    'keydown',
    (event) => {
      if (!view.contentDOM.contains(event.target)) return;
      const recent = Date.now() - endedAt < COMPOSITION_KEY_WINDOW_MS;
      // the view lets only one key pass after an end
      endedAt = -Infinity;
      if (!recent || composing || event.isComposing || event.keyCode === 229) return;
      if (runScopeHandlers(view, event, 'editor')) event.preventDefault();
    },
    true,
  );
}

// Where the selection stands among the matches of the view's search: the
// 1-based number of the match it covers (0 when it covers none) and how many
// there are.
function matchPosition(state) {
  const query = getSearchQuery(state);
  if (!query.valid) return { index: 0, total: 0 };
  const { from, to } = state.selection.main;
  let total = 0;
  let index = 0;
  const cursor = query.getCursor(state);
  for (let match = cursor.next(); !match.done; match = cursor.next()) {
    total += 1;
    if (match.value.from === from && match.value.to === to) index = total;
  }
  return { index, total };
}

// Search and replace in the source, for the find bar. Each answers where the
// selection then stands among the matches.
function findIn(view) {
  const select = (run) => {
    run(view);
    return matchPosition(view.state);
  };
  return {
    // search: the text; caseSensitive, wholeWord, regexp: the options
    setQuery({ search: text = '', replace = '', caseSensitive = false, wholeWord = false, regexp = false }) {
      const query = new SearchQuery({ search: text, replace, caseSensitive, wholeWord, regexp, literal: !regexp });
      if (!query.eq(getSearchQuery(view.state))) view.dispatch({ effects: setSearchQuery.of(query) });
      return matchPosition(view.state);
    },
    // The first match from the caret on, as typing in the bar searches.
    fromCaret() {
      const { from } = view.state.selection.main;
      view.dispatch({ selection: EditorSelection.cursor(from) });
      return select(findNext);
    },
    next: () => select(findNext),
    previous: () => select(findPrevious),
    replaceOne: () => select(replaceNext),
    // One change, so one undo step.
    replaceAll: () => select(replaceAll),
    position: () => matchPosition(view.state),
  };
}

// The view in `host`, holding `text` ("\n" line breaks) with the selection
// `from`–`to`; `texts` are the placeholder and the accessible name.
export function buildEditorView(host, { text, from, to, texts: { placeholder = '', label = '' } }) {
  // The interface texts, swapped when the interface language changes.
  const textsCompartment = new Compartment();
  let spellcheck = localStorage.getItem('spellCheck') === 'true';
  const textExtensions = (shown, name) => [
    placeholderText(shown),
    EditorView.contentAttributes.of({ spellcheck: String(spellcheck), 'aria-label': name }),
  ];
  let currentPlaceholder = placeholder;
  let currentLabel = label;
  let currentTexts = textExtensions(placeholder, label);
  const status = editorStatus(document.getElementById('editor-status'));
  const images = editorImages(host);
  // Focus mode keeps the line being typed at the middle of the editor.
  const typewriterCompartment = new Compartment();
  let typewriter = document.documentElement.classList.contains('focus-mode');
  const typewriterExtension = (enabled) =>
    enabled
      ? EditorState.transactionExtender.of((tr) =>
          tr.docChanged || tr.selection
            ? { effects: EditorView.scrollIntoView(tr.newSelection.main.head, { y: 'center' }) }
            : null,
        )
      : [];
  const extensions = () => [
    history({ newGroupDelay: TYPING_PAUSE_MS }),
    // Ctrl+Shift+Z redoes like Ctrl+Y wherever the view thinks it runs.
    keymap.of([
      { key: 'Mod-Shift-z', run: redo, preventDefault: true },
      ...historyKeymap,
      ...writingKeymap,
      ...standardKeymap,
    ]),
    EditorView.lineWrapping,
    EditorState.tabSize.of(2),
    indentUnit.of('  '),
    markdownSupport(),
    // the find bar drives the search; the view's own panel is never shown
    search({ createPanel: () => ({ dom: document.createElement('div') }) }),
    status,
    unmarkedCode,
    images,
    typewriterCompartment.of(typewriterExtension(typewriter)),
    textsCompartment.of(currentTexts),
    EditorView.updateListener.of((update) => {
      if (!update.docChanged) return;
      if (update.transactions.every((tr) => tr.annotation(fromPage))) return;
      host.dispatchEvent(new Event('input'));
    }),
    // Lines drawn and measured where they had only estimated heights move
    // the text under #editor's top edge without a scroll: the scroll sync
    // hears of it here (an `editorlayout` event on #editor).
    EditorView.updateListener.of((update) => {
      if (update.heightChanged || update.viewportChanged || update.geometryChanged)
        host.dispatchEvent(new Event('editorlayout'));
    }),
  ];
  const view = new EditorView({
    parent: host,
    state: EditorState.create({ doc: text, selection: EditorSelection.single(from, to), extensions: extensions() }),
  });

  // The content element's own input events would reach #editor's listeners
  // before the view has read the change; only the event above counts.
  view.contentDOM.addEventListener('input', (event) => {
    if (event.target === view.contentDOM) event.stopPropagation();
  });

  passKeysAfterCompositions(host, view);

  const textOf = () => view.state.doc.toString();
  // Where the view's document starts in #editor's scrolled content.
  const documentOffset = () => view.documentTop - host.getBoundingClientRect().top - host.clientTop + host.scrollTop;

  // The last text found equal to what the editor held, with the document it
  // was found equal to. Documents share their unchanged parts, so comparing a
  // later one with it looks only at what changed since.
  let known = { value: null, doc: null };

  return {
    view,
    text: textOf,
    // Whether the editor holds `value` ("\n" line breaks), without copying the
    // whole text out at every keystroke: a length that differs answers at once.
    holds(value) {
      const { doc } = view.state;
      if (doc.length !== value.length) return false;
      if (known.value === value) return doc.eq(known.doc);
      const same = textOf() === value;
      if (same) known = { value, doc };
      return same;
    },
    length: () => view.state.doc.length,
    lineCount: () => view.state.doc.lines,
    // A new document: new text, caret at the start, no history to undo into.
    resetText(value) {
      view.setState(EditorState.create({ doc: value, extensions: extensions() }));
    },
    // The same document's text changed elsewhere: one undoable step, the caret
    // and scroll kept as far as the text allows. Nothing happens when the text
    // is already the same, so the history stays whole.
    replaceText(value) {
      const current = textOf();
      if (current === value) return;
      view.dispatch({
        changes: differingRange(current, value),
        annotations: [fromPage.of(true), isolateHistory.of('full')],
      });
    },
    selection: () => view.state.selection.main,
    select(anchor, head) {
      view.dispatch({ selection: EditorSelection.single(anchor, head) });
    },
    // The view's own focus never scrolls: the page positions the editor itself.
    focus: () => view.focus(),
    hasFocus: () => view.hasFocus,
    setSpellcheck(enabled) {
      spellcheck = Boolean(enabled);
      currentTexts = textExtensions(currentPlaceholder, currentLabel);
      view.dispatch({ effects: textsCompartment.reconfigure(currentTexts) });
    },
    setTexts({ placeholder: shown = '', label: name = '' }) {
      currentPlaceholder = shown;
      currentLabel = name;
      currentTexts = textExtensions(shown, name);
      view.dispatch({ effects: textsCompartment.reconfigure(currentTexts) });
    },
    find: findIn(view),
    setTypewriter(enabled) {
      typewriter = Boolean(enabled);
      view.dispatch({ effects: typewriterCompartment.reconfigure(typewriterExtension(typewriter)) });
      if (typewriter)
        view.dispatch({ effects: EditorView.scrollIntoView(view.state.selection.main.head, { y: 'center' }) });
    },
    undo: () => undo(view),
    redo: () => redo(view),
    undoDepth: () => undoDepth(view.state),
    redoDepth: () => redoDepth(view.state),
    lineAtHeight(y) {
      const height = y - documentOffset();
      if (height <= 0) return 1;
      const block = view.lineBlockAtHeight(height);
      const share = block.height > 0 ? (height - block.top) / block.height : 0;
      return view.state.doc.lineAt(block.from).number + Math.max(0, Math.min(1, share));
    },
    heightOfLine(line) {
      const { doc } = view.state;
      const number = Math.max(1, Math.min(doc.lines, Math.floor(line)));
      const share = Math.max(0, Math.min(1, line - number));
      const block = view.lineBlockAt(doc.line(number).from);
      return documentOffset() + block.top + share * block.height;
    },
  };
}
