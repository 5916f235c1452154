// The page's one transient message line: the latest text wins, no queue.
const TOAST_MS = 2800;

const toastEl = document.getElementById('toast');
let hideTimer = null;

// Shows `text` (as plain text) for 2800 ms; a newer call replaces the text at
// once and restarts the time, so the toast hides 2800 ms after the latest call.
export function showToast(text) {
  toastEl.textContent = text;
  toastEl.hidden = false;
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    hideTimer = null;
    toastEl.hidden = true;
  }, TOAST_MS);
}
