// The unsaved-changes dialog. What follows its buttons is the caller's: this
// module only shows, hides and wires the three buttons.
const byId = (id) => document.getElementById(id);

export function showCloseDialog() {
  byId('close-modal').hidden = false;
}

export function hideCloseDialog() {
  byId('close-modal').hidden = true;
}

// "取消" hides the dialog and nothing else; `onDiscard` runs after hiding it;
// `onSave` decides itself when to hide it.
export function initCloseDialog({ onSave, onDiscard }) {
  byId('modal-cancel').addEventListener('click', () => hideCloseDialog());
  byId('modal-discard').addEventListener('click', () => {
    hideCloseDialog();
    onDiscard();
  });
  byId('modal-save').addEventListener('click', () => onSave());
}
