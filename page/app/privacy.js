// The "block remote images" setting. A document may show images from the
// web (badges in a README); a user who would rather nothing is fetched can
// turn that off. The choice is enforced by the page's own policy: at load, a
// meta policy that allows images only from the app, local files, data and
// blob URLs is added to the one the host sends. A policy can be tightened but
// never loosened once in force, so a change applies from the next start.
import { elementLookup } from './dom.js';
import { showToast } from './toast.js';
import { t } from './i18n.js';

export const BLOCK_REMOTE_IMAGES_KEY = 'blockRemoteImages';
export const LOCAL_IMAGES_POLICY = "img-src 'self' asset: data: blob:";

const byId = elementLookup();

export function remoteImagesBlocked() {
  return localStorage.getItem(BLOCK_REMOTE_IMAGES_KEY) === 'true';
}

// Adds the local-images policy to the document's head when the setting is on.
// Must run before anything renders into #content.
export function applyImagePolicy(doc = document) {
  if (!remoteImagesBlocked()) return;
  const meta = doc.createElement('meta');
  meta.httpEquiv = 'Content-Security-Policy';
  meta.content = LOCAL_IMAGES_POLICY;
  doc.head.append(meta);
}

export function initPrivacySettings() {
  const checkbox = byId('block-remote-images');
  checkbox.checked = remoteImagesBlocked();
  checkbox.addEventListener('change', () => {
    localStorage.setItem(BLOCK_REMOTE_IMAGES_KEY, checkbox.checked ? 'true' : 'false');
    showToast(t('toast.nextStart'));
  });
}
