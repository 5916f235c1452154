// Appearance settings: colour theme, text size, content width and reading
// fonts. Each is kept in local storage and applied through the root element,
// the #layout classes and the one highlight style element; only a theme change
// re-renders, and only when a document is open.
import { codeStyleText } from '../render/code-style.js';
import { renderMarkdown } from '../render/pipeline.js';
import { getCurrentPath, getEditMode, getEditorText, getSavedText } from './document.js';
import { elementLookup } from './dom.js';
import { t, onLanguageChange, languageSetting, chooseLanguage } from './i18n.js';

const SCALE_MIN = 0.6;
const SCALE_MAX = 2.6;
const CUSTOM = 'custom';

// Fonts a Linux desktop has, by their fontconfig family names: the desktop's
// own interface font (system-ui follows GNOME's and KDE's setting), then the
// Noto, DejaVu and Liberation families Debian and most distributions install.
// A label is a key of the language tables; `check` lists the families whose
// absence the settings dialog reports (generic names are always there).
export const LATIN_FONTS = [
  {
    id: 'system',
    label: 'font.latin.system',
    stack: 'system-ui, "Noto Sans", "DejaVu Sans", Cantarell, Ubuntu, "Liberation Sans"',
    generic: 'sans-serif',
  },
  {
    id: 'serif',
    label: 'font.latin.serif',
    stack: '"Noto Serif", "DejaVu Serif", "Liberation Serif"',
    generic: 'serif',
  },
  {
    id: 'helvetica',
    label: 'font.latin.sans',
    stack: '"Noto Sans", "Liberation Sans", "Nimbus Sans", Arial, Helvetica',
    generic: 'sans-serif',
  },
  { id: 'verdana', label: 'font.latin.dejavu', stack: '"DejaVu Sans", Verdana', generic: 'sans-serif' },
  {
    id: 'mono',
    label: 'font.latin.mono',
    stack: '"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", ui-monospace',
    generic: 'monospace',
  },
];

export const CJK_FONTS = [
  { id: 'system', label: 'font.cjk.system', stack: '' },
  { id: 'notosans', label: 'font.cjk.notosans', stack: '"Noto Sans CJK TC", "Noto Sans TC", "Source Han Sans TC"' },
  {
    id: 'notoserif',
    label: 'font.cjk.notoserif',
    stack: '"Noto Serif CJK TC", "Noto Serif TC", "Source Han Serif TC"',
  },
  { id: 'wqy', label: 'font.cjk.wqy', stack: '"WenQuanYi Zen Hei", "WenQuanYi Micro Hei"' },
  { id: 'ming', label: 'font.cjk.ming', stack: '"AR PL UMing TW", "AR PL UMing TW MBE"' },
  { id: 'kai', label: 'font.cjk.kai', stack: '"AR PL UKai TW", "AR PL UKai TW MBE", "TW-Kai"' },
];

const GENERIC_FAMILIES = new Set([
  'system-ui',
  'ui-monospace',
  'ui-sans-serif',
  'ui-serif',
  'sans-serif',
  'serif',
  'monospace',
  'cursive',
  'fantasy',
]);

// The button's icon follows `data-setting` in the stylesheet; the title says
// the setting in words.
const THEME_PRESENTATION = {
  system: { title: 'theme.system' },
  light: { title: 'theme.light' },
  dark: { title: 'theme.dark' },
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
  latinFontId = knownFontId(localStorage.getItem('fontLatin'), LATIN_FONTS);
  cjkFontId = knownFontId(localStorage.getItem('fontCjk'), CJK_FONTS);
  latinCustomName = localStorage.getItem('fontLatinCustom') ?? '';
  cjkCustomName = localStorage.getItem('fontCjkCustom') ?? '';
}

