// Interface language: one table of texts per language and the lookup `t`.
//
// The Chinese table holds the interface's original texts, character for
// character, including the ones that were always English (tooltips) and the
// paired ones ("設定 / Settings"). The English table is the same interface in
// English only. A key missing from English falls back to Chinese, a key missing
// from both is shown as itself, so a forgotten entry is visible, never blank.
//
// The language follows the system locale ("zh…" → Chinese, anything else →
// English) unless the user picked one in the settings dialog ("language" in
// local storage: "system", "zh" or "en").

export const LANGUAGE_KEY = 'language';
export const LANGUAGES = ['zh', 'en'];
const HTML_LANG = { zh: 'zh-Hant', en: 'en' };

const zh = {
  'app.name': 'Tessary',

  // toolbar
  'toolbar.open.title': 'Open file (Ctrl+O)',
  'toolbar.open.label': 'Open file',
  'toolbar.files.title': 'File explorer (Ctrl+B)',
  'toolbar.files.label': 'File explorer',
  'toolbar.fontDec.title': 'Decrease font (Ctrl+-)',
  'toolbar.fontDec.label': 'A− Decrease font size',
  'toolbar.fontInc.title': 'Increase font (Ctrl++)',
  'toolbar.fontInc.label': 'A+ Increase font size',
  'toolbar.wide.title': '寬版 / 窄版切換 (Ctrl+Shift+\\)',
  'toolbar.wide.label': 'Toggle wide content',
  'toolbar.theme.label': 'Toggle color theme',
  'toolbar.settings.title': '設定',
  'toolbar.settings.label': 'Settings',
  'toolbar.save.title': 'Save (Ctrl+S)',
  'toolbar.save.label': 'Save',
  'toolbar.saved.label': 'Saved',
  'toolbar.export.title': 'Export to HTML',
  'toolbar.export.label': 'Export to HTML',
  'toolbar.export.text': '⬇ HTML',
  'toolbar.print.title': 'Print or save as PDF (Ctrl+P)',
  'toolbar.print.label': 'Print',
  'toolbar.history.text': '🕘 版本記錄',
  'toolbar.history.title': '版本記錄 / History',
  'toolbar.history.label': '版本記錄 / History',
  'toolbar.edit.title': 'Toggle edit mode (Ctrl+E)',
  'toolbar.edit.label': 'Toggle edit mode',
  'toolbar.preview.label': 'Preview (leave edit mode)',
  'toolbar.toc.title': 'Toggle outline (Ctrl+\\)',
  'toolbar.toc.label': 'Toggle outline',
  'toolbar.close.title': 'Close document — back to home',
  'toolbar.close.label': 'Close document',
  'toolbar.more.title': '更多',
  'toolbar.more.label': 'More',

  'edit.enter': '✎ Edit',
  'edit.leave': '👁 Preview',
  'save.dirty': '💾 Save*',
  'save.clean': '💾 Saved',
  'save.initial': '💾 Save',

  'theme.system': '主題:跟隨系統 (點擊切換)',
  'theme.light': '主題:亮色 (點擊切換)',
  'theme.dark': '主題:暗色 (點擊切換)',

  // find bar
  'find.placeholder': 'Find…',
  'find.label': 'Find',
  'find.prev.title': 'Previous (Shift+Enter)',
  'find.prev.label': 'Previous match',
  'find.next.title': 'Next (Enter)',
  'find.next.label': 'Next match',
  'find.close.title': 'Close (Esc)',
  'find.close.label': 'Close find',
  'find.noMatch': '無相符',

  // layout panels
  'panel.files': 'File explorer',
  'panel.toc': 'Table of contents',
  'editor.placeholder': 'Markdown source…',
  'editor.label': 'Markdown source',
  'content.label': 'Document',

  // empty state
  'empty.about': '關於 / About',
  'recents.heading': '最近開啟',

  // diagram viewer
  'diagram.label': 'Diagram viewer',
  'diagram.zoomOut': 'Zoom out',
  'diagram.zoomIn': 'Zoom in',
  'diagram.reset': 'Reset',
  'diagram.reset.title': 'Fit to screen',
  'diagram.close.title': 'Close (Esc)',
  'diagram.close.label': 'Close diagram viewer',

  // settings dialog
  'settings.title': '設定 / Settings',
  'settings.latin': '英文字型 / Latin font',
  'settings.cjk': '中文字型 / CJK font',
  'settings.fontPlaceholder': '輸入字型名稱…',
  'settings.preview': 'The quick brown fox — 敏捷的棕色狐狸 0123',
  'settings.language': '介面語言 / Language',
  'settings.language.system': '跟隨系統 / System',
  'settings.privacy': '隱私 / Privacy',
  'settings.blockRemoteImages': '封鎖遠端圖片 / Block remote images',
  'settings.updates': '軟體更新 / Updates',
  'settings.version': '目前版本 ',
  'settings.check': '檢查更新',
  'settings.reset': '重設字型',
  'settings.close': '關閉',
  'settings.fontMissing': '這台電腦沒有這個字型,會以預設字型顯示:{fonts}',
  'font.custom': '自訂… / Custom…',
  'font.latin.system': '系統預設 Sans',
  'font.latin.serif': 'Serif (Noto Serif / DejaVu Serif)',
  'font.latin.sans': 'Sans (Noto Sans / Liberation Sans)',
  'font.latin.dejavu': 'DejaVu Sans',
  'font.latin.mono': '等寬 Mono',
  'font.cjk.system': '系統預設',
  'font.cjk.notosans': '思源黑體 Noto Sans',
  'font.cjk.notoserif': '思源宋體 Noto Serif',
  'font.cjk.wqy': '文泉驛正黑 WenQuanYi Zen Hei',
  'font.cjk.ming': '文鼎明體 AR PL UMing',
  'font.cjk.kai': '文鼎楷書 AR PL UKai',

  // update check
  'update.checking': '檢查中…',
  'update.upToDate': '已是最新版本 ✓',
  'update.newer': '發現新版 v{version}',
  'update.failed': '無法檢查更新(請確認網路)',
  'update.download': '前往下載',

  // About
  'about.desc': '輕量、完全本機、開源的 Markdown 檢視器與編輯器。',
  'about.descSecond': 'A lightweight, local-first, open-source viewer and editor for Markdown.',
  'about.github': 'GitHub ↗',
  'about.close': '關閉',

  // unsaved-changes dialog
  'unsaved.question': '有未存檔的變更,要在關閉前儲存嗎?',
  'unsaved.save': '儲存並關閉',
  'unsaved.discard': '不儲存關閉',
  'unsaved.cancel': '取消',

  // toasts and messages
  'toast.saveFailed': '儲存失敗: {error}',
  'toast.viewRestarted': '檢視已重新啟動,未存檔的變更已還原 / The view was restarted; your unsaved changes were restored',
  'conflict.message': '此檔案已被其他程式變更,而你有未存檔的編輯。/ The file changed on disk while you have unsaved edits.',
  'conflict.reload': '重新載入 / Reload',
  'conflict.keep': '保留我的 / Keep mine',
  'conflict.compare': '比較 / Compare',
  'compare.mine': '我的 / Mine',
  'compare.disk': '磁碟上 / On disk',
  'draft.offer': '要還原 {time} 的未存檔變更嗎? / Restore unsaved changes from {time}?',
  'draft.restore': '還原 / Restore',
  'draft.discard': '捨棄 / Discard',
  'draft.offerChanged': '{time} 的未存檔變更寫於此檔案被其他程式變更之前，要還原嗎？ / Unsaved changes from {time} were made before the file changed on disk. Restore them?',
  'draft.conflict': '還原的變更寫於此檔案被其他程式變更之前。 / The restored changes were made before the file changed on disk.',
  'draft.failed': '無法備份未存檔的變更（{error}），程式當掉時會遺失，請儘快儲存。 / Unsaved changes cannot be backed up ({error}); a crash would lose them, so save soon.',
  'draft.failedOk': '知道了 / OK',
  'compare.take': '取用這段 / Take this',
  'compare.line': '第 {line} 行 / Line {line}',
  'conflict.merge': '合併 / Merge',
  'conflict.mergeFailed': '兩邊改了相同的段落，無法自動合併。 / Both sides changed the same lines; they cannot be merged.',
  'toast.noFile': '沒有開啟的檔案',
  'toast.exportFailed': '匯出失敗: {error}',
  'toast.exported': '已匯出 {name}',
  'toast.copyFailed': '複製失敗',
  'toast.linkFailed': '無法開啟連結: {url}',
  'toast.recovery': '上次儲存中斷，舊版本保存在 / An interrupted save kept the old version at: {path}',
  'recovery.offer': '上次儲存中斷，舊版本保存在 {path}。要還原嗎? / An interrupted save kept the old version at {path}. Restore it?',
  'recovery.restore': '還原舊版本 / Restore the old version',
  'recovery.keep': '保留目前的檔案 / Keep the file as it is',
  'history.title': '版本記錄 / History',
  'history.listLabel': '儲存時保留的版本 / Versions kept by saves',
  'history.loading': '讀取中… / Loading…',
  'history.empty': '還沒有較早的版本：每次儲存都會保留被取代的文字。 / No earlier versions yet: each save keeps the text it replaces.',
  'history.noDocument': '請先開啟文件。 / Open a document first.',
  'history.failed': '無法讀取版本記錄（{error}）。 / The history cannot be read ({error}).',
  'history.version': '{time} · {size}',
  'history.current': '目前的文字 / Current text',
  'history.this': '此版本 / This version',
  'history.same': '此版本與目前的文字相同。 / This version is the same as the current text.',
  'history.restore': '還原此版本 / Restore this version',
  'history.close': '關閉',
  'history.restored': '已還原 {time} 的版本，尚未儲存。 / Restored the version from {time}; not saved yet.',
  'doc.movedTo': '檔案已移動 / The file has moved to: {path}',
  'doc.folderGone': '資料夾已被移動或刪除 / The folder was moved or deleted: {path}',
  'doc.openMoved': '開啟新位置 / Open the new location',
  'toast.printFailed': '列印失敗: {error}',
  'toast.taskChanged': '無法勾選：文字已變更',
  'toast.linkCopied': '已複製連結 {link}',
  'anchor.title': '複製連結',
  'anchor.label': '複製此標題的連結',
  'toast.linkRefused': '無法開啟此連結 / This link cannot be opened',
  'error.tooLarge': '檔案太大，無法開啟：{path} 有 {size} MB，上限為 {limit} MB。/ This document is too large to open: {path} is {size} MB; the limit is {limit} MB.',
  'toast.nextStart': '下次啟動時生效 / Applies from the next start',
  'copy.title': '複製',
  'copy.label': '複製程式碼',
  'files.hint': '開啟檔案後可瀏覽其目錄',
  'files.openInNewWindow': '在新視窗開啟',
  'files.pathLabel': '資料夾路徑',

  // front-matter card
  'fm.draft': 'Draft',
  'fm.dateLabel': '日期',

  // export dialog
  'export.dialogTitle': '匯出 HTML',
  'export.filterHtml': 'HTML 檔案',
  'export.replaceQuestion': '「{name}」已經存在,要取代它嗎?',
  'export.replace': '取代',
  'toast.exportOverDocument': '不能匯出到文件本身,請選另一個檔名',
};

