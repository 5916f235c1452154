// Unsaved text kept by the host against crashes. Drafts are keyed by the
// document's path; text typed with no document by "". What a draft holds is
// asked of the caller when it is written, so this module keeps no copy of
// the document.
import { invoke } from '../shell/index.js';
import { t, htmlLang } from './i18n.js';
import { showAlertBar } from './alert-bar.js';

// Unsaved text goes to the host's memory this long after typing stops (it
// survives the view's crash, not the app's) and to its disk after the longer
// pause.
const MEMORY_DRAFT_DELAY_MS = 300;
const DRAFT_DELAY_MS = 1000;

export const draftKey = (path) => path ?? '';

// `current()` answers { path, dirty, content, baseIdentity } at the time of
// writing: baseIdentity is the identity of the text the edits started from,
// so a draft restored over a file changed since can say so. `onFailure(message)`
// hears of a draft the host refused (too large, no room for it).
export function createDraftKeeper({ current, onFailure }) {
  const pending = { memory: null, disk: null };
  const cancel = () => {
    clearTimeout(pending.memory);
    clearTimeout(pending.disk);
    pending.memory = null;
    pending.disk = null;
  };
  const discard = (path) => {
    cancel();
    invoke('discard_draft', { path: draftKey(path) }).catch(() => {});
  };
  const keep = (memoryOnly) => {
    const { path, dirty, content, baseIdentity } = current();
    if (!dirty) {
      if (!memoryOnly) discard(path);
      return;
    }
    const args = {
      path: draftKey(path),
      content,
      base_identity: baseIdentity ?? null,
      ...(memoryOnly ? { memory_only: true } : {}),
    };
    invoke('save_draft', args).catch((error) => {
      console.error('draft failed', error);
      onFailure(error instanceof Error ? error.message : String(error));
    });
  };
  return {
    discard,
    schedule() {
      cancel();
      pending.memory = setTimeout(() => {
        pending.memory = null;
        keep(true);
      }, MEMORY_DRAFT_DELAY_MS);
      pending.disk = setTimeout(() => {
        pending.disk = null;
        keep(false);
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

// Offers a draft of an earlier run in the bar; `changed` when the file no
// longer holds the text the draft was based on.
export function offerDraftInBar(draft, { changed, onRestore, onDiscard }) {
  const time = new Date(Number(draft.saved_at)).toLocaleString(htmlLang());
  showAlertBar(t(changed ? 'draft.offerChanged' : 'draft.offer', { time }), [
    { id: 'alert-restore', label: t('draft.restore'), run: onRestore },
    { id: 'alert-discard', label: t('draft.discard'), run: onDiscard },
  ]);
}

// Whether `draft` was based on another text than the file's `identity` now.
// A draft that names no base (an older host's) cannot tell, nor can a file
// read without an identity.
export function draftBaseChanged(draft, identity) {
  return typeof draft.base_identity === 'string' && typeof identity === 'string' && draft.base_identity !== identity;
}
