// Task checkboxes carry the 0-based source line of their item, so a tick can
// change that item's "[ ]" or "[x]" in the text it was rendered from. A box
// without the attribute (raw HTML) is not the document's to change.
import { renderElements } from './context.js';

export const TASK_LINE_ATTRIBUTE = 'data-task-line';

const CHECKBOX_START = '<input class="task-list-item-checkbox"';

// markdown-it plugin, used after markdown-it-task-lists.
export function taskSourceLines(md) {
  md.core.ruler.after('github-task-lists', 'task_source_lines', (state) => {
    const { tokens } = state;
    for (let index = 2; index < tokens.length; index++) {
      const token = tokens[index];
      if (token.type !== 'inline' || tokens[index - 2].type !== 'list_item_open') continue;
      const line = tokens[index - 1].map?.[0];
      if (line === undefined) continue;
      const box = token.children?.find((child) => child.type === 'html_inline' && child.content.startsWith(CHECKBOX_START));
      if (!box) continue;
      box.content = `${CHECKBOX_START} ${TASK_LINE_ATTRIBUTE}="${line}" ${box.content.slice(CHECKBOX_START.length)}`;
    }
  });
}

// The marker of a task item on one source line: any quote and list markers
// before it, then "[ ]", "[x]" or "[X]" followed by a space or tab.
const TASK_MARKER = /^((?:[ \t]*>)*[ \t]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+(?:[ \t]*>)*[ \t]*)+)\[([ xX])\](?=[ \t])/;

// toggledTaskText(text, line, checked)
//
// `text` with the task marker on 0-based `line` set to "[x]" (checked) or
// "[ ]": exactly one character changes. Answers null when that line holds no
// task marker, or the marker already says the opposite of what the view
// showed before the click (the text changed since it was rendered).
export function toggledTaskText(text, line, checked) {
  let start = 0;
  for (let current = 0; current < line; current++) {
    start = text.indexOf('\n', start);
    if (start === -1) return null;
    start++;
  }
  let end = text.indexOf('\n', start);
  if (end === -1) end = text.length;
  const match = TASK_MARKER.exec(text.slice(start, end));
  if (!match) return null;
  const wasChecked = match[2] !== ' ';
  if (wasChecked === checked) return null;
  const at = start + match[1].length + 1;
  return text.slice(0, at) + (checked ? 'x' : ' ') + text.slice(at + 1);
}

const UNPLACED_BOX = `input[type="checkbox"]:not([${TASK_LINE_ATTRIBUTE}])`;

// A check box the document wrote in raw HTML, or any other whose item has no
// known source line, is shown read-only: ticking it could not be saved. Works
// in and under `roots` (nodes just put in; by default the whole content).
export function lockUnplacedTasks(roots) {
  for (const root of roots ?? [renderElements().content]) {
    if (root.nodeType !== Node.ELEMENT_NODE) continue;
    if (root.matches(UNPLACED_BOX)) root.disabled = true;
    for (const box of root.querySelectorAll(UNPLACED_BOX)) box.disabled = true;
  }
}

// The text of 0-based `line`, or null past the end.
export function sourceLine(text, line) {
  const lines = text.split('\n');
  return line < lines.length ? lines[line].replace(/\r$/, '') : null;
}
