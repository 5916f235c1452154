import { describe, test, expect } from 'vitest';
import { importGraph, importCycles } from '../../scripts/page-imports.js';

describe('the page module graph', () => {
  test('sees the imports the page has', () => {
    const graph = importGraph();
    expect(graph.get('main.js')).toContain('app/document.js');
    expect(graph.get('render/pipeline.js')).toContain('render/front-matter.js');
  });

  test('finds a cycle when there is one', () => {
    const graph = new Map([
      ['a.js', ['b.js']],
      ['b.js', ['c.js']],
      ['c.js', ['a.js']],
      ['d.js', ['a.js']],
    ]);
    expect(importCycles(graph)).toEqual([['a.js', 'b.js', 'c.js', 'a.js']]);
  });

  test('has no cycle: modules import one way', () => {
    expect(importCycles()).toEqual([]);
  });
});
