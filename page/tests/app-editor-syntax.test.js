// The editor's Markdown highlighting on paragraphs the preview shows as text.
import { describe, test, expect } from 'vitest';
import { EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { markdownSupport } from '../app/editor-markdown.js';

function nodeCounts(doc) {
  const state = EditorState.create({ doc, extensions: markdownSupport() });
  const tree = ensureSyntaxTree(state, state.doc.length, 30_000);
  const counts = {};
  tree.iterate({
    enter(node) {
      counts[node.name] = (counts[node.name] ?? 0) + 1;
    },
  });
  return counts;
}

describe('a paragraph with a pathological run of markers', () => {
  // Matching up 200,000 emphasis markers held each keystroke for seconds.
  test('is plain text, and the paragraphs around it keep their markup', () => {
    const counts = nodeCounts(`*before*\n\n${'*a'.repeat(100_000)}\n\n*after* \`code\`\n`);
    expect(counts.Emphasis).toBe(2);
    expect(counts.InlineCode).toBe(1);
    expect(counts.Paragraph).toBe(3);
  });

  test('a long paragraph of ordinary markup keeps it', () => {
    expect(nodeCounts(`${'*a* '.repeat(2000)}\n`).Emphasis).toBe(2000);
  });
});
