// Incremental update of #content. A live-preview pause or a reload re-renders the
// whole document, but usually only one or two top-level blocks differ from the
// view already shown. Laying out ~150 KB of fresh markup and sanitizing it cost
// far more than parsing, so the document is cut into blocks that the HTML parser
// provably reads the same on their own as inside the whole document; blocks whose
// markup is unchanged keep their nodes (already sanitized, decorated and laid
// out), and only the others are sanitized, parsed and inserted.
//
// The result must be the DOM a whole-document render gives: the same nodes, in
// the same order, with the same text-node boundaries. Wherever that cannot be
// shown cheaply the caller falls back to the whole-document render.
import { createDocumentSanitizer } from './sanitize.js';
import { diagramsStillDrawn } from './diagrams.js';
import { renderElements } from './context.js';

// Markup appended after a block to prove that the HTML parser is back in its
// plain state there: the span must land as a direct child of the container
// (nothing left open, no formatting element to reconstruct, not inside raw text
// or a comment), and the form must exist (a form left pointed-to but closed by
// another end tag would swallow the next form start tag).
const END_TEXT = 'tessary-block-end';
const END_MARKUP = `<span>${END_TEXT}</span><form></form>`;

// Blocks that need sanitizing or parsing are handled in one call, joined by
// this markup: every block starts in the parser's plain state, so a plain
// element between two of them changes neither. The random text keeps a
// document from containing it; if one does, the pieces do not add up and each
// block is handled alone.
const CUT_TEXT = `tessary-cut-${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;
const CUT_MARKUP = `<span>${CUT_TEXT}</span><form></form>`;
const CUT_SANITIZED = `<span>${CUT_TEXT}</span>`;

// Tags after which the parser leaves the body's insertion mode in a way the
// end markup cannot see (comments would go to another parent afterwards).
const DOCUMENT_END_TAG = /<\/(body|html)[\s/>]/i;

// Blocks made only of these elements hold no state of their own: no user toggle
// (details, form controls, media), no decoration that depends on the block's
// position (tables: the "colw:" index) and nothing drawn once per render
// (diagrams). Such blocks keep their live nodes; all others are inserted as a
// fresh copy of their pristine nodes at every render, as a whole render would.
const STATELESS_TAGS = new Set([
  'a',
  'abbr',
  'b',
  'bdi',
  'bdo',
  'blockquote',
  'br',
  'cite',
  'code',
  'dd',
  'del',
  'dfn',
  'div',
  'dl',
  'dt',
  'em',
  'figcaption',
  'figure',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'hr',
  'i',
  'img',
  'ins',
  'kbd',
  'li',
  'mark',
  'ol',
  'p',
  'pre',
  'q',
  's',
  'samp',
  'small',
  'span',
  'strong',
  'sub',
  'sup',
  'u',
  'ul',
  'var',
  'wbr',
]);
const START_TAG = /<([A-Za-z][^\s/>]*)/g;
// One test for a start tag outside that set, so a long block is judged in
// one pass without a match object per tag.
const UNLISTED_START_TAG = new RegExp(`<(?![^A-Za-z]|(?:${[...STATELESS_TAGS].join('|')})[\\s/>])`, 'i');
// Task lists add their boxes and labels: the only state in them is a box the
// reader ticked, which a render checks for before it keeps the block.
const TASK_TAGS = new Set([...STATELESS_TAGS, 'input', 'label']);
const UNLISTED_TASK_START_TAG = new RegExp(`<(?![^A-Za-z]|(?:${[...TASK_TAGS].join('|')})[\\s/>])`, 'i');

// What one render knows about block markup: the sanitized markup and the
// parser checks by block key, its own and the render's before it (read, then
// copied over), so memory follows the document instead of the edit history.
// A render owns its caches; the next one starts from them.
export function blockCaches(before = null) {
  return {
    sanitized: new Map(),
    previousSanitized: before?.sanitized ?? new Map(),
    isolated: new Map(),
    previousIsolated: before?.isolated ?? new Map(),
  };
}

// What a content element shows of the last plan made for it: its blocks, in
// document order, the path they were decorated for (local images are
// resolved against it) and that render's caches. Kept with the element, so a
// fresh page skeleton starts with nothing.
const shownViews = new WeakMap();

// Forgets every kept block and cached result; the next update inserts everything.
export function forgetContentBlocks(content = renderElements().content) {
  if (content) shownViews.delete(content);
}

// Two sanitizer instances with fixed configurations, so a call per block does
// not parse the options again. The document's first block is read exactly as
// the start of a whole document; every later one as markup inside the body
// (FORCE_BODY), which is where the whole document's parse meets it.
const purifiers = new WeakMap();
function purifier(first) {
  let pair = purifiers.get(window);
  if (!pair) {
    pair = {
      atStart: createDocumentSanitizer(window),
      inBody: createDocumentSanitizer(window, { forceBody: true }),
    };
    purifiers.set(window, pair);
  }
  return first ? pair.atStart : pair.inBody;
}

// A block's markup as the key of what is known about it. The first block is
// read at the document's start, the others inside the body, so the first
// one's key is set apart by a leading NUL, which no markup holds (the parser
// turns NUL into U+FFFD). Every other key is the markup string itself: a
// prefix would make a second copy of each block's markup, which for a long
// document is several times its text.
const keyOf = (html, first) => (first ? '\u0000' + html : html);

function cached(current, previous, key, compute) {
  let value = current.get(key);
  if (value !== undefined) return value;
  value = previous.get(key) ?? compute();
  current.set(key, value);
  return value;
}

// True when the parser, fed `html` at the start of a document (first) or inside
// the body, ends in its plain state: then the markup that follows is read the
// same whether or not `html` came before it.
function endsPlain(html, first, caches) {
  return cached(caches.isolated, caches.previousIsolated, keyOf(html, first), () => {
    if (DOCUMENT_END_TAG.test(html)) return false;
    const doc = new DOMParser().parseFromString((first ? '' : '<remove></remove>') + html + END_MARKUP, 'text/html');
    return endMarkupClosed(doc.body);
  });
}

function endMarkupClosed(container) {
  const form = container?.lastChild;
  const span = form?.previousSibling;
  return (
    form?.nodeName === 'FORM'
    && form.firstChild === null
    && span?.nodeName === 'SPAN'
    && span.childNodes.length === 1
    && span.firstChild.nodeType === Node.TEXT_NODE
    && span.firstChild.data === END_TEXT
  );
}

// What raw HTML left open (a `details` around a few paragraphs, a `dl` of
// API docs over a hundred) is closed by joining the pieces after it: up to
// this many, each one is tried; past it, only at every power of two, while
// the block is under MAX_JOINED_CHARS, and a count that closes it is halved
// back towards the last one that did not, so the checks cost a few times the
// block. Beyond that the rest of the document is one block: one that never
// closes (a `div` left open) would otherwise be parsed again and again to its
// end. A block that stands for the rest of the document goes in whole at
// every render.
const MAX_JOINED_PIECES = 16;
const MAX_JOINED_CHARS = 256 * 1024;
const triedAt = (count) => count <= MAX_JOINED_PIECES || (count & (count - 1)) === 0;

// Blocks the parser reads the same alone as in the whole document. Markup the
// renderer produced itself is balanced and always ends plain. The first block
// also has to contain one of the renderer's own elements, which starts the
// body, so that later blocks can be read as body content. Reads from
// `pieces[index]` until at least `count` pieces are taken (a block is never
// cut), pushing onto `blocks` (`atStart`: the first of them is the
// document's); answers the index it stopped at.
function documentBlocks(pieces, index, count, blocks, atStart, caches) {
  const stop = Math.min(pieces.length, index + count);
  while (index < stop) {
    const first = atStart && blocks.length === 0;
    let html = '';
    let raw = false;
    let startsBody = false;
    let line = null;
    let end = index;
    let closed = false;
    let open = index; // the last end tried that left the parser not plain
    while (end < pieces.length) {
      const piece = pieces[end++];
      html += piece.html;
      line ??= piece.line;
      raw ||= piece.raw;
      startsBody ||= !piece.raw && piece.html !== '';
      if (!triedAt(end - index)) continue;
      if ((!first || startsBody) && (!raw || endsPlain(html, first, caches))) {
        closed = true;
        break;
      }
      open = end;
      if (end - index >= MAX_JOINED_PIECES && html.length > MAX_JOINED_CHARS) break;
    }
    if (!closed) {
      while (end < pieces.length) html += pieces[end++].html;
    } else if (end - open > 1) {
      ({ end, html } = closeEarlier(pieces, index, open, end, first, caches));
    }
    blocks.push({ html, first, raw, line });
    index = end;
  }
  return index;
}

// A block from `pieces[index]` to an end between `open` (exclusive: not plain
// there) and `end` (plain there), as short as halving finds: any end where
// the parser is plain again is a sound cut, and the shorter the block the
// more of what follows an edit can keep. Only reached past
// MAX_JOINED_PIECES, where the block already holds raw HTML and the
// renderer's own elements.
function closeEarlier(pieces, index, open, end, first, caches) {
  const markupTo = (stop) => {
    let html = '';
    for (let at = index; at < stop; at++) html += pieces[at].html;
    return html;
  };
  while (end - open > 1) {
    const middle = Math.floor((open + end) / 2);
    if (endsPlain(markupTo(middle), first, caches)) end = middle;
    else open = middle;
  }
  return { end, html: markupTo(end) };
}

// Sanitizes every block not yet cached in one sanitizer call, read as the
// whole document reads them: the first block at the start, the others in the body.
function sanitizeMissing(blocks, caches) {
  const { sanitized, previousSanitized } = caches;
  const missing = [];
  const seen = new Set();
  for (const block of blocks) {
    const known = sanitized.get(block.key) ?? previousSanitized.get(block.key);
    if (known !== undefined) sanitized.set(block.key, known);
    else if (!seen.has(block.key)) {
      seen.add(block.key);
      missing.push(block);
    }
  }
  if (missing.length < 2) return;
  const first = missing[0].first;
  const joined = purifier(first).sanitize(missing.map((block) => block.html).join(CUT_MARKUP));
  // the sanitizer drops the cut's form (documents may not hold forms); the
  // parse it was read with still had it
  const parts = joined.split(CUT_SANITIZED);
  if (parts.length !== missing.length) return; // each block is then sanitized alone
  missing.forEach((block, index) => sanitized.set(block.key, parts[index]));
}

function statelessTags(clean, allowed = STATELESS_TAGS) {
  for (const [, tag] of clean.matchAll(START_TAG)) {
    if (!allowed.has(tag.toLowerCase())) return false;
  }
  return true;
}

function isStateless(clean) {
  return !clean.includes('mermaid') && statelessTags(clean);
}

// Blocks whose only state is their diagrams, drawn once: while every diagram
// is still drawn as this render would draw it, the block keeps its live
// nodes, so an edit elsewhere neither re-inserts nor re-lays out the drawings.
// Headings are left out (their ids are kept only for stateless blocks).
const HEADING_TAG = /<h[1-6][\s>]/i;
function onlyDiagramState(clean) {
  return clean.includes('mermaid') && !HEADING_TAG.test(clean) && statelessTags(clean);
}

// Blocks whose only state is their check boxes (task lists, a box in raw
// HTML): while no box differs from what its markup says, the block keeps its
// live nodes, which is what a whole render shows. Putting a fresh copy in at
// every render would also take away a box from under a click in progress.
function onlyTaskState(clean) {
  return !clean.includes('mermaid') && !HEADING_TAG.test(clean) && statelessTags(clean, TASK_TAGS);
}

function boxesUntouched(nodes) {
  for (const node of nodes) {
    if (node.nodeType !== Node.ELEMENT_NODE) continue;
    const inputs = node.localName === 'input' ? [node] : node.getElementsByTagName('input');
    for (const input of inputs) {
      if (input.type !== 'checkbox' || input.checked !== input.defaultChecked || input.indeterminate) return false;
    }
  }
  return true;
}

// The nodes of one sanitized block, parsed in the content element's context as
// its inner HTML would be; null when the block does not end plain there.
function parseBlock(holder, clean) {
  holder.innerHTML = clean + END_MARKUP;
  if (!endMarkupClosed(holder)) return null;
  holder.lastChild.remove();
  holder.lastChild.remove();
  const nodes = childrenOf(holder);
  holder.replaceChildren();
  return nodes;
}

function headingIds(nodes) {
  const headings = [];
  for (const node of nodes) {
    if (node.nodeType !== Node.ELEMENT_NODE) continue;
    if (/^H[1-3]$/.test(node.tagName)) headings.push([node, node.getAttribute('id')]);
    for (const heading of node.querySelectorAll('h1, h2, h3')) headings.push([heading, heading.getAttribute('id')]);
  }
  return headings;
}

// A shown block keeps its key (to be matched by the next render) and its
// nodes, not its markup: a long document's markup is several times its text.
function newBlock(key, clean, nodes) {
  if (isStateless(clean)) return { key, parts: null, nodes, pristine: null, headings: headingIds(nodes), kept: false };
  return {
    key,
    parts: null,
    nodes: nodes.map((node) => node.cloneNode(true)),
    pristine: nodes,
    headings: [],
    kept: false,
    diagrams: onlyDiagramState(clean),
    tasks: onlyTaskState(clean),
  };
}

// The nodes of several sanitized blocks from one parse, split where the cut
// markup landed; null when it did not land between the blocks as direct
// children (then each block is parsed alone).
function parseBlocks(holder, cleans) {
  if (cleans.length < 2) return null;
  holder.innerHTML = cleans.join(CUT_MARKUP) + END_MARKUP;
  if (!endMarkupClosed(holder)) return null;
  holder.lastChild.remove();
  holder.lastChild.remove();
  const result = [[]];
  for (let node = holder.firstChild; node; node = node.nextSibling) {
    if (
      node.nodeName === 'SPAN'
      && node.textContent === CUT_TEXT
      && node.childNodes.length === 1
      && node.nextSibling?.nodeName === 'FORM'
      && node.nextSibling.firstChild === null
    ) {
      node = node.nextSibling;
      result.push([]);
    } else {
      result.at(-1).push(node);
    }
  }
  holder.replaceChildren();
  return result.length === cleans.length ? result : null;
}

function freshCopy(block) {
  return { ...block, nodes: block.pristine.map((node) => node.cloneNode(true)), kept: false };
}

// The shown blocks when #content still holds exactly their nodes (after the
// front-matter card, which every render builds anew); null when something
// else (the empty-state or error view) replaced them meanwhile. A decoration
// may have wrapped a block's node (tables): the wrapper then stands for it.
function blocksStillShown(content, path) {
  const view = shownViews.get(content);
  if (!view || view.path !== path) return null;
  const shownBlocks = view.blocks;
  let node = content.firstChild;
  if (node?.nodeType === Node.ELEMENT_NODE && node.classList.contains('fm-card')) node = node.nextSibling;
  for (const block of shownBlocks) {
    if (block.nodes === null) continue; // a later slice would have put it in
    const tops = [];
    for (const shown of block.nodes) {
      let top = shown;
      while (top && top.parentNode !== content) top = top.parentNode;
      if (!top || top !== node || (top !== shown && block.pristine === null)) return null;
      tops.push(top);
      node = node.nextSibling;
    }
    block.nodes = tops;
  }
  return node === null ? shownBlocks : null;
}

// True when #content shows blocks of the last render of `path` that the next
// render may keep.
export function showsKeptBlocks(content, path) {
  return (blocksStillShown(content, path) ?? []).some((block) => block.nodes !== null && block.nodes.length > 0);
}

// A list or table the renderer wrote, at least `fromChars` long, is
// sanitized and parsed a run of rows at a time: the first screen waits for
// its first rows only, and no slice of the fill has to take in a megabyte at
// once. A run is about what the slice has room for, at most `runChars`. Tests
// lower the sizes to read every row on its own.
export const rowRunSizes = {
  fromChars: 32 * 1024,
  runChars: Infinity,
};
const LIST_OR_TABLE = /^<(ul|ol|table)[\s>]/;
// Elements of the renderer's markup that have no end tag.
const VOID_TAGS = new Set([
  'area',
  'base',
  'br',
  'col',
  'embed',
  'hr',
  'img',
  'input',
  'link',
  'meta',
  'source',
  'track',
  'wbr',
]);
const TAG = /<(\/?)([A-Za-z][^\s/>]*)[^>]*>/g;

// Appended after a run of rows, inside the row container, to prove that the
// run left the parser where the whole block's parse is between two rows: the
// container is the current node with nothing open in it and no formatting to
// reconstruct (a list), or the table body with no row or cell open and
// nothing fostered out (a table). It has to land as the container's last
// child, and the nodes around the table or list have to be the frame's.
const LIST_MARKER = `<span>${CUT_TEXT}</span>`;
const TABLE_MARKER = `<tr><td>${CUT_TEXT}</td></tr>`;

function isRowMarker(node, table) {
  let cell = node;
  if (table) {
    if (node?.nodeName !== 'TR' || node.childNodes.length !== 1) return false;
    cell = node.firstChild;
  }
  return (
    cell?.nodeName === (table ? 'TD' : 'SPAN')
    && cell.childNodes.length === 1
    && cell.firstChild.nodeType === Node.TEXT_NODE
    && cell.firstChild.data === CUT_TEXT
  );
}

// The element whose children are the rows: the list itself, or the table's body.
function rowContainer(root, table) {
  if (!table) return root;
  return root.tBodies.length === 1 ? root.tBodies[0] : null;
}

// The rows of a long list or table body that the renderer wrote (never raw
// HTML), found by counting tags: exact for such markup, whose text and
// attribute values are escaped, so every "<" in it starts a tag. `prefix` is
// the markup before the first row, `suffix` the markup after the last; runs
// of rows are cut at row starts. Each run is then read between `prefix` and
// `suffix` (see `readRun`), where the whole block's parse reads it; where a
// run does not read as it would there, the plan fails and the document is
// rendered whole. Null when the block is no such list or table.
function rowRuns(html) {
  const root = LIST_OR_TABLE.exec(html)?.[1];
  if (!root) return null;
  const table = root === 'table';
  const end = html.lastIndexOf(table ? '</tbody>' : `</${root}>`);
  if (end < 0) return null;
  const rowDepth = table ? 2 : 1;
  const tag = new RegExp(TAG.source, 'g');
  let depth = 0;
  let inRows = false;
  // the position of the next row's start tag, or of the container's end tag
  const nextBoundary = () => {
    for (let match = tag.exec(html); match; match = tag.exec(html)) {
      const [, closing, name] = match;
      if (closing) {
        depth--;
        // the container's end tag has to be the one the suffix begins with
        if (inRows && depth < rowDepth) return match.index === end ? end : -1;
        continue;
      }
      const lower = name.toLowerCase();
      const row = inRows && depth === rowDepth;
      if (!VOID_TAGS.has(lower)) depth++;
      if (row) return match.index;
      if (!inRows && depth === rowDepth && (!table || lower === 'tbody')) inRows = true;
    }
    return -1;
  };
  const first = nextBoundary();
  if (first < 0 || first >= end) return null;
  let at = first;
  let boundary = first;
  return {
    root,
    table,
    prefix: html.slice(0, first),
    suffix: html.slice(end),
    // the markup of the next rows, about `chars` of it (at least one row);
    // "" once every row is taken, null when the tags do not add up
    take(chars) {
      if (at === end) return '';
      const wanted = Math.min(chars, rowRunSizes.runChars);
      while (boundary !== end && boundary - at < wanted) {
        boundary = nextBoundary();
        if (boundary < 0 || boundary > end) return null;
      }
      const rows = html.slice(at, boundary);
      at = boundary;
      return rows;
    },
    done: () => at === end,
  };
}

// One run of rows, sanitized and parsed between the block's own opening and
// closing markup, with the row marker after it: the nodes the parse leaves
// around the list or table (`outside`, the first of them the list or table)
// and its row container, the marker taken out; null when the run does not
// read as inside the whole block. `outsideCount` is what the frame (the block
// without rows) left around it.
function readRun(holder, purify, runs, rows, outsideCount) {
  const clean = purify.sanitize(runs.prefix + rows + (runs.table ? TABLE_MARKER : LIST_MARKER) + runs.suffix);
  holder.innerHTML = clean + END_MARKUP;
  let read = null;
  if (endMarkupClosed(holder)) {
    holder.lastChild.remove();
    holder.lastChild.remove();
    const outside = childrenOf(holder);
    const root = outside[0];
    const container =
      root?.nodeType === Node.ELEMENT_NODE && root.localName === runs.root ? rowContainer(root, runs.table) : null;
    if (
      container
      && isRowMarker(container.lastChild, runs.table)
      && (outsideCount ?? outside.length) === outside.length
    ) {
      container.lastChild.remove();
      read = { outside, container };
    }
  }
  holder.replaceChildren();
  return read;
}

// Markup the first slice takes in before it yields: about what fills a screen.
export const FIRST_SLICE_CHARS = 48 * 1024;
// A list or table body with more rows than this goes in with its first rows;
// the rest follow in later slices, so one huge block does not hold the screen.
const ROWS_AT_ONCE = 200;

function sanitizedClean(block, caches) {
  return cached(caches.sanitized, caches.previousSanitized, block.key, () =>
    purifier(block.first).sanitize(block.html),
  );
}

// Once every block is in, the sanitized markup is kept for the next render
// only where the plan has to know it up front (raw HTML, leading text): every
// other block is matched by its markup and keeps its nodes, and a long
// document's markup is several times its text.
function keepOnlyUncertain(caches, uncertainKeys) {
  const kept = new Map();
  for (const key of uncertainKeys) {
    const clean = caches.sanitized.get(key);
    if (clean !== undefined) kept.set(key, clean);
  }
  caches.sanitized = kept;
  caches.previousSanitized = new Map();
}

// Where blocks join: a block whose sanitized form does not begin with an
// element joins the block before it (its leading text belongs to the same text
// node as the previous block's trailing line break). Markup the renderer wrote
// itself always begins with one of its elements, so only raw HTML (and
// whatever is known from the caches) has to be sanitized to know. Adds the
// groups of `blocks` (the next ones in document order) to `groups`, and the
// keys that had to be sanitized to know to `uncertainKeys`.
function groupBlocks(blocks, groups, uncertainKeys, caches) {
  const { sanitized, previousSanitized } = caches;
  const keyed = blocks.map(({ html, first, raw, line }) => ({ html, first, raw, line, key: keyOf(html, first) }));
  const uncertain = keyed.filter((block) => block.raw || !block.html.startsWith('<'));
  for (const block of uncertain) uncertainKeys.push(block.key);
  sanitizeMissing(uncertain, caches);
  for (const block of uncertain) sanitizedClean(block, caches);
  for (const block of keyed) {
    const known = sanitized.get(block.key) ?? previousSanitized.get(block.key);
    const leads = known === undefined || known.startsWith('<');
    if (known !== undefined) sanitized.set(block.key, known);
    const last = groups.at(-1);
    if (last && !leads) {
      last.key += '\u0000' + block.key;
      last.parts.push(block);
    } else {
      groups.push({ key: block.key, parts: [block], line: block.line });
    }
  }
}

// The blocks of `pieces` (the document's top-level pieces, as
// `renderedPieces` writes them) worked out ahead of a plan: cutting and
// keying 100,000 pieces takes a few hundred milliseconds, so a caller that
// has time (the parse came back from the worker) does it in slices with
// `advance(count)`, which takes about `count` more pieces and answers true
// once every one is in. It works in caches of its own, taken over by the plan
// (`planContentBlocks`): one that a newer render replaces meanwhile leaves the
// shown render's caches as they were.
export function prepareContentBlocks(pieces, content = renderElements().content) {
  const base = shownViews.get(content)?.caches ?? null;
  const caches = blockCaches(base);
  const prepared = { pieces, base, caches, groups: [], uncertainKeys: [], done: pieces.length === 0 };
  let index = 0;
  let blockCount = 0;
  prepared.advance = (count) => {
    if (prepared.done) return true;
    const blocks = [];
    index = documentBlocks(pieces, index, Math.max(1, count), blocks, blockCount === 0, caches);
    blockCount += blocks.length;
    groupBlocks(blocks, prepared.groups, prepared.uncertainKeys, caches);
    prepared.done = index >= pieces.length;
    return prepared.done;
  };
  return prepared;
}

// `prepared` when it was worked out for `pieces` from the caches `content`
// shows now; otherwise the same worked out afresh. Complete either way.
function preparedFor(content, pieces, prepared) {
  const current = shownViews.get(content)?.caches ?? null;
  const ready =
    prepared?.pieces === pieces && prepared.base === current ? prepared : prepareContentBlocks(pieces, content);
  while (!ready.advance(Infinity));
  return ready;
}

// The rows of a block to be read a run at a time, or null: only a single
// piece the renderer wrote, long enough to be worth it.
function runsOf(block) {
  if (block.runs === undefined) {
    const part = block.parts?.length === 1 ? block.parts[0] : null;
    block.runs = part && !part.raw && part.html.length >= rowRunSizes.fromChars ? rowRuns(part.html) : null;
  }
  return block.runs;
}

// The plan of an update, from keys alone: which shown block each new block
// takes its nodes from, and how. `blocks` are the new blocks in document
// order (`key`, `chars`: their markup's length, `rows`: read a run of rows at a
// time, looked up only where needed); `shown` the blocks on screen (`key`,
// `usable`: may give its nodes at all, `live`: its live nodes may stay, where
// otherwise a fresh copy of its pristine nodes goes in; `live` is looked up
// only for a matched block). Answers per new block `{ action, from }`, action
// `keep` (the shown block's nodes stay), `copy` (a fresh copy of them) or
// `insert` (parsed anew); the shown blocks no new block keeps (`remove`, by
// index); and, for an update, the new blocks parsed before the first slice,
// within `firstChars` of markup, so that each run of them replaces the old
// nodes in one step (`early`, by index).
export function planBlocks(blocks, shown, firstChars) {
  const matched = matchShownBlocks(blocks, shown, (block) => block.usable);
  const actions = blocks.map((_, index) => {
    const from = matched[index];
    if (from === undefined) return { action: 'insert', from: null };
    return { action: shown[from].live ? 'keep' : 'copy', from };
  });
  const keptFrom = new Set(actions.filter(({ action }) => action === 'keep').map(({ from }) => from));
  const remove = [];
  for (let index = 0; index < shown.length; index++) if (!keptFrom.has(index)) remove.push(index);
  const early = [];
  if (shown.length > 0) {
    let budget = firstChars;
    for (let index = 0; index < blocks.length && budget > 0; index++) {
      if (actions[index].action !== 'insert') continue;
      // left to the first slice, which reads only its first rows
      if (blocks[index].rows) break;
      budget -= blocks[index].chars;
      early.push(index);
    }
  }
  return { actions, remove, early };
}

// The top-level nodes of #content holding a copy button that shows its
// success mark: state a whole render would drop.
function markedTops(content) {
  const marked = new Set();
  for (const button of content.querySelectorAll('.copy-btn.copied')) {
    let top = button;
    while (top.parentNode !== content) top = top.parentNode;
    marked.add(top);
  }
  return marked;
}

// A shown block as the planner sees it. A kept block still filling up with
// held-back rows lacks them for good; a block with diagrams or boxes keeps
// its live nodes while they still show what its markup says.
function shownForPlan(block, marked) {
  const unmarked = () => !block.nodes.some((node) => marked.has(node));
  return {
    key: block.key,
    usable: !block.partial && (block.pristine !== null || (!block.filling && unmarked())),
    get live() {
      if (block.pristine === null) return true;
      if (block.diagrams) return unmarked() && diagramsStillDrawn(block.pristine, block.nodes);
      return Boolean(block.tasks) && unmarked() && boxesUntouched(block.nodes);
    },
  };
}

// The new blocks of a plan: a group's record, with the nodes the planner
// gave it (null: still to be parsed).
function nextBlocks(groups, shown, actions) {
  return groups.map((group, index) => {
    const { action, from } = actions[index];
    const { line } = group;
    if (action === 'keep') return { ...shown[from], kept: true, passed: false, line };
    if (action === 'copy') return { ...freshCopy(shown[from]), passed: false, line };
    return { key: group.key, parts: group.parts, nodes: null, passed: false, line };
  });
}

// Sanitizes and parses `blocks` (missing their nodes) in as few calls as it
// can; answers their clean markup and, where the joined parse held, their
// nodes (null: each is to be parsed alone with `parseBlock`).
function readBlocks(holder, blocks, caches) {
  sanitizeMissing(
    blocks.flatMap((block) => block.parts),
    caches,
  );
  const cleans = blocks.map((block) => block.parts.map((part) => sanitizedClean(part, caches)).join(''));
  return { cleans, parsed: parseBlocks(holder, cleans) };
}

// An update: the changed blocks of the first slice are parsed now, and every
// run of them replaces the old nodes in one step; they are decorated when the
// first slice reaches them.
function applyUpdate(content, holder, next, early, caches) {
  const blocks = early.map((index) => next[index]);
  if (blocks.length > 0) {
    const { cleans, parsed } = readBlocks(holder, blocks, caches);
    for (let index = 0; index < blocks.length; index++) {
      const clean = cleans[index];
      const nodes = parsed?.[index] ?? parseBlock(holder, clean);
      // the plan's joins did not hold, or the block does not end plain:
      // left to the slices, which find the same and give up
      if (!nodes || (!clean.startsWith('<') && (index > 0 || early[0] > 0))) break;
      Object.assign(blocks[index], newBlock(blocks[index].key, clean, nodes), { passed: false });
    }
  }
  patchChildren(
    content,
    next.filter((block) => block.nodes !== null),
  );
}

// The outline numbers headings only when it shows; a whole render starts
// from the ids the markup had.
function restoreHeadingIds(next) {
  for (const block of next) {
    if (!block.kept) continue;
    for (const [heading, id] of block.headings) {
      if (id === null) heading.removeAttribute('id');
      else if (heading.getAttribute('id') !== id) heading.setAttribute('id', id);
    }
  }
}

// Plans bringing #content to the view of `pieces` (the document's top-level
// pieces, as `renderedPieces` writes them), keeping the nodes of unchanged
// stateless blocks. #content then holds every block that could be kept, in
// order, and the answer's `step(chars)` puts in the blocks still missing from
// the top down, about `chars` of markup at a time, and answers true once
// nothing is left (`failed()`: the document could not be cut into
// independent blocks after all, and the caller renders it whole);
// `decorate(nodes)` is called for every block as it is put in (or reached,
// for kept copies). `path` is the document's, which local images were
// resolved against.
export function planContentBlocks(
  content,
  pieces,
  path,
  decorate,
  { prepared = null, firstChars = FIRST_SLICE_CHARS } = {},
) {
  const ready = preparedFor(content, pieces, prepared);
  const { groups, caches } = ready;
  const shown = (blocksStillShown(content, path) ?? []).filter((block) => block.nodes !== null);
  const marked = markedTops(content);
  const { actions, early } = planBlocks(
    groups.map((group) => ({
      key: group.key,
      chars: group.parts.reduce((sum, part) => sum + part.html.length, 0),
      get rows() {
        return runsOf(group) !== null;
      },
    })),
    shown.map((block) => shownForPlan(block, marked)),
    firstChars,
  );
  const next = nextBlocks(groups, shown, actions);
  if (content.firstChild?.nodeType === Node.ELEMENT_NODE && content.firstChild.classList.contains('fm-card')) {
    content.firstChild.remove();
  }
  const holder = content.ownerDocument.createElement(content.localName);
  if (shown.length === 0) content.replaceChildren();
  else applyUpdate(content, holder, next, early, caches);
  restoreHeadingIds(next);
  shownViews.set(content, { blocks: next, path, caches });
  const fill = new BlockFill({ content, holder, next, caches, decorate, uncertainKeys: ready.uncertainKeys });
  return { step: (chars) => fill.step(chars), failed: () => fill.failed, abandoned: () => fill.abandoned };
}

// The blocks of a plan still to go in, put in from the top down a slice at a
// time: rows of long lists and table bodies wait in their parsed parent
// (`source`) while a shallow copy of it (`shell`) stands in the document with
// the first rows; later slices move the rest over, from the top. Rows read a
// run at a time (`runs`) are sanitized and parsed here; a block kept as
// pristine nodes gets the parsed rows there and a copy in the document.
class BlockFill {
  constructor({ content, holder, next, caches, decorate, uncertainKeys }) {
    Object.assign(this, { content, holder, next, caches, decorate, uncertainKeys });
    this.rows = []; // { block, shell, source | runs, ... } of big blocks still filling up
    this.cursor = 0;
    this.failed = false;
    this.abandoned = false;
    this.trimmed = false;
    // Only blocks in place before the first slice can be ahead of the
    // cursor, so their positions are walked once, in order.
    this.inPlace = [];
    next.forEach((block, index) => {
      if (block.nodes !== null) this.inPlace.push(index);
    });
    this.ahead = 0;
    this.sentinel = this.firstShown();
  }

  firstShown() {
    return this.next.find((block) => block.nodes !== null && block.nodes.length > 0)?.nodes[0] ?? null;
  }

  // The node the blocks from `index` on go in front of: the first node of
  // the next block already in place.
  anchorAfter(index) {
    const { inPlace, next } = this;
    while (this.ahead < inPlace.length && inPlace[this.ahead] < index) this.ahead++;
    for (let at = this.ahead; at < inPlace.length; at++) {
      const block = next[inPlace[at]];
      if (block.nodes.length > 0) return block.nodes[0];
    }
    return null;
  }

  step(chars) {
    if (this.failed || this.abandoned) return true;
    // the view was replaced from outside (the empty state, an error) since
    // the last slice: the rest of this plan has nowhere to go (a decoration
    // may have wrapped the first node: tables)
    if (this.sentinel && !this.content.contains(this.sentinel)) {
      this.abandoned = true;
      return true;
    }
    let budget = this.putRows(chars);
    while (budget > 0 && this.cursor < this.next.length && this.rows.length === 0 && !this.failed) {
      const block = this.next[this.cursor];
      const runs = block.nodes === null ? runsOf(block) : null;
      if (runs) budget = this.putFirstRun(block, runs, budget);
      else if (block.nodes !== null) this.pass(block);
      else budget = this.putBatch(budget);
    }
    if (this.failed) return true;
    const finished = this.cursor >= this.next.length && this.rows.length === 0;
    if (finished && !this.trimmed) {
      this.trimmed = true;
      if (shownViews.get(this.content)?.caches === this.caches) keepOnlyUncertain(this.caches, this.uncertainKeys);
    }
    return finished;
  }

  // A block already in place (kept, or a fresh copy) that the slices reach.
  pass(block) {
    if (!block.kept && !block.passed) this.decorate(block.nodes);
    block.passed = true;
    this.cursor++;
  }

  fail() {
    this.failed = true;
    return 0;
  }

  // The first run of rows of a long list or table, in its place.
  putFirstRun(block, runs, budget) {
    const anchor = this.anchorAfter(this.cursor + 1);
    const taken = this.startRuns(block, runs, budget);
    if (taken === null) return this.fail();
    this.content.insertBefore(fragmentOf(this.content, block.nodes), anchor);
    this.sentinel ??= this.firstShown();
    this.decorate(block.nodes);
    this.cursor++;
    return this.putRows(budget - taken);
  }

  // The run of missing blocks from the cursor, within the budget, up to one
  // read in runs of rows.
  putBatch(budget) {
    const { next, content } = this;
    const batch = [];
    let end = this.cursor;
    while (
      end < next.length
      && next[end].nodes === null
      && (batch.length === 0 || (budget > 0 && !runsOf(next[end])))
    ) {
      for (const part of next[end].parts) budget -= part.html.length;
      batch.push(next[end++]);
    }
    const { cleans, parsed } = readBlocks(this.holder, batch, this.caches);
    const anchor = this.anchorAfter(end);
    const fragment = content.ownerDocument.createDocumentFragment();
    for (let index = 0; index < batch.length; index++) {
      const clean = cleans[index];
      const [part] = batch[index].parts;
      // a block the renderer wrote that sanitizes to no leading element
      // would have joined the one before it: the plan was wrong
      if (index + this.cursor > 0 && !clean.startsWith('<') && part.html.startsWith('<') && !part.raw) {
        return this.fail();
      }
      const nodes = parsed?.[index] ?? parseBlock(this.holder, clean);
      if (!nodes) return this.fail();
      Object.assign(batch[index], newBlock(batch[index].key, clean, nodes), { passed: true });
      this.holdBackRows(batch[index], clean.length);
      for (const node of batch[index].nodes) fragment.appendChild(node);
    }
    content.insertBefore(fragment, anchor);
    this.sentinel ??= this.firstShown();
    for (const block of batch) this.decorate(block.nodes);
    this.cursor = end;
    return this.putRows(budget);
  }

  // Moves held-back rows into the document, about `budget` of markup;
  // answers the budget left.
  putRows(budget) {
    const { rows } = this;
    while (rows.length > 0 && budget > 0) {
      const run = rows[0];
      const moved = run.runs ? this.readRows(run, budget) : this.moveRows(run);
      if (moved === null) return this.fail();
      budget -= run.runs ? moved.chars : ROWS_AT_ONCE * run.charsPerRow;
      this.decorate(moved.nodes);
      if (!moved.ended) continue;
      rows.shift();
      if (!rows.some((other) => other.block === run.block)) {
        run.block.filling = false;
        run.block.partial = false;
        run.block.runs = null; // holds the block's markup
      }
    }
    return budget;
  }

  // The next run of a block read in runs of rows, sanitized and parsed.
  readRows(run, budget) {
    const { content } = this;
    const html = run.runs.take(budget);
    const read = html ? readRun(this.holder, run.purify, run.runs, html, run.outside) : null;
    if (!read) return null;
    let nodes = childrenOf(read.container).slice(run.lead);
    if (run.pristine) {
      const copies = nodes.map((node) => node.cloneNode(true));
      run.pristine.appendChild(fragmentOf(content, nodes));
      nodes = copies;
    } else {
      for (const heading of headingIds(nodes)) run.block.headings.push(heading);
    }
    run.shell.appendChild(fragmentOf(content, nodes));
    return { nodes, chars: html.length, ended: run.runs.done() };
  }

  // The next rows of a block held back after one parse.
  moveRows(run) {
    const nodes = [];
    const fragment = this.content.ownerDocument.createDocumentFragment();
    while (nodes.length < ROWS_AT_ONCE && run.source.firstChild) {
      nodes.push(run.source.firstChild);
      fragment.appendChild(run.source.firstChild);
    }
    run.shell.appendChild(fragment);
    return { nodes, ended: !run.source.firstChild };
  }

  // The first run of a long list or table the renderer wrote, about `chars`
  // of its rows: the block's nodes, the rest of its rows queued for the
  // slices. Answers the markup taken, or null when a run does not read as
  // inside the whole block.
  startRuns(block, runs, chars) {
    const { holder } = this;
    const [part] = block.parts;
    const purify = purifier(part.first);
    const frame = readRun(holder, purify, runs, '', null);
    const html = frame ? runs.take(Math.max(chars, 1)) : null;
    const read = html ? readRun(holder, purify, runs, html, frame.outside.length) : null;
    if (!read) return null;
    // judged on the renderer's markup, which the sanitizer leaves the same
    // tags (it only ever drops some)
    const stateless = !part.html.includes('mermaid') && !UNLISTED_START_TAG.test(part.html);
    const more = !runs.done();
    if (stateless) {
      Object.assign(block, { parts: null, nodes: read.outside, pristine: null, headings: headingIds(read.outside) });
    } else {
      Object.assign(block, {
        parts: null,
        nodes: read.outside.map((node) => node.cloneNode(true)),
        pristine: read.outside,
        headings: [],
        diagrams: false,
        tasks:
          !part.html.includes('mermaid') && !HEADING_TAG.test(part.html) && !UNLISTED_TASK_START_TAG.test(part.html),
      });
    }
    Object.assign(block, { kept: false, passed: true, filling: more, partial: more });
    if (more) {
      this.rows.push({
        block,
        runs,
        purify,
        lead: frame.container.childNodes.length,
        outside: frame.outside.length,
        shell: rowContainer(block.nodes[0], runs.table),
        pristine: stateless ? null : read.container,
      });
    }
    return html.length;
  }

  // Holds back the rows of a long list or table body beyond the first ones;
  // runs before the block's nodes go into the document.
  holdBackRows(block, chars) {
    const holdBack = (body) => {
      let count = 0;
      for (let row = body.firstElementChild; row; row = row.nextElementSibling) count++;
      if (count <= ROWS_AT_ONCE * 2) return body;
      const shell = body.cloneNode(false);
      for (let moved = 0; moved < ROWS_AT_ONCE; moved++) shell.appendChild(body.firstChild);
      this.rows.push({ block, shell, source: body, charsPerRow: chars / count });
      block.filling = true;
      return shell;
    };
    block.nodes = block.nodes.map((node) => {
      if (node.nodeType !== Node.ELEMENT_NODE) return node;
      if (node.localName === 'ul' || node.localName === 'ol') return holdBack(node);
      if (node.localName === 'table') {
        for (const body of [...node.tBodies]) {
          const shell = holdBack(body);
          if (shell !== body) body.replaceWith(shell);
        }
      }
      return node;
    });
  }
}

// For each new block, the index of the shown block with the same markup whose
// nodes it may take, or undefined. Matches keep the document order (a block never takes
// nodes from before an earlier match), so that an edited block whose old markup
// also appears further down does not pull that later block's nodes up and make
// every node in between move. The unchanged start and end are paired by
// position; the middle takes, per markup, the next unused shown block after
// the last match.
function matchShownBlocks(blocks, shown, usable) {
  const matched = new Array(blocks.length);
  let start = 0;
  while (start < blocks.length && start < shown.length && blocks[start].key === shown[start].key) {
    if (usable(shown[start])) matched[start] = start;
    start++;
  }
  let end = 0;
  while (
    end < blocks.length - start
    && end < shown.length - start
    && blocks[blocks.length - 1 - end].key === shown[shown.length - 1 - end].key
  ) {
    if (usable(shown[shown.length - 1 - end])) matched[blocks.length - 1 - end] = shown.length - 1 - end;
    end++;
  }
  const positions = new Map();
  // past the last shown block that may still be taken, nothing is looked up
  let lastUsable = -1;
  for (let index = start; index < shown.length - end; index++) {
    if (!usable(shown[index])) continue;
    lastUsable = index;
    const queue = positions.get(shown[index].key);
    if (queue) queue.at.push(index);
    else positions.set(shown[index].key, { at: [index], next: 0 });
  }
  let after = start - 1;
  for (let index = start; index < blocks.length - end && after < lastUsable; index++) {
    const queue = positions.get(blocks[index].key);
    if (!queue) continue;
    while (queue.next < queue.at.length && queue.at[queue.next] <= after) queue.next++;
    if (queue.next === queue.at.length) continue;
    after = queue.at[queue.next++];
    matched[index] = after;
  }
  return matched;
}

// Moves #content's children to the blocks' nodes with few mutations: kept nodes
// stay where they are, and a run of new nodes replaces the run of old ones at
// the same place in one step.
function patchChildren(content, blocks) {
  const kept = new Set();
  for (const block of blocks) if (block.kept) for (const node of block.nodes) kept.add(node);
  const wanted = blocks.flatMap((block) => block.nodes);
  let index = 0;
  let node = content.firstChild;
  for (;;) {
    const removed = [];
    while (node && !kept.has(node)) {
      removed.push(node);
      node = node.nextSibling;
    }
    const added = [];
    while (index < wanted.length && !kept.has(wanted[index])) added.push(wanted[index++]);
    // one fragment, not an argument spread: a run may hold more nodes than a
    // call takes arguments
    if (removed.length > 0 && added.length > 0) {
      removed[0].replaceWith(fragmentOf(content, added));
      for (const old of removed.slice(1)) old.remove();
    } else {
      for (const old of removed) old.remove();
      if (added.length > 0) content.insertBefore(fragmentOf(content, added), node);
    }
    if (index >= wanted.length) break;
    if (node === wanted[index]) node = node.nextSibling;
    else content.insertBefore(wanted[index], node);
    index++;
  }
  while (node) {
    const after = node.nextSibling;
    node.remove();
    node = after;
  }
}

// Where the shown blocks begin in the source: their first element and the
// source line (0-based) of their first token, in document order. Empty when
// the view was rendered whole (or replaced) and no blocks are known.
export function blockSourceLines(content) {
  const anchors = [];
  const shownBlocks = shownViews.get(content)?.blocks;
  if (!shownBlocks) return anchors;
  for (const block of shownBlocks) {
    if (block.line === null || block.line === undefined || !block.nodes) continue;
    // a decoration may have wrapped the block's element (tables)
    let element = block.nodes.find((node) => node.nodeType === Node.ELEMENT_NODE) ?? null;
    while (element && element.parentNode !== content) element = element.parentNode;
    if (!element || (anchors.length > 0 && anchors.at(-1).line >= block.line)) continue;
    anchors.push({ element, line: block.line });
  }
  return anchors;
}

// The child nodes as an array, read without a live child list (some DOMs keep
// such a list up to date at every later insertion).
export function childrenOf(parent) {
  const nodes = [];
  for (let node = parent.firstChild; node; node = node.nextSibling) nodes.push(node);
  return nodes;
}

function fragmentOf(content, nodes) {
  const fragment = content.ownerDocument.createDocumentFragment();
  for (const node of nodes) fragment.appendChild(node);
  return fragment;
}