// A stored preset that no longer exists (the Windows and macOS names of
// earlier versions) reads as the system font rather than as a blank choice.
function knownFontId(stored, fonts) {
  return stored === CUSTOM || fonts.some((font) => font.id === stored) ? stored : 'system';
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

// The code colours for the theme; the HTML export embeds the same text so an
// exported page looks like the view.
export function highlightStyleText(dark) {
  return codeStyleText(dark);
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
  presentTheme();
  localStorage.setItem('theme', themeSetting);
  if (getCurrentPath()) {
    // Not awaited: the diagrams are redrawn in the new theme when it completes.
    renderMarkdown(getEditMode() ? getEditorText() : getSavedText(), true);
  }
}

function presentTheme() {
  const presentation = THEME_PRESENTATION[themeSetting] ?? THEME_PRESENTATION.system;
  const button = byId('theme-toggle');
  button.dataset.setting = THEME_PRESENTATION[themeSetting] ? themeSetting : 'system';
  button.title = t(presentation.title);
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

export function resetFontScale() {
  contentScale = 1;
  applyFontScale();
}

export function applyWideContent() {
  byId('layout').classList.toggle('wide-content', wideContentOn);
  byId('wide-toggle').classList.toggle('on', wideContentOn);
  byId('wide-toggle').setAttribute('aria-pressed', String(wideContentOn));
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
// and the emoji fonts; empty members are left out.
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
  const cjkPart =
    cjkId === CUSTOM ? quoteFontName(cjkCustom) : (CJK_FONTS.find((font) => font.id === cjkId) ?? CJK_FONTS[0]).stack;
  return [latinPart, cjkPart, generic, '"Noto Color Emoji"', '"Apple Color Emoji"', '"Segoe UI Emoji"']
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

  presentMissingFonts();

  localStorage.setItem('fontLatin', latinFontId);
  localStorage.setItem('fontCjk', cjkFontId);
  localStorage.setItem('fontLatinCustom', latinCustomName);
  localStorage.setItem('fontCjkCustom', cjkCustomName);
}

function fillFontSelect(select, fonts) {
  const chosen = select.value;
  select.replaceChildren();
  for (const font of [...fonts, { id: CUSTOM, label: 'font.custom' }]) {
    const option = document.createElement('option');
    option.value = font.id;
    option.textContent = t(font.label);
    select.append(option);
  }
  if (chosen) select.value = chosen;
}

// The named families of a font-family list, unquoted, generic names left out.
// Example: namedFamilies('system-ui, "Noto Sans", serif') gives ['Noto Sans'].
export function namedFamilies(list) {
  return list
    .split(',')
    .map((member) =>
      member
        .trim()
        .replace(/^["']|["']$/g, '')
        .trim(),
    )
    .filter((name) => name !== '' && !GENERIC_FAMILIES.has(name.toLowerCase()));
}

// Whether the system has `family`. A family that is not installed falls back
// to the next in the list, so text drawn with it measures exactly like the
// fallback; a real font differs from at least one of two unlike fallbacks.
const probeCanvas = typeof document !== 'undefined' ? document.createElement('canvas') : null;
export function fontInstalled(family, sample = 'mmmmmmmmmlli 永和國字體') {
  const context = probeCanvas?.getContext?.('2d');
  if (!context) return true;
  const quoted = `"${family.replace(/["\\]/g, '')}"`;
  return ['monospace', 'serif'].some((fallback) => {
    context.font = `72px ${fallback}`;
    const plain = context.measureText(sample).width;
    context.font = `72px ${quoted}, ${fallback}`;
    return context.measureText(sample).width !== plain;
  });
}

// The families of a chosen list none of which the system has; empty when at
// least one of them is there (the list then shows in that one).
function missingFamilies(list) {
  const named = namedFamilies(list);
  if (named.length === 0 || named.some((family) => fontInstalled(family))) return [];
  return named;
}

// The notes matter only while the dialog shows them; measuring fonts at every
// keystroke elsewhere would be wasted.
function presentMissingFonts() {
  if (!isSettingsOpen()) return;
  const latinList =
    latinFontId === CUSTOM
      ? quoteFontName(latinCustomName)
      : (LATIN_FONTS.find((font) => font.id === latinFontId) ?? LATIN_FONTS[0]).stack;
  const cjkList =
    cjkFontId === CUSTOM
      ? quoteFontName(cjkCustomName)
      : (CJK_FONTS.find((font) => font.id === cjkFontId) ?? CJK_FONTS[0]).stack;
  for (const [id, list] of [
    ['font-latin-missing', latinList],
    ['font-cjk-missing', cjkList],
  ]) {
    const note = byId(id);
    const missing = missingFamilies(list);
    note.hidden = missing.length === 0;
    note.textContent = missing.length === 0 ? '' : t('settings.fontMissing', { fonts: missing.join(', ') });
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

let focusBeforeSettings = null;

export function openSettings() {
  focusBeforeSettings = document.activeElement;
  byId('ui-language').value = languageSetting();
  byId('settings-modal').hidden = false;
  presentMissingFonts();
  byId('settings-close').focus();
  fillFontSuggestions();
}

export function closeSettings() {
  byId('settings-modal').hidden = true;
  if (focusBeforeSettings?.isConnected) focusBeforeSettings.focus({ preventScroll: true });
  focusBeforeSettings = null;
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
  onLanguageChange(() => {
    presentTheme();
    fillFontSelect(byId('font-latin'), LATIN_FONTS);
    fillFontSelect(byId('font-cjk'), CJK_FONTS);
    byId('font-latin').value = latinFontId;
    byId('font-cjk').value = cjkFontId;
    presentMissingFonts();
  });
  byId('ui-language').value = languageSetting();
  byId('ui-language').addEventListener('change', (event) => chooseLanguage(event.target.value));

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
