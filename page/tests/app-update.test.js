import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
const { fake } = await import('./support/fake-shell.js');
const update = await import('../app/update.js');

const status = () => document.getElementById('update-status');
const button = () => document.getElementById('update-check');

beforeEach(() => {
  loadSkeleton();
  fake.reset();
  update.initUpdateAndAbout();
});
afterEach(() => vi.unstubAllGlobals());

describe('compareVersions', () => {
  test.each([
    { a: '1.10.0', b: '1.9.0', sign: 1 },
    { a: '1.9.0', b: '1.10.0', sign: -1 },
    { a: '1.2', b: '1.2.0', sign: 0 },
    { a: '1.2.1', b: '1.2.1', sign: 0 },
    { a: '1.3.0-beta', b: '1.2.1', sign: 1 },
    { a: '1-beta.2', b: '1.2', sign: 0 },
    { a: 'rc1.5', b: '0.5', sign: 0 },
    { a: 'V1.3.0', b: '1.2.1', sign: -1 },
    { a: '1.2.1.1', b: '1.2.1', sign: 1 },
    { a: '', b: '0', sign: 0 },
  ])('$a vs $b', ({ a, b, sign }) => {
    expect(Math.sign(update.compareVersions(a, b))).toBe(sign);
  });
});

describe('version texts and About', () => {
  test('both places show v1.2.1', () => {
    expect(update.APP_VERSION).toBe('1.2.1');
    expect(document.getElementById('update-current').textContent).toBe('v1.2.1');
    expect(document.getElementById('about-version').textContent).toBe('v1.2.1');
  });

  test('GitHub opens the project page and keeps the dialog; only the close button closes it', () => {
    update.showAbout();
    const modal = document.getElementById('about-modal');
    expect(modal.hidden).toBe(false);
    document.getElementById('about-github').click();
    expect(fake.opened).toEqual([__PROJECT_PAGE__]);
    modal.click();
    expect(modal.hidden).toBe(false);
    document.getElementById('about-close').click();
    expect(modal.hidden).toBe(true);
  });
});

describe('checkForUpdate', () => {
  const answer = (status, body) =>
    vi.fn(async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));

  test.each([
    {
      name: 'same version',
      fetch: answer(200, { tag_name: 'v1.2.1', html_url: 'https://x/r' }),
      text: '已是最新版本 ✓',
      isNew: false,
    },
    {
      name: 'newer',
      fetch: answer(200, { tag_name: 'v1.10.0', html_url: 'https://x/r/1.10.0' }),
      text: '發現新版 v1.10.0 前往下載',
      isNew: true,
      link: 'https://x/r/1.10.0',
    },
    {
      name: 'newer without v',
      fetch: answer(200, { tag_name: '1.3', html_url: 'https://x/r/1.3' }),
      text: '發現新版 v1.3 前往下載',
      isNew: true,
      link: 'https://x/r/1.3',
    },
    {
      name: 'newer with a suffix',
      fetch: answer(200, { tag_name: 'v1.3.0-beta', html_url: 'https://x/b' }),
      text: '發現新版 v1.3.0-beta 前往下載',
      isNew: true,
      link: 'https://x/b',
    },
    { name: 'newer without a page', fetch: answer(200, { tag_name: 'v2.0.0' }), text: '發現新版 v2.0.0', isNew: true },
    { name: 'older v1.2', fetch: answer(200, { tag_name: 'v1.2' }), text: '已是最新版本 ✓', isNew: false },
    {
      name: 'capital V counts as older',
      fetch: answer(200, { tag_name: 'V1.3.0' }),
      text: '已是最新版本 ✓',
      isNew: false,
    },
    { name: 'no tag', fetch: answer(200, { html_url: 'https://x' }), text: '無法檢查更新（請確認網路）', isNew: false },
    { name: 'empty tag', fetch: answer(200, { tag_name: 'v' }), text: '無法檢查更新（請確認網路）', isNew: false },
    {
      name: 'rate limited',
      fetch: answer(403, { message: 'rate limit' }),
      text: '無法檢查更新（請確認網路）',
      isNew: false,
    },
    { name: 'not JSON', fetch: answer(200, '<html>'), text: '無法檢查更新（請確認網路）', isNew: false },
    { name: 'JSON null', fetch: answer(200, 'null'), text: '無法檢查更新（請確認網路）', isNew: false },
    {
      name: 'connection refused',
      fetch: vi.fn(async () => {
        throw new TypeError('Load failed');
      }),
      text: '無法檢查更新（請確認網路）',
      isNew: false,
    },
  ])('$name', async ({ fetch, text, isNew, link }) => {
    vi.stubGlobal('fetch', fetch);
    await update.checkForUpdate();
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe(__UPDATE_ENDPOINT__);
    expect(init.method ?? 'GET').toBe('GET');
    expect(init.headers).toEqual({ Accept: 'application/vnd.github+json' });
    expect(status().hidden).toBe(false);
    expect(status().textContent).toBe(text);
    expect(status().classList.contains('new')).toBe(isNew);
    expect(button().disabled).toBe(false);
    const anchor = status().querySelector('a');
    if (link) {
      expect(anchor.getAttribute('href')).toBe('#');
      const notPrevented = anchor.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
      expect(notPrevented).toBe(false);
      expect(fake.opened).toEqual([link]);
    } else {
      expect(anchor).toBeNull();
    }
  });

  test('the button is disabled while the answer is pending', async () => {
    let reply;
    vi.stubGlobal(
      'fetch',
      vi.fn(
        () =>
          new Promise((resolve) => {
            reply = resolve;
          }),
      ),
    );
    const check = update.checkForUpdate();
    expect(button().disabled).toBe(true);
    expect(status().textContent).toBe('檢查中…');
    reply(new Response(JSON.stringify({ tag_name: 'v1.2.1' })));
    await check;
    expect(button().disabled).toBe(false);
  });

  test('a later check without news removes the link and the class', async () => {
    vi.stubGlobal('fetch', answer(200, { tag_name: 'v9.0.0', html_url: 'https://x' }));
    await update.checkForUpdate();
    vi.stubGlobal('fetch', answer(200, { tag_name: 'v1.2.1' }));
    await update.checkForUpdate();
    expect(status().querySelector('a')).toBeNull();
    expect(status().classList.contains('new')).toBe(false);
  });

  test('status text is plain text', () => {
    update.showUpdateStatus('<b>x</b>', false, '');
    expect(status().textContent).toBe('<b>x</b>');
    expect(status().children).toHaveLength(0);
  });
});
