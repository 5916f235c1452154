// Unsaved text kept by the host against crashes. Drafts are keyed by the
// document's path; text typed with no document by "". What a draft holds is
// asked of the caller when it is written, so this module keeps no copy of
// the document.
import { invoke } from '../shell/index.js';
import { t, htmlLang } from './i18n.js';
import { showAlertBar } from './alert-bar.js';

// Unsaved text goes to the host this long after typing stops.
const DRAFT_DELAY_MS = 1000;

export const draftKey = (path) => path ?? '';

// `current()` answers { path, dirty, content } at the time of writing.
export function createDraftKeeper({ current }) {
  const pending = { timer: null };
  const cancel = () => {
    clearTimeout(pending.timer);
    pending.timer = null;
  };
  const discard = (path) => {
    cancel();
    invoke('discard_draft', { path: draftKey(path) }).catch(() => {});
  };
  return {
    discard,
    schedule() {
      cancel();
      pending.timer = setTimeout(() => {
        pending.timer = null;
        const { path, dirty, content } = current();
        if (dirty) {
          invoke('save_draft', { path: draftKey(path), content }).catch((error) => console.error('draft failed', error));
        } else {
          discard(path);
        }
      }, DRAFT_DELAY_MS);
    },
  };
}

// The draft kept for `path`, or null (none, or the host could not say).
export async function readDraft(path) {
  try {
    const draft = await invoke('read_draft', { path: draftKey(path) });
    return draft !== null && typeof draft === 'object' && typeof draft.content === 'string' ? draft : null;
  } catch {
    return null;
  }
}

// Offers a draft of an earlier run in the bar.
export function offerDraftInBar(draft, { onRestore, onDiscard }) {
  const time = new Date(Number(draft.saved_at)).toLocaleString(htmlLang());
  showAlertBar(t('draft.offer', { time }), [
    { id: 'alert-restore', label: t('draft.restore'), run: onRestore },
    { id: 'alert-discard', label: t('draft.discard'), run: onDiscard },
  ]);
}
