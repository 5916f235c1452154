import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { defineConfig } from 'vite';

// The version and the two outside addresses are fixed at build time. CMake passes
// them in the environment so they come from one place; a plain `npm run build`
// or `vitest` falls back to package.json's version and the project's defaults.
const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));
const settings = {
  version: process.env.TESSARY_VERSION || pkg.version,
  updateEndpoint:
    process.env.TESSARY_UPDATE_ENDPOINT || 'https://api.github.com/repos/tessary-app/tessary/releases/latest',
  projectPage: process.env.TESSARY_PROJECT_PAGE || 'https://github.com/tessary-app/tessary',
};

// The math tokenizer requires KaTeX for renderers of its own, which the page
// replaces with lazy ones (page/render/math.js). Left alone, that require would
// put KaTeX (and its own older copy) into the main chunk, loaded for every
// document; it gets an empty module instead.
const UNUSED_KATEX = '\0tessary-unused-katex';
function mathTokenizerWithoutKatex() {
  return {
    name: 'tessary-math-tokenizer-without-katex',
    enforce: 'pre',
    resolveId(source, importer) {
      if (source === 'katex' && importer && importer.includes('/@vscode/markdown-it-katex/')) return UNUSED_KATEX;
      return null;
    },
    load(id) {
      return id === UNUSED_KATEX ? 'export default {};' : null;
    },
  };
}

// highlight.js keeps every language, each in a chunk of its own that the page
// loads when a block first needs it. The page has to know without loading
// anything which fence names a language (names and aliases, in any case) and
// which others a language draws on (HTML's script and style blocks are
// JavaScript and CSS): this module, computed here from the full library, tells it.
const HIGHLIGHT_LANGUAGES = '\0tessary-highlight-languages';
function highlightLanguageTable() {
  const table = () => {
    const hljs = createRequire(import.meta.url)('highlight.js');
    const names = hljs.listLanguages();
    const nameOf = new Map(names.map((name) => [hljs.getLanguage(name), name]));
    const languageOf = {};
    for (const name of names) {
      for (const key of [name, ...(hljs.getLanguage(name).aliases ?? [])]) {
        const found = hljs.getLanguage(key);
        if (found) languageOf[key.toLowerCase()] = nameOf.get(found);
      }
    }
    // A mode's sub-language is looked up by its registered name; an empty
    // list means "any language" (detected among all of them).
    const direct = new Map();
    for (const name of names) {
      const seen = new Set();
      const used = new Set();
      const walk = (value) => {
        if (value === null || typeof value !== 'object' || seen.has(value)) return;
        seen.add(value);
        if ('subLanguage' in value) {
          const sub = value.subLanguage;
          for (const each of Array.isArray(sub) ? (sub.length > 0 ? sub : ['*']) : [sub]) used.add(each);
        }
        for (const item of Object.values(value)) walk(item);
      };
      walk(hljs.getLanguage(name));
      direct.set(name, used);
    }
    const needs = {};
    for (const name of names) {
      const all = new Set();
      const visit = (each) => {
        for (const sub of direct.get(each) ?? []) {
          if (all.has(sub)) continue;
          all.add(sub);
          visit(sub);
        }
      };
      visit(name);
      all.delete(name);
      if (all.has('*')) needs[name] = '*';
      else if (all.size > 0) needs[name] = [...all].filter((sub) => names.includes(sub)).sort();
    }
    return { names, languageOf, needs };
  };
  return {
    name: 'tessary-highlight-languages',
    resolveId(source) {
      return source === 'virtual:highlight-languages' ? HIGHLIGHT_LANGUAGES : null;
    },
    load(id) {
      if (id !== HIGHLIGHT_LANGUAGES) return null;
      const { names, languageOf, needs } = table();
      const loaders = names.map(
        (name) => `  ${JSON.stringify(name)}: () => import(${JSON.stringify(`highlight.js/lib/languages/${name}`)}),`,
      );
      return [
        `export const LANGUAGE_OF = new Map(Object.entries(${JSON.stringify(languageOf)}));`,
        `export const NEEDS = new Map(Object.entries(${JSON.stringify(needs)}));`,
        `export const LOADERS = new Map(Object.entries({\n${loaders.join('\n')}\n}));`,
      ].join('\n');
    },
  };
}

// The page is served from app://localhost/ by the host, so every asset path is
// absolute under /assets/ and nothing is inlined as a data URL (the security
// policy allows scripts only from the page's own origin), except the tool
// bar's icons: as files, each was a request of its own to the host while the
// first document was being read, and the icons of the buttons that show only
// with a document were fetched when they showed, so the bar was drawn a
// frame or two after the document. Inline, the style sheet carries them
// (image sources allow data: URLs).
const TOOLBAR_ICON = /\/lucide-static\/icons\/[\w-]+\.svg$/;
const inlineToolbarIcons = (file) => TOOLBAR_ICON.test(file);

export default defineConfig({
  root: 'page',
  base: '/',
  plugins: [mathTokenizerWithoutKatex(), highlightLanguageTable()],
  define: {
    __APP_VERSION__: JSON.stringify(settings.version),
    __UPDATE_ENDPOINT__: JSON.stringify(settings.updateEndpoint),
    __PROJECT_PAGE__: JSON.stringify(settings.projectPage),
  },
  // the workers are started as modules; the parse worker builds the page's
  // parser, so its bundle needs the same plugins
  worker: { format: 'es', plugins: () => [mathTokenizerWithoutKatex(), highlightLanguageTable()] },
  build: {
    outDir: process.env.TESSARY_PAGE_OUT || '../build/page-dist',
    emptyOutDir: true,
    assetsInlineLimit: inlineToolbarIcons,
    modulePreload: { polyfill: false },
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
  test: {
    root: '.',
    include: ['page/tests/**/*.test.js'],
    environment: 'jsdom',
    setupFiles: ['page/tests/support/layout-stubs.js'],
    // Vitest blanks CSS imports by default, `?raw` ones included; the page
    // embeds highlight.js's own style texts and tests compare against them.
    css: { include: [/highlight\.js\/styles\//, /katex\/dist\//] },
  },
});
