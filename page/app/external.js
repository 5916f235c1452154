// Handing a web address to the system's browser.
import { openUrl } from '../shell/index.js';
import { showToast } from './toast.js';
import { t } from './i18n.js';

// A link the system could not hand to a browser says so instead of doing
// nothing. Never rejects.
export function openExternal(url) {
  return openUrl(url).catch((error) => {
    console.error('link launch failed', error);
    showToast(t('toast.linkFailed', { url }));
  });
}
