// The page's Markdown parser: markdown-it with the plugins and renderer rules
// the view is written with. Nothing here touches the DOM or keeps state
// between parses, so the page and the parse worker build the same parser.
import MarkdownIt from 'markdown-it';
import taskLists from 'markdown-it-task-lists';
import frontMatter from 'markdown-it-front-matter';
import footnote from 'markdown-it-footnote';
import mark from 'markdown-it-mark';
import sup from 'markdown-it-sup';
import { full as emoji } from 'markdown-it-emoji';
import mathTokens from '@vscode/markdown-it-katex';
import { highlightFence } from './highlight.js';
import { markOwnElement } from './sanitize.js';
import { lazyMathRendering } from './math.js';
import { githubAlerts } from './alerts.js';
import { headingAnchors } from './slugs.js';
import { taskSourceLines } from './task-lines.js';
import { closedFrontMatterOnly, frontMatterInEnv } from './front-matter-rule.js';
import { githubFootnotes } from './footnotes.js';
import { githubStrikethrough } from './strikethrough.js';
import { githubAutolinks } from './autolinks.js';
import { githubTagFilter } from './tag-filter.js';
import { wholeWordEmoji } from './emoji.js';
import { limitInlineElements } from './inline-limit.js';

// createMarkdownParser()
//
// A new parser. What a parse finds out about the whole text it leaves in the
// `env` it is given: `env.frontMatter` (the raw text of the document's front
// matter, absent when it has none) beside markdown-it's `env.references` and
// the footnotes' `env.footnotes`. The parser itself keeps nothing from a parse.
export function createMarkdownParser() {
  const md = new MarkdownIt('default', {
    html: true,
    // markdown-it's linkify links bare domains ("README.md"); GitHub's rules
    // are githubAutolinks below
    linkify: false,
    typographer: true,
    highlight: highlightFence,
  })
    .use(taskLists, { enabled: true, label: true })
    .use(taskSourceLines)
    // the text comes out through frontMatterInEnv, per parse
    .use(frontMatter, () => {})
    .use(closedFrontMatterOnly)
    .use(frontMatterInEnv)
    .use(footnote)
    .use(githubFootnotes)
    .use(githubAlerts)
    .use(mathTokens.default ?? mathTokens)
    .use(lazyMathRendering)
    .use(mark)
    .use(sup)
    .use(githubStrikethrough)
    .use(githubAutolinks)
    // Only ":name:" codes: GitHub turns no ":)" into a face, and neither do we.
    .use(emoji, { shortcuts: {} })
    .use(wholeWordEmoji)
    .use(githubTagFilter)
    .use(limitInlineElements)
    .use(headingAnchors)
    // Setext headings are off: "---" under a paragraph is a rule, "===" stays text.
    .disable('lheading');

  // A diagram fence is the one place the renderer writes an app class
  // (`pre.mermaid`); the mark lets it through the class stripping that the
  // document's own raw HTML gets.
  const fenceRule = md.renderer.rules.fence;
  md.renderer.rules.fence = (tokens, index, options, env, renderer) => {
    const html = fenceRule(tokens, index, options, env, renderer);
    return html.startsWith('<pre class="mermaid">') ? markOwnElement(html) : html;
  };
  return md;
}

// The attribute that `markOwnElement` adds to a start tag, with this realm's
// mark (each page and each worker has its own).
export function ownMarkAttribute() {
  return markOwnElement('<i>').slice('<i'.length, -1);
}
