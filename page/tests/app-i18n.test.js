import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, test } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';
import {
  TABLES,
  t,
  languageForLocale,
  resolveLanguage,
  setLanguage,
  translateTree,
  htmlLang,
  chooseLanguage,
  getLanguage,
} from '../app/i18n.js';
import { presentUnsavedDialog } from '../app/unsaved-dialog.js';
import { isEnglishOnly, englishOnlyTexts } from './support/english-only.js';

const PAGE = join(__dirname, '..');
const HAN = /[\u3400-\u9fff\uf900-\ufaff]/;

beforeEach(() => {
  localStorage.clear();
  setLanguage('zh');
});

describe('language from the system locale', () => {
  test.each([
    ['zh-TW', 'zh'],
    ['zh_TW.UTF-8', 'zh'],
    ['zh', 'zh'],
    ['ZH-hk', 'zh'],
    ['zh-Hant-TW', 'zh'],
    ['zh_CN.GB2312', 'zh'],
    ['zh@variant', 'zh'],
    ['en-US', 'en'],
    ['fr-FR', 'en'],
    ['', 'en'],
    [undefined, 'en'],
    [null, 'en'],
    ['zu-ZA', 'en'],
    ['zha', 'en'],
    ['C', 'en'],
    [' zh-TW ', 'zh'],
  ])('%s → %s', (locale, expected) => {
    expect(languageForLocale(locale)).toBe(expected);
  });

  test.each([
    ['en', 'zh-TW', 'en', 'a stored choice wins over the system'],
    ['zh', 'en-US', 'zh', 'either way'],
    ['system', 'zh-TW', 'zh', '"system" follows the locale'],
    ['klingon', 'zh-TW', 'zh', 'an unknown stored value counts as "system"'],
    [null, 'de-DE', 'en', 'nothing stored'],
  ])('stored %s, locale %s → %s (%s)', (setting, locale, expected) => {
    expect(resolveLanguage(setting, locale)).toBe(expected);
  });

  test('the page language attribute names the language', () => {
    expect([htmlLang('zh'), htmlLang('en')]).toEqual(['zh-Hant', 'en']);
  });
});

describe('lookup', () => {
  test('parameters fill their places; unknown ones stay as written', () => {
    expect(t('toast.exported', { name: 'a.html' })).toBe('已匯出 a.html');
    expect(t('toast.exported', { other: 1 })).toBe('已匯出 {name}');
    expect(t('toast.saveFailed', { error: '<b>$&</b>' })).toBe('儲存失敗：<b>$&</b>');
    setLanguage('en');
    expect(t('toast.exported', { name: 'a.html' })).toBe('Exported a.html');
  });

  test('an unknown key shows as itself, never as nothing', () => {
    expect(t('no.such.key')).toBe('no.such.key');
  });

  test('an unknown language falls back to English', () => {
    setLanguage('xx');
    expect(getLanguage()).toBe('en');
  });
});

