// Appearance settings: colour theme, text size, content width and reading
// fonts. Each is kept in local storage and applied through the root element,
// the #layout classes and the one highlight style element; only a theme change
// re-renders, and only when a document is open.
import githubStyle from 'highlight.js/styles/github.min.css?raw';
import githubDarkStyle from 'highlight.js/styles/github-dark.min.css?raw';
import { renderMarkdown } from '../render/pipeline.js';
import { getCurrentPath, getEditMode, getEditorText, getSavedText } from './document.js';
import { elementLookup } from './dom.js';

const SCALE_MIN = 0.6;
const SCALE_MAX = 2.6;
const CUSTOM = 'custom';
const CUSTOM_LABEL = '自訂… / Custom…';

export const LATIN_FONTS = [
  { id: 'system', label: '系統預設 Sans', stack: '-apple-system, BlinkMacSystemFont, "Segoe UI", "Noto Sans", Helvetica, Arial', generic: 'sans-serif' },
  { id: 'serif', label: 'Serif (Georgia)', stack: 'Georgia, "Times New Roman"', generic: 'serif' },
  { id: 'helvetica', label: 'Helvetica / Arial', stack: 'Helvetica, Arial', generic: 'sans-serif' },
  { id: 'verdana', label: 'Verdana', stack: 'Verdana, Geneva', generic: 'sans-serif' },
  { id: 'mono', label: '等寬 Mono', stack: 'ui-monospace, Consolas', generic: 'monospace' },
];

export const CJK_FONTS = [
  { id: 'system', label: '系統預設', stack: '' },
  { id: 'jhenghei', label: '微軟正黑體', stack: '"Microsoft JhengHei", "Microsoft YaHei"' },
  { id: 'pingfang', label: '蘋方 PingFang', stack: '"PingFang TC", "PingFang SC"' },
  { id: 'notosans', label: '思源黑體 Noto Sans', stack: '"Noto Sans TC", "Noto Sans CJK TC"' },
  { id: 'notoserif', label: '思源宋體 Noto Serif', stack: '"Noto Serif TC", "Noto Serif CJK TC"' },
  { id: 'kai', label: '標楷體', stack: '"DFKai-SB", "BiauKai", "Kaiti TC"' },
];

const THEME_PRESENTATION = {
  system: { text: '🖥️', title: '主題:跟隨系統 (點擊切換)' },
  light: { text: '☀️', title: '主題:亮色 (點擊切換)' },
  dark: { text: '🌙', title: '主題:暗色 (點擊切換)' },
};
const NEXT_THEME = { system: 'light', light: 'dark', dark: 'system' };

const byId = elementLookup();

// Page state, restored from local storage when the module loads.
let themeSetting;
let contentScale;
let wideContentOn;
let latinFontId;
let cjkFontId;
let latinCustomName;
let cjkCustomName;
let fontsQueried = false;
loadSettings();

let darkQuery = null;
let highlightStyleEl = null;

// The leading decimal number of a stored "fontScale"; 1 when absent, when the
// text does not begin with a number, or when that number is 0.
// Example: parseScale('1.25px') === 1.25; parseScale('abc') === 1.
export function parseScale(stored) {
  const match = /^[+-]?(\d+\.?\d*|\.\d+)/.exec(stored ?? '');
  const value = match ? Number(match[0]) : 0;
  return value !== 0 ? value : 1;
}

function loadSettings() {
  themeSetting = localStorage.getItem('theme') ?? 'system';
  contentScale = parseScale(localStorage.getItem('fontScale'));
  wideContentOn = parseWide(localStorage.getItem('wideContent'));
  latinFontId = localStorage.getItem('fontLatin') ?? 'system';
  cjkFontId = localStorage.getItem('fontCjk') ?? 'system';
  latinCustomName = localStorage.getItem('fontLatinCustom') ?? '';
  cjkCustomName = localStorage.getItem('fontCjkCustom') ?? '';
}

function parseWide(stored) {
  return stored === null || stored === 'true';
}

