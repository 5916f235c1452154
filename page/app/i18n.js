// Interface language: one table of texts per language and the lookup `t`.
//
// The Chinese table is the whole interface in Traditional Chinese, tooltips and
// accessible names included, with full-width punctuation; the paired texts
// ("設定 / Settings") keep their pair. The English table is the same interface
// in English only. A key missing from English falls back to Chinese, a key missing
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
  'toolbar.open.title': '開啟檔案（Ctrl+O）',
  'toolbar.open.label': '開啟檔案',
  'toolbar.files.title': '檔案總管（Ctrl+B）',
  'toolbar.files.label': '檔案總管',
  'toolbar.fontDec.title': '縮小文字（Ctrl+-）',
  'toolbar.fontDec.label': '縮小文字',
  'toolbar.fontInc.title': '放大文字（Ctrl++）',
  'toolbar.fontInc.label': '放大文字',
  'toolbar.wide.title': '寬版 / 窄版切換（Ctrl+Shift+\\）',
  'toolbar.wide.label': '寬版 / 窄版切換',
  'toolbar.theme.label': '切換色彩主題',
  'toolbar.settings.title': '設定',
  'toolbar.settings.label': '設定',
  'toolbar.save.title': '儲存（Ctrl+S）',
  'toolbar.save.label': '儲存',
  'toolbar.saved.label': '已儲存',
  'toolbar.export.title': '匯出成 HTML',
  'toolbar.export.label': '匯出成 HTML',
  'toolbar.export.text': 'HTML',
  'toolbar.print.title': '列印或存成 PDF（Ctrl+P）',
  'toolbar.print.label': '列印',
  'toolbar.history.text': '版本記錄',
  'toolbar.history.title': '版本記錄 / History',
  'toolbar.history.label': '版本記錄 / History',
  'toolbar.edit.title': '切換編輯模式（Ctrl+E）',
  'toolbar.edit.label': '編輯',
  'toolbar.preview.label': '預覽（離開編輯模式）',
  'toolbar.toc.title': '顯示或隱藏大綱（Ctrl+\\）',
  'toolbar.toc.label': '大綱',
  'toolbar.close.title': '關閉文件，回到首頁',
  'toolbar.close.label': '關閉文件',
  'toolbar.new.title': '新文件（Ctrl+N）',
  'toolbar.new.text': '新文件',
  'toolbar.saveAs.title': '另存新檔（Ctrl+Shift+S）',
  'toolbar.saveAs.text': '另存新檔…',
  'toolbar.more.title': '更多',
  'toolbar.more.label': '更多',

  'edit.enter': '編輯',
  'edit.leave': '預覽',
  'save.dirty': '儲存*',
  'save.clean': '已儲存',
  'save.initial': '儲存',

  'theme.system': '主題：跟隨系統（點擊切換）',
  'theme.light': '主題：亮色（點擊切換）',
  'theme.dark': '主題：暗色（點擊切換）',

  // find bar
  'find.placeholder': '尋找…',
  'find.label': '尋找',
  'find.prev.title': '上一個（Shift+Enter）',
  'find.prev.label': '上一個相符項目',
  'find.next.title': '下一個（Enter）',
  'find.next.label': '下一個相符項目',
  'find.close.title': '關閉（Esc）',
  'find.close.label': '關閉尋找列',
  'find.noMatch': '無相符',

  // layout panels
  'panel.files': '檔案總管',
  'panel.toc': '大綱',
  'editor.placeholder': 'Markdown 原始碼…',
  'editor.label': 'Markdown 原始碼',
  'content.label': '文件',

  // empty state
  'empty.about': '關於 / About',
  'recents.heading': '最近開啟',

  // diagram viewer
  'diagram.label': '圖表檢視器',
  'diagram.zoomOut': '縮小',
  'diagram.zoomIn': '放大',
  'diagram.reset': '符合視窗',
  'diagram.reset.title': '縮放到符合視窗',
  'diagram.close.title': '關閉（Esc）',
  'diagram.close.label': '關閉圖表檢視器',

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
  'settings.fontMissing': '這台電腦沒有這個字型，會以預設字型顯示：{fonts}',
  'font.custom': '自訂… / Custom…',
  'font.latin.system': '系統預設 Sans',
  'font.latin.serif': '襯線 Serif（Noto Serif / DejaVu Serif）',
  'font.latin.sans': '無襯線 Sans（Noto Sans / Liberation Sans）',
  'font.latin.dejavu': 'DejaVu Sans 字型',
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
  'update.failed': '無法檢查更新（請確認網路）',
  'update.download': '前往下載',

  // About
  'about.desc': '輕量、完全本機、開源的 Markdown 檢視器與編輯器。',
  'about.descSecond': 'A lightweight, local-first, open-source viewer and editor for Markdown.',
  'about.github': 'GitHub ↗',
  'about.close': '關閉',

  // unsaved-changes dialog
  'unsaved.question': '有未存檔的變更，要在結束前儲存嗎？',
  'unsaved.save': '儲存並關閉',
  'unsaved.discard': '不儲存關閉',
  'unsaved.cancel': '取消',

  // toasts and messages
  'toast.saveFailed': '儲存失敗：{error}',
  'toast.viewRestarted':
    '檢視已重新啟動，未存檔的變更已還原 / The view was restarted; your unsaved changes were restored',
  'conflict.message':
    '此檔案已被其他程式變更，而你有未存檔的編輯。/ The file changed on disk while you have unsaved edits.',
  'conflict.reload': '重新載入 / Reload',
  'conflict.keep': '保留我的 / Keep mine',
  'conflict.compare': '比較 / Compare',
  'compare.mine': '我的 / Mine',
  'compare.disk': '磁碟上 / On disk',
  'draft.offer': '要還原 {time} 的未存檔變更嗎？ / Restore unsaved changes from {time}?',
  'draft.restore': '還原 / Restore',
  'draft.discard': '捨棄 / Discard',
  'draft.offerChanged':
    '{time} 的未存檔變更寫於此檔案被其他程式變更之前，要還原嗎？ / Unsaved changes from {time} were made before the file changed on disk. Restore them?',
  'draft.conflict':
    '還原的變更寫於此檔案被其他程式變更之前。 / The restored changes were made before the file changed on disk.',
  'draft.failed':
    '無法備份未存檔的變更（{error}），程式當掉時會遺失，請儘快儲存。 / Unsaved changes cannot be backed up ({error}); a crash would lose them, so save soon.',
  'draft.failedOk': '知道了 / OK',
  'compare.take': '取用這段 / Take this',
  'compare.line': '第 {line} 行 / Line {line}',
  'conflict.merge': '合併 / Merge',
  'conflict.mergeFailed':
    '兩邊改了相同的段落，無法自動合併。 / Both sides changed the same lines; they cannot be merged.',
  'toast.noFile': '沒有開啟的檔案',
  'toast.exportFailed': '匯出失敗：{error}',
  'toast.exported': '已匯出 {name}',
  'toast.copyFailed': '複製失敗',
  'toast.linkFailed': '無法開啟連結：{url}',
  'toast.recovery': '上次儲存中斷，舊版本保存在 / An interrupted save kept the old version at: {path}',
  'recovery.offer':
    '上次儲存中斷，舊版本保存在 {path}。要還原嗎？ / An interrupted save kept the old version at {path}. Restore it?',
  'recovery.restore': '還原舊版本 / Restore the old version',
  'recovery.keep': '保留目前的檔案 / Keep the file as it is',
  'history.title': '版本記錄 / History',
  'history.listLabel': '儲存時保留的版本 / Versions kept by saves',
  'history.loading': '讀取中… / Loading…',
  'history.empty':
    '還沒有較早的版本：每次儲存都會保留被取代的文字。 / No earlier versions yet: each save keeps the text it replaces.',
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
  'doc.untitled': '未命名',
  'toast.newWindowFailed': '無法開啟新視窗：{error}',
  'toast.printFailed': '列印失敗：{error}',
  'toast.taskChanged': '無法勾選：文字已變更',
  'toast.taskChangedOnDisk': '無法勾選：檔案已被其他程式變更，現在顯示的是磁碟上的內容',
  'toast.linkCopied': '已複製連結 {link}',
  'anchor.title': '複製連結',
  'anchor.label': '複製此標題的連結',
  'toast.linkRefused': '無法開啟此連結 / This link cannot be opened',
  'error.tooLarge':
    '檔案太大，無法開啟：{path} 有 {size} MB，上限為 {limit} MB。/ This document is too large to open: {path} is {size} MB; the limit is {limit} MB.',
  'toast.nextStart': '下次啟動時生效 / Applies from the next start',
  'copy.title': '複製',
  'copy.label': '複製程式碼',
  'files.hint': '開啟檔案後可瀏覽其目錄',
  'files.openInNewWindow': '在新視窗開啟',
  'files.pathLabel': '資料夾路徑',

  // front-matter card
  'fm.draft': '草稿',
  'fm.dateLabel': '日期',

  // export dialog
  'export.dialogTitle': '匯出 HTML',
  'export.filterHtml': 'HTML 檔案',
  'export.replaceQuestion': '「{name}」已經存在，要取代它嗎？',
  'export.replace': '取代',
  'toast.exportOverDocument': '不能匯出到文件本身，請選另一個檔名',
  'toolbar.about': '關於 Tessary',
  'toolbar.shortcuts': '鍵盤快速鍵',
  'empty.dragBefore': '把 ',
  'empty.dragAfter': ' 檔案拖到這裡，或',
  'empty.open': '開啟一個檔案',
  'empty.end': '。',
  'unsaved.question.doc': '有未存檔的變更，要在關閉文件前儲存嗎？',
  'unsaved.question.switch': '有未存檔的變更，要在開啟另一個檔案前儲存嗎？',
  'unsaved.save.switch': '儲存並開啟',
  'unsaved.discard.switch': '不儲存開啟',
  'unsaved.save.window': '儲存並結束',
  'unsaved.discard.window': '不儲存結束',

  // source editor: find and replace, counts, shortcut list
  'find.case.title': '大小寫相符 / Match case',
  'find.word.title': '全字相符 / Whole word',
  'find.regex.title': '正規表示式 / Regular expression',
  'find.replace.placeholder': '取代為…',
  'find.replace.label': '取代為',
  'find.replace.one': '取代',
  'find.replace.all': '全部取代',
  'find.count': '{index} / {total}',
  'editor.counts': '{words} 字・{characters} 字元・約 {minutes} 分鐘',
  'editor.countsShort': '{words} 字・{characters} 字元',
  'editor.countsSelection': '選取 {selection}｜全文 {document}',
  'shortcuts.title': '鍵盤快速鍵 / Keyboard shortcuts',
  'shortcuts.general': '一般',
  'shortcuts.editing': '編輯原始碼',
  'shortcuts.open': '開啟檔案',
  'shortcuts.edit': '切換編輯/預覽',
  'shortcuts.save': '儲存',
  'shortcuts.closeDoc': '關閉文件',
  'shortcuts.quit': '結束',
  'shortcuts.print': '列印',
  'shortcuts.find': '尋找（編輯模式時尋找原始碼）',
  'shortcuts.replace': '尋找並取代（編輯模式）',
  'shortcuts.files': '檔案總管（編輯器內為粗體）',
  'shortcuts.outline': '大綱',
  'shortcuts.wide': '寬版/窄版',
  'shortcuts.fontSize': '放大/縮小/重設字級',
  'shortcuts.list': '這份快速鍵清單',
  'settings.spellCheck': '檢查拼字 / Check spelling',
  'editor.imageNeedsName': '請先為文件命名並儲存，再加入圖片。',
  'editor.imageFailed': '圖片無法儲存：{error}',
  'toolbar.exportDocx.title': '以 pandoc 匯出 Word 文件（DOCX）',
  'toolbar.exportDocx.label': '匯出 Word 文件（DOCX）',
  'toolbar.exportOdt.title': '以 pandoc 匯出 OpenDocument 文字文件（ODT）',
  'toolbar.exportOdt.label': '匯出 OpenDocument 文字文件（ODT）',
  'toolbar.exportEpub.title': '以 pandoc 匯出 EPUB 電子書',
  'toolbar.exportEpub.label': '匯出 EPUB 電子書',
  'export.pandocTitle': '匯出 {format}',
  'export.filterDocx': 'Word 文件',
  'export.filterOdt': 'OpenDocument 文字文件',
  'export.filterEpub': 'EPUB 電子書',
  'shortcuts.focus': '專注模式：全螢幕、隱藏工具列、正在寫的段落保持在中間',
  'shortcuts.escape': '關閉最上層的對話框或尋找列',
  'shortcuts.enter': '延續清單、待辦項目、編號清單與引言；在空項目上結束清單',
  'shortcuts.indent': '縮排/取消縮排所選的行或清單項目',
  'shortcuts.leave': '先按 Esc 再按 Tab，離開編輯器（不縮排）',
  'shortcuts.bold': '粗體',
  'shortcuts.italic': '斜體',
  'shortcuts.code': '行內程式碼',
  'shortcuts.link': '連結（剪貼簿有網址時使用該網址）',
  'shortcuts.table': '對齊表格欄位',
  'shortcuts.undo': '復原',
  'shortcuts.redo': '重做',
};

