// The list of every keyboard shortcut (Ctrl+/ or F1), in the interface
// language. Its rows are the ones page/app/shortcuts.js and the editor's
// keymap act on.
import { elementLookup } from './dom.js';
import { onLanguageChange, t } from './i18n.js';

const byId = elementLookup();

export const SHORTCUT_SECTIONS = [
  {
    title: 'shortcuts.general',
    rows: [
      [['Ctrl+O'], 'shortcuts.open'],
      [['Ctrl+E'], 'shortcuts.edit'],
      [['Ctrl+S'], 'shortcuts.save'],
      [['Ctrl+W'], 'shortcuts.closeDoc'],
      [['Ctrl+Q'], 'shortcuts.quit'],
      [['Ctrl+P'], 'shortcuts.print'],
      [['Ctrl+F'], 'shortcuts.find'],
      [['Ctrl+H'], 'shortcuts.replace'],
      [['Ctrl+B'], 'shortcuts.files'],
      [['Ctrl+\\'], 'shortcuts.outline'],
      [['Ctrl+Shift+\\'], 'shortcuts.wide'],
      [['Ctrl+=', 'Ctrl+-', 'Ctrl+0'], 'shortcuts.fontSize'],
      [['Ctrl+/', 'F1'], 'shortcuts.list'],
      [['F11'], 'shortcuts.focus'],
      [['Esc'], 'shortcuts.escape'],
    ],
  },
  {
    title: 'shortcuts.editing',
    rows: [
      [['Enter'], 'shortcuts.enter'],
      [['Tab', 'Shift+Tab'], 'shortcuts.indent'],
      [['Esc', 'Tab'], 'shortcuts.leave'],
      [['Ctrl+B'], 'shortcuts.bold'],
      [['Ctrl+I'], 'shortcuts.italic'],
      [['Ctrl+`'], 'shortcuts.code'],
      [['Ctrl+K'], 'shortcuts.link'],
      [['Ctrl+Shift+T'], 'shortcuts.table'],
      [['Ctrl+Z'], 'shortcuts.undo'],
      [['Ctrl+Shift+Z', 'Ctrl+Y'], 'shortcuts.redo'],
    ],
  },
];

let focusBefore = null;

function fill() {
  const list = byId('shortcuts-list');
  list.replaceChildren();
  for (const section of SHORTCUT_SECTIONS) {
    const heading = document.createElement('h3');
    heading.textContent = t(section.title);
    const table = document.createElement('table');
    for (const [keys, text] of section.rows) {
      const row = table.insertRow();
      const keyCell = row.insertCell();
      keys.forEach((key, index) => {
        if (index > 0) keyCell.append(' ');
        const kbd = document.createElement('kbd');
        kbd.textContent = key;
        keyCell.append(kbd);
      });
      row.insertCell().textContent = t(text);
    }
    list.append(heading, table);
  }
}

export function isShortcutListOpen() {
  return !byId('shortcuts-modal').hidden;
}

export function showShortcutList() {
  if (isShortcutListOpen()) return;
  focusBefore = document.activeElement;
  fill();
  byId('shortcuts-modal').hidden = false;
  byId('shortcuts-close').focus();
}

export function closeShortcutList() {
  byId('shortcuts-modal').hidden = true;
  if (focusBefore?.isConnected) focusBefore.focus({ preventScroll: true });
  focusBefore = null;
}

export function initShortcutList() {
  byId('shortcuts-close').addEventListener('click', () => closeShortcutList());
  onLanguageChange(() => {
    if (isShortcutListOpen()) fill();
  });
}
