// The source editor's view: CodeMirror mounted in #editor, built the first
// time the source is edited (page/app/editor.js). #editor itself is the
// scroll container, so its scrollTop, scrollHeight and scroll events are the
// native ones; the view lays out only the lines inside it.
import { Annotation, Compartment, EditorSelection, EditorState } from '@codemirror/state';
import { EditorView, keymap, placeholder as placeholderText } from '@codemirror/view';
import {
  history, historyKeymap, insertNewline, isolateHistory, redo, standardKeymap, undo, undoDepth, redoDepth,
} from '@codemirror/commands';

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
  while (endCurrent > start && endNext > start
    && current.charCodeAt(endCurrent - 1) === next.charCodeAt(endNext - 1)) {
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

// The view in `host`, holding `text` ("\n" line breaks) with the selection
// `from`–`to`; `texts` are the placeholder and the accessible name.
export function buildEditorView(host, { text, from, to, texts: { placeholder = '', label = '' } }) {
  // The interface texts, swapped when the interface language changes.
  const textsCompartment = new Compartment();
  const textExtensions = (shown, name) => [
    placeholderText(shown),
    EditorView.contentAttributes.of({ spellcheck: 'false', 'aria-label': name }),
  ];
  let currentTexts = textExtensions(placeholder, label);
  const extensions = () => [
    history({ newGroupDelay: TYPING_PAUSE_MS }),
    // Ctrl+Shift+Z redoes like Ctrl+Y wherever the view thinks it runs.
    keymap.of([{ key: 'Mod-Shift-z', run: redo, preventDefault: true }, ...historyKeymap,
      { key: 'Enter', run: insertNewline }, ...standardKeymap]),
    EditorView.lineWrapping,
    EditorState.tabSize.of(2),
    textsCompartment.of(currentTexts),
    EditorView.updateListener.of((update) => {
      if (!update.docChanged) return;
      if (update.transactions.every((tr) => tr.annotation(fromPage))) return;
      host.dispatchEvent(new Event('input'));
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
    setTexts({ placeholder: shown = '', label: name = '' }) {
      currentTexts = textExtensions(shown, name);
      view.dispatch({ effects: textsCompartment.reconfigure(currentTexts) });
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
