// The HTML export carries its local images inside the file, as data URLs, so
// that it can be mailed or moved on its own. Remote images stay remote (an
// export made while they are blocked keeps blocking them); an image that
// cannot be read, is no image by its bytes, or is over the limits stays the
// reference it was, and the export goes on.
import { invoke } from '../shell/index.js';
import { folderOf } from '../shell/paths.js';

// All images together, as bytes, an image used twice counting twice (each
// image is also held to the host's own limit, 10 MB). A data URL is a third
// larger than its image, and a browser opening the file decodes every one
// before it shows the page: past this the file would be slow to open for
// little gain, so later images stay links.
export const EMBEDDED_IMAGES_LIMIT = 40 * 1024 * 1024;

const URL_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const ASSET_PREFIX = 'asset://localhost/';
const DRIVE_PATH = /^\/[A-Za-z]:(?=\/|$)/;
const DRIVE_SOURCE = /^[A-Za-z]:[\\/]/;
// Only what the host answers: a type it told from the bytes, and base64.
const IMAGE_TYPE = /^image\/[a-z0-9.+-]+$/;
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

// "/a%20b/c.png" → "/a b/c.png"; "/C%3A/x.png" → "C:/x.png"; null for a
// broken escape.
function decodedFilePath(urlPath) {
  let path;
  try {
    path = urlPath.split('/').map(decodeURIComponent).join('/');
  } catch {
    return null;
  }
  return DRIVE_PATH.test(path) ? path.slice(1) : path;
}

// The file an image source of the export names, or null for one that is no
// local file (remote, data, an anchor). Sources are as the export writes
// them: relative to the document's folder and percent-encoded, or the
// viewer's local-file URL for one it could not make relative, or a file: URL
// the document wrote itself.
// Example: localImagePath('pics/my%20a.png', '/d') === '/d/pics/my a.png'.
export function localImagePath(source, documentFolder) {
  if (typeof source !== 'string' || source === '' || source.startsWith('#') || source.startsWith('//')) return null;
  if (source.startsWith(ASSET_PREFIX)) return decodedFilePath(source.slice(ASSET_PREFIX.length - 1));
  if (/^file:/i.test(source)) {
    let url;
    try {
      url = new URL(source);
    } catch {
      return null;
    }
    if (url.host !== '' && url.host !== 'localhost') return null;
    return decodedFilePath(url.pathname);
  }
  // The view leaves a drive path (Windows) as written; it names a file all the same.
  if (DRIVE_SOURCE.test(decodedFilePath(source) ?? '')) return decodedFilePath(source);
  if (URL_SCHEME.test(source)) return null;
  // a query or a fragment is no part of a file's name
  const relative = decodedFilePath(source.split(/[?#]/)[0]);
  return relative === null ? null : `${documentFolder}/${relative}`;
}

function dataUrlOf(answer) {
  if (typeof answer?.type !== 'string' || !IMAGE_TYPE.test(answer.type)) return null;
  if (typeof answer.data !== 'string' || !BASE64.test(answer.data)) return null;
  return `data:${answer.type};base64,${answer.data}`;
}

const readFromHost = (path) => invoke('read_image', { path });

// An img tag as the browser writes one out: every attribute value quoted,
// with the quotes inside it escaped, so the tag ends at the first ">" after
// its attributes. Style elements hold text, not tags, and are passed over.
const IMG_TAG = /<img(?:\s[^\s"=>/]+(?:="[^"]*")?)*\s*\/?>/gi;
const STYLE_ELEMENT = /<style\b[\s\S]*?<\/style>/gi;
const SRC_ATTRIBUTE = /(\ssrc=")[^"]*(")/i;

// The source of the serialized `tag`, entities decoded; null without one.
function sourceOf(tag) {
  const template = document.createElement('template');
  template.innerHTML = tag;
  return template.content.firstElementChild?.getAttribute('src') ?? null;
}

// The img tags of `html` outside style elements: {at, tag}, in order.
function imageTags(html) {
  const skipped = [...html.matchAll(STYLE_ELEMENT)].map((match) => [match.index, match.index + match[0].length]);
  return [...html.matchAll(IMG_TAG)]
    .filter((match) => !skipped.some(([from, to]) => match.index >= from && match.index < to))
    .map((match) => ({ at: match.index, tag: match[0] }));
}

// embedLocalImages()
//
// The export `html` with each local image's source replaced by a data URL of
// the file's bytes; `documentPath` is the document the sources are relative
// to. `readImage(path)` answers {type, data: base64} or rejects; `limit` is
// the bytes of all images together. A file named by several images is read
// once. Only those sources change: every other character of the text stays
// where it was, and without a local image to carry the text comes back as it
// was.
export async function embedLocalImages(
  html,
  documentPath,
  { readImage = readFromHost, limit = EMBEDDED_IMAGES_LIMIT } = {},
) {
  if (!documentPath || !/<img\b/i.test(html)) return html;
  const folder = folderOf(documentPath);
  const urls = new Map();
  let used = 0;
  const pieces = [];
  let copied = 0;
  for (const { at, tag } of imageTags(html)) {
    const path = localImagePath(sourceOf(tag), folder);
    if (path === null) continue;
    if (!urls.has(path)) {
      let url = null;
      try {
        url = dataUrlOf(await readImage(path));
      } catch (error) {
        console.warn('export: image left as a link', path, String(error));
      }
      urls.set(path, url);
    }
    const url = urls.get(path);
    if (url === null) continue;
    // each use is a copy in the file, so each one counts
    const bytes = Math.floor(((url.length - url.indexOf(',') - 1) * 3) / 4);
    if (used + bytes > limit) {
      console.warn('export: image left as a link, the embedded images are at their limit', path);
      continue;
    }
    used += bytes;
    // a data URL of base64 needs no escape inside the quotes
    pieces.push(
      html.slice(copied, at),
      tag.replace(SRC_ATTRIBUTE, (_, open, close) => open + url + close),
    );
    copied = at + tag.length;
  }
  if (pieces.length === 0) return html;
  pieces.push(html.slice(copied));
  return pieces.join('');
}
