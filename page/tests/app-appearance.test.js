import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';
import { LIGHT_CODE_FIXES } from '../render/code-style.js';

const doc = vi.hoisted(() => ({ currentPath: null, editMode: false, savedText: '', editorText: '', renders: [] }));
vi.mock('../render/pipeline.js', () => ({
  renderMarkdown: (text, keepScroll) => {
    doc.renders.push({ text, keepScroll });
    return Promise.resolve();
  },
}));
vi.mock('../app/document.js', () => ({
  getCurrentPath: () => doc.currentPath,
  getEditMode: () => doc.editMode,
  getSavedText: () => doc.savedText,
  getEditorText: () => doc.editorText,
}));

const hljsStyle = (name) =>
  readFileSync(join(__dirname, '..', '..', 'node_modules', 'highlight.js', 'styles', `${name}.min.css`), 'utf8');
// The light style carries the darker colours of the faintest tokens after it.
const GITHUB = hljsStyle('github') + LIGHT_CODE_FIXES;
const GITHUB_DARK = hljsStyle('github-dark');

// The system colour-scheme preference, switchable by the test.
const system = {
  dark: false,
  listeners: [],
  set(dark) {
    this.dark = dark;
    for (const listener of this.listeners) listener({ matches: dark });
  },
};

let appearance;

async function loadPage(storage = {}, { systemDark = false } = {}) {
  loadSkeleton();
  localStorage.clear();
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  Object.assign(doc, { currentPath: null, editMode: false, savedText: '', editorText: '', renders: [] });
  system.dark = systemDark;
  system.listeners = [];
  window.matchMedia = (query) => ({
    media: query,
    get matches() {
      return query === '(prefers-color-scheme: dark)' && system.dark;
    },
    addEventListener: (type, listener) => {
      if (type === 'change') system.listeners.push(listener);
    },
  });
  delete window.queryLocalFonts;
  vi.resetModules();
  appearance = await import('../app/appearance.js');
  appearance.initAppearance();
}

const root = () => document.documentElement;
const scaleProperty = () => root().style.getPropertyValue('--content-scale');
const highlightStyles = () => [...document.head.querySelectorAll('style')];
const click = (id) => document.getElementById(id).click();

describe('first start with empty storage', () => {
  test('stores exactly the seven keys with their defaults and applies them', async () => {
    await loadPage();
    const stored = Object.fromEntries(Object.keys(localStorage).map((key) => [key, localStorage.getItem(key)]));
    expect(stored).toEqual({
      theme: 'system',
      fontScale: '1',
      wideContent: 'true',
      fontLatin: 'system',
      fontCjk: 'system',
      fontLatinCustom: '',
      fontCjkCustom: '',
    });
    expect(root().dataset.theme).toBe('system');
    expect(scaleProperty()).toBe('1');
    expect(document.getElementById('layout').classList.contains('wide-content')).toBe(true);
    expect(document.getElementById('wide-toggle').classList.contains('on')).toBe(true);
    expect(doc.renders).toEqual([]);
  });
});

describe('text size', () => {
  test.each([
    { stored: '1.25', expected: '1.3' },
    { stored: '5', expected: '2.6' },
    { stored: '0', expected: '1' },
    { stored: 'abc', expected: '1' },
    { stored: '1.5x', expected: '1.5' },
    { stored: '0.1', expected: '0.6' },
  ])('stored "$stored" loads as $expected', async ({ stored, expected }) => {
    await loadPage({ fontScale: stored });
    expect(scaleProperty()).toBe(expected);
    expect(localStorage.getItem('fontScale')).toBe(expected);
  });

  test('steps stay on the one-decimal grid and stop at the bounds', async () => {
    await loadPage();
    const seen = [];
    for (let i = 0; i < 30; i += 1) {
      click('font-inc');
      seen.push(scaleProperty());
    }
    expect(seen.slice(0, 3)).toEqual(['1.1', '1.2', '1.3']);
    expect(seen.every((value) => /^\d(\.\d)?$/.test(value))).toBe(true);
    expect(seen.at(-1)).toBe('2.6');
    expect(localStorage.getItem('fontScale')).toBe('2.6');

    await loadPage();
    const down = [];
    for (let i = 0; i < 5; i += 1) {
      click('font-dec');
      down.push(scaleProperty());
    }
    expect(down).toEqual(['0.9', '0.8', '0.7', '0.6', '0.6']);
  });

  test('no re-render with a document open', async () => {
    await loadPage();
    doc.currentPath = '/a.md';
    appearance.changeFontScale(+0.1);
    expect(doc.renders).toEqual([]);
  });
});

