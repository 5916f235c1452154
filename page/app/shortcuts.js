// The page's one keyboard handler. Rows are tried in order and the first match
// acts. Keys match by character value; only Ctrl is tested (Shift only in the
// rows that name it), so Ctrl+Shift+E acts like Ctrl+E and Caps Lock changes
// nothing, while Ctrl+Shift+- gives "_" on common layouts and does nothing.
import { changeFontScale, closeSettings, isSettingsOpen, resetFontScale, toggleWideContent } from './appearance.js';
import {
  newDocument,
  openWithDialog,
  requestDocumentClose,
  saveDocument,
  saveDocumentAs,
  toggleEditMode,
} from './document.js';
import { toggleExplorer } from './explorer.js';
import { closeFindBar, isFindBarOpen, openFindBar } from './find.js';
import { toggleOutline } from './startup.js';
import { closeDiagramViewer, isDiagramViewerOpen } from '../render/diagrams.js';
import { closeAbout, isAboutOpen } from './update.js';
import { currentWindow } from '../shell/index.js';
import { canUndoTaskTick, undoTaskTick } from './tasks.js';
import { printDocument } from './print.js';
import { closeToolbarMenu, isToolbarMenuOpen } from './layout.js';
import { answerReplaceDialog, isReplaceDialogOpen } from './export.js';
import { closeShortcutList, initShortcutList, isShortcutListOpen, showShortcutList } from './shortcut-list.js';
import { initFocusMode, isFocusMode, setFocusMode, toggleFocusMode } from './focus-mode.js';
import { closeHistory, isHistoryOpen } from './history.js';

const isBackslash = (key) => key === '\\' || key === '|';

// Ctrl rows: they suppress the key's default (the webview's zoom and find keys,
// typing into a field).
const CTRL_ROWS = [
  { matches: (key, shift) => isBackslash(key) && shift, action: () => toggleWideContent() },
  { matches: (key, shift) => isBackslash(key) && !shift, action: () => toggleOutline() },
  { matches: (key) => key === 'e' || key === 'E', action: () => toggleEditMode() },
  { matches: (key, shift) => (key === 's' || key === 'S') && shift, action: () => saveDocumentAs() },
  { matches: (key) => key === 's' || key === 'S', action: () => saveDocument() },
  { matches: (key) => key === '=' || key === '+', action: () => changeFontScale(+0.1) },
  { matches: (key) => key === '-', action: () => changeFontScale(-0.1) },
  { matches: (key) => key === 'o' || key === 'O', action: () => openWithDialog() },
  { matches: (key) => key === 'n' || key === 'N', action: () => newDocument() },
  { matches: (key) => key === 'f' || key === 'F', action: () => openFindBar() },
  { matches: (key) => key === 'h' || key === 'H', action: () => openFindBar({ replacing: true }) },
  { matches: (key) => key === '/' || key === '?', action: () => showShortcutList() },
  { matches: (key) => key === 'b' || key === 'B', action: () => toggleExplorer() },
  { matches: (key) => key === '0', action: () => resetFontScale() },
  { matches: (key) => key === 'w' || key === 'W', action: () => requestDocumentClose() },
  // Through the window's close request, so unsaved edits are asked about.
  { matches: (key) => key === 'q' || key === 'Q', action: () => currentWindow.close().catch(() => {}) },
  {
    matches: (key) => key === 'p' || key === 'P',
    action: () => printDocument().catch((error) => console.error('print failed', error)),
  },
  // Only while it has a tick to take back; otherwise the key keeps its default.
  {
    matches: (key, shift) => (key === 'z' || key === 'Z') && !shift && canUndoTaskTick(),
    action: () => undoTaskTick(),
  },
];

// Escape rows: one Escape closes at most one thing, in this order. They keep
// the key's default. The unsaved-changes dialog is not listed: Escape leaves
// it open, since its answer decides what happens to the edits.
const ESCAPE_ROWS = [
  { when: () => isDiagramViewerOpen(), action: () => closeDiagramViewer() },
  { when: () => isReplaceDialogOpen(), action: () => answerReplaceDialog(false) },
  { when: () => isAboutOpen(), action: () => closeAbout() },
  { when: () => isShortcutListOpen(), action: () => closeShortcutList() },
  { when: () => isHistoryOpen(), action: () => closeHistory() },
  { when: () => isToolbarMenuOpen(), action: () => closeToolbarMenu() },
  { when: () => isSettingsOpen(), action: () => closeSettings() },
  { when: () => isFindBarOpen(), action: () => closeFindBar() },
  { when: () => isFocusMode(), action: () => setFocusMode(false) },
];

export function handleShortcut(event) {
  // The source editor's own Ctrl keys (bold on Ctrl+B, undo) came first and
  // were used there.
  if (event.ctrlKey && event.defaultPrevented) return;
  if (event.key === 'F1' || event.key === 'F11') {
    event.preventDefault();
    if (event.key === 'F1') showShortcutList();
    else toggleFocusMode();
    return;
  }
  if (event.ctrlKey) {
    const row = CTRL_ROWS.find((candidate) => candidate.matches(event.key, event.shiftKey));
    if (row) {
      event.preventDefault();
      row.action();
      return;
    }
  }
  // An Escape that a field or the editor already used closed its one thing.
  if (event.key === 'Escape' && !event.defaultPrevented) {
    ESCAPE_ROWS.find((row) => row.when())?.action();
  }
}

// Attached once, before the start-up sequence; never removed.
export function initShortcuts() {
  initShortcutList();
  initFocusMode();
  window.addEventListener('keydown', handleShortcut);
}
