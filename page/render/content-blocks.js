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

// The previous render's blocks, in document order, with the path they were
// decorated for (local images are resolved against it).
let shownBlocks = null;
let shownPath = null;

// Sanitized markup and parser checks by block markup, for this render and the
// previous one, so memory follows the document instead of the edit history.
let sanitized = new Map();
let previousSanitized = new Map();
let isolated = new Map();
let previousIsolated = new Map();

let purifiers = null;

// Forgets every kept block and cached result; the next update inserts everything.
export function forgetContentBlocks() {
  shownBlocks = null;
  shownPath = null;
  sanitized = new Map();
  previousSanitized = new Map();
  isolated = new Map();
  previousIsolated = new Map();
}

// Two sanitizer instances with fixed configurations, so a call per block does
// not parse the options again. The document's first block is read exactly as
// the start of a whole document; every later one as markup inside the body
// (FORCE_BODY), which is where the whole document's parse meets it.
function purifier(first) {
  if (!purifiers) {
    purifiers = {
      atStart: createDocumentSanitizer(window),
      inBody: createDocumentSanitizer(window, { forceBody: true }),
    };
  }
  return first ? purifiers.atStart : purifiers.inBody;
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
function endsPlain(html, first) {
  return cached(isolated, previousIsolated, keyOf(html, first), () => {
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

// At most this many pieces are joined to close what raw HTML left open (a
// `details` around a few paragraphs); beyond it the rest of the document is one block.
const MAX_JOINED_PIECES = 16;

// Blocks the parser reads the same alone as in the whole document. Markup the
// renderer produced itself is balanced and always ends plain. The first block
// also has to contain one of the renderer's own elements, which starts the
// body, so that later blocks can be read as body content. Reads from
// `pieces[index]` until at least `count` pieces are taken (a block is never
// cut), pushing onto `blocks` (`atStart`: the first of them is the
// document's); answers the index it stopped at.
function documentBlocks(pieces, index, count, blocks, atStart) {
  const stop = Math.min(pieces.length, index + count);
  while (index < stop) {
    const first = atStart && blocks.length === 0;
    let html = '';
    let raw = false;
    let startsBody = false;
    let line = null;
    let end = index;
    let closed = false;
    while (end < pieces.length && end - index < MAX_JOINED_PIECES) {
      const piece = pieces[end++];
      html += piece.html;
      line ??= piece.line;
      raw ||= piece.raw;
      startsBody ||= !piece.raw && piece.html !== '';
      if ((!first || startsBody) && (!raw || endsPlain(html, first))) {
        closed = true;
        break;
      }
    }
    if (!closed) {
      while (end < pieces.length) html += pieces[end++].html;
    }
    blocks.push({ html, first, raw, line });
    index = end;
  }
  return index;
}

// Sanitizes every block not yet cached in one sanitizer call, read as the
// whole document reads them: the first block at the start, the others in the body.
function sanitizeMissing(blocks) {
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
  if (!shownBlocks || shownPath !== path) return null;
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

function sanitizedClean(block) {
  return cached(sanitized, previousSanitized, block.key, () => purifier(block.first).sanitize(block.html));
}

// Once every block is in, the sanitized markup is kept for the next render
// only where the plan has to know it up front (raw HTML, leading text): every
// other block is matched by its markup and keeps its nodes, and a long
// document's markup is several times its text.
function keepOnlyUncertain(uncertainKeys) {
  const kept = new Map();
  for (const key of uncertainKeys) {
    const clean = sanitized.get(key);
    if (clean !== undefined) kept.set(key, clean);
  }
  sanitized = kept;
  previousSanitized = new Map();
}

// Where blocks join: a block whose sanitized form does not begin with an
// element joins the block before it (its leading text belongs to the same text
// node as the previous block's trailing line break). Markup the renderer wrote
// itself always begins with one of its elements, so only raw HTML (and
// whatever is known from the caches) has to be sanitized to know. Adds the
// groups of `blocks` (the next ones in document order) to `groups`, and the
// keys that had to be sanitized to know to `uncertainKeys`.
function groupBlocks(blocks, groups, uncertainKeys) {
  const keyed = blocks.map(({ html, first, raw, line }) => ({ html, first, raw, line, key: keyOf(html, first) }));
  const uncertain = keyed.filter((block) => block.raw || !block.html.startsWith('<'));
  for (const block of uncertain) uncertainKeys.push(block.key);
  sanitizeMissing(uncertain);
  for (const block of uncertain) sanitizedClean(block);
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
export function prepareContentBlocks(pieces) {
  const base = { sanitized, isolated };
  const own = { sanitized: new Map(), previousSanitized: sanitized, isolated: new Map(), previousIsolated: isolated };
  const prepared = { pieces, own, groups: [], uncertainKeys: [], done: pieces.length === 0 };
  let index = 0;
  let blockCount = 0;
  prepared.advance = (count) => {
    if (prepared.done) return true;
    const saved = { sanitized, previousSanitized, isolated, previousIsolated };
    ({ sanitized, previousSanitized, isolated, previousIsolated } = own);
    try {
      const blocks = [];
      index = documentBlocks(pieces, index, Math.max(1, count), blocks, blockCount === 0);
      blockCount += blocks.length;
      groupBlocks(blocks, prepared.groups, prepared.uncertainKeys);
      prepared.done = index >= pieces.length;
    } finally {
      ({ sanitized, previousSanitized, isolated, previousIsolated } = saved);
    }
    return prepared.done;
  };
  // makes its caches the current ones; false when the caches it started from
  // are no longer current (another render was planned since)
  prepared.takeOver = () => {
    if (sanitized !== base.sanitized || isolated !== base.isolated) return false;
    ({ sanitized, previousSanitized, isolated, previousIsolated } = own);
    return true;
  };
  return prepared;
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

// Plans bringing #content to the view of `pieces` (the document's top-level
// pieces, as `renderedPieces` writes them), keeping the nodes of unchanged
// stateless blocks. Answers null,
// with #content untouched, when the document cannot be cut into independent
// blocks; the caller then renders it whole. Otherwise #content already holds
// every block that could be kept, in order, and the answer's `step(chars)`
// puts in the blocks still missing from the top down, about `chars` of markup
// at a time, and answers true once nothing is left; `decorate(nodes)` is
// called for every block as it is put in (or reached, for kept copies).
// `path` is the document's, which local images were resolved against.
export function planContentBlocks(
  content,
  pieces,
  path,
  decorate,
  { prepared = null, firstChars = FIRST_SLICE_CHARS } = {},
) {
  let ready = prepared?.pieces === pieces && prepared.takeOver() ? prepared : null;
  if (!ready) {
    ready = prepareContentBlocks(pieces);
    ready.takeOver();
  }
  while (!ready.advance(Infinity));
  const { groups } = ready;
  const planSanitized = ready.own.sanitized;
  const planUncertain = ready.uncertainKeys;
  const shown = (blocksStillShown(content, path) ?? []).filter((block) => block.nodes !== null);
  // a copy button showing its success mark is state a whole render would drop
  const marked = new Set();
  for (const button of content.querySelectorAll('.copy-btn.copied')) {
    let top = button;
    while (top.parentNode !== content) top = top.parentNode;
    marked.add(top);
  }
  // a kept block still filling up with held-back rows lacks them for good
  const usable = (block) =>
    !block.partial && (block.pristine !== null || (!block.filling && !block.nodes.some((node) => marked.has(node))));
  const matched = matchShownBlocks(groups, shown, usable);
  const next = groups.map((group, index) => {
    const previous = matched[index];
    const { line } = group;
    if (previous && previous.pristine === null) return { ...previous, kept: true, passed: false, line };
    if (
      previous?.diagrams
      && !previous.nodes.some((node) => marked.has(node))
      && diagramsStillDrawn(previous.pristine, previous.nodes)
    )
      return { ...previous, kept: true, passed: false, line };
    if (previous?.tasks && !previous.nodes.some((node) => marked.has(node)) && boxesUntouched(previous.nodes))
      return { ...previous, kept: true, passed: false, line };
    if (previous) return { ...freshCopy(previous), passed: false, line };
    return { key: group.key, parts: group.parts, nodes: null, passed: false, line };
  });

  if (content.firstChild?.nodeType === Node.ELEMENT_NODE && content.firstChild.classList.contains('fm-card')) {
    content.firstChild.remove();
  }
  const holder = content.ownerDocument.createElement(content.localName);
  if (shown.length === 0) {
    content.replaceChildren();
  } else {
    // An update: the changed blocks of the first slice are parsed now, so
    // that each run of them replaces the old nodes in one step; they are
    // decorated when the first slice reaches them.
    const early = [];
    let budget = firstChars;
    for (const block of next) {
      if (budget <= 0) break;
      if (block.nodes !== null) continue;
      // left to the first slice, which reads only its first rows
      if (runsOf(block)) break;
      for (const part of block.parts) budget -= part.html.length;
      early.push(block);
    }
    if (early.length > 0) {
      sanitizeMissing(early.flatMap((block) => block.parts));
      const cleans = early.map((block) => block.parts.map((part) => sanitizedClean(part)).join(''));
      const parsed = parseBlocks(holder, cleans);
      const firstIndex = next.indexOf(early[0]);
      for (let index = 0; index < early.length; index++) {
        const clean = cleans[index];
        const nodes = parsed?.[index] ?? parseBlock(holder, clean);
        // the plan's joins did not hold, or the block does not end plain:
        // left to the slices, which find the same and give up
        if (!nodes || (!clean.startsWith('<') && (index > 0 || firstIndex > 0))) break;
        Object.assign(early[index], newBlock(early[index].key, clean, nodes), { passed: false });
      }
    }
    patchChildren(
      content,
      next.filter((block) => block.nodes !== null),
    );
  }
  // the outline numbers headings only when it shows; a whole render starts
  // from the ids the markup had
  for (const block of next) {
    if (!block.kept) continue;
    for (const [heading, id] of block.headings) {
      if (id === null) heading.removeAttribute('id');
      else if (heading.getAttribute('id') !== id) heading.setAttribute('id', id);
    }
  }
  shownBlocks = next;
  shownPath = path;

  const rows = []; // { parent, nodes, at } of big blocks still filling up
  let cursor = 0;
  let failed = false;

  // The node the blocks from `index` on go in front of: the first node of the
  // next block already in place. Only blocks in place before the first slice
  // can be ahead of the cursor, so their positions are walked once, in order.
  const inPlace = [];
  next.forEach((block, index) => {
    if (block.nodes !== null) inPlace.push(index);
  });
  let ahead = 0;
  const anchorAfter = (index) => {
    while (ahead < inPlace.length && inPlace[ahead] < index) ahead++;
    for (let at = ahead; at < inPlace.length; at++) {
      const block = next[inPlace[at]];
      if (block.nodes.length > 0) return block.nodes[0];
    }
    return null;
  };

  // Rows of long lists and table bodies wait in their parsed parent (`source`)
  // while a shallow copy of it (`shell`) stands in the document with the first
  // rows; later slices move the rest over, from the top.
  // Rows read a run at a time (`runs`) are sanitized and parsed here; a
  // block kept as pristine nodes gets the parsed rows there and a copy in
  // the document.
  const putRows = (budget) => {
    while (rows.length > 0 && budget > 0) {
      const run = rows[0];
      let moved = [];
      let ended;
      if (run.runs) {
        const html = run.runs.take(budget);
        const read = html ? readRun(holder, run.purify, run.runs, html, run.outside) : null;
        if (!read) {
          failed = true;
          return 0;
        }
        moved = childrenOf(read.container).slice(run.lead);
        budget -= html.length;
        if (run.pristine) {
          const copies = moved.map((node) => node.cloneNode(true));
          run.pristine.appendChild(fragmentOf(content, moved));
          moved = copies;
        } else {
          for (const heading of headingIds(moved)) run.block.headings.push(heading);
        }
        run.shell.appendChild(fragmentOf(content, moved));
        ended = run.runs.done();
      } else {
        const fragment = content.ownerDocument.createDocumentFragment();
        while (moved.length < ROWS_AT_ONCE && run.source.firstChild) {
          moved.push(run.source.firstChild);
          fragment.appendChild(run.source.firstChild);
        }
        budget -= ROWS_AT_ONCE * run.charsPerRow;
        run.shell.appendChild(fragment);
        ended = !run.source.firstChild;
      }
      decorate(moved);
      if (ended) {
        rows.shift();
        if (!rows.some((other) => other.block === run.block)) {
          run.block.filling = false;
          run.block.partial = false;
          run.block.runs = null; // holds the block's markup
        }
      }
    }
    return budget;
  };

  // The first run of a long list or table the renderer wrote, about `chars`
  // of its rows: the block's nodes, the rest of its rows queued for the
  // slices. Answers the markup taken, or null when a run does not read as
  // inside the whole block.
  const startRuns = (block, runs, chars) => {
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
      rows.push({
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
  };

  // Holds back the rows of a long list or table body beyond the first ones;
  // runs before the block's nodes go into the document.
  const holdBackRows = (block, chars) => {
    const holdBack = (body) => {
      let count = 0;
      for (let row = body.firstElementChild; row; row = row.nextElementSibling) count++;
      if (count <= ROWS_AT_ONCE * 2) return body;
      const shell = body.cloneNode(false);
      for (let moved = 0; moved < ROWS_AT_ONCE; moved++) shell.appendChild(body.firstChild);
      rows.push({ block, shell, source: body, charsPerRow: chars / count });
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
  };

  let abandoned = false;
  let trimmed = false;
  const firstShown = () => next.find((block) => block.nodes !== null && block.nodes.length > 0)?.nodes[0] ?? null;
  let sentinel = firstShown();

  const step = (chars) => {
    if (failed || abandoned) return true;
    // the view was replaced from outside (the empty state, an error) since
    // the last slice: the rest of this plan has nowhere to go (a decoration
    // may have wrapped the first node: tables)
    if (sentinel && !content.contains(sentinel)) {
      abandoned = true;
      return true;
    }
    let budget = putRows(chars);
    while (budget > 0 && cursor < next.length && rows.length === 0 && !failed) {
      const runs = next[cursor].nodes === null ? runsOf(next[cursor]) : null;
      if (runs) {
        const block = next[cursor];
        const anchor = anchorAfter(cursor + 1);
        const taken = startRuns(block, runs, budget);
        if (taken === null) {
          failed = true;
          return true;
        }
        budget -= taken;
        content.insertBefore(fragmentOf(content, block.nodes), anchor);
        sentinel ??= firstShown();
        decorate(block.nodes);
        cursor++;
        budget = putRows(budget);
        continue;
      }
      // the run of missing blocks from the cursor, within the budget, up to
      // one read in runs of rows
      const batch = [];
      let end = cursor;
      while (
        end < next.length
        && next[end].nodes === null
        && (batch.length === 0 || budget > 0)
        && (batch.length === 0 || !runsOf(next[end]))
      ) {
        const block = next[end];
        for (const part of block.parts) budget -= part.html.length;
        batch.push(block);
        end++;
      }
      if (batch.length === 0) {
        const block = next[cursor++];
        if (!block.kept && !block.passed) decorate(block.nodes);
        block.passed = true;
        continue;
      }
      const parts = batch.flatMap((block) => block.parts);
      sanitizeMissing(parts);
      const cleans = batch.map((block) => block.parts.map((part) => sanitizedClean(part)).join(''));
      const parsed = parseBlocks(holder, cleans);
      const anchor = anchorAfter(end);
      const fragment = content.ownerDocument.createDocumentFragment();
      for (let index = 0; index < batch.length; index++) {
        const clean = cleans[index];
        // a block the renderer wrote that sanitizes to no leading element
        // would have joined the one before it: the plan was wrong
        if (
          index + cursor > 0
          && !clean.startsWith('<')
          && batch[index].parts[0].html.startsWith('<')
          && !batch[index].parts[0].raw
        ) {
          failed = true;
          return true;
        }
        const nodes = parsed?.[index] ?? parseBlock(holder, clean);
        if (!nodes) {
          failed = true;
          return true;
        }
        Object.assign(batch[index], newBlock(batch[index].key, clean, nodes), { passed: true });
        holdBackRows(batch[index], clean.length);
        for (const node of batch[index].nodes) fragment.appendChild(node);
      }
      content.insertBefore(fragment, anchor);
      sentinel ??= firstShown();
      for (const block of batch) {
        decorate(block.nodes);
      }
      cursor = end;
      budget = putRows(budget);
    }
    if (failed) return true;
    const finished = cursor >= next.length && rows.length === 0;
    if (finished && !trimmed) {
      trimmed = true;
      if (sanitized === planSanitized) keepOnlyUncertain(planUncertain);
    }
    return finished;
  };

  return { step, failed: () => failed, abandoned: () => abandoned };
}

// For each new block, the shown block with the same markup whose nodes it may
// take, or undefined. Matches keep the document order (a block never takes
// nodes from before an earlier match), so that an edited block whose old markup
// also appears further down does not pull that later block's nodes up and make
// every node in between move. The unchanged start and end are paired by
// position; the middle takes, per markup, the next unused shown block after
// the last match.
function matchShownBlocks(blocks, shown, usable) {
  const matched = new Array(blocks.length);
  let start = 0;
  while (start < blocks.length && start < shown.length && blocks[start].key === shown[start].key) {
    if (usable(shown[start])) matched[start] = shown[start];
    start++;
  }
  let end = 0;
  while (
    end < blocks.length - start
    && end < shown.length - start
    && blocks[blocks.length - 1 - end].key === shown[shown.length - 1 - end].key
  ) {
    const shownBlock = shown[shown.length - 1 - end];
    if (usable(shownBlock)) matched[blocks.length - 1 - end] = shownBlock;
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
    matched[index] = shown[after];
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
