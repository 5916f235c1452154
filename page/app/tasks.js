// Task boxes that tick for real: a tick changes that item's "[ ]"/"[x]" in
// the text the view was rendered from. With no unsaved edits and outside the
// editor, the file itself is written (and the view re-rendered from it);
// otherwise the editor's text changes, as one step of its history, and saving
// is the user's call. Ctrl+Z outside the editor takes the last tick back.
import { getRenderedText } from '../render/pipeline.js';
import { TASK_LINE_ATTRIBUTE, toggledTaskText, sourceLine } from '../render/task-lines.js';
import {
  getCurrentPath,
  getEditMode,
  getEditor,
  getSavedText,
  isDirty,
  replaceEditorText,
  writeDocumentText,
} from './document.js';
import { showToast } from './toast.js';
import { t } from './i18n.js';

// Ticks made, newest last: where they went and the text before and after.
const ticks = [];
const MAX_TICKS = 100;
// Ticks run one after the other: each reads the text the one before wrote.
let tickQueue = Promise.resolve();
// Ticks asked for and not yet written, and ticks recorded so far: a Ctrl+Z
// pressed while a tick is still being written (the file, then the view from
// it) takes that one back once it is, and nothing when it fails.
let ticksQueued = 0;
let ticksRecorded = 0;

let contentEl = null;
let editorEl = null;

function targetsEditor() {
  return getEditMode() || isDirty();
}

// Sets the marker on `line` to `checked` in the text the tick goes to.
// Answers whether it changed.
async function tick(line, checked) {
  const rendered = sourceLine(getRenderedText(), line);
  const toEditor = targetsEditor();
  if (!toEditor && getCurrentPath() === null) return false;
  const before = toEditor ? getEditor().value : getSavedText();
  // The text may have moved on since the view was drawn (an edit waiting for
  // its preview, a reload): the line must still be the one that was shown.
  const after =
    rendered !== null && sourceLine(before, line) === rendered ? toggledTaskText(before, line, checked) : null;
  if (after === null) {
    showToast(t('toast.taskChanged'));
    return false;
  }
  if (toEditor) {
    replaceEditorText(after);
  } else if (!(await writeDocumentText(after, { onChangedOnDisk: () => showToast(t('toast.taskChangedOnDisk')) }))) {
    return false;
  }
  ticks.push({ path: getCurrentPath(), toEditor, before, after });
  ticksRecorded += 1;
  if (ticks.length > MAX_TICKS) ticks.shift();
  return true;
}

function handleChange(event) {
  const box = event.target;
  if (!(box instanceof HTMLInputElement) || !box.hasAttribute(TASK_LINE_ATTRIBUTE)) return;
  const line = Number(box.getAttribute(TASK_LINE_ATTRIBUTE));
  const { checked } = box;
  ticksQueued += 1;
  tickQueue = tickQueue
    .then(() => tick(line, checked))
    .finally(() => {
      ticksQueued -= 1;
    })
    .then((changed) => {
      if (!changed && box.isConnected) box.checked = !checked;
    })
    .catch((error) => console.error('task tick failed', error));
}

// Whether Ctrl+Z now takes a tick back: the last tick's text is still the
// current one, and the key is not meant for the editor's own undo.
export function canUndoTaskTick() {
  // in the editor, Ctrl+Z is the editor's own, which takes a tick back too
  if (editorEl.contains(document.activeElement)) return false;
  if (ticksQueued > 0) return true;
  const last = ticks.at(-1);
  if (!last || last.path !== getCurrentPath()) return false;
  if (last.toEditor) return getEditor().value === last.after;
  return !isDirty() && getSavedText() === last.after;
}

export function undoTaskTick() {
  const expected = ticksRecorded + ticksQueued;
  tickQueue = tickQueue
    .then(async () => {
      if (ticksRecorded !== expected || !canUndoTaskTick()) return;
      const last = ticks.pop();
      if (last.toEditor) {
        // the tick is the last step of the editor's history
        getEditor().undo();
      } else if (!(await writeDocumentText(last.before))) {
        ticks.push(last);
      }
    })
    .catch((error) => console.error('task undo failed', error));
  return tickQueue;
}

export function initTasks() {
  contentEl = document.getElementById('content');
  editorEl = document.getElementById('editor');
  contentEl.addEventListener('change', handleChange);
}

// For tests: settles when every tick and undo asked for so far has run.
export function tasksSettled() {
  return tickQueue;
}
