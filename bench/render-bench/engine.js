// A page in a real WebKit engine without our host: WebKitGTK's MiniBrowser under
// its own Xvfb, driven through WebKitWebDriver over plain HTTP. Used by the
// render benchmark and by the end-to-end check of the page's own requests.
//
//   const engine = await startEngine();
//   await engine.open('http://127.0.0.1:1234/');
//   await engine.execute('return document.title');
//   await engine.close();
import { spawn } from 'node:child_process';
import { freePort, sleep, waitFor } from '../../e2e/harness.js';

export const MINIBROWSER = process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

async function webdriver(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// Each child runs in its own process group, stopped by close() or at exit.
const groups = new Set();
process.on('exit', () => {
  for (const pid of groups) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      /* gone */
    }
  }
});

function startGroup(command, args, options) {
  const child = spawn(command, args, { detached: true, ...options });
  groups.add(child.pid);
  child.on('exit', () => groups.delete(child.pid));
  return child;
}

function stopGroup(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    /* gone */
  }
  groups.delete(child.pid);
}

export async function startEngine() {
  const xvfb = startGroup('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const display = await new Promise((done, fail) => {
    xvfb.stdout.once('data', (chunk) => done(':' + String(chunk).trim()));
    xvfb.once('exit', (code) => fail(new Error(`Xvfb exited (${code})`)));
  });
  const port = await freePort();
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const driver = startGroup('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(() => webdriver(base, 'GET', '/status').then((status) => status.ready), {
      what: 'WebKitWebDriver',
      timeoutMs: 15000,
    });
    const { sessionId } = await webdriver(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } },
    });
    const session = (method, path, body) => webdriver(base, method, `/session/${sessionId}${path}`, body);
    return {
      open: (url) => session('POST', '/url', { url }),
      execute: (script, ...args) => session('POST', '/execute/sync', { script, args }),
      async close() {
        await Promise.race([session('DELETE', ''), sleep(3000)]).catch(() => {});
        stopGroup(driver);
        stopGroup(xvfb);
      },
    };
  } catch (error) {
    stopGroup(driver);
    stopGroup(xvfb);
    throw error;
  }
}