describe('wide content', () => {
  test('stored "false" starts narrow; toggling flips class, button and storage', async () => {
    await loadPage({ wideContent: 'false' });
    const layout = document.getElementById('layout');
    const button = document.getElementById('wide-toggle');
    expect([layout.classList.contains('wide-content'), button.classList.contains('on')]).toEqual([false, false]);
    click('wide-toggle');
    expect([layout.classList.contains('wide-content'), button.classList.contains('on')]).toEqual([true, true]);
    expect(localStorage.getItem('wideContent')).toBe('true');
  });

  test('any stored value other than "true" is narrow', async () => {
    await loadPage({ wideContent: 'yes' });
    expect(localStorage.getItem('wideContent')).toBe('false');
  });
});

describe('theme', () => {
  test('clicks cycle button, attribute, storage and code style', async () => {
    await loadPage();
    expect(highlightStyles()).toHaveLength(1);
    const button = document.getElementById('theme-toggle');
    const states = [];
    for (let i = 0; i < 3; i += 1) {
      click('theme-toggle');
      states.push([
        button.dataset.setting,
        button.title,
        root().dataset.theme,
        localStorage.getItem('theme'),
        highlightStyles()[0].textContent === GITHUB_DARK
          ? 'dark'
          : highlightStyles()[0].textContent === GITHUB
            ? 'light'
            : '?',
      ]);
    }
    expect(states).toEqual([
      ['light', '主題：亮色（點擊切換）', 'light', 'light', 'light'],
      ['dark', '主題：暗色（點擊切換）', 'dark', 'dark', 'dark'],
      ['system', '主題：跟隨系統（點擊切換）', 'system', 'system', 'light'],
    ]);
    expect(highlightStyles()).toHaveLength(1);
  });

  test('the style element comes after the stylesheet link and the export gets the same texts', async () => {
    await loadPage({}, { systemDark: true });
    const style = highlightStyles()[0];
    const link = document.head.querySelector('link[rel="stylesheet"]');
    expect(link.compareDocumentPosition(style) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(style.textContent).toBe(GITHUB_DARK);
    expect(appearance.isDarkTheme()).toBe(true);
    expect(appearance.highlightStyleText(false)).toBe(GITHUB);
    expect(appearance.highlightStyleText(true)).toBe(GITHUB_DARK);
  });

  test.each([
    { stored: 'system', systemDark: true, dark: true },
    { stored: 'system', systemDark: false, dark: false },
    { stored: 'light', systemDark: true, dark: false },
    { stored: 'dark', systemDark: false, dark: true },
    { stored: 'sepia', systemDark: true, dark: false },
  ])('isDarkTheme for $stored with system dark $systemDark', async ({ stored, systemDark, dark }) => {
    await loadPage({ theme: stored }, { systemDark });
    expect(appearance.isDarkTheme()).toBe(dark);
  });

  test('an unknown stored value stays until a click moves it to "system"', async () => {
    await loadPage({ theme: 'sepia' });
    expect(localStorage.getItem('theme')).toBe('sepia');
    click('theme-toggle');
    expect(localStorage.getItem('theme')).toBe('system');
  });

  test('with a document open the theme change re-renders, keeping the scroll', async () => {
    await loadPage();
    Object.assign(doc, { currentPath: '/a.md', savedText: '# saved', editorText: '# edited' });
    click('theme-toggle');
    doc.editMode = true;
    click('theme-toggle');
    expect(doc.renders).toEqual([
      { text: '# saved', keepScroll: true },
      { text: '# edited', keepScroll: true },
    ]);
  });

  test('following the system swaps the code style only under "system"', async () => {
    await loadPage();
    doc.currentPath = '/a.md';
    system.set(true);
    expect(highlightStyles()[0].textContent).toBe(GITHUB_DARK);
    expect(doc.renders).toHaveLength(1);

    await loadPage({ theme: 'light' });
    doc.currentPath = '/a.md';
    system.set(true);
    expect(highlightStyles()[0].textContent).toBe(GITHUB);
    expect(doc.renders).toEqual([]);
  });
});

describe('reading fonts', () => {
  test.each([
    { name: 'trimmed and quoted', input: '  Segoe UI ', expected: '"Segoe UI"' },
    { name: 'quotes inside removed', input: `My "Odd" Font's`, expected: '"My Odd Fonts"' },
    { name: 'comma means a ready list', input: ' "A B", serif ', expected: '"A B", serif' },
    { name: 'only spaces', input: '   ', expected: '' },
  ])('quoteFontName: $name', async ({ input, expected }) => {
    await loadPage();
    expect(appearance.quoteFontName(input)).toBe(expected);
  });

  test.each([
    {
      name: 'both system',
      storage: {},
      expected:
        'system-ui, "Noto Sans", "DejaVu Sans", Cantarell, Ubuntu, "Liberation Sans", sans-serif, "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji"',
    },
    {
      name: 'serif with kai',
      storage: { fontLatin: 'serif', fontCjk: 'kai' },
      expected:
        '"Noto Serif", "DejaVu Serif", "Liberation Serif", "AR PL UKai TW", "AR PL UKai TW MBE", "TW-Kai", serif, "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji"',
    },
    {
      name: 'custom Latin',
      storage: { fontLatin: 'custom', fontLatinCustom: '  Segoe UI  ' },
      expected: '"Segoe UI", sans-serif, "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji"',
    },
    {
      name: 'custom Latin list used as written',
      storage: { fontLatin: 'custom', fontLatinCustom: 'Foo,Bar' },
      expected: 'Foo,Bar, sans-serif, "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji"',
    },
    {
      name: 'blank custom Latin left out',
      storage: { fontLatin: 'custom', fontLatinCustom: '   ', fontCjk: 'notosans' },
      expected:
        '"Noto Sans CJK TC", "Noto Sans TC", "Source Han Sans TC", sans-serif, "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji"',
    },
    {
      name: 'mono with custom CJK',
      storage: { fontLatin: 'mono', fontCjk: 'custom', fontCjkCustom: 'LXGW WenKai' },
      expected:
        '"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", ui-monospace, "LXGW WenKai", monospace, "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji"',
    },
    {
      name: 'unknown ids fall back to the first entries',
      storage: { fontLatin: 'gone', fontCjk: 'gone' },
      expected:
        'system-ui, "Noto Sans", "DejaVu Sans", Cantarell, Ubuntu, "Liberation Sans", sans-serif, "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji"',
    },
    {
      name: 'a preset of earlier versions reads as the system font',
      storage: { fontCjk: 'jhenghei' },
      expected:
        'system-ui, "Noto Sans", "DejaVu Sans", Cantarell, Ubuntu, "Liberation Sans", sans-serif, "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji"',
    },
  ])('font list: $name', async ({ storage, expected }) => {
    await loadPage(storage);
    expect(root().style.getPropertyValue('--reading-font')).toBe(expected);
  });

  test('selects list the fonts in order, then "custom"', async () => {
    await loadPage();
    const options = (id) => [...document.getElementById(id).options].map((o) => [o.value, o.textContent]);
    expect(options('font-latin')).toEqual([
      ['system', '系統預設 Sans'],
      ['serif', '襯線 Serif（Noto Serif / DejaVu Serif）'],
      ['helvetica', '無襯線 Sans（Noto Sans / Liberation Sans）'],
      ['verdana', 'DejaVu Sans 字型'],
      ['mono', '等寬 Mono'],
      ['custom', '自訂… / Custom…'],
    ]);
    expect(options('font-cjk').map(([value]) => value)).toEqual([
      'system',
      'notosans',
      'notoserif',
      'wqy',
      'ming',
      'kai',
      'custom',
    ]);
  });

  test('choosing custom shows and focuses the input; typing applies; reset keeps the names', async () => {
    await loadPage();
    const select = document.getElementById('font-latin');
    const input = document.getElementById('font-latin-custom');
    select.value = 'custom';
    select.dispatchEvent(new Event('change'));
    expect(input.hidden).toBe(false);
    expect(document.activeElement).toBe(input);
    input.value = 'Fira Sans';
    input.dispatchEvent(new Event('input'));
    expect(root().style.getPropertyValue('--reading-font')).toBe(
      '"Fira Sans", sans-serif, "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji"',
    );
    expect(localStorage.getItem('fontLatinCustom')).toBe('Fira Sans');

    click('settings-reset');
    expect([select.value, document.getElementById('font-cjk').value]).toEqual(['system', 'system']);
    expect(input.hidden).toBe(true);
    expect(input.value).toBe('Fira Sans');
    expect(localStorage.getItem('fontLatinCustom')).toBe('Fira Sans');
    select.value = 'custom';
    select.dispatchEvent(new Event('change'));
    expect(root().style.getPropertyValue('--reading-font').startsWith('"Fira Sans"')).toBe(true);
  });
});

describe('settings dialog', () => {
  test('opens from the button; a click inside the box keeps it; the backdrop closes it', async () => {
    await loadPage();
    const modal = document.getElementById('settings-modal');
    click('settings-btn');
    expect(modal.hidden).toBe(false);
    expect(appearance.isSettingsOpen()).toBe(true);
    modal.querySelector('.settings-title').click();
    expect(modal.hidden).toBe(false);
    modal.click();
    expect(modal.hidden).toBe(true);
    click('settings-btn');
    click('settings-close');
    expect(modal.hidden).toBe(true);
  });

  test('local fonts are queried once, distinct non-empty families in order', async () => {
    await loadPage();
    let calls = 0;
    let answer;
    window.queryLocalFonts = () => {
      calls += 1;
      return new Promise((resolve) => {
        answer = resolve;
      });
    };
    click('settings-btn');
    click('settings-close');
    click('settings-btn');
    answer([{ family: 'Zed' }, { family: '' }, { family: 'Alpha' }, { family: 'Zed' }]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls).toBe(1);
    expect([...document.getElementById('font-list').options].map((o) => o.value)).toEqual(['Zed', 'Alpha']);
  });

  test('a refused font query is ignored and not retried', async () => {
    await loadPage();
    let calls = 0;
    window.queryLocalFonts = () => {
      calls += 1;
      return Promise.reject(new Error('denied'));
    };
    click('settings-btn');
    await new Promise((resolve) => setTimeout(resolve, 0));
    click('settings-close');
    click('settings-btn');
    expect(calls).toBe(1);
    expect(document.getElementById('font-list').childElementCount).toBe(0);
  });
});

describe('fonts the system lacks', () => {
  // A canvas whose text widths depend on the first family of the font: the
  // installed ones draw wider than the fallbacks, missing ones like them.
  const INSTALLED = ['DejaVu Sans', 'Noto Sans CJK TC'];
  function fakeCanvas() {
    return vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => ({
      font: '',
      measureText() {
        const first = /^72px "([^"]+)"/.exec(this.font)?.[1];
        return { width: INSTALLED.includes(first) ? 120 : 100 };
      },
    }));
  }
  const note = (id) => {
    const element = document.getElementById(id);
    return element.hidden ? null : element.textContent;
  };

  test.each([
    {
      name: 'installed presets say nothing',
      storage: { fontLatin: 'verdana', fontCjk: 'notosans' },
      latin: null,
      cjk: null,
    },
    {
      name: 'a preset none of whose fonts is there names them',
      storage: { fontLatin: 'verdana', fontCjk: 'kai' },
      latin: null,
      cjk: '這台電腦沒有這個字型，會以預設字型顯示：AR PL UKai TW, AR PL UKai TW MBE, TW-Kai',
    },
    { name: 'one installed member of the list is enough', storage: { fontLatin: 'system' }, latin: null, cjk: null },
    {
      name: 'a typed name that is not there',
      storage: { fontLatin: 'custom', fontLatinCustom: 'Nope Sans' },
      latin: '這台電腦沒有這個字型，會以預設字型顯示：Nope Sans',
      cjk: null,
    },
    { name: 'the system CJK choice has nothing to lack', storage: { fontCjk: 'system' }, latin: null, cjk: null },
  ])('$name', async ({ storage, latin, cjk }) => {
    const spy = fakeCanvas();
    try {
      await loadPage(storage);
      appearance.openSettings();
      expect(note('font-latin-missing')).toBe(latin);
      expect(note('font-cjk-missing')).toBe(cjk);
    } finally {
      spy.mockRestore();
    }
  });

  test('choosing an installed preset clears the note at once', async () => {
    const spy = fakeCanvas();
    try {
      await loadPage({ fontCjk: 'ming' });
      appearance.openSettings();
      expect(note('font-cjk-missing')).not.toBeNull();
      const select = document.getElementById('font-cjk');
      select.value = 'notosans';
      select.dispatchEvent(new Event('change'));
      expect(note('font-cjk-missing')).toBeNull();
    } finally {
      spy.mockRestore();
    }
  });

  test('namedFamilies leaves generic names out and unquotes the rest', async () => {
    await loadPage();
    expect(appearance.namedFamilies('system-ui, "Noto Sans", \'DejaVu Sans\', serif, Cantarell')).toEqual([
      'Noto Sans',
      'DejaVu Sans',
      'Cantarell',
    ]);
  });
});