function systemPrefersDark() {
  darkQuery ??= window.matchMedia?.('(prefers-color-scheme: dark)') ?? null;
  return Boolean(darkQuery?.matches);
}

export function isDarkTheme() {
  return themeSetting === 'dark' || (themeSetting === 'system' && systemPrefersDark());
}

// highlight.js's own minified github / github-dark text; the HTML export embeds
// the same text so an exported page looks like the view.
export function highlightStyleText(dark) {
  return dark ? githubDarkStyle : githubStyle;
}

function ensureHighlightStyle() {
  if (!highlightStyleEl || !highlightStyleEl.isConnected) {
    highlightStyleEl = document.createElement('style');
    highlightStyleEl.textContent = highlightStyleText(isDarkTheme());
    document.head.append(highlightStyleEl);
  }
  return highlightStyleEl;
}

export function applyTheme() {
  document.documentElement.dataset.theme = themeSetting;
  ensureHighlightStyle().textContent = highlightStyleText(isDarkTheme());
  // A stored value outside the three keeps its meaning (not dark unless the
  // system is) and shows as "system" until the next click moves it there.
  const presentation = THEME_PRESENTATION[themeSetting] ?? THEME_PRESENTATION.system;
  const button = byId('theme-toggle');
  button.textContent = presentation.text;
  button.title = presentation.title;
  localStorage.setItem('theme', themeSetting);
  if (getCurrentPath()) {
    // Not awaited: the diagrams are redrawn in the new theme when it completes.
    renderMarkdown(getEditMode() ? getEditorText() : getSavedText(), true);
  }
}

export function cycleTheme() {
  themeSetting = NEXT_THEME[themeSetting] ?? 'system';
  applyTheme();
}

// Rounds to one decimal (half up) before clamping, so repeated ±0.1 steps stay
// on the grid: 1.1 + 0.1 gives 1.2, not 1.2000000000000002.
export function applyFontScale() {
  const rounded = Math.round(contentScale * 10) / 10;
  contentScale = Math.min(SCALE_MAX, Math.max(SCALE_MIN, rounded));
  const text = String(contentScale);
  document.documentElement.style.setProperty('--content-scale', text);
  localStorage.setItem('fontScale', text);
}

export function changeFontScale(step) {
  contentScale += step;
  applyFontScale();
}

export function applyWideContent() {
  byId('layout').classList.toggle('wide-content', wideContentOn);
  byId('wide-toggle').classList.toggle('on', wideContentOn);
  localStorage.setItem('wideContent', wideContentOn ? 'true' : 'false');
}

export function toggleWideContent() {
  wideContentOn = !wideContentOn;
  applyWideContent();
}

// A typed font name as a font-family member: trimmed; a name with a comma is
// taken as a ready-made list and kept as written; otherwise quotes inside are
// dropped and one pair of double quotes goes around it.
// Example: quoteFontName('  Segoe UI ') === '"Segoe UI"'.
export function quoteFontName(name) {
  const trimmed = name.trim();
  if (trimmed === '') return '';
  if (trimmed.includes(',')) return trimmed;
  return `"${trimmed.replace(/["']/g, '')}"`;
}

// The reading-font list for the given choices: Latin fonts, then CJK fonts
// (which supply the characters the Latin fonts lack), then the generic family
// and the two emoji fonts; empty members are left out.
export function readingFontList(latinId, cjkId, latinCustom, cjkCustom) {
  let latinPart;
  let generic;
  if (latinId === CUSTOM) {
    latinPart = quoteFontName(latinCustom);
    generic = 'sans-serif';
  } else {
    const entry = LATIN_FONTS.find((font) => font.id === latinId) ?? LATIN_FONTS[0];
    latinPart = entry.stack;
    generic = entry.generic;
  }
  const cjkPart = cjkId === CUSTOM
    ? quoteFontName(cjkCustom)
    : (CJK_FONTS.find((font) => font.id === cjkId) ?? CJK_FONTS[0]).stack;
  return [latinPart, cjkPart, generic, '"Apple Color Emoji"', '"Segoe UI Emoji"']
    .filter((member) => member !== '')
    .join(', ');
}

