// The page module: wiring only. Each module's load-time work runs here in the
// order the page needs, and the start-up sequence comes last.
import { initLanguage, getLanguage, t } from './app/i18n.js';
import { initAppearance, isDarkTheme } from './app/appearance.js';
import { configureRenderContext } from './render/context.js';
import { initRenderer } from './render/pipeline.js';
import { initExport } from './app/export.js';
import { initDocument, getCurrentPath, openDocument, switchDocument } from './app/document.js';
import { initRecents } from './app/recents.js';
import { showToast } from './app/toast.js';
import { initFindBar } from './app/find.js';
import { initUpdateAndAbout } from './app/update.js';
import { initExplorer } from './app/explorer.js';
import { initShortcuts } from './app/shortcuts.js';
import { initTasks } from './app/tasks.js';
import { initPrint } from './app/print.js';
import { initStartupHandlers, startUp } from './app/startup.js';
import { initDocumentLinks } from './app/links.js';
import { applyImagePolicy, initPrivacySettings, remoteImagesBlocked } from './app/privacy.js';
import { initSpelling } from './app/spelling.js';
import { initPandocExport } from './app/pandoc-export.js';
import { initLayout } from './app/layout.js';
import { localFileUrl } from './shell/index.js';
import { folderOf } from './shell/paths.js';
import { initToolbar } from './app/toolbar.js';
import { initHistory } from './app/history.js';

// First of all: the image policy must be in force before any document shows.
applyImagePolicy();
configureRenderContext({
  currentPath: getCurrentPath,
  isDarkTheme,
  showToast,
  remoteImagesBlocked,
  t,
  language: getLanguage,
  folderOf,
  localFileUrl,
});

// The interface language first, so every text drawn below is in it. Then the
// elements and their handlers. #content starts empty: the start screen is
// drawn only once start-up knows there is no document to show.
initLanguage();
initDocument();
initDocumentLinks();
initRenderer();
initExport();
initPrint();
initFindBar();
initAppearance();
initPrivacySettings();
initSpelling();
initPandocExport();
initUpdateAndAbout();
initRecents({ openDocument });
initExplorer({ currentPath: getCurrentPath, switchDocument });
initTasks();
initStartupHandlers();
initLayout();
initToolbar();
initHistory();
initShortcuts();

startUp().catch((error) => console.error('start-up failed', error));