describe('the two tables', () => {
  test('have the same keys', () => {
    expect(Object.keys(TABLES.en).sort()).toEqual(Object.keys(TABLES.zh).sort());
  });

  test('English has no Chinese left in it, apart from the font sample', () => {
    const untranslated = Object.entries(TABLES.en).filter(
      ([key, text]) => key !== 'settings.preview' && HAN.test(text),
    );
    expect(untranslated).toEqual([]);
  });

  test('every key the page code and the markup use is in the tables', () => {
    const sources = [];
    for (const folder of ['app', 'render', 'shell']) {
      for (const name of readdirSync(join(PAGE, folder))) {
        if (name.endsWith('.js')) sources.push(readFileSync(join(PAGE, folder, name), 'utf8'));
      }
    }
    const html = readFileSync(join(PAGE, 'index.html'), 'utf8');
    const used = new Set();
    for (const source of sources) {
      for (const match of source.matchAll(/\bt\('([\w.]+)'/g)) used.add(match[1]);
      for (const match of source.matchAll(/\blabel: '([\w.]+)'/g)) used.add(match[1]);
      for (const match of source.matchAll(/\btitle: '([\w.]+)'/g)) used.add(match[1]);
    }
    for (const match of html.matchAll(/data-i18n(?:-\w+)?="([\w.]+)"/g)) used.add(match[1]);
    expect(used.size).toBeGreaterThan(50);
    expect([...used].filter((key) => !(key in TABLES.zh))).toEqual([]);
  });
});

describe('the skeleton in each language', () => {
  const snapshot = () =>
    [...document.querySelectorAll('[data-i18n], [data-i18n-title], [data-i18n-label], [data-i18n-placeholder]')].map(
      (element) => [
        element.textContent,
        element.getAttribute('title'),
        element.getAttribute('aria-label'),
        element.getAttribute('placeholder'),
      ],
    );

  test("the Chinese table is exactly the markup's own texts", () => {
    loadSkeleton({ startScreen: true });
    const before = snapshot();
    translateTree(document);
    expect(snapshot()).toEqual(before);
  });

  test('English replaces the texts and Chinese puts every one back', () => {
    loadSkeleton({ startScreen: true });
    const before = snapshot();
    setLanguage('en');
    expect(document.getElementById('modal-cancel').textContent).toBe('Cancel');
    expect(document.getElementById('about-open').textContent).toBe('About');
    expect(document.documentElement.lang).toBe('en');
    const english = document.body.innerText ?? document.body.textContent;
    expect(english.replace('敏捷的棕色狐狸', '').replace('繁體中文', '')).not.toMatch(HAN);
    setLanguage('zh');
    expect(snapshot()).toEqual(before);
    expect(document.documentElement.lang).toBe('zh-Hant');
  });

  test('chooseLanguage stores the choice and notifies', () => {
    loadSkeleton();
    chooseLanguage('en');
    expect(localStorage.getItem('language')).toBe('en');
    expect(document.getElementById('settings-reset').textContent).toBe('Reset fonts');
    chooseLanguage('bogus');
    expect(localStorage.getItem('language')).toBe('system');
  });
});

describe('nothing English-only in the Chinese interface', () => {
  test.each([
    ['開啟檔案（Ctrl+O）', false],
    ['設定 / Settings', false],
    ['Tessary', false],
    ['GitHub ↗', false],
    ['HTML', false],
    ['v{version}', false],
    ['Ctrl+Shift+\\', false],
    ['Open file', true],
    ['Fit to screen', true],
    ['Draft', true],
    ['Reset', true],
    ['A− Decrease', true],
  ])('%s → English-only %s', (text, expected) => {
    expect(isEnglishOnly(text)).toBe(expected);
  });

  test('every text of the Chinese table', () => {
    // The About dialog's description is a pair: its English line stands under
    // the Chinese one, marked lang="en".
    const paired = new Set(['about.descSecond']);
    expect(Object.entries(TABLES.zh).filter(([key, text]) => !paired.has(key) && isEnglishOnly(text))).toEqual([]);
  });

  test('every text, title and name of the skeleton, in every dialog and for every unsaved-changes question', () => {
    loadSkeleton();
    setLanguage('en');
    setLanguage('zh');
    expect(englishOnlyTexts(document.body)).toEqual([]);
    for (const action of ['doc', 'switch', 'window']) {
      presentUnsavedDialog(action);
      expect(englishOnlyTexts(document.getElementById('close-modal'))).toEqual([]);
    }
  });

  test('Chinese sentences end and pause with full-width marks', () => {
    // An ASCII comma, colon or question mark right after a Han character.
    const ascii = /[\u3400-\u9fff][,:?;!]/;
    expect(Object.entries(TABLES.zh).filter(([, text]) => ascii.test(text))).toEqual([]);
  });
});

describe('the unsaved-changes dialog names the action', () => {
  test.each([
    ['doc', 'zh', '有未存檔的變更，要在關閉文件前儲存嗎？', '儲存並關閉', '不儲存關閉'],
    ['switch', 'zh', '有未存檔的變更，要在開啟另一個檔案前儲存嗎？', '儲存並開啟', '不儲存開啟'],
    ['window', 'zh', '有未存檔的變更，要在結束前儲存嗎？', '儲存並結束', '不儲存結束'],
    [
      'switch',
      'en',
      'You have unsaved changes. Save them before opening another file?',
      'Save and open',
      'Open without saving',
    ],
    ['window', 'en', 'You have unsaved changes. Save them before quitting?', 'Save and quit', 'Quit without saving'],
  ])('%s in %s', (action, lang, question, save, discard) => {
    loadSkeleton();
    setLanguage(lang);
    presentUnsavedDialog(action);
    const texts = ['close-question', 'modal-save', 'modal-discard'].map(
      (id) => document.getElementById(id).textContent,
    );
    expect(texts).toEqual([question, save, discard]);
  });

  test('a language switch while it is open rewords it for the same action', () => {
    loadSkeleton();
    presentUnsavedDialog('switch');
    setLanguage('en');
    expect(document.getElementById('modal-save').textContent).toBe('Save and open');
  });
});
