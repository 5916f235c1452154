// The bar that asks the user to decide about their text: a file changed on
// disk under unsaved edits, or unsaved edits found from an earlier run. It
// stays until one of its buttons is pressed; it is not a toast, and Escape
// does not dismiss it (the choice decides what is kept).
import { elementLookup } from './dom.js';

const byId = elementLookup();

// Shows `message` with one button per action ({ id, label, run }); a button
// hides the bar unless its action answers false (a toggle such as a compare
// view). A newer call replaces the message and buttons. The first button
// takes the focus unless `focus` names another.
export function showAlertBar(message, actions, { detail = null, focus = null } = {}) {
  const bar = byId('alert-bar');
  byId('alert-bar-text').textContent = message;
  const row = byId('alert-bar-actions');
  row.replaceChildren();
  for (const action of actions) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = action.id;
    button.textContent = action.label;
    button.addEventListener('click', () => {
      if (action.run() !== false) hideAlertBar();
    });
    row.append(button);
  }
  setAlertBarDetail(detail);
  bar.hidden = false;
  // The button Enter presses is also the one that looks like the default.
  const chosen = (focus === null ? null : row.querySelector(`#${focus}`)) ?? row.firstElementChild;
  chosen?.classList.add('alert-default');
  chosen?.focus();
}

// Content under the message (a comparison), or none.
export function setAlertBarDetail(node) {
  const detail = byId('alert-bar-detail');
  detail.replaceChildren(...(node ? [node] : []));
  detail.hidden = !node;
}

export function hideAlertBar() {
  byId('alert-bar').hidden = true;
  byId('alert-bar-actions').replaceChildren();
  setAlertBarDetail(null);
}

export function isAlertBarOpen() {
  return !byId('alert-bar').hidden;
}
