import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, test } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';
import {
  TABLES, t, languageForLocale, resolveLanguage, setLanguage, translateTree, htmlLang, chooseLanguage,
  getLanguage,
} from '../app/i18n.js';

const PAGE = join(__dirname, '..');
const HAN = /[\u3400-\u9fff\uf900-\ufaff]/;

beforeEach(() => {
  localStorage.clear();
  setLanguage('zh');
});

describe('language from the system locale', () => {
  test.each([
    ['zh-TW', 'zh'], ['zh_TW.UTF-8', 'zh'], ['zh', 'zh'], ['ZH-hk', 'zh'], ['zh-Hant-TW', 'zh'],
    ['zh_CN.GB2312', 'zh'], ['zh@variant', 'zh'],
    ['en-US', 'en'], ['fr-FR', 'en'], ['', 'en'], [undefined, 'en'], [null, 'en'],
    ['zu-ZA', 'en'], ['zha', 'en'], ['C', 'en'], [' zh-TW ', 'zh'],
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
    expect(t('toast.saveFailed', { error: '<b>$&</b>' })).toBe('儲存失敗: <b>$&</b>');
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
    const untranslated = Object.entries(TABLES.en)
      .filter(([key, text]) => key !== 'settings.preview' && HAN.test(text));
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
  const snapshot = () => [...document.querySelectorAll('[data-i18n], [data-i18n-title], [data-i18n-label], [data-i18n-placeholder]')]
    .map((element) => [element.textContent, element.getAttribute('title'), element.getAttribute('aria-label'),
      element.getAttribute('placeholder')]);

  test('the Chinese table is exactly the markup\'s own texts', () => {
    loadSkeleton({ startScreen: true });
    const before = snapshot();
    translateTree(document);
    expect(snapshot()).toEqual(before);
  });

  test('English replaces the texts and Chinese puts every one back', () => {
    loadSkeleton({ startScreen: true });
    const before = snapshot();
    setLanguage('en');
    expect(document.getElementById('modal-discard').textContent).toBe('Close without saving');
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