const en = {
  'app.name': 'Tessary',

  'toolbar.open.title': 'Open file (Ctrl+O)',
  'toolbar.open.label': 'Open file',
  'toolbar.files.title': 'File explorer (Ctrl+B)',
  'toolbar.files.label': 'File explorer',
  'toolbar.fontDec.title': 'Decrease font (Ctrl+-)',
  'toolbar.fontDec.label': 'A− Decrease font size',
  'toolbar.fontInc.title': 'Increase font (Ctrl++)',
  'toolbar.fontInc.label': 'A+ Increase font size',
  'toolbar.wide.title': 'Wide / narrow page (Ctrl+Shift+\\)',
  'toolbar.wide.label': 'Toggle wide content',
  'toolbar.theme.label': 'Toggle color theme',
  'toolbar.settings.title': 'Settings',
  'toolbar.settings.label': 'Settings',
  'toolbar.save.title': 'Save (Ctrl+S)',
  'toolbar.save.label': 'Save',
  'toolbar.saved.label': 'Saved',
  'toolbar.export.title': 'Export to HTML',
  'toolbar.export.label': 'Export to HTML',
  'toolbar.export.text': '⬇ HTML',
  'toolbar.print.title': 'Print or save as PDF (Ctrl+P)',
  'toolbar.print.label': 'Print',
  'toolbar.history.text': '🕘 History',
  'toolbar.history.title': 'History',
  'toolbar.history.label': 'History',
  'toolbar.edit.title': 'Toggle edit mode (Ctrl+E)',
  'toolbar.edit.label': 'Toggle edit mode',
  'toolbar.preview.label': 'Preview (leave edit mode)',
  'toolbar.toc.title': 'Toggle outline (Ctrl+\\)',
  'toolbar.toc.label': 'Toggle outline',
  'toolbar.close.title': 'Close document — back to home',
  'toolbar.close.label': 'Close document',
  'toolbar.more.title': 'More',
  'toolbar.more.label': 'More',

  'edit.enter': '✎ Edit',
  'edit.leave': '👁 Preview',
  'save.dirty': '💾 Save*',
  'save.clean': '💾 Saved',
  'save.initial': '💾 Save',

  'theme.system': 'Theme: follow system (click to change)',
  'theme.light': 'Theme: light (click to change)',
  'theme.dark': 'Theme: dark (click to change)',

  'find.placeholder': 'Find…',
  'find.label': 'Find',
  'find.prev.title': 'Previous (Shift+Enter)',
  'find.prev.label': 'Previous match',
  'find.next.title': 'Next (Enter)',
  'find.next.label': 'Next match',
  'find.close.title': 'Close (Esc)',
  'find.close.label': 'Close find',
  'find.noMatch': 'No matches',

  'panel.files': 'File explorer',
  'panel.toc': 'Table of contents',
  'editor.placeholder': 'Markdown source…',
  'editor.label': 'Markdown source',
  'content.label': 'Document',

  'empty.about': 'About',
  'recents.heading': 'Recent files',

  'diagram.label': 'Diagram viewer',
  'diagram.zoomOut': 'Zoom out',
  'diagram.zoomIn': 'Zoom in',
  'diagram.reset': 'Reset',
  'diagram.reset.title': 'Fit to screen',
  'diagram.close.title': 'Close (Esc)',
  'diagram.close.label': 'Close diagram viewer',

  'settings.title': 'Settings',
  'settings.latin': 'Latin font',
  'settings.cjk': 'CJK font',
  'settings.fontPlaceholder': 'Type a font name…',
  'settings.preview': 'The quick brown fox — 敏捷的棕色狐狸 0123',
  'settings.language': 'Language',
  'settings.language.system': 'System',
  'settings.privacy': 'Privacy',
  'settings.blockRemoteImages': 'Block remote images',
  'settings.updates': 'Updates',
  'settings.version': 'Current version ',
  'settings.check': 'Check for updates',
  'settings.reset': 'Reset fonts',
  'settings.close': 'Close',
  'settings.fontMissing': 'Not installed on this computer; the default font is used instead: {fonts}',
  'font.custom': 'Custom…',
  'font.latin.system': 'System default (sans)',
  'font.latin.serif': 'Serif (Noto Serif / DejaVu Serif)',
  'font.latin.sans': 'Sans (Noto Sans / Liberation Sans)',
  'font.latin.dejavu': 'DejaVu Sans',
  'font.latin.mono': 'Monospace',
  'font.cjk.system': 'System default',
  'font.cjk.notosans': 'Noto Sans CJK TC (Source Han Sans)',
  'font.cjk.notoserif': 'Noto Serif CJK TC (Source Han Serif)',
  'font.cjk.wqy': 'WenQuanYi Zen Hei',
  'font.cjk.ming': 'AR PL UMing (Ming)',
  'font.cjk.kai': 'AR PL UKai (Kai)',

  'update.checking': 'Checking…',
  'update.upToDate': 'You have the latest version ✓',
  'update.newer': 'New version available: v{version}',
  'update.failed': 'Could not check for updates (check your network connection)',
  'update.download': 'Download',

  'about.desc': 'A lightweight, local-first, open-source viewer and editor for Markdown.',
  'about.descSecond': '',
  'about.github': 'GitHub ↗',
  'about.close': 'Close',

  'unsaved.question': 'You have unsaved changes. Save them before closing?',
  'unsaved.save': 'Save and close',
  'unsaved.discard': 'Close without saving',
  'unsaved.cancel': 'Cancel',

  'toast.saveFailed': 'Save failed: {error}',
  'toast.viewRestarted': 'The view was restarted; your unsaved changes were restored',
  'conflict.message': 'The file changed on disk while you have unsaved edits.',
  'conflict.reload': 'Reload',
  'conflict.keep': 'Keep mine',
  'conflict.compare': 'Compare',
  'compare.mine': 'Mine',
  'compare.disk': 'On disk',
  'draft.offer': 'Restore unsaved changes from {time}?',
  'draft.restore': 'Restore',
  'draft.discard': 'Discard',
  'draft.offerChanged': 'Unsaved changes from {time} were made before the file changed on disk. Restore them?',
  'draft.conflict': 'The restored changes were made before the file changed on disk.',
  'draft.failed': 'Unsaved changes cannot be backed up ({error}); a crash would lose them, so save soon.',
  'draft.failedOk': 'OK',
  'compare.take': 'Take this',
  'compare.line': 'Line {line}',
  'conflict.merge': 'Merge',
  'conflict.mergeFailed': 'Both sides changed the same lines; they cannot be merged.',
  'toast.noFile': 'No file is open',
  'toast.exportFailed': 'Export failed: {error}',
  'toast.exported': 'Exported {name}',
  'toast.copyFailed': 'Copy failed',
  'toast.linkFailed': 'Could not open the link: {url}',
  'toast.recovery': 'An interrupted save kept the old version at: {path}',
  'recovery.offer': 'An interrupted save kept the old version at {path}. Restore it?',
  'recovery.restore': 'Restore the old version',
  'recovery.keep': 'Keep the file as it is',
  'history.title': 'History',
  'history.listLabel': 'Versions kept by saves',
  'history.loading': 'Loading…',
  'history.empty': 'No earlier versions yet: each save keeps the text it replaces.',
  'history.noDocument': 'Open a document first.',
  'history.failed': 'The history cannot be read ({error}).',
  'history.version': '{time} · {size}',
  'history.current': 'Current text',
  'history.this': 'This version',
  'history.same': 'This version is the same as the current text.',
  'history.restore': 'Restore this version',
  'history.close': 'Close',
  'history.restored': 'Restored the version from {time}; not saved yet.',
  'doc.movedTo': 'The file has moved to: {path}',
  'doc.folderGone': 'The folder was moved or deleted: {path}',
  'doc.openMoved': 'Open the new location',
  'toast.printFailed': 'Printing failed: {error}',
  'toast.taskChanged': 'Cannot tick: the text has changed',
  'toast.linkCopied': 'Copied link {link}',
  'anchor.title': 'Copy link',
  'anchor.label': 'Copy a link to this heading',
  'toast.linkRefused': 'This link cannot be opened',
  'error.tooLarge': 'This document is too large to open: {path} is {size} MB; the limit is {limit} MB.',
  'toast.nextStart': 'Applies from the next start',
  'copy.title': 'Copy',
  'copy.label': 'Copy code',
  'files.hint': 'Open a file to browse its folder',
  'files.openInNewWindow': 'Open in new window',
  'files.pathLabel': 'Folder path',

  'fm.draft': 'Draft',
  'fm.dateLabel': 'Date',

  'export.dialogTitle': 'Export HTML',
  'export.filterHtml': 'HTML files',
  'export.replaceQuestion': '"{name}" already exists. Replace it?',
  'export.replace': 'Replace',
  'toast.exportOverDocument': 'Cannot export over the document itself; choose another name',
};

