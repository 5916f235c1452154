// The unsaved-changes dialog's words: its question and its two acting buttons
// name what the user set out to do, so "Save and close" never stands over
// opening another file.
import { t, onLanguageChange } from './i18n.js';

// The document module's names for what waits behind the dialog.
const TEXTS = {
  doc: { question: 'unsaved.question.doc', save: 'unsaved.save', discard: 'unsaved.discard' },
  switch: { question: 'unsaved.question.switch', save: 'unsaved.save.switch', discard: 'unsaved.discard.switch' },
  window: { question: 'unsaved.question', save: 'unsaved.save.window', discard: 'unsaved.discard.window' },
};

let shownAction = 'window';
let listening = false;

function present() {
  const texts = TEXTS[shownAction] ?? TEXTS.window;
  document.getElementById('close-question').textContent = t(texts.question);
  document.getElementById('modal-save').textContent = t(texts.save);
  document.getElementById('modal-discard').textContent = t(texts.discard);
}

// Sets the dialog's texts for `action` ("doc", "switch" or "window").
export function presentUnsavedDialog(action) {
  shownAction = action;
  present();
  if (!listening) {
    listening = true;
    onLanguageChange(() => present());
  }
}
