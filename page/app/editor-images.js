// Images into the source: a pasted image (a screenshot) or an image file
// dropped on the window while editing is saved by the host in "images/"
// beside the document, under a name the host makes, and linked at the caret;
// an image already inside the document's folder is linked where it is.
import { EditorView } from '@codemirror/view';
import { invoke, webview } from '../shell/index.js';
import { showToast } from './toast.js';
import { t } from './i18n.js';

const IMAGE_NAME = /\.(png|jpe?g|gif|webp|svg)$/i;

// A link target as Markdown reads it: angle brackets around one with spaces
// or brackets in it.
export const linkTarget = (path) => (/[\s()<>]/.test(path) ? `<${path.replace(/[<>]/g, encodeURIComponent)}>` : path);

// The path of `file` relative to the folder `folder` when inside it ("/"
// separated), or null.
export function insideFolder(file, folder) {
  const prefix = folder.endsWith('/') ? folder : `${folder}/`;
  return file.startsWith(prefix) && file.length > prefix.length ? file.slice(prefix.length) : null;
}

const folderOf = (path) => path.slice(0, Math.max(path.lastIndexOf('/'), 0)) || '/';

function insertLinks(view, targets) {
  const text = targets.map((target) => `![](${linkTarget(target)})`).join('\n');
  const { from, to } = view.state.selection.main;
  view.dispatch({
    changes: { from, to, insert: text },
    selection: { anchor: from + text.length },
    userEvent: 'input.paste',
    scrollIntoView: true,
  });
}

// The document's path, asking for a name first when it has none yet.
async function documentPath() {
  const document = await import('./document.js');
  if (document.getCurrentPath() === null) await document.saveDocument();
  return document.getCurrentPath();
}

// `sources`: for each image, the arguments that tell the host its bytes
// ({data}) or its file ({source}).
async function saveAndLink(view, sources) {
  try {
    const path = await documentPath();
    if (path === null) {
      showToast(t('editor.imageNeedsName'));
      return;
    }
    const targets = [];
    for (const source of sources) {
      const inside = source.source ? insideFolder(source.source, folderOf(path)) : null;
      targets.push(inside ?? (await invoke('save_image', { path, ...source })));
    }
    if (targets.length > 0) insertLinks(view, targets);
  } catch (error) {
    showToast(t('editor.imageFailed', { error: String(error) }));
  }
}

const base64Of = (file) =>
  new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });

async function clipboardImages() {
  const blobs = [];
  for (const item of await navigator.clipboard.read()) {
    const type = item.types.find((candidate) => candidate.startsWith('image/'));
    if (type) blobs.push(await item.getType(type));
  }
  return blobs;
}

function linkBlobs(view, blobs) {
  Promise.all(blobs.map(base64Of))
    .then((all) =>
      saveAndLink(
        view,
        all.map((data) => ({ data })),
      ),
    )
    .catch((error) => showToast(t('editor.imageFailed', { error: String(error) })));
}

export function editorImages(host) {
  // Files dropped on the window come from the host as paths.
  webview
    .onDragDrop((event) => {
      if (event.type !== 'drop' || !document.getElementById('layout').classList.contains('mode-edit')) return;
      const images = (event.paths ?? []).filter((path) => IMAGE_NAME.test(path));
      const view = host.editor?.built ? host.editor.view : null;
      if (view && images.length > 0)
        saveAndLink(
          view,
          images.map((source) => ({ source })),
        );
    })
    .catch((error) => console.error('image drops unavailable', error));

  return EditorView.domEventHandlers({
    paste(event, view) {
      const files = [...(event.clipboardData?.items ?? [])]
        .filter((item) => item.kind === 'file' && item.type.startsWith('image/'))
        .map((item) => item.getAsFile())
        .filter(Boolean);
      if (files.length === 0) {
        // WebKitGTK gives a paste nothing of an image on the system clipboard
        // (a screenshot): the clipboard itself is asked, while the paste
        // still counts as the user's.
        if ((event.clipboardData?.types.length ?? 0) > 0 || !navigator.clipboard?.read) return false;
        event.preventDefault();
        clipboardImages()
          .then((blobs) => (blobs.length > 0 ? linkBlobs(view, blobs) : null))
          .catch((error) => console.error('clipboard read failed', error));
        return true;
      }
      event.preventDefault();
      linkBlobs(view, files);
      return true;
    },
  });
}