describe('interface language in the settings dialog', () => {
  test('choosing English redraws the open page in English and is remembered', async () => {
    await loadPage({ theme: 'dark' });
    const { setLanguage } = await import('../app/i18n.js');
    setLanguage('zh');
    const select = document.getElementById('ui-language');
    expect(select.value).toBe('system');
    select.value = 'en';
    select.dispatchEvent(new Event('change'));
    expect(localStorage.getItem('language')).toBe('en');
    expect(root().lang).toBe('en');
    expect(document.getElementById('theme-toggle').title).toBe('Theme: dark (click to change)');
    expect(document.querySelector('label[for="font-latin"]').textContent).toBe('Latin font');
    expect(document.getElementById('settings-close').textContent).toBe('Close');
    const labels = [...document.getElementById('font-cjk').options].map((o) => o.textContent);
    expect(labels[0]).toBe('System default');
    expect(labels.at(-1)).toBe('Custom…');

    select.value = 'zh';
    select.dispatchEvent(new Event('change'));
    expect(root().lang).toBe('zh-Hant');
    expect(document.getElementById('theme-toggle').title).toBe('主題：暗色（點擊切換）');
    expect(document.querySelector('label[for="font-latin"]').textContent).toBe('英文字型 / Latin font');
  });

  test('the choice keeps the fonts chosen in the selects', async () => {
    await loadPage({ fontLatin: 'mono', fontCjk: 'notoserif' });
    const { chooseLanguage } = await import('../app/i18n.js');
    chooseLanguage('en');
    expect([document.getElementById('font-latin').value, document.getElementById('font-cjk').value]).toEqual([
      'mono',
      'notoserif',
    ]);
  });
});

test('resetFontScale goes back to 1 from any size', async () => {
  await loadPage({ fontScale: '2.3' });
  appearance.resetFontScale();
  expect(scaleProperty()).toBe('1');
  expect(localStorage.getItem('fontScale')).toBe('1');
});
