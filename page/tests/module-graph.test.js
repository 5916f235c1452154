import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test, expect } from 'vitest';
import { importGraph, importCycles } from '../../scripts/page-imports.js';

// Every module the page's entry loads before anything is shown.
function loadedFirst(graph = importGraph()) {
  const seen = new Set();
  const visit = (module) => {
    if (seen.has(module)) return;
    seen.add(module);
    for (const next of graph.get(module) ?? []) visit(next);
  };
  visit('main.js');
  return [...seen].sort();
}

// The renderer takes texts, the language, the application's state and the
// host's paths from its render context: an import of app/ or shell/ from
// render/ would point the layers the wrong way.
const RENDER_MAY_NOT_IMPORT = /^(app|shell)\//;

function inwardImports(graph = importGraph()) {
  const found = [];
  for (const [module, imports] of graph) {
    if (!module.startsWith('render/')) continue;
    for (const target of imports) if (RENDER_MAY_NOT_IMPORT.test(target)) found.push(`${module} -> ${target}`);
  }
  return found.sort();
}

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

  test('finds a render module that imports the application or the shell', () => {
    const graph = new Map([
      ['render/a.js', ['render/b.js', 'lib/c.js']],
      ['render/b.js', ['shell/paths.js']],
      ['app/d.js', ['render/a.js', 'shell/index.js']],
      ['render/e.js', ['app/i18n.js']],
    ]);
    expect(inwardImports(graph)).toEqual(['render/b.js -> shell/paths.js', 'render/e.js -> app/i18n.js']);
  });

  test('the renderer imports nothing from the application or the shell', () => {
    expect(inwardImports()).toEqual([]);
  });

  // The editor is loaded on first use or when idle: neither its view nor any
  // CodeMirror package may be imported by what the first load runs.
  test("the first load holds none of the editor's code", () => {
    const first = loadedFirst();
    expect(first).toContain('app/document.js');
    expect(first).not.toContain('app/editor-view.js');
    const page = join(__dirname, '..');
    const codeMirror = first.filter((module) =>
      /\bfrom\s*['"]@(codemirror|lezer)\//.test(readFileSync(join(page, module), 'utf8')),
    );
    expect(codeMirror).toEqual([]);
  });
});
