// Focus mode for writing (F11): the window full screen, the toolbar hidden
// until the pointer reaches the top (stylesheet), and while editing the
// source alone, with the line being typed kept at the middle of the editor.
let on = false;

export const isFocusMode = () => on;

function setTypewriter(enabled) {
  const editor = document.getElementById('editor')?.editor;
  // before the view exists there is nothing to keep in the middle; the view
  // asks when it is built
  if (editor?.built) editor.setTypewriter(enabled);
}

export function setFocusMode(enabled) {
  on = Boolean(enabled);
  document.documentElement.classList.toggle('focus-mode', on);
  setTypewriter(on);
  const fullscreen = Boolean(document.fullscreenElement);
  if (on && !fullscreen) document.documentElement.requestFullscreen?.()?.catch?.(() => {});
  if (!on && fullscreen) document.exitFullscreen?.()?.catch?.(() => {});
}

export const toggleFocusMode = () => setFocusMode(!on);

// Leaving full screen by the window manager leaves focus mode too.
export function initFocusMode() {
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && on) setFocusMode(false);
  });
}
