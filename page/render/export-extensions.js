// What the export adds for the Markdown extensions, only when the document
// uses them: the rules for alerts, footnotes and marks, and KaTeX's style
// sheet with its fonts embedded, so formulas show in a browser that has
// neither this application nor a network.
import { lazyImport } from '../lib/lazy-import.js';

// Each rule on a line of its own; a dark-scheme block holds the colours of a
// dark export (see forScheme).
const ALERT_RULES = [
  ':root{--alert-note:#0969da;--alert-tip:#1a7f37;--alert-important:#8250df;--alert-warning:#9a6700;--alert-caution:#d1242f}',
  '@media(prefers-color-scheme:dark){:root{--alert-note:#4493f8;--alert-tip:#3fb950;--alert-important:#ab7df8;--alert-warning:#d29922;--alert-caution:#f85149}}',
  '.markdown-alert{margin:0 0 16px;padding:8px 16px;border-left:4px solid var(--alert-color)}',
  '.markdown-alert>:last-child{margin-bottom:0}',
  '.markdown-alert-title{display:flex;align-items:center;gap:8px;margin:0 0 4px;font-weight:500;line-height:1;color:var(--alert-color)}',
  '.markdown-alert-title svg{fill:currentColor;flex:none}',
  '.markdown-alert-note{--alert-color:var(--alert-note)}.markdown-alert-tip{--alert-color:var(--alert-tip)}.markdown-alert-important{--alert-color:var(--alert-important)}.markdown-alert-warning{--alert-color:var(--alert-warning)}.markdown-alert-caution{--alert-color:var(--alert-caution)}',
];
const FOOTNOTE_RULES = [
  '.markdown-body section.footnotes{margin-top:2em;padding-top:1em;border-top:1px solid var(--border);font-size:85%;color:var(--muted)}',
];
const MARK_RULES = [
  'mark{background:#fff8c5;color:inherit;padding:0 .1em}',
  '@media(prefers-color-scheme:dark){mark{background:#bb800926}}',
];
const MATH_RULES = [
  '.math-display{display:block;overflow-x:auto;overflow-y:hidden;margin:1em 0;text-align:center}',
  '.math-display .katex-display{margin:0}',
  '.math-error{font-family:"DejaVu Sans Mono","Noto Sans Mono","Liberation Mono",ui-monospace,monospace;font-size:85%;color:#d1242f;white-space:pre-wrap}',
];

const DARK_ONLY = /^@media\(prefers-color-scheme:dark\)\{(.*)\}$/;

// The rules for the colours the export was made in: a dark-scheme block is
// the rule itself in a dark export and nothing in a light one, as the page
// keeps its theme instead of following the reader's.
function forScheme(rules, dark) {
  return rules.flatMap((rule) => {
    const inner = DARK_ONLY.exec(rule);
    if (!inner) return [rule];
    return dark ? [inner[1]] : [];
  });
}

// The extension rules the copy of the view needs, as the text of one style
// element, or "" when it uses none of them.
export function extensionRulesFor(copy, dark = false) {
  const all = [];
  if (copy.querySelector('.markdown-alert')) all.push(...ALERT_RULES);
  if (copy.querySelector('section.footnotes')) all.push(...FOOTNOTE_RULES);
  if (copy.querySelector('mark')) all.push(...MARK_RULES);
  if (copy.querySelector('.math-inline, .math-display')) all.push(...MATH_RULES);
  const rules = forScheme(all, dark);
  return rules.length === 0 ? '' : '\n' + rules.join('\n') + '\n';
}

const loadKatexStyleText = lazyImport(() => import('katex/dist/katex.min.css?inline').then((module) => module.default));

function base64Of(buffer) {
  const bytes = new Uint8Array(buffer);
  let binary = '';
  for (let index = 0; index < bytes.length; index += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(index, index + 0x8000));
  }
  return btoa(binary);
}

const FONT_SOURCE = /src:([^;}]*)/g;
const WOFF2_URL = /url\(\s*["']?([^"')]+\.woff2)["']?\s*\)\s*format\(["']?woff2["']?\)/;

// KaTeX's style sheet with every font face reduced to its WOFF2 file as a
// data: URL. A font that cannot be read keeps its original sources (the
// formula then shows in a fallback face). `fetchFont` (url) answers the
// file's bytes; the page's own fetch by default.
export async function embeddedKatexStyle(fetchFont = defaultFetchFont) {
  const css = await loadKatexStyleText();
  const faces = [...css.matchAll(FONT_SOURCE)];
  const replacements = await Promise.all(
    faces.map(async ([whole, sources]) => {
      const url = WOFF2_URL.exec(sources)?.[1];
      if (!url) return whole;
      try {
        const bytes = await fetchFont(new URL(url, document.baseURI).href);
        return `src:url(data:font/woff2;base64,${base64Of(bytes)}) format("woff2")`;
      } catch (error) {
        console.error('font not embedded', url, error);
        return whole;
      }
    }),
  );
  let index = 0;
  return css.replace(FONT_SOURCE, () => replacements[index++]);
}

async function defaultFetchFont(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${response.status} for ${url}`);
  return response.arrayBuffer();
}
