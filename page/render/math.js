// Formulas: `$…$`, `$$…$$` and the `math` fence. The parser only marks them,
// with the TeX source as their text; KaTeX, one of the largest pieces of the
// page, is loaded the first time a view holds a formula and draws them there.
import DOMPurify from 'dompurify';
import { escapeHtml } from 'markdown-it/lib/common/utils.mjs';
import { renderElements } from './context.js';
import { lazyImport } from '../lib/lazy-import.js';

// KaTeX writes HTML for the eye and MathML for assistive technology; the
// MathML keeps the source in an `annotation` inside `semantics`, which the
// sanitizer's default profile does not list.
const MATH_SANITIZE_OPTIONS = { ADD_TAGS: ['semantics', 'annotation'], ADD_ATTR: ['encoding'] };

// Rendered formulas by display flag and source, for this render and the
// previous one: live preview draws the same formulas over and over.
let drawn = new Map();
let previousDrawn = new Map();

const loadKatex = lazyImport(() =>
  Promise.all([import('katex'), import('katex/dist/katex.min.css')]).then(([module]) => module.default));

// A display formula is a block of its own; one written with "$$" inside a
// paragraph stays a span (shown as a block by the stylesheet), so the
// paragraph around it is not split.
export function mathMarkup(tex, display, inParagraph = false) {
  if (!display) return `<span class="math-inline">${escapeHtml(tex)}</span>`;
  if (inParagraph) return `<span class="math-display">${escapeHtml(tex)}</span>`;
  return `<div class="math-display">${escapeHtml(tex)}</div>\n`;
}

// markdown-it plugin, used after the math tokenizer: its renderers would call
// KaTeX during the parse, so they are replaced by the marks above.
export function lazyMathRendering(md) {
  const { rules } = md.renderer;
  // $`x`$ is GitHub's way to write a formula that other renderers show as code.
  rules.math_inline = (tokens, index) => {
    const tex = tokens[index].content;
    const quoted = tex.length > 2 && tex.startsWith('`') && tex.endsWith('`');
    return mathMarkup(quoted ? tex.slice(1, -1) : tex, false);
  };
  // "$$…$$" inside a paragraph comes from an inline rule as the same token
  // type, marked as a block too; only block rules give a source position
  rules.math_block = (tokens, index) => mathMarkup(tokens[index].content, true, !tokens[index].map);
  strictInlineDelimiters(md);
  const fence = rules.fence;
  rules.fence = (tokens, index, options, env, self) => {
    const token = tokens[index];
    if (token.info.trim().split(/\s+/)[0] === 'math') return mathMarkup(token.content, true);
    return fence(tokens, index, options, env, self);
  };
}

// "$ 5 or $" is no formula on GitHub: the source may neither begin nor end
// with white space. The tokenizer accepts both, so its inline rule is wrapped.
// Template text in prose ("${a}/${b}", "${x || y} and ${z}") is no formula
// either: a source that begins with "{" counts only when its closing "$" is
// not followed at once by "{", a letter or a digit, as the next "${" of a
// template is.
function strictInlineDelimiters(md) {
  const entry = md.inline.ruler.__rules__.find((rule) => rule.name === 'math_inline');
  if (!entry) throw new Error('inline math rule missing');
  const original = entry.fn;
  md.inline.ruler.at('math_inline', (state, silent) => {
    const start = state.pos;
    if (state.src[start] === '$' && /\s/.test(state.src[start + 1] ?? '')) return false;
    const count = state.tokens.length;
    if (!original(state, silent)) return false;
    const token = state.tokens.at(-1);
    if (!silent && state.tokens.length > count && token.type === 'math_inline'
      && (/\s$/.test(token.content) || templateText(token.content, state.src[state.pos]))) {
      state.tokens.pop();
      state.pos = start;
      return false;
    }
    return true;
  });
}

function templateText(source, after) {
  return source.startsWith('{') && /^[{\p{L}\p{N}]/u.test(after ?? '');
}

function draw(katex, tex, display) {
  const key = (display ? 'D' : 'I') + tex;
  let result = drawn.get(key) ?? previousDrawn.get(key);
  if (result === undefined) {
    try {
      const markup = katex.renderToString(tex, {
        displayMode: display,
        output: 'htmlAndMathml',
        throwOnError: true,
        trust: false,
        strict: 'ignore',
      });
      result = { markup: DOMPurify.sanitize(markup, MATH_SANITIZE_OPTIONS) };
    } catch (error) {
      result = { error: error?.message ?? String(error) };
    }
  }
  drawn.set(key, result);
  return result;
}

// Post-render step: draws every formula of #content not drawn yet. A formula
// KaTeX refuses keeps its source as text, marked `math-error` with the reason
// as its title; a library that cannot be loaded leaves every source as text.
export async function renderMath() {
  const { content } = renderElements();
  const marks = content.querySelectorAll('.math-inline:not(.math-drawn), .math-display:not(.math-drawn)');
  previousDrawn = drawn;
  drawn = new Map();
  if (marks.length === 0) return;
  let katex;
  try {
    katex = await loadKatex();
  } catch (error) {
    console.error('math library failed to load', error);
    return;
  }
  for (const mark of marks) {
    if (!mark.isConnected) continue; // a later render replaced it meanwhile
    const display = mark.classList.contains('math-display');
    const tex = mark.textContent;
    const { markup, error } = draw(katex, tex, display);
    mark.classList.add('math-drawn');
    if (error === undefined) {
      mark.innerHTML = markup;
    } else {
      mark.classList.add('math-error');
      mark.title = error;
    }
  }
}
