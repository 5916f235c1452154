// Task checkboxes carry the 0-based source line of their item, so a tick can
// change that item's "[ ]" or "[x]" in the text it was rendered from. A box
// without the attribute (raw HTML: the sanitizer takes the attribute off any
// box the renderer did not mark as its own) is not the document's to change.
// Lines end at "\r\n", "\r" or "\n", as for the parser.
import { renderElements } from './context.js';
import { markOwnElement, TASK_LINE_ATTRIBUTE } from './sanitize.js';

export { TASK_LINE_ATTRIBUTE };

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
      const box = token.children?.find(
        (child) => child.type === 'html_inline' && child.content.startsWith(CHECKBOX_START),
      );
      if (!box) continue;
      box.content = markOwnElement(
        `${CHECKBOX_START} ${TASK_LINE_ATTRIBUTE}="${line}" ${box.content.slice(CHECKBOX_START.length)}`,
      );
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
  const span = lineSpan(text, line);
  if (span === null) return null;
  const { start, end } = span;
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

const LINE_BREAK = /\r\n?|\n/g;

// Where 0-based `line` of `text` starts and ends (before its break), or null
// past the end.
function lineSpan(text, line) {
  LINE_BREAK.lastIndex = 0;
  let start = 0;
  for (let current = 0; current < line; current++) {
    if (!LINE_BREAK.exec(text)) return null;
    start = LINE_BREAK.lastIndex;
  }
  LINE_BREAK.lastIndex = start;
  const next = LINE_BREAK.exec(text);
  return { start, end: next ? next.index : text.length };
}

// The text of 0-based `line`, or null past the end.
export function sourceLine(text, line) {
  const span = lineSpan(text, line);
  return span && text.slice(span.start, span.end);
}
