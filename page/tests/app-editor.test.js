import { beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { Transaction } from '@codemirror/state';
import { createEditor, loadEditorView } from '../app/editor.js';

let host;
let editor;
let inputs;

beforeAll(() => loadEditorView());

beforeEach(() => {
  document.body.innerHTML = '<div id="editor"></div>';
  host = document.getElementById('editor');
  editor = createEditor(host, { placeholder: 'Markdown source…' });
  inputs = 0;
  host.addEventListener('input', () => {
    inputs += 1;
  });
});

// A user's typing as the view receives it, at `time` ms.
function typeAt(position, text, time) {
  editor.view.dispatch({
    changes: { from: position, insert: text },
    selection: { anchor: position + text.length },
    userEvent: 'input.type',
    annotations: Transaction.time.of(time),
  });
}

function press(key, { shift = false } = {}) {
  // keyCode as a real key press carries it: with Shift the view matches by it.
  const event = new KeyboardEvent('keydown', {
    key,
    keyCode: key.toUpperCase().charCodeAt(0),
    ctrlKey: true,
    shiftKey: shift,
    bubbles: true,
    cancelable: true,
  });
  editor.view.contentDOM.dispatchEvent(event);
  return event.defaultPrevented;
}

describe('the text-area surface', () => {
  test('value, selection and focus behave like a text area', () => {
    host.value = 'line one\r\nline two';
    expect(host.value).toBe('line one\nline two');
    host.setSelectionRange(5, 8);
    expect([host.selectionStart, host.selectionEnd]).toEqual([5, 8]);
    host.setSelectionRange(4, 1000);
    expect([host.selectionStart, host.selectionEnd]).toEqual([4, 17]);
    host.focus();
    expect(host.contains(document.activeElement)).toBe(true);
    expect(inputs).toBe(0);
  });

  test("a change by the user raises exactly one input event; the page's own changes none", () => {
    host.value = 'abc';
    editor.replaceText('abcd');
    expect(inputs).toBe(0);
    typeAt(0, 'x', 1000);
    expect(inputs).toBe(1);
    expect(host.value).toBe('xabcd');
  });

  // The dirty check asks this at every keystroke; a document seen equal once
  // is compared by its changed part only, which must still see every change.
  test.each([
    { name: 'the same text', edit: null, expected: true },
    { name: 'a text of another length', edit: [3, 'x'], expected: false },
    { name: 'the same length, one letter replaced', edit: [1, 'X', 2], expected: false },
    {
      name: 'typed and deleted again',
      edit: [
        [4, 'abc'],
        [4, '', 7],
      ],
      expected: true,
    },
    { name: 'a line break replaced by a space', edit: [4, ' ', 5], expected: false },
  ])('holds: $name', ({ edit, expected }) => {
    const saved = 'one\ntwo\nthree';
    host.value = saved;
    expect(editor.holds(saved)).toBe(true);
    const edits = edit === null ? [] : Array.isArray(edit[0]) ? edit : [edit];
    for (const [from, insert, to = from] of edits) editor.view.dispatch({ changes: { from, to, insert } });
    expect(editor.holds(saved)).toBe(expected);
    expect(host.value === saved).toBe(expected);
  });

  test("the content element's own input events do not reach #editor's listeners", () => {
    editor.view.contentDOM.dispatchEvent(new Event('input', { bubbles: true }));
    expect(inputs).toBe(0);
  });
});

// The view is built the first time it is needed on screen; until then the
// surface works on the held text, and the view starts from it.
describe('before the view is built', () => {
  const view = () => host.querySelector('.cm-editor');

  test('text, selection and holds need no view; focus builds it with both', () => {
    host.value = 'one\r\ntwo';
    host.setSelectionRange(2, 99);
    expect([host.value, host.selectionStart, host.selectionEnd]).toEqual(['one\ntwo', 2, 7]);
    expect(editor.holds('one\ntwo')).toBe(true);
    expect(editor.lineCount()).toBe(2);
    expect(editor.undo()).toBe(false);
    expect(view()).toBeNull();
    host.focus();
    expect(view()).not.toBeNull();
    expect(editor.view.state.doc.toString()).toBe('one\ntwo');
    expect([host.selectionStart, host.selectionEnd]).toEqual([2, 7]);
    expect(host.contains(document.activeElement)).toBe(true);
  });

  test.each([
    { name: 'a shorter text pulls the caret in', text: 'ab', selection: [2, 2] },
    { name: 'a longer text keeps it', text: 'abcdefgh', selection: [3, 5] },
  ])('an outside change: $name', ({ text, selection }) => {
    host.value = 'abcdef';
    host.setSelectionRange(3, 5);
    editor.replaceText(text);
    expect([host.value, host.selectionStart, host.selectionEnd]).toEqual([text, ...selection]);
    expect(inputs).toBe(0);
    expect(view()).toBeNull();
  });

  test('texts set before the view are the ones it shows', () => {
    editor.setTexts({ placeholder: 'Quelltext…', label: 'Quelltext' });
    host.focus();
    expect(editor.view.contentDOM.getAttribute('aria-label')).toBe('Quelltext');
    expect(host.querySelector('.cm-placeholder')?.textContent).toBe('Quelltext…');
  });
});

describe('undo and redo', () => {
  test('typing within a pause undoes as one step, after a pause as two', () => {
    typeAt(0, 'a', 1000);
    typeAt(1, 'b', 1200);
    typeAt(2, 'c', 3000);
    expect(editor.undo()).toBe(true);
    expect(host.value).toBe('ab');
    expect(editor.undo()).toBe(true);
    expect(host.value).toBe('');
    expect(editor.redo()).toBe(true);
    expect(host.value).toBe('ab');
  });

  test.each([
    { name: 'Ctrl+Shift+Z', redoKey: 'Z', shift: true },
    { name: 'Ctrl+Y', redoKey: 'y', shift: false },
  ])('Ctrl+Z undoes and $name redoes, each raising input', ({ redoKey, shift }) => {
    typeAt(0, 'typed', 1000);
    inputs = 0;
    expect(press('z')).toBe(true);
    expect(host.value).toBe('');
    expect(press(redoKey, { shift })).toBe(true);
    expect(host.value).toBe('typed');
    expect(inputs).toBe(2);
  });

  test('an outside change is one undoable step that keeps the caret', () => {
    host.value = 'head\nbody\n';
    typeAt(5, 'my ', 1000);
    expect(host.selectionStart).toBe(8);
    editor.replaceText('new head\nmy body\n');
    expect(host.selectionStart).toBe(12);
    expect(editor.undo()).toBe(true);
    expect(host.value).toBe('head\nmy body\n');
    expect(editor.undo()).toBe(true);
    expect(host.value).toBe('head\nbody\n');
  });

  test('the same text again keeps the history; a new document starts without one', () => {
    typeAt(0, 'kept', 1000);
    editor.replaceText('kept');
    expect(editor.undoDepth()).toBe(1);
    editor.resetText('other document');
    expect(editor.undoDepth()).toBe(0);
    expect(editor.undo()).toBe(false);
    expect(host.value).toBe('other document');
  });
});

describe('memory over many outside writes', () => {
  // Each outside write brings a whole new text, of which the editor takes in
  // only the part that changed. Were that part a view into the whole text
  // (as an engine makes a slice), every write would keep one more whole text
  // alive for as long as the part stays in the document or its history.
  test('a text put in from outside is not kept whole by the part that changed', async () => {
    const v8 = await import('node:v8');
    const vm = await import('node:vm');
    v8.setFlagsFromString('--expose_gc');
    const collect = vm.runInNewContext('gc');
    const line = 'A line of the document that an outside program writes again and again.\n';
    const whole = line.repeat(Math.ceil((1 << 20) / line.length)); // about 1 MB
    const WRITES = 40;
    let text = whole;
    editor.resetText(text);
    expect(editor.view).toBeTruthy(); // the view built: its history keeps what changed
    collect();
    const before = process.memoryUsage().heapUsed;
    for (let write = 0; write < WRITES; write++) {
      const at = ((write + 1) * 7919 * line.length) % whole.length;
      text = `${text.slice(0, at)}[an outside insert number ${write}]${text.slice(at)}`;
      editor.replaceText(text);
    }
    expect(host.value).toBe(text);
    // Work the editor left for a later task (a measure, a timer) may hold the
    // texts of the last writes until it has run: let it run, then collect.
    await new Promise((resolve) => setTimeout(resolve, 50));
    collect();
    collect();
    const grown = process.memoryUsage().heapUsed - before;
    // The last text is still held here, about 1 MB; one whole text kept per
    // write would be 40 MB and more (43.6 MB measured before the copy).
    expect(grown).toBeLessThan(16 * (1 << 20));
    // Forty diffs of a 1 MB text take about 5 s here alone, more on a loaded
    // machine; the default 5 s would fail it for the time, not for memory.
  }, 60_000);
});
