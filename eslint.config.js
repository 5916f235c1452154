// Lint rules are about correctness only; layout belongs to Prettier
// (`scripts/lint.sh --format`), so the two never disagree.
// Host commands reject with the host's error string (the bridge's contract),
// so throwing a string is allowed.
import js from '@eslint/js';
import globals from 'globals';

export default [
  {
    ignores: ['build*/**', 'node_modules/**', 'page/tests/fixtures/**/*.html', 'tests/corpus/**'],
  },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2024, sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'no-var': 'error',
      'prefer-const': ['error', { destructuring: 'all' }],
      'no-implicit-globals': 'error',
      'no-self-compare': 'error',
      'no-unmodified-loop-condition': 'error',
      'no-unreachable-loop': 'error',
      'no-constant-binary-expression': 'error',
    },
  },
  {
    // The page runs in WebKit; the build defines these constants.
    files: ['page/**/*.js', 'bench/render-bench/bench.js', 'bench/render-bench/shell-stub.js'],
    languageOptions: {
      globals: {
        ...globals.browser,
        __APP_VERSION__: 'readonly',
        __UPDATE_ENDPOINT__: 'readonly',
        __PROJECT_PAGE__: 'readonly',
      },
    },
  },
  {
    // Page tests run under Vitest's jsdom: both the browser and Node globals.
    files: ['page/tests/**/*.js'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['e2e/**/*.js', 'bench/**/*.js', 'scripts/**/*.js', '*.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
];
