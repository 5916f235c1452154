// The page module: wiring only. Each module's load-time work runs here in the
// order the page needs, and the start-up sequence comes last.
import { initLanguage } from './app/i18n.js';
import { initAppearance, isDarkTheme } from './app/appearance.js';
import { configureRenderContext } from './render/context.js';
import { initRenderer } from './render/pipeline.js';
import { initExport } from './render/export.js';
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
import { applyImagePolicy, initPrivacySettings } from './app/privacy.js';
import { initLayout } from './app/layout.js';
import { initHistory } from './app/history.js';

// First of all: the image policy must be in force before any document shows.
applyImagePolicy();
configureRenderContext({ currentPath: getCurrentPath, isDarkTheme, showToast });

// The interface language first, so every text drawn below is in it. Then the
// elements and their handlers; the document goes first among them: it takes
// the empty state from #content's initial markup before anything can render there.
initLanguage();
initDocument();
initDocumentLinks();
initRenderer();
initExport();
initPrint();
initFindBar();
initAppearance();
initPrivacySettings();
initUpdateAndAbout();
initRecents({ openDocument });
initExplorer({ currentPath: getCurrentPath, switchDocument });
initTasks();
initStartupHandlers();
initLayout();
initHistory();
initShortcuts();

startUp().catch((error) => console.error('start-up failed', error));