const en = {
  'app.name': 'Tessary',

  'toolbar.open.title': 'Open file (Ctrl+O)',
  'toolbar.open.label': 'Open file',
  'toolbar.files.title': 'File explorer (Ctrl+B)',
  'toolbar.files.label': 'File explorer',
  'toolbar.fontDec.title': 'Decrease font (Ctrl+-)',
  'toolbar.fontDec.label': 'Decrease font size',
  'toolbar.fontInc.title': 'Increase font (Ctrl++)',
  'toolbar.fontInc.label': 'Increase font size',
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
  'toolbar.export.text': 'HTML',
  'toolbar.new.title': 'New document (Ctrl+N)',
  'toolbar.new.text': 'New',
  'toolbar.saveAs.title': 'Save as (Ctrl+Shift+S)',
  'toolbar.saveAs.text': 'Save As…',
  'toolbar.print.title': 'Print or save as PDF (Ctrl+P)',
  'toolbar.print.label': 'Print',
  'toolbar.history.text': 'History',
  'toolbar.history.title': 'History',
  'toolbar.history.label': 'History',
  'toolbar.edit.title': 'Toggle edit mode (Ctrl+E)',
  'toolbar.edit.label': 'Edit',
  'toolbar.preview.label': 'Preview (leave edit mode)',
  'toolbar.toc.title': 'Toggle outline (Ctrl+\\)',
  'toolbar.toc.label': 'Outline',
  'toolbar.close.title': 'Close document — back to home',
  'toolbar.close.label': 'Close document',
  'toolbar.more.title': 'More',
  'toolbar.more.label': 'More',

  'edit.enter': 'Edit',
  'edit.leave': 'Preview',
  'save.dirty': 'Save*',
  'save.clean': 'Saved',
  'save.initial': 'Save',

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
  'panel.toc': 'Outline',
  'editor.placeholder': 'Markdown source…',
  'editor.label': 'Markdown source',
  'content.label': 'Document',

  'empty.about': 'About',
  'recents.heading': 'Recent files',

  'diagram.label': 'Diagram viewer',
  'diagram.zoomOut': 'Zoom out',
  'diagram.zoomIn': 'Zoom in',
  'diagram.reset': 'Fit',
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

  'unsaved.question': 'You have unsaved changes. Save them before quitting?',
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
  'doc.untitled': 'Untitled',
  'toast.newWindowFailed': 'A new window could not be opened: {error}',
  'toast.printFailed': 'Printing failed: {error}',
  'toast.taskChanged': 'Cannot tick: the text has changed',
  'toast.taskChangedOnDisk': 'Cannot tick: the file changed on disk; the view now shows it',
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
  'toolbar.about': 'About Tessary',
  'toolbar.shortcuts': 'Keyboard shortcuts',
  'empty.dragBefore': 'Drag a ',
  'empty.dragAfter': ' file here, or ',
  'empty.open': 'open one',
  'empty.end': '.',
  'unsaved.question.doc': 'You have unsaved changes. Save them before closing the document?',
  'unsaved.question.switch': 'You have unsaved changes. Save them before opening another file?',
  'unsaved.save.switch': 'Save and open',
  'unsaved.discard.switch': 'Open without saving',
  'unsaved.save.window': 'Save and quit',
  'unsaved.discard.window': 'Quit without saving',

  // source editor: find and replace, counts, shortcut list
  'find.case.title': 'Match case',
  'find.word.title': 'Whole word',
  'find.regex.title': 'Regular expression',
  'find.replace.placeholder': 'Replace with…',
  'find.replace.label': 'Replace with',
  'find.replace.one': 'Replace',
  'find.replace.all': 'Replace all',
  'find.count': '{index} / {total}',
  'editor.counts': '{words} words · {characters} characters · {minutes} min read',
  'editor.countsShort': '{words} words · {characters} characters',
  'editor.countsSelection': 'Selection: {selection} | Document: {document}',
  'shortcuts.title': 'Keyboard shortcuts',
  'shortcuts.general': 'General',
  'shortcuts.editing': 'Editing the source',
  'shortcuts.open': 'Open a file',
  'shortcuts.edit': 'Switch between edit and preview',
  'shortcuts.save': 'Save',
  'shortcuts.closeDoc': 'Close the document',
  'shortcuts.quit': 'Quit',
  'shortcuts.print': 'Print',
  'shortcuts.find': 'Find (in the source while editing)',
  'shortcuts.replace': 'Find and replace (edit mode)',
  'shortcuts.files': 'File explorer (bold inside the editor)',
  'shortcuts.outline': 'Outline',
  'shortcuts.wide': 'Wide / narrow page',
  'shortcuts.fontSize': 'Larger / smaller / reset text size',
  'shortcuts.list': 'This list of shortcuts',
  'settings.spellCheck': 'Check spelling',
  'editor.imageNeedsName': 'Give the document a name (save it) before adding images.',
  'editor.imageFailed': 'The image was not saved: {error}',
  'toolbar.exportDocx.title': 'Export DOCX for Word with pandoc',
  'toolbar.exportDocx.label': 'Export DOCX for Word',
  'toolbar.exportOdt.title': 'Export ODT for OpenDocument with pandoc',
  'toolbar.exportOdt.label': 'Export ODT for OpenDocument',
  'toolbar.exportEpub.title': 'Export to EPUB with pandoc',
  'toolbar.exportEpub.label': 'Export EPUB',
  'export.pandocTitle': 'Export {format}',
  'export.filterDocx': 'Word documents',
  'export.filterOdt': 'OpenDocument text',
  'export.filterEpub': 'EPUB books',
  'shortcuts.focus': 'Focus mode: full screen, toolbar hidden, the paragraph being typed kept in the middle',
  'shortcuts.escape': 'Close the topmost dialog or the find bar',
  'shortcuts.enter': 'Continue a list, task list, numbered list or quote; on an empty item, end it',
  'shortcuts.indent': 'Indent / outdent the selected lines or list items',
  'shortcuts.leave': 'Escape, then Tab: leave the editor (no indent)',
  'shortcuts.bold': 'Bold',
  'shortcuts.italic': 'Italic',
  'shortcuts.code': 'Inline code',
  'shortcuts.link': 'Link (the URL on the clipboard, if any)',
  'shortcuts.table': "Line up the table's columns",
  'shortcuts.undo': 'Undo',
  'shortcuts.redo': 'Redo',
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
