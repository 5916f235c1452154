// The bench page has no host; the renderer only needs the local-file URL shape.
export function localFileUrl(path) {
  return 'asset://localhost' + path.split('/').map(encodeURIComponent).join('/');
}
