// The page's start-up sequence and its window-level behaviour: dropped files,
// the close request, links to web pages, the outline toggle.
import { invoke, listen, currentWindow, webview } from '../shell/index.js';
import {
  openDocument,
  openReplacing,
  setEditMode,
  openWithDialog,
  requestWindowClose,
  handleMdChanged,
  handleMdMoved,
  offerUntitledDraft,
  showStartScreen,
  newDocument,
} from './document.js';
import { renderRecents } from './recents.js';
import { renderExplorer, isExplorerOpen } from './explorer.js';
import { showAbout } from './update.js';
import { initWindowSize } from './window-size.js';
import { openExternal } from './external.js';
import { onLanguageChange } from './i18n.js';
import { getCurrentPath } from './document.js';

const MARKDOWN_NAME = /\.(md|markdown)$/i;
const WEB_LINK = /^https?:\/\//i;

let layoutEl = null;

export function toggleOutline() {
  layoutEl.classList.toggle('toc-collapsed');
}

// At most one file opens per drop: the first Markdown one, in drop order.
function handleDragDrop(event) {
  if (event.type !== 'drop') return;
  const path = (event.paths ?? []).find((candidate) => MARKDOWN_NAME.test(candidate));
  if (path) openReplacing(path);
}

// The empty state's two links, and web links, which go to the system's
// browser instead of replacing the page. Every other link of a document has
// been decided (and its default prevented) by the listener of links.js,
// which runs first.
function handleContentClick(event) {
  const start = event.target instanceof Element ? event.target : event.target?.parentElement;
  if (!start) return;
  const emptyStateLink = start.closest('#empty-open, #about-open');
  if (emptyStateLink) {
    event.preventDefault();
    if (emptyStateLink.id === 'empty-open') {
      openWithDialog().catch((error) => console.error('open dialog failed', error));
    } else {
      showAbout();
    }
    return;
  }
  const anchor = start.closest('a');
  if (!anchor) return;
  // As written, not resolved against the page: a relative link never counts as web.
  const href = anchor.getAttribute('href') ?? '';
  if (!WEB_LINK.test(href)) return;
  event.preventDefault();
  openExternal(href);
}

export function initStartupHandlers() {
  layoutEl = document.getElementById('layout');
  document.getElementById('toc-toggle').addEventListener('click', () => toggleOutline());
  document.getElementById('content').addEventListener('click', handleContentClick);
  // Texts that modules draw on demand are drawn again in the new language.
  onLanguageChange(() => {
    if (getCurrentPath() === null) renderRecents();
    if (isExplorerOpen() && document.querySelector('#files .files-hint')) renderExplorer();
  });
}

// Runs once, after every module's load-time work. Each step waits for the one
// before (the subscriptions, asked together, are one step); a failing
// subscription or command ends the sequence there, and the start screen
// stands in for the document that was not asked for.
export async function startUp() {
  try {
    await startUpSteps();
  } catch (error) {
    if (getCurrentPath() === null && !document.getElementById('content').hasChildNodes()) showStartScreen();
    throw error;
  }
}

async function startUpSteps() {
  // The subscriptions need nothing of each other: asked together, they cost
  // the document's read one wait for the host instead of one each.
  await Promise.all([
    initWindowSize(),
    listen('md-changed', (path) => handleMdChanged(path)),
    listen('md-moved', (payload) => handleMdMoved(payload)),
    webview.onDragDrop(handleDragDrop),
    currentWindow.onCloseRequested(requestWindowClose),
  ]);
  await invoke('frontend_ready');
  if (isExplorerOpen()) renderExplorer();
  const initialPath = await invoke('get_initial_path');
  if (typeof initialPath === 'string' && initialPath !== '') {
    await openDocument(initialPath);
    if ((await invoke('start_in_edit')) === true) await setEditMode(true);
  } else {
    // A window opened for a new document (Ctrl+N with unsaved edits). An
    // older host without the question answers as if not asked.
    if ((await invoke('start_untitled').catch(() => false)) === true) newDocument();
    // Only now, with no document to come: a launch with one never shows it.
    else if (getCurrentPath() === null) showStartScreen();
    await offerUntitledDraft();
  }
  const zoom = await invoke('start_zoom');
  if (typeof zoom === 'number' && zoom > 0) await webview.setZoom(zoom);
}