export function applyReadingFont() {
  const list = readingFontList(latinFontId, cjkFontId, latinCustomName, cjkCustomName);
  document.documentElement.style.setProperty('--reading-font', list);

  byId('font-latin').value = latinFontId;
  byId('font-cjk').value = cjkFontId;
  const latinCustom = byId('font-latin-custom');
  const cjkCustom = byId('font-cjk-custom');
  latinCustom.hidden = latinFontId !== CUSTOM;
  cjkCustom.hidden = cjkFontId !== CUSTOM;
  latinCustom.value = latinCustomName;
  cjkCustom.value = cjkCustomName;

  localStorage.setItem('fontLatin', latinFontId);
  localStorage.setItem('fontCjk', cjkFontId);
  localStorage.setItem('fontLatinCustom', latinCustomName);
  localStorage.setItem('fontCjkCustom', cjkCustomName);
}

function fillFontSelect(select, fonts) {
  for (const font of [...fonts, { id: CUSTOM, label: CUSTOM_LABEL }]) {
    const option = document.createElement('option');
    option.value = font.id;
    option.textContent = font.label;
    select.append(option);
  }
}

// Fills the custom inputs' suggestion list from the local-font query, at most
// once per page. The flag is set before the wait, so a second opening while the
// query is pending does nothing; absence or refusal leaves the list empty.
async function fillFontSuggestions() {
  if (fontsQueried) return;
  fontsQueried = true;
  if (typeof window.queryLocalFonts !== 'function') return;
  let fonts;
  try {
    fonts = await window.queryLocalFonts();
  } catch {
    return;
  }
  const list = byId('font-list');
  const seen = new Set();
  for (const font of fonts) {
    const family = font?.family;
    if (!family || seen.has(family)) continue;
    seen.add(family);
    const option = document.createElement('option');
    option.value = family;
    list.append(option);
  }
}

export function openSettings() {
  byId('settings-modal').hidden = false;
  fillFontSuggestions();
}

export function closeSettings() {
  byId('settings-modal').hidden = true;
}

export function isSettingsOpen() {
  return !byId('settings-modal').hidden;
}

// Load-time work: the highlight style element first, then the stored settings
// applied (every key written back), the selects filled and the controls wired.
export function initAppearance() {
  loadSettings();
  ensureHighlightStyle();
  applyFontScale();
  applyWideContent();
  applyTheme();
  fillFontSelect(byId('font-latin'), LATIN_FONTS);
  fillFontSelect(byId('font-cjk'), CJK_FONTS);
  applyReadingFont();

  systemPrefersDark();
  darkQuery?.addEventListener('change', () => {
    if (themeSetting === 'system') applyTheme();
  });

  byId('theme-toggle').addEventListener('click', () => cycleTheme());
  byId('font-inc').addEventListener('click', () => changeFontScale(+0.1));
  byId('font-dec').addEventListener('click', () => changeFontScale(-0.1));
  byId('wide-toggle').addEventListener('click', () => toggleWideContent());
  byId('settings-btn').addEventListener('click', () => openSettings());
  byId('settings-close').addEventListener('click', () => closeSettings());
  byId('settings-modal').addEventListener('click', (event) => {
    if (event.target === event.currentTarget) closeSettings();
  });

  byId('font-latin').addEventListener('change', (event) => {
    latinFontId = event.target.value;
    applyReadingFont();
    if (latinFontId === CUSTOM) byId('font-latin-custom').focus();
  });
  byId('font-cjk').addEventListener('change', (event) => {
    cjkFontId = event.target.value;
    applyReadingFont();
    if (cjkFontId === CUSTOM) byId('font-cjk-custom').focus();
  });
  byId('font-latin-custom').addEventListener('input', (event) => {
    latinCustomName = event.target.value;
    applyReadingFont();
  });
  byId('font-cjk-custom').addEventListener('input', (event) => {
    cjkCustomName = event.target.value;
    applyReadingFont();
  });
  byId('settings-reset').addEventListener('click', () => {
    latinFontId = 'system';
    cjkFontId = 'system';
    applyReadingFont();
  });
}
