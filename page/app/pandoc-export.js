// Export to Word (DOCX), OpenDocument (ODT) and EPUB through pandoc, offered
// only when the system has it. The text is the one the HTML export uses (the
// editor's while editing); local images are taken from beside the document.
import { invoke, saveFileDialog } from '../shell/index.js';
import { fileNameOf, folderOf } from '../shell/paths.js';
import { getCurrentPath, getEditMode, getEditorText, getSavedText } from './document.js';
import { showToast } from './toast.js';
import { t } from './i18n.js';
import { hasDocument, showDocumentTools } from './toolbar.js';

export const PANDOC_FORMATS = [
  { id: 'export-docx', format: 'docx', filter: 'export.filterDocx' },
  { id: 'export-odt', format: 'odt', filter: 'export.filterOdt' },
  { id: 'export-epub', format: 'epub', filter: 'export.filterEpub' },
];

// "notes.md" → "notes.docx"; a name without an extension gets one added.
export function exportNameFor(documentName, format) {
  const dot = documentName.lastIndexOf('.');
  return `${dot > 0 ? documentName.slice(0, dot) : documentName}.${format}`;
}

export async function exportWithPandoc(format, filter) {
  const path = getCurrentPath();
  if (!path) {
    showToast(t('toast.noFile'));
    return;
  }
  const content = getEditMode() ? getEditorText() : getSavedText();
  try {
    const output = await saveFileDialog({
      title: t('export.pandocTitle', { format: format.toUpperCase() }),
      folder: folderOf(path),
      defaultName: exportNameFor(fileNameOf(path), format),
      filters: [{ name: t(filter), extensions: [format] }],
    });
    if (typeof output !== 'string' || output === '') return;
    // the dialog asked before replacing; a name typed without the extension gets it
    const target = output.endsWith(`.${format}`) ? output : `${output}.${format}`;
    await invoke('export_pandoc', { path, output: target, format, content });
    showToast(t('toast.exported', { name: fileNameOf(target) }));
  } catch (error) {
    showToast(t('toast.exportFailed', { error: String(error) }));
  }
}

export async function initPandocExport() {
  for (const { id, format, filter } of PANDOC_FORMATS) {
    document.getElementById(id).addEventListener('click', () => exportWithPandoc(format, filter));
  }
  let available = false;
  try {
    available = (await invoke('pandoc_available')) === true;
  } catch (error) {
    console.error('pandoc check failed', error);
  }
  // Without pandoc the entries are not there at all; with it they come and
  // go with the document, like the HTML export.
  for (const { id } of PANDOC_FORMATS) {
    const button = document.getElementById(id);
    if (available) button.classList.add('needs-doc');
    else button.remove();
  }
  if (available) showDocumentTools(hasDocument());
}
