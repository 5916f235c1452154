// The one render entry: Markdown text → sanitized document view in #content,
// then the decoration steps in their fixed order.
import MarkdownIt from 'markdown-it';
import taskLists from 'markdown-it-task-lists';
import frontMatter from 'markdown-it-front-matter';
import footnote from 'markdown-it-footnote';
import mark from 'markdown-it-mark';
import sub from 'markdown-it-sub';
import sup from 'markdown-it-sup';
import { full as emoji } from 'markdown-it-emoji';
import mathTokens from '@vscode/markdown-it-katex';
import {
  highlightFence, beginHighlightGeneration, queueHighlighting, highlightSettled, highlightAll,
} from './highlight.js';
import { renderContext, renderElements } from './context.js';
import { planContentBlocks, forgetContentBlocks, childrenOf, FIRST_SLICE_CHARS } from './content-blocks.js';
import { nextTask, SliceSize } from './scheduler.js';
import { sanitizeDocument, markOwnElement } from './sanitize.js';
import { renderFrontMatterCard } from './front-matter.js';
import { resolveLocalImages, addCopyButtons, makeTablesResizable } from './decorations.js';
import { buildOutline, outlineSettled } from './outline.js';
import {
  queueDiagrams, beginDiagramRender, diagramsSettled, forgetDiagrams, initDiagramViewer, renderDiagrams,
} from './diagrams.js';
import { lazyMathRendering, renderMath } from './math.js';
import { githubAlerts } from './alerts.js';
import { headingAnchors } from './slugs.js';
import { taskSourceLines, lockUnplacedTasks } from './task-lines.js';
import { closedFrontMatterOnly } from './front-matter-rule.js';
import { githubFootnotes } from './footnotes.js';
import { addHeadingAnchors, initHeadingLinks } from './heading-links.js';

export { highlightFence };

// Raw text of the latest parse's front matter; "" when it had none. The
// plugin's callback sees no parse state, so it writes here during the parse;
// renderMarkdown copies the text into its render record at once, and the
// steps read it from there, never from here after an await.
let frontMatterText = '';

export function getFrontMatterText() {
  return frontMatterText;
}

export { sanitizeOptions, sanitizeDocument } from './sanitize.js';

// The text of the latest render: task boxes carry line numbers into it.
let renderedText = '';

export function getRenderedText() {
  return renderedText;
}

export const markdownParser = new MarkdownIt('default', {
  html: true,
  linkify: true,
  typographer: true,
  highlight: highlightFence,
})
  .use(taskLists, { enabled: true, label: true })
  .use(taskSourceLines)
  .use(frontMatter, (text) => { frontMatterText = text; })
  .use(closedFrontMatterOnly)
  .use(footnote)
  .use(githubFootnotes)
  .use(githubAlerts)
  .use(mathTokens.default ?? mathTokens)
  .use(lazyMathRendering)
  .use(mark)
  .use(sub)
  .use(sup)
  // Only ":name:" codes: GitHub turns no ":)" into a face, and neither do we.
  .use(emoji, { shortcuts: {} })
  .use(headingAnchors)
  // Setext headings are off: "---" under a paragraph is a rule, "===" stays text.
  .disable('lheading');

// A diagram fence is the one place the renderer writes an app class
// (`pre.mermaid`); the mark lets it through the class stripping that the
// document's own raw HTML gets.
const fenceRule = markdownParser.renderer.rules.fence;
markdownParser.renderer.rules.fence = (tokens, index, options, env, renderer) => {
  const html = fenceRule(tokens, index, options, env, renderer);
  return html.startsWith('<pre class="mermaid">') ? markOwnElement(html) : html;
};

// Wires the diagram viewer's controls. page/main.js calls it once at load,
// before the first render.
export function initRenderer() {
  forgetDiagrams();
  initDiagramViewer();
  initHeadingLinks();
}

// One token of a stream, written exactly as markdown-it's own render loop
// writes it: rules may look at the neighbouring tokens, so it gets the whole list.
function renderOneToken(tokens, index, env) {
  const { renderer, options } = markdownParser;
  const token = tokens[index];
  if (token.type === 'inline') return renderer.renderInline(token.children, options, env);
  const rule = renderer.rules[token.type];
  return rule !== undefined ? rule(tokens, index, options, env, renderer) : renderer.renderToken(tokens, index, options, env);
}

// The steps that look at the whole content, once every block is in.
function finishingSteps() {
  lockUnplacedTasks();
  addHeadingAnchors();
  buildOutline();
}

// The latest render; an older one stops at its next slice.
let latest = { done: Promise.resolve() };

