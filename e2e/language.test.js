// The interface language in the real window: it follows LANG (with no
// generated locales on the machine, as on a fresh desktop install) and the
// choice in the settings dialog, and every text the user meets on the way
// through a document is in it.
import { describe, test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitFor } from './harness.js';

const DOC = '# Notes\n\nSome text.\n';

const LOCALES = [
  {
    LANG: 'zh_TW.UTF-8',
    lang: 'zh-Hant',
    texts: {
      unsaved: ['有未存檔的變更，要在關閉文件前儲存嗎？', '儲存並關閉', '不儲存關閉', '取消'],
      settings: [
        '設定 / Settings',
        '英文字型 / Latin font',
        '中文字型 / CJK font',
        '軟體更新 / Updates',
        '檢查更新',
        '重設字型',
        '關閉',
      ],
      start: ['關於 / About', '最近開啟'],
      saveFailed: /^儲存失敗：Failed to write /,
      exportFailed: /^匯出失敗：/,
      replace: '取代',
      themeTitle: '主題：跟隨系統（點擊切換）',
    },
  },
  {
    LANG: 'en_US.UTF-8',
    lang: 'en',
    texts: {
      unsaved: [
        'You have unsaved changes. Save them before closing the document?',
        'Save and close',
        'Close without saving',
        'Cancel',
      ],
      settings: ['Settings', 'Latin font', 'CJK font', 'Updates', 'Check for updates', 'Reset fonts', 'Close'],
      start: ['About', 'Recent files'],
      saveFailed: /^Save failed: Failed to write /,
      exportFailed: /^Export failed: /,
      replace: 'Replace',
      themeTitle: 'Theme: follow system (click to change)',
    },
  },
];

const textsOf = (app, selectors) =>
  app.execute('return arguments[0].map((css) => document.querySelector(css)?.textContent ?? null)', selectors);
const toastText = (app) =>
  app.execute('const t = document.getElementById("toast"); return t.hidden ? null : t.textContent');
const typeInEditor = (app, extra) =>
  app.execute(
    `const editor = document.getElementById('editor');
  editor.value += arguments[0]; editor.dispatchEvent(new Event('input'));`,
    extra,
  );

for (const locale of LOCALES) {
  describe(`under LANG=${locale.LANG}`, () => {
    let app;
    before(async () => {
      app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': DOC }, env: { LANG: locale.LANG } });
      await waitFor(() => app.execute('return document.querySelector("#content h1")?.textContent === "Notes"'), {
        what: 'the document',
      });
    });
    after(async () => {
      await app?.close();
    });

    test('the page language and the settings dialog', async () => {
      assert.equal(await app.execute('return document.documentElement.lang'), locale.lang);
      assert.equal(await app.execute('return document.getElementById("theme-toggle").title'), locale.texts.themeTitle);
      await app.click('#settings-btn');
      const seen = await textsOf(app, [
        '#settings-heading',
        'label[for="font-latin"]',
        'label[for="font-cjk"]',
        '#settings-modal .settings-title[data-i18n="settings.updates"]',
        '#update-check',
        '#settings-reset',
        '#settings-close',
      ]);
      assert.deepEqual(seen, locale.texts.settings);
      await app.click('#settings-close');
    });

    test('the export toast', async () => {
      // Root ignores read-only modes: a folder in the file's place makes both writes fail.
      mkdirSync(join(app.files, 'doc.html'));
      try {
        await app.click('#export-btn');
        // The folder takes the name: the page asks first, then says why it could not write.
        await waitFor(() => app.execute('return !document.getElementById("replace-modal").hidden'), {
          what: 'the replace question',
        });
        assert.equal(
          await app.execute('return document.getElementById("replace-confirm").textContent'),
          locale.texts.replace,
        );
        await app.click('#replace-confirm');
        await waitFor(async () => locale.texts.exportFailed.test((await toastText(app)) ?? ''), {
          what: 'the export toast',
        });
      } finally {
        rmSync(join(app.files, 'doc.html'), { recursive: true });
      }
      // Edits for the unsaved-changes dialog below.
      await app.click('#edit-toggle');
      // the first switch to editing may wait for the editor's code
      await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
        what: 'edit mode',
      });
      await typeInEditor(app, ' more');
    });

    test('the unsaved-changes dialog, then the start screen', async () => {
      await app.click('#close-doc-btn');
      await waitFor(() => app.execute('return !document.getElementById("close-modal").hidden'), { what: 'the dialog' });
      assert.deepEqual(
        await textsOf(app, ['#close-question', '#modal-save', '#modal-discard', '#modal-cancel']),
        locale.texts.unsaved,
      );
      await app.click('#modal-discard');
      await waitFor(() => app.execute('return !!document.getElementById("about-open")'), { what: 'the start screen' });
      assert.deepEqual(await textsOf(app, ['#about-open', '#recent-list h3']), locale.texts.start);
      assert.equal(await app.wd('GET', '/title'), 'Tessary');
    });
  });
}

describe('switching in the settings dialog', () => {
  test('changes the open window at once and is kept for the next start', async () => {
    const app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': DOC }, env: { LANG: 'zh_TW.UTF-8' } });
    try {
      await waitFor(() => app.execute('return document.querySelector("#content h1")?.textContent === "Notes"'), {
        what: 'the document',
      });
      await app.click('#settings-btn');
      await app.execute(`const select = document.getElementById('ui-language');
        select.value = 'en'; select.dispatchEvent(new Event('change'));`);
      const after = await app.execute(`return {
        lang: document.documentElement.lang,
        heading: document.getElementById('settings-heading').textContent,
        close: document.getElementById('settings-close').textContent,
        discard: document.getElementById('modal-cancel').textContent,
        theme: document.getElementById('theme-toggle').title }`);
      assert.deepEqual(after, {
        lang: 'en',
        heading: 'Settings',
        close: 'Close',
        discard: 'Cancel',
        theme: 'Theme: follow system (click to change)',
      });

      await app.restart();
      await waitFor(() => app.execute('return document.getElementById("settings-close").textContent === "Close"'), {
        what: 'the English interface after a restart',
      });
    } finally {
      await app.close();
    }
  });
});
