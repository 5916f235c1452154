// The bar that asks what to keep when the file changed on disk under unsaved
// edits. The choice itself is the caller's; the comparison is compare.js.
import { t } from './i18n.js';
import { showAlertBar } from './alert-bar.js';

// `onCompare` toggles the comparison, so the bar stays for it.
// The focus starts on "Keep mine": Enter alone never drops unsaved text.
// "Merge" is offered with `onMerge`, when both changes can be kept; it
// answers false when it could not merge after all, and the bar stays.
export function showConflictBar({ message = t('conflict.message'), onReload, onKeep, onCompare, onMerge = null }) {
  const merge = onMerge ? [{ id: 'alert-merge', label: t('conflict.merge'), run: onMerge }] : [];
  showAlertBar(
    message,
    [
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
      ...merge,
    ],
    { focus: 'alert-keep' },
  );
}
