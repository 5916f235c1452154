import { defineConfig } from 'vite';

// The page is served from app://localhost/ by the host, so every asset path is
// absolute under /assets/ and nothing is inlined as a data URL (the policy has
// no script data: source).
export default defineConfig({
  root: 'page',
  base: '/',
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
  },
});
