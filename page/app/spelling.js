// The "check spelling" setting (off by default). WebKit's own checker marks
// the words; the host turns it on for the whole view with the dictionaries
// the system has (Hunspell's, through Enchant). The languages follow the
// interface language, English always among them: Debian has no Chinese
// dictionary (Chinese has no spelling to check), so in Chinese it is English.
// In the source editor, code, URLs and front matter carry no marks.
import { elementLookup } from './dom.js';
import { getLanguage, onLanguageChange } from './i18n.js';
import { webview } from '../shell/index.js';

export const SPELL_CHECK_KEY = 'spellCheck';

const DICTIONARIES = { en: ['en_US'], zh: [] };

const byId = elementLookup();

export const spellCheckOn = () => localStorage.getItem(SPELL_CHECK_KEY) === 'true';

export const spellingLanguages = (language) => [...new Set([...(DICTIONARIES[language] ?? []), 'en_US'])];

function apply() {
  const on = spellCheckOn();
  byId('editor')?.editor?.setSpellcheck(on);
  webview.setSpellChecking(on, spellingLanguages(getLanguage())).catch((error) => {
    console.error('spell checking failed', error);
  });
}

export function initSpelling() {
  const checkbox = byId('spell-check');
  checkbox.checked = spellCheckOn();
  checkbox.addEventListener('change', () => {
    localStorage.setItem(SPELL_CHECK_KEY, checkbox.checked ? 'true' : 'false');
    apply();
  });
  onLanguageChange(() => {
    if (spellCheckOn()) apply();
  });
  // off is the engine's own default: nothing to ask for
  if (spellCheckOn()) apply();
}
