// Fenced code blocks → markup, and their highlighting. markdown-it calls
// `highlightFence` for every fence during the parse; that only writes the code
// as plain text, marked with its language. Highlighting is the dearest part of
// a render, so it happens after the blocks are shown, a few milliseconds per
// task in document order, and never holds the first paint or input.
// highlight.js keeps all its languages, each loaded the first time a block
// needs it. (Waiting for each block to come near the view was tried: an
// observer watching thousands of blocks cost WebKit some 300 ms per scrolled
// frame.) Export and print wait for the rest (`highlightAll`).
//
// Once a block is highlighted it is exactly what highlighting inside the parse
// gave: `pre.hljs` holding the library's markup, nothing else left behind.
import hljs from 'highlight.js/lib/core';
import { escapeHtml } from 'markdown-it/lib/common/utils.mjs';
import { LANGUAGE_OF, NEEDS, LOADERS } from 'virtual:highlight-languages';
import { markOwnElement } from './sanitize.js';
import { renderElements } from './context.js';
import { nextTask, logSlice } from './scheduler.js';

// The mark of a block still to highlight, and the attribute with its
// language's registered name. The class is one the document's own HTML may
// not write (the sanitizer strips it), so only the renderer's blocks carry it.
export const WAITING_CLASS = 'hl-wait';
const LANGUAGE_ATTR = 'data-hl';
const WAITING = `pre.${WAITING_CLASS}[${LANGUAGE_ATTR}]`;

// Highlighting work per task before the page gets the thread back.
const SLICE_MS = 8;

// Above this many cached characters (code and markup) the current generation is
// dropped, so a huge document cannot grow the cache without bound; the blocks
// are then simply highlighted again.
const HIGHLIGHT_CACHE_MAX_CHARS = 8 * 1024 * 1024;

// Highlighted markup by language and code, for the current and the previous
// render: live preview puts the same blocks in again every few hundred
// milliseconds, and those are given their markup at once.
let highlightCache = new Map();
let previousHighlightCache = new Map();
let highlightCacheChars = 0;

// Blocks still to highlight, in the order they were put in.
let queue = [];
let draining = null;

// Starts a new cache generation: blocks of the render before the previous one are
// forgotten, blocks of the previous render stay reusable. Blocks that left the
// page are dropped from the queue.
export function beginHighlightGeneration() {
  previousHighlightCache = highlightCache;
  highlightCache = new Map();
  highlightCacheChars = 0;
  queue = queue.filter((block) => block.isConnected);
}

export function clearHighlightCache() {
  highlightCache = new Map();
  previousHighlightCache = new Map();
  highlightCacheChars = 0;
}

function plainBlock(code) {
  return `<pre class="hljs"><code>${escapeHtml(code)}</code></pre>`;
}

// The registered name of the language a fence names (a name or an alias, in
// any case); undefined when highlight.js does not know it.
function languageNamed(language) {
  return language ? LANGUAGE_OF.get(language.toLowerCase()) : undefined;
}

// The complete markup of one fenced block. `language` is the first word of the
// fence's info string (markdown-it splits it off). Only the exact spelling
// "mermaid" marks a diagram; every other block is code inside `pre.hljs`.
export function highlightFence(code, language) {
  if (language === 'mermaid') return `<pre class="mermaid">${escapeHtml(code)}</pre>`;
  const name = languageNamed(language);
  if (name === undefined) return plainBlock(code);
  return markOwnElement(
    `<pre class="hljs ${WAITING_CLASS}" ${LANGUAGE_ATTR}="${name}"><code>${escapeHtml(code)}</code></pre>`,
  );
}

const loading = new Map();

// Loads a language and the ones it draws on, once; a failed load is tried
// again by the next block that needs it.
function loadLanguage(name) {
  let load = loading.get(name);
  if (!load) {
    const needs = NEEDS.get(name);
    const names = needs === '*' ? [...LOADERS.keys()] : [name, ...(needs ?? [])];
    load = Promise.all(
      names.map((each) =>
        hljs.getLanguage(each)
          ? null
          : LOADERS.get(each)().then((module) => {
              if (!hljs.getLanguage(each)) hljs.registerLanguage(each, module.default);
            }),
      ),
    );
    load.catch(() => loading.delete(name));
    loading.set(name, load);
  }
  return load;
}

