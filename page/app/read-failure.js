// The host answers a failed read with one error string, in its own words. The
// one a user can do nothing about but must understand — a document above the
// host's size limit — is said again in the interface's language; every other
// failure is shown as the host wrote it (it names the path and the system's
// reason, already in the system's language).
import { t } from './i18n.js';
import { displayText } from './dom.js';

// The host's text: "Failed to read " + path + ": file too large to open
// (N MB; the limit is L MB)".
const TOO_LARGE = /^Failed to read (.*): file too large to open \((\d+) MB; the limit is (\d+) MB\)$/s;

export function readFailureText(message) {
  const text = String(message);
  const match = TOO_LARGE.exec(text);
  if (!match) return text;
  return t('error.tooLarge', { path: displayText(match[1]), size: match[2], limit: match[3] });
}
