// Fenced code blocks → markup. markdown-it calls `highlightFence` for every
// fence; highlighting is by far the dearest part of a render, and live preview
// re-renders the same blocks every few hundred milliseconds, so results are kept
// for the current and the previous render and reused verbatim.
import hljs from 'highlight.js';
import { escapeHtml } from 'markdown-it/lib/common/utils.mjs';

// Above this many cached characters (code and markup) the current generation is
// dropped, so a huge document or many parses outside `renderMarkdown` cannot
// grow the cache without bound; the blocks are then simply highlighted again.
const HIGHLIGHT_CACHE_MAX_CHARS = 8 * 1024 * 1024;

let highlightCache = new Map();
let previousHighlightCache = new Map();
let highlightCacheChars = 0;

// Starts a new cache generation: blocks of the render before the previous one are
// forgotten, blocks of the previous render stay reusable.
export function beginHighlightGeneration() {
  previousHighlightCache = highlightCache;
  highlightCache = new Map();
  highlightCacheChars = 0;
}

export function clearHighlightCache() {
  highlightCache = new Map();
  previousHighlightCache = new Map();
  highlightCacheChars = 0;
}

function plainBlock(code) {
  return `<pre class="hljs"><code>${escapeHtml(code)}</code></pre>`;
}

function highlightedBlock(code, language) {
  if (!language || !hljs.getLanguage(language)) return plainBlock(code);
  try {
    const { value } = hljs.highlight(code, { language, ignoreIllegals: true });
    return `<pre class="hljs"><code>${value}</code></pre>`;
  } catch {
    return plainBlock(code);
  }
}

// The complete markup of one fenced block. `language` is the first word of the
// fence's info string (markdown-it splits it off). Only the exact spelling
// "mermaid" marks a diagram; every other block is code inside `pre.hljs`.
export function highlightFence(code, language) {
  if (language === 'mermaid') return `<pre class="mermaid">${escapeHtml(code)}</pre>`;
  const key = language + '\u0000' + code;
  let markup = highlightCache.get(key);
  if (markup !== undefined) return markup;
  markup = previousHighlightCache.get(key) ?? highlightedBlock(code, language);
  const size = key.length + markup.length;
  if (highlightCacheChars + size > HIGHLIGHT_CACHE_MAX_CHARS) {
    highlightCache = new Map();
    highlightCacheChars = 0;
  }
  highlightCache.set(key, markup);
  highlightCacheChars += size;
  return markup;
}