// Resolves once the latest render has put in every block, built the outline
// and drawn its diagrams (when a newer render replaces it, once that one has).
export async function renderSettled() {
  for (;;) {
    const job = latest;
    await job.done;
    if (job === latest) break;
  }
  await outlineSettled();
  await highlightSettled();
  await diagramsSettled();
}

// Puts in at once whatever the latest render still has to put in, for the
// readers that need the whole document now (find, export). Diagrams go on
// drawing in the background.
export function finishRender() {
  latest.complete?.();
}

// Everything the latest render still leaves for later, done before this
// resolves: the blocks still to go in, and the code and diagrams that wait for
// the reader to come near them. For the readers of the whole document (export, print).
export async function completeRender() {
  finishRender();
  await renderSettled();
  await highlightAll();
  await renderDiagrams();
}

function renderWhole(content, tokens, env, decorate) {
  forgetContentBlocks();
  const html = markdownParser.renderer.render(tokens, markdownParser.options, env);
  content.innerHTML = sanitizeDocument(html);
  decorate(childrenOf(content));
}

// Renders `text` into #content. Resolves once the first screen is shown (the
// blocks at the top, or around the reader's place with `keepScroll`); the rest
// goes in by slices that yield to input. Nothing here moves the reader: the
// scroll offset is set before anything waits.
export async function renderMarkdown(text, keepScroll = false) {
  const { content } = renderElements();
  // Only read when it is needed: reading forces a layout of the old content.
  const scrollTop = keepScroll ? content.scrollTop : 0;
  let finish;
  const job = { done: new Promise((resolve) => { finish = resolve; }) };
  latest = job;
  // marks #content while blocks are still going in (tests and benchmarks wait on it)
  content.removeAttribute('data-filling');
  try {
    frontMatterText = '';
    renderedText = text;
    beginHighlightGeneration();
    beginDiagramRender();
    const env = {};
    const tokens = markdownParser.parse(text, env);
    let tables = 0;
    const decorate = (nodes) => {
      resolveLocalImages(nodes);
      addCopyButtons(nodes);
      queueHighlighting(nodes);
      tables = makeTablesResizable(nodes, tables);
      queueDiagrams(nodes);
    };
    // Unchanged blocks keep their nodes; the result is the DOM the whole text
    // gives, and the whole text is rendered when that cannot be shown.
    const renderToken = (list, index) => renderOneToken(list, index, env);
    const plan = planContentBlocks(content, tokens, renderToken, renderContext.currentPath(), decorate);
    let done = true;
    if (plan) {
      done = plan.step(FIRST_SLICE_CHARS);
      // the reader's place has to exist before the view can return to it;
      // each step grows scrollHeight, which the rule cannot see
      // eslint-disable-next-line no-unmodified-loop-condition
      while (!done && scrollTop > 0 && content.scrollHeight < scrollTop + content.clientHeight) {
        done = plan.step(FIRST_SLICE_CHARS);
      }
    }
    if (!plan || plan.failed()) {
      tables = 0;
      renderWhole(content, tokens, env, decorate);
    }
    const render = { frontMatter: frontMatterText, isCurrent: () => latest === job };
    const card = renderFrontMatterCard(render);
    if (done) finishingSteps();
    content.scrollTop = scrollTop;
    await card;
    if (latest !== job) return; // the newer render owns #content now
    if (done) {
      await renderMath();
    } else {
      job.background = true;
      content.setAttribute('data-filling', '');
      fillInBackground(job, plan, () => {
        tables = 0;
        renderWhole(content, tokens, env, decorate);
      }, finish);
    }
  } finally {
    if (!job.background) finish();
  }
}

// The blocks after the first screen, a slice per task, then the outline.
async function fillInBackground(job, plan, whole, finish) {
  const size = new SliceSize({ initial: 16 * 1024, min: 4 * 1024, max: 1024 * 1024, targetMs: 8 });
  let completed = false;
  job.complete = () => {
    if (completed) return;
    completed = true;
    renderElements().content.removeAttribute('data-filling');
    while (!plan.step(Infinity));
    if (plan.abandoned()) return;
    if (plan.failed()) whole();
    finishingSteps();
    renderMath().catch((error) => console.error('render failed', error));
  };
  try {
    for (;;) {
      await nextTask();
      if (latest !== job || completed) return;
      const start = performance.now();
      const chars = size.size;
      const done = plan.step(chars);
      size.learn(chars, performance.now() - start);
      if (plan.abandoned()) return;
      if (plan.failed()) whole();
      if (done) break;
    }
    completed = true;
    finishingSteps();
    await renderMath();
  } catch (error) {
    console.error('render failed', error);
  } finally {
    if (latest === job) renderElements().content.removeAttribute('data-filling');
    finish();
  }
}
