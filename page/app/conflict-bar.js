// The bar that asks what to keep when the file changed on disk under unsaved
// edits, and its side-by-side comparison. The choice itself is the caller's.
import { t } from './i18n.js';
import { showAlertBar } from './alert-bar.js';

// The two texts side by side: the editor's and the disk's.
export function compareView(mine, disk) {
  const view = document.createElement('div');
  view.className = 'compare-view';
  for (const [title, text] of [[t('compare.mine'), mine], [t('compare.disk'), disk]]) {
    const column = document.createElement('div');
    const heading = document.createElement('h4');
    heading.textContent = title;
    const body = document.createElement('pre');
    body.textContent = text;
    column.append(heading, body);
    view.append(column);
  }
  return view;
}

// `onCompare` toggles the comparison, so the bar stays for it.
export function showConflictBar({ message = t('conflict.message'), onReload, onKeep, onCompare }) {
  showAlertBar(message, [
    { id: 'alert-reload', label: t('conflict.reload'), run: onReload },
    { id: 'alert-keep', label: t('conflict.keep'), run: onKeep },
    {
      id: 'alert-compare',
      label: t('conflict.compare'),
      run: () => {
        onCompare();
        return false;
      },
    },
  ]);
}
