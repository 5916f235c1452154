// The page's one transient message line: the latest text wins, no queue.
import { elementLookup } from './dom.js';

const TOAST_MS = 2800;

const byId = elementLookup();
let hideTimer = null;

// Shows `text` (as plain text) for 2800 ms; a newer call replaces the text at
// once and restarts the time, so the toast hides 2800 ms after the latest call.
export function showToast(text) {
  const toastEl = byId('toast');
  toastEl.textContent = text;
  toastEl.hidden = false;
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    hideTimer = null;
    byId('toast').hidden = true;
  }, TOAST_MS);
}