export const TABLES = { zh, en };

// Until the page sets it, the language is the interface's original one.
let language = 'zh';
const listeners = new Set();

// "zh", "zh-TW", "zh_TW.UTF-8", "zh-Hant-HK" → "zh"; anything else, including
// nothing at all, → "en".
export function languageForLocale(locale) {
  return typeof locale === 'string' && /^zh([-_.@]|$)/i.test(locale.trim()) ? 'zh' : 'en';
}

// The stored choice when it names a language, else the system's.
export function resolveLanguage(setting, systemLocale) {
  return LANGUAGES.includes(setting) ? setting : languageForLocale(systemLocale);
}

export function getLanguage() {
  return language;
}

// The value for the `lang` attribute of the page and of an exported file.
export function htmlLang(lang = language) {
  return HTML_LANG[lang] ?? 'en';
}

// The text for `key` in the current language with each "{name}" replaced by
// params[name] (as given, plain text). Unknown names stay as written.
export function t(key, params) {
  const text = TABLES[language]?.[key] ?? zh[key] ?? key;
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? String(params[name]) : whole));
}

// Marked elements take their texts from the table: data-i18n (text content),
// data-i18n-title, data-i18n-label (aria-label) and data-i18n-placeholder.
const ATTRIBUTE_KEYS = [
  ['i18nTitle', 'title'],
  ['i18nLabel', 'aria-label'],
  ['i18nPlaceholder', 'placeholder'],
];

