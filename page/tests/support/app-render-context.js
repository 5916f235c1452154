// The render context's interface texts, language and host paths as
// page/main.js wires them, for tests that render and read what the view
// writes ("複製失敗", a dated card, an image's local-file URL).
import { configureRenderContext } from '../../render/context.js';
import { getLanguage, t } from '../../app/i18n.js';
import { folderOf, localFileUrl } from '../../shell/paths.js';

export function wireAppRenderContext() {
  configureRenderContext({ t, language: getLanguage, folderOf, localFileUrl });
}
