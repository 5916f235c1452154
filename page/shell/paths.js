// File paths as the page meets them. The host hands over native paths: on
// Linux "/home/u/a.md", on Windows "C:\docs\a.md" or "\\server\share\a.md".
// Both "\" and "/" separate components here, whatever the platform.

const LAST_SEPARATOR = /[\\/](?=[^\\/]*$)/;
// A path that starts at a drive ("C:\", "C:/", "C:") rather than at "/".
const DRIVE_ROOT = /^[A-Za-z]:(?=[\\/]|$)/;

// The last component of a path; "" when the path ends with a separator.
// Example: fileNameOf('C:\\docs\\a.md') === 'a.md'; fileNameOf('/a/') === ''.
export function fileNameOf(path) {
  const cut = path.search(LAST_SEPARATOR);
  return cut < 0 ? path : path.slice(cut + 1);
}

// The path without its last "\" or "/" and everything after it; a path with
// neither separator comes back unchanged (the explorer's rule).
// Example: directoryOf('C:\\docs\\a.md') === 'C:\\docs'; directoryOf('/a.md') === ''.
export function directoryOf(path) {
  const cut = path.search(LAST_SEPARATOR);
  return cut < 0 ? path : path.slice(0, cut);
}

// The folder a document's relative links are joined to: as `directoryOf`, but
// "" for a bare name (the current folder), never the name itself.
export function folderOf(path) {
  const cut = path.search(LAST_SEPARATOR);
  return cut < 0 ? '' : path.slice(0, cut);
}

// The URL path of a file for the host's local-file scheme: "/" separators,
// every component percent-encoded, and a leading "/" before a drive letter so
// that "C:" is never read as the URL's port or host. A UNC path keeps its two
// leading slashes.
// Example: localFilePath('C:\\my docs\\a.png') === '/C%3A/my%20docs/a.png';
//          localFilePath('\\\\srv\\share\\a.png') === '//srv/share/a.png'.
export function localFilePath(path) {
  const slashed = String(path).replaceAll('\\', '/');
  const rooted = DRIVE_ROOT.test(slashed) ? `/${slashed}` : slashed;
  return rooted.split('/').map(encodeURIComponent).join('/');
}

export function localFileUrl(path) {
  return 'asset://localhost' + localFilePath(path);
}
