// Printing the document (and so a PDF, through the print dialog's "Print to
// File"). The print style sheet leaves only the document itself on paper.
import { webview } from '../shell/index.js';
import { renderMarkdown, completeRender } from '../render/pipeline.js';
import { getCurrentPath, getEditMode, getEditorText } from './document.js';
import { showToast } from './toast.js';
import { t } from './i18n.js';

// Prints the view of the open document; in edit mode the editor's text is
// rendered first, so the paper shows what the editor holds.
export async function printDocument() {
  if (getCurrentPath() === null && !getEditMode()) {
    showToast(t('toast.noFile'));
    return;
  }
  if (getEditMode()) await renderMarkdown(getEditorText(), true);
  try {
    // paper shows the whole document: the blocks still going in and the
    // diagrams that wait for the reader to come near
    await completeRender();
    await webview.print();
  } catch (error) {
    showToast(t('toast.printFailed', { error: String(error) }));
  }
}

export function initPrint() {
  document.getElementById('print-btn').addEventListener('click', () => {
    printDocument().catch((error) => console.error('print failed', error));
  });
}
