import { readFileSync } from 'node:fs';
import { defineConfig } from 'vite';

// The version and the two outside addresses are fixed at build time. CMake passes
// them in the environment so they come from one place; a plain `npm run build`
// or `vitest` falls back to package.json's version and the project's defaults.
const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));
const settings = {
  version: process.env.TESSARY_VERSION || pkg.version,
  updateEndpoint: process.env.TESSARY_UPDATE_ENDPOINT
    || 'https://api.github.com/repos/tessary-app/tessary/releases/latest',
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

// The page is served from app://localhost/ by the host, so every asset path is
// absolute under /assets/ and nothing is inlined as a data URL (the security
// policy allows scripts only from the page's own origin).
export default defineConfig({
  root: 'page',
  base: '/',
  plugins: [mathTokenizerWithoutKatex()],
  define: {
    __APP_VERSION__: JSON.stringify(settings.version),
    __UPDATE_ENDPOINT__: JSON.stringify(settings.updateEndpoint),
    __PROJECT_PAGE__: JSON.stringify(settings.projectPage),
  },
  build: {
    outDir: process.env.TESSARY_PAGE_OUT || '../build/page-dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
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
