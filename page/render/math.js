// Formulas: `$…$`, `$$…$$` and the `math` fence. The parser only marks them,
// with the TeX source as their text; KaTeX, one of the largest pieces of the
// page, is loaded the first time a view holds a formula and draws them there.
import DOMPurify from 'dompurify';
import { escapeHtml } from 'markdown-it/lib/common/utils.mjs';
import { renderElements } from './context.js';
import { nextTask, logSlice } from './scheduler.js';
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
  Promise.all([import('katex'), import('katex/dist/katex.min.css')]).then(([module]) => module.default),
);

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
    if (
      !silent
      && state.tokens.length > count
      && token.type === 'math_inline'
      && (/\s$/.test(token.content) || templateText(token.content, state.src[state.pos]))
    ) {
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

// A formula's budget. KaTeX draws about 60 symbols a millisecond and cannot
// be stopped once it runs, so what it is given is bounded instead: the
// source's length, and the tokens the document's own macros expand to (a
// 330-byte formula whose macro repeats its argument ten times, nested three
// deep, made 300,000 symbols and held the window for minutes; KaTeX's own
// `maxExpand` counts expansions, not what they produce). Either limit
// reached, the formula shows its source as a math error.
export const MATH_LIMITS = { sourceChars: 5000, expandedTokens: 5000 };
export const TOO_LARGE = 'Formula too large to draw';
// Formulas are drawn a slice at a time, the page's thread given back between.
const SLICE_MS = 8;
// A paragraph with more inline formulas than this has them drawn as boxes of
// their own (the stylesheet's `math-boxed`): the engine lays out a
// paragraph's inline content again as a whole at every change, and each
// slice drawn in one of 3,000 formulas was such a change.
export const BOXED_FROM = 100;

// Marks the inline formulas among `marks` whose paragraph holds more than BOXED_FROM.
function boxCrowdedFormulas(marks) {
  const counts = new Map();
  for (const mark of marks) {
    if (mark.classList.contains('math-inline')) counts.set(mark.parentNode, (counts.get(mark.parentNode) ?? 0) + 1);
  }
  for (const mark of marks) {
    if (mark.classList.contains('math-inline') && counts.get(mark.parentNode) > BOXED_FROM)
      mark.classList.add('math-boxed');
  }
}

// Counts the tokens an expander pushes once the document's macros run.
const watchedExpanders = new WeakSet();
function watchExpansions(expander) {
  if (watchedExpanders.has(expander)) return;
  watchedExpanders.add(expander);
  const push = expander.pushTokens;
  let pushed = 0;
  expander.pushTokens = function pushCounted(tokens) {
    pushed += tokens.length;
    if (pushed > MATH_LIMITS.expandedTokens) throw new Error(`${TOO_LARGE}: its macros expand too far`);
    return push.call(this, tokens);
  };
}

// The macro table of one formula: every macro the formula defines (\def,
// \newcommand) is stored as a function KaTeX calls with its expander, which
// puts that expander under the budget before the first expansion.
function budgetedMacros() {
  return new Proxy(
    {},
    {
      set(target, name, definition) {
        target[name] =
          definition !== null && typeof definition === 'object'
            ? (expander) => {
                watchExpansions(expander);
                return definition;
              }
            : definition;
        return true;
      },
    },
  );
}

function draw(katex, tex, display) {
  const key = (display ? 'D' : 'I') + tex;
  let result = drawn.get(key) ?? previousDrawn.get(key);
  if (result === undefined && tex.length > MATH_LIMITS.sourceChars)
    result = { error: `${TOO_LARGE}: its source is too long` };
  if (result === undefined) {
    try {
      const markup = katex.renderToString(tex, {
        displayMode: display,
        output: 'htmlAndMathml',
        throwOnError: true,
        trust: false,
        strict: 'ignore',
        macros: budgetedMacros(),
      });
      result = { markup: DOMPurify.sanitize(markup, MATH_SANITIZE_OPTIONS) };
    } catch (error) {
      result = { error: error?.message ?? String(error) };
    }
  }
  drawn.set(key, result);
  return result;
}

// The latest call of renderMath; an older one stops at its next slice.
let mathGeneration = 0;

// Post-render step: draws every formula of #content not drawn yet, a slice at
// a time. A formula KaTeX refuses, or one over its budget, keeps its source
// as text, marked `math-error` with the reason as its title; a library that
// cannot be loaded leaves every source as text.
export async function renderMath() {
  const generation = ++mathGeneration;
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
  boxCrowdedFormulas(marks);
  let sliceStart = performance.now();
  for (const mark of marks) {
    if (performance.now() - sliceStart > SLICE_MS) {
      logSlice('math', sliceStart);
      await nextTask();
      if (generation !== mathGeneration) return;
      sliceStart = performance.now();
    }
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
  logSlice('math', sliceStart);
}
