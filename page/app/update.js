// The manual update check against the project's latest-release record, and the
// About dialog. Both outside addresses are fixed at build time.
import { openExternal } from './external.js';
import { elementLookup } from './dom.js';
import { t, onLanguageChange } from './i18n.js';

export const APP_VERSION = __APP_VERSION__;
const UPDATE_ENDPOINT = __UPDATE_ENDPOINT__;
const PROJECT_PAGE = __PROJECT_PAGE__;

const byId = elementLookup();

// Positive when `a` is newer than `b`, negative when older, 0 when equal.
// Pieces between full stops count by their leading digits (none counts as 0)
// and missing pieces as 0.
// Example: compareVersions('1.10.0', '1.9.0') > 0; compareVersions('1.2', '1.2.0') === 0.
export function compareVersions(a, b) {
  const piecesA = a.split('.').map(leadingNumber);
  const piecesB = b.split('.').map(leadingNumber);
  const length = Math.max(piecesA.length, piecesB.length);
  for (let i = 0; i < length; i += 1) {
    const difference = (piecesA[i] ?? 0) - (piecesB[i] ?? 0);
    if (difference !== 0) return difference;
  }
  return 0;
}

function leadingNumber(piece) {
  const digits = /^\d+/.exec(piece);
  return digits ? Number(digits[0]) : 0;
}

// Replaces the status with `text` (plain text), marks it as news when `isNew`,
// and adds the download link when a non-empty `downloadUrl` is given.
export function showUpdateStatus(text, isNew = false, downloadUrl) {
  const status = byId('update-status');
  status.hidden = false;
  status.classList.toggle('new', isNew);
  status.textContent = text;
  if (typeof downloadUrl === 'string' && downloadUrl !== '') {
    const link = document.createElement('a');
    link.href = '#';
    link.textContent = t('update.download');
    link.addEventListener('click', (event) => {
      event.preventDefault();
      openExternal(downloadUrl);
    });
    status.append(' ', link);
  }
}

// Asks the update endpoint for the latest release once and reports the outcome
// in the settings dialog. Never rejects; every failure ends in one message
// whose details are not shown.
export async function checkForUpdate() {
  const button = byId('update-check');
  button.disabled = true;
  showUpdateStatus(t('update.checking'));
  try {
    const response = await fetch(UPDATE_ENDPOINT, {
      headers: { Accept: 'application/vnd.github+json' },
    });
    if (!response.ok) throw new Error('status');
    const release = await response.json();
    const tag = typeof release?.tag_name === 'string' ? release.tag_name : '';
    const version = tag.startsWith('v') ? tag.slice(1) : tag;
    if (version === '') throw new Error('no tag');
    if (compareVersions(version, APP_VERSION) > 0) {
      const url = typeof release.html_url === 'string' ? release.html_url : undefined;
      showUpdateStatus(t('update.newer', { version }), true, url);
    } else {
      showUpdateStatus(t('update.upToDate'));
    }
  } catch {
    showUpdateStatus(t('update.failed'));
  } finally {
    button.disabled = false;
  }
}

let focusBeforeAbout = null;

// Shows the About dialog with the focus on its close button; closing gives
// the focus back to where it was.
export function showAbout() {
  focusBeforeAbout = document.activeElement;
  byId('about-modal').hidden = false;
  byId('about-close').focus();
}

export function isAboutOpen() {
  return !byId('about-modal').hidden;
}

export function closeAbout() {
  byId('about-modal').hidden = true;
  if (focusBeforeAbout?.isConnected) focusBeforeAbout.focus({ preventScroll: true });
  focusBeforeAbout = null;
}

// The second description line is there only where the language pairs it.
function presentAboutText() {
  byId('about-desc-second').hidden = t('about.descSecond') === '';
}

// Load-time work: the version texts and the two dialogs' buttons. The About
// dialog closes through its own button or Escape (the shortcuts' job).
export function initUpdateAndAbout() {
  byId('update-current').textContent = `v${APP_VERSION}`;
  byId('about-version').textContent = `v${APP_VERSION}`;
  presentAboutText();
  onLanguageChange(() => presentAboutText());
  byId('update-check').addEventListener('click', () => checkForUpdate());
  byId('about-close').addEventListener('click', () => closeAbout());
  byId('about-github').addEventListener('click', () => openExternal(PROJECT_PAGE));
}
