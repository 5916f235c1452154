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
import { highlightFence, beginHighlightGeneration } from './highlight.js';
import { renderContext, renderElements } from './context.js';
import { updateContentBlocks, forgetContentBlocks } from './content-blocks.js';
import { sanitizeDocument, markOwnElement } from './sanitize.js';
import { renderFrontMatterCard } from './front-matter.js';
import { resolveLocalImages, addCopyButtons, makeTablesResizable } from './decorations.js';
import { buildOutline } from './outline.js';
import { renderDiagrams, initDiagramViewer } from './diagrams.js';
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
// Counts renders, so that a step resuming after an await can tell whether a
// later render has replaced what it works on.
let renderGeneration = 0;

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

// Each step works on the current children of #content; it gets the render's
// record: { frontMatter } (what this parse found, whatever renders follow)
// and isCurrent() (false once a later render has started).
// The awaited ones must settle before the next step starts: the card has to be
// first in #content before anything else looks, and diagrams take their final
// size before the scroll position is restored.
const postRenderSteps = [
  { step: renderFrontMatterCard, awaited: true },
  { step: resolveLocalImages, awaited: false },
  { step: addCopyButtons, awaited: false },
  { step: makeTablesResizable, awaited: false },
  { step: lockUnplacedTasks, awaited: false },
  { step: addHeadingAnchors, awaited: false },
  { step: buildOutline, awaited: false },
  { step: renderMath, awaited: true },
  { step: renderDiagrams, awaited: true },
];

// Wires the diagram viewer's controls. page/main.js calls it once at load,
// before the first render.
export function initRenderer() {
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

export async function renderMarkdown(text, keepScroll = false) {
  const { content } = renderElements();
  // Only read when it is needed: reading forces a layout of the old content.
  const scrollTop = keepScroll ? content.scrollTop : 0;
  frontMatterText = '';
  renderedText = text;
  beginHighlightGeneration();
  const env = {};
  const tokens = markdownParser.parse(text, env);
  // Unchanged blocks keep their nodes; the result is the DOM the whole text
  // gives, and the whole text is rendered when that cannot be shown.
  const renderToken = (list, index) => renderOneToken(list, index, env);
  if (!updateContentBlocks(content, tokens, renderToken, renderContext.currentPath())) {
    forgetContentBlocks();
    const html = markdownParser.renderer.render(tokens, markdownParser.options, env);
    content.innerHTML = sanitizeDocument(html);
  }
  const generation = ++renderGeneration;
  const render = { frontMatter: frontMatterText, isCurrent: () => generation === renderGeneration };
  for (const { step, awaited } of postRenderSteps) {
    if (awaited) await step(render);
    else step(render);
  }
  content.scrollTop = keepScroll ? scrollTop : 0;
}
