// The page's module graph: which module imports which, and any cycle.
//   node scripts/page-imports.js     prints every module's imports, then the cycles
// page/tests/module-graph.test.js keeps the graph free of cycles.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const PAGE = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'page');
// Static imports and re-exports of the page's own modules ("./", "../").
const IMPORT =
  /(?:^|\n)\s*(?:import|export)\s[^'"]*?\sfrom\s*['"](\.{1,2}\/[^'"]+)['"]|(?:^|\n)\s*import\s*['"](\.{1,2}\/[^'"]+)['"]/g;

function pageModules(folder = PAGE) {
  const found = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) {
      if (name !== 'tests') found.push(...pageModules(path));
    } else if (name.endsWith('.js')) {
      found.push(path);
    }
  }
  return found;
}

// Module (relative to page/) -> the modules it imports, sorted.
export function importGraph() {
  const graph = new Map();
  for (const file of pageModules()) {
    const source = readFileSync(file, 'utf8');
    const imports = new Set();
    for (const match of source.matchAll(IMPORT)) {
      const target = (match[1] ?? match[2]).replace(/\?.*$/, '');
      if (target.endsWith('.js')) imports.add(relative(PAGE, resolve(dirname(file), target)));
    }
    graph.set(relative(PAGE, file), [...imports].sort());
  }
  return graph;
}

// Every cycle found by a depth-first walk, each as the list of modules on it,
// the first repeated at the end.
export function importCycles(graph = importGraph()) {
  const cycles = [];
  const state = new Map(); // module -> 'open' while on the walk's path, 'done' after
  const path = [];
  const visit = (module) => {
    state.set(module, 'open');
    path.push(module);
    for (const next of graph.get(module) ?? []) {
      if (state.get(next) === 'open') cycles.push([...path.slice(path.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    path.pop();
    state.set(module, 'done');
  };
  for (const module of [...graph.keys()].sort()) if (!state.has(module)) visit(module);
  return cycles;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const graph = importGraph();
  for (const [module, imports] of [...graph].sort()) console.log(`${module} -> ${imports.join(', ') || '(none)'}`);
  const cycles = importCycles(graph);
  console.log(cycles.length ? `cycles:\n${cycles.map((cycle) => `  ${cycle.join(' -> ')}`).join('\n')}` : 'no cycles');
}