// Whether the language and everything it draws on are in.
function languageReady(name) {
  if (!hljs.getLanguage(name)) return false;
  const needs = NEEDS.get(name);
  if (needs === undefined) return true;
  return (needs === '*' ? [...LOADERS.keys()] : needs).every((each) => hljs.getLanguage(each));
}

function cachedMarkup(key) {
  return highlightCache.get(key) ?? previousHighlightCache.get(key);
}

function remember(key, markup) {
  const size = key.length + markup.length;
  if (highlightCacheChars + size > HIGHLIGHT_CACHE_MAX_CHARS) {
    highlightCache = new Map();
    highlightCacheChars = 0;
  }
  highlightCache.set(key, markup);
  highlightCacheChars += size;
}

function codeOf(block) {
  for (let child = block.firstElementChild; child; child = child.nextElementSibling) {
    if (child.localName === 'code') return child;
  }
  return null;
}

// Gives `block` its highlighted markup (null: the code stays plain) and takes
// the waiting mark away.
function finishBlock(block, markup) {
  const code = codeOf(block);
  if (markup !== null && code) code.innerHTML = markup;
  block.classList.remove(WAITING_CLASS);
  block.removeAttribute(LANGUAGE_ATTR);
}

// The highlighted markup of the block's code, from the cache when it is there;
// null when highlight.js fails on it (the code then stays plain text).
function highlightedMarkup(name, text) {
  const key = name + '\u0000' + text;
  let markup = cachedMarkup(key);
  if (markup === undefined) {
    try {
      markup = hljs.highlight(text, { language: name, ignoreIllegals: true }).value;
    } catch {
      markup = null;
    }
  }
  if (markup !== null) remember(key, markup);
  return markup;
}

function waitingIn(roots) {
  const blocks = [];
  for (const root of roots) {
    if (root.nodeType !== Node.ELEMENT_NODE) continue;
    if (root.matches(WAITING)) blocks.push(root);
    for (const block of root.querySelectorAll(WAITING)) blocks.push(block);
  }
  return blocks;
}

// Takes in the code blocks in `roots` (nodes just put into the content): a
// block highlighted before, in this render or the last, gets its markup at
// once; the others are highlighted in the background.
export function queueHighlighting(roots) {
  for (const block of waitingIn(roots)) {
    const name = block.getAttribute(LANGUAGE_ATTR);
    const code = codeOf(block);
    const markup = code ? cachedMarkup(name + '\u0000' + code.textContent) : undefined;
    if (markup !== undefined) {
      highlightCache.set(name + '\u0000' + code.textContent, markup);
      finishBlock(block, markup);
      continue;
    }
    queue.push(block);
  }
  startDrain();
}

function startDrain() {
  if (queue.length === 0 || draining) return;
  draining = drain().finally(() => {
    draining = null;
    startDrain();
  });
}

// Highlights the queued blocks, a few milliseconds of them per task, loading
// each language the first time it is met.
async function drain() {
  while (queue.length > 0) {
    let start = performance.now();
    while (queue.length > 0 && performance.now() - start < SLICE_MS) {
      const block = queue[0];
      if (!block.isConnected || !block.matches(WAITING)) {
        queue.shift();
        continue;
      }
      const name = block.getAttribute(LANGUAGE_ATTR);
      if (!languageReady(name)) {
        logSlice('highlight', start);
        try {
          await loadLanguage(name);
        } catch (error) {
          // the block stays plain text, as for a language without highlighting
          console.error('highlighting language failed to load', name, error);
          queue.shift();
          finishBlock(block, null);
        }
        start = null;
        break;
      }
      queue.shift();
      const code = codeOf(block);
      finishBlock(block, code ? highlightedMarkup(name, code.textContent) : null);
    }
    if (start !== null) logSlice('highlight', start);
    await nextTask();
  }
}

// Resolves once every block taken in is highlighted.
export async function highlightSettled() {
  // `draining` is replaced by the drain that finishes, while this waits.
  // eslint-disable-next-line no-unmodified-loop-condition
  while (draining) await draining;
}

// Highlights every waiting block in `roots` (by default the whole content)
// before it resolves: for the readers of the whole document (export, print).
export async function highlightAll(roots) {
  const seen = new Set(queue);
  for (const block of waitingIn(roots ?? [renderElements().content])) if (!seen.has(block)) queue.push(block);
  startDrain();
  await highlightSettled();
}
