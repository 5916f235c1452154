// Markdown colouring for the source editor: CodeMirror's own Markdown
// language with its GitHub extensions (tables, task lists, strikethrough,
// autolinks), front matter at the top, and each fence's language from
// CodeMirror's language list, whose grammars load when a fence first names
// them. Colours come from the stylesheet's `--syntax-*` properties, so both
// themes follow the page's colour sets.
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { languages } from '@codemirror/language-data';
import { HighlightStyle, syntaxHighlighting, syntaxTree } from '@codemirror/language';
import { Decoration, ViewPlugin } from '@codemirror/view';
import { tags } from '@lezer/highlight';
import { tooMuchMarkup } from '../render/inline-limit.js';

const FENCE_OF_FRONT_MATTER = /^---\s*$/;
const END_OF_FRONT_MATTER = /^(---|\.\.\.)\s*$/;

// A YAML block at the very top, as the preview reads it: shown as metadata,
// not as a rule and a heading.
const frontMatter = {
  defineNodes: [{ name: 'FrontMatter', block: true, style: tags.meta }],
  parseBlock: [
    {
      name: 'FrontMatter',
      before: 'HorizontalRule',
      parse(cx, line) {
        if (cx.lineStart !== 0 || cx.parentType().name !== 'Document' || !FENCE_OF_FRONT_MATTER.test(line.text))
          return false;
        const start = cx.lineStart;
        let closed = false;
        while (cx.nextLine()) {
          if (END_OF_FRONT_MATTER.test(line.text)) {
            closed = true;
            break;
          }
        }
        if (!closed) return false;
        const end = cx.lineStart + line.text.length;
        cx.nextLine();
        cx.addElement(cx.elt('FrontMatter', start, end));
        return true;
      },
    },
  ],
};

const colour = (name) => `var(--syntax-${name})`;

// The names match the stylesheet's properties; a test checks each against
// both backgrounds.
export const SYNTAX_COLOURS = [
  'heading',
  'link',
  'code',
  'quote',
  'mark',
  'meta',
  'keyword',
  'string',
  'number',
  'function',
  'property',
  'tag',
  'comment',
  'invalid',
];

const markdownStyle = HighlightStyle.define([
  { tag: tags.heading, color: colour('heading'), fontWeight: 'bold' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strong, fontWeight: 'bold' },
  { tag: tags.strikethrough, textDecoration: 'line-through' },
  { tag: [tags.link, tags.url], color: colour('link') },
  { tag: tags.monospace, color: colour('code') },
  { tag: tags.quote, color: colour('quote') },
  // the marks themselves: #, *, -, >, |, ``` and list numbers
  { tag: [tags.processingInstruction, tags.contentSeparator, tags.labelName], color: colour('mark') },
  { tag: tags.meta, color: colour('meta') },
  { tag: tags.comment, color: colour('comment'), fontStyle: 'italic' },
  {
    tag: [tags.keyword, tags.modifier, tags.operatorKeyword, tags.controlKeyword, tags.definitionKeyword],
    color: colour('keyword'),
  },
  { tag: [tags.string, tags.special(tags.string), tags.regexp, tags.character], color: colour('string') },
  { tag: [tags.number, tags.bool, tags.null, tags.atom, tags.unit], color: colour('number') },
  {
    tag: [
      tags.function(tags.variableName),
      tags.function(tags.propertyName),
      tags.typeName,
      tags.className,
      tags.namespace,
    ],
    color: colour('function'),
  },
  { tag: [tags.propertyName, tags.attributeName, tags.definition(tags.variableName)], color: colour('property') },
  { tag: [tags.tagName, tags.angleBracket], color: colour('tag') },
  { tag: tags.invalid, color: colour('invalid') },
]);

// A paragraph the preview shows as its text for its many markup characters
// is plain text to the editor's highlighting too: the syntax parser matched
// up the 200,000 markers of "*a" repeated, which held each keystroke for
// seconds. (Inline sections are parsed from their first position, where
// this rule, first in the list, takes the whole section.)
const plainMarkupRuns = {
  parseInline: [
    {
      name: 'PlainMarkupRun',
      before: 'Escape',
      parse: (cx, next, pos) => (pos === cx.offset && tooMuchMarkup(cx.text) ? cx.end : -1),
    },
  ],
};

export function markdownSupport() {
  return [
    markdown({
      base: markdownLanguage,
      codeLanguages: languages,
      addKeymap: false,
      extensions: [frontMatter, plainMarkupRuns],
    }),
    syntaxHighlighting(markdownStyle),
  ];
}

// Code, URLs and front matter are not prose: the engine's spell checker
// leaves elements marked spellcheck="false" alone, so their text is wrapped
// in such marks (the lines on screen only, as the view draws only those).
const NOT_PROSE = new Set([
  'InlineCode',
  'FencedCode',
  'CodeBlock',
  'URL',
  'Autolink',
  'FrontMatter',
  'HTMLBlock',
  'HTMLTag',
  'LinkLabel',
]);
const notProse = Decoration.mark({ attributes: { spellcheck: 'false' } });

function notProseMarks(view) {
  const ranges = [];
  const tree = syntaxTree(view.state);
  for (const { from, to } of view.visibleRanges) {
    tree.iterate({
      from,
      to,
      enter(node) {
        if (!NOT_PROSE.has(node.name)) return undefined;
        if (node.to > node.from) ranges.push(notProse.range(node.from, node.to));
        return false;
      },
    });
  }
  return Decoration.set(ranges, true);
}

export const unmarkedCode = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = notProseMarks(view);
    }

    update(update) {
      if (update.docChanged || update.viewportChanged || syntaxTree(update.startState) !== syntaxTree(update.state)) {
        this.decorations = notProseMarks(update.view);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