export function translateTree(root = document) {
  const marked = root.querySelectorAll('[data-i18n], [data-i18n-title], [data-i18n-label], [data-i18n-placeholder]');
  for (const element of marked) {
    if (element.dataset.i18n) element.textContent = t(element.dataset.i18n);
    for (const [dataKey, attribute] of ATTRIBUTE_KEYS) {
      const key = element.dataset[dataKey];
      if (key) element.setAttribute(attribute, t(key));
    }
  }
}

// Switches the interface language: the page's lang, every marked element, and
// each module's own texts through the listeners.
export function setLanguage(lang) {
  language = LANGUAGES.includes(lang) ? lang : 'en';
  document.documentElement.lang = htmlLang();
  translateTree(document);
  for (const listener of listeners) listener(language);
}

// `listener(language)` runs after every switch; answers the function that stops it.
export function onLanguageChange(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function systemLocale() {
  return (typeof navigator !== 'undefined' && navigator.language) || '';
}

export function languageSetting() {
  const stored = localStorage.getItem(LANGUAGE_KEY);
  return LANGUAGES.includes(stored) ? stored : 'system';
}

// Stores the choice ("system", "zh" or "en") and applies it.
export function chooseLanguage(setting) {
  const value = LANGUAGES.includes(setting) ? setting : 'system';
  localStorage.setItem(LANGUAGE_KEY, value);
  setLanguage(resolveLanguage(value, systemLocale()));
}

// Load-time work: the language from the stored choice or the system, applied
// before any other module draws its texts.
export function initLanguage() {
  setLanguage(resolveLanguage(languageSetting(), systemLocale()));
}
