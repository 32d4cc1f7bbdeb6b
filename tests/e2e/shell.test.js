/** The main layout: sidebar pages, back/forward history, settings, and the update banner. */
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { UI_TIMEOUT_MS, useE2E } from './lib/harness.js';
import { MAIN_LAYOUT, openApp, signInViaUi, waitForMainLayout } from './lib/ui.js';

const { test } = useE2E();

async function signedIn(env, { host = false, initScript } = {}) {
  const account = await env.registerViaApi();
  const { page, context } = await env.newUser({ host });
  if (initScript) await context.addInitScript(initScript);
  await openApp(env, page);
  await signInViaUi(page, account);
  await waitForMainLayout(page);
  return { account, page };
}

function activePage(page) {
  return page.locator(MAIN_LAYOUT).getAttribute('data-active-page');
}

async function expectPage(page, id) {
  await page
    .locator(`${MAIN_LAYOUT}[data-active-page="${id}"]`)
    .waitFor({ timeout: UI_TIMEOUT_MS });
}

function nav(page, label) {
  return page.getByRole('navigation', { name: 'Sayfalar' }).getByRole('button', { name: label });
}

describe('navigation', () => {
  test('the sidebar switches pages and the header goes back and forward', async (env) => {
    const { page } = await signedIn(env);
    assert.equal(await activePage(page), 'home');
    assert.equal(await page.title(), 'Velmora');
    const back = page
      .getByRole('navigation', { name: 'Gezinme' })
      .getByRole('button', { name: 'Geri' });
    const forward = page
      .getByRole('navigation', { name: 'Gezinme' })
      .getByRole('button', { name: 'İleri' });
    assert.equal(await back.isDisabled(), true);

    await nav(page, 'Arkadaşlar').click();
    await page.getByRole('heading', { name: 'Arkadaşlar', level: 1, exact: true }).waitFor();
    await nav(page, 'Gruplar').click();
    await page.getByRole('heading', { name: 'Gruplar', level: 1, exact: true }).waitFor();
    await nav(page, 'Ayarlar').click();
    await page.getByRole('heading', { name: 'Ayarlar', level: 1 }).waitFor();

    await back.click();
    await expectPage(page, 'groups');
    await back.click();
    await expectPage(page, 'friends');
    await forward.click();
    await expectPage(page, 'groups');

    // A new page after going back drops the forward entries.
    await nav(page, 'Keşfet').click();
    await expectPage(page, 'explore');
    assert.equal(await forward.isDisabled(), true);
    await back.click();
    await expectPage(page, 'groups');
    await back.click();
    await expectPage(page, 'friends');

    // The empty sidebar sections say so.
    const sidebar = page.getByTestId('sidebar');
    await sidebar.getByText('Henüz arkadaşınız yok').waitFor();
    await sidebar.getByText('Henüz gruba katılmadınız').waitFor();
  });
});

describe('settings', () => {
  test('theme, notification choices and the settings status', async (env) => {
    const { page, account } = await signedIn(env);
    await nav(page, 'Ayarlar').click();
    const section = (title) => page.getByRole('region', { name: title });

    await section('Tema').getByRole('button', { name: 'Açık' }).click();
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
    await section('Tema').getByRole('button', { name: 'Koyu' }).click();
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));

    const textChannels = page.getByRole('radiogroup', { name: 'Grup Metin Kanalları' });
    await textChannels.getByRole('radio', { name: /Sadece Bahsetmeler/ }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem('notif_group_text')), 'mentions');
    assert.equal(
      await textChannels
        .getByRole('radio', { name: /Sadece Bahsetmeler/ })
        .getAttribute('aria-checked'),
      'true',
    );

    // The settings status is a session choice: the sidebar keeps showing the stored status.
    const statusSent = page.waitForRequest(
      (r) => r.url().endsWith('/api/user/status') && r.method() === 'PUT',
    );
    await section('Durum').getByRole('button', { name: 'Uzakta' }).click();
    assert.deepEqual((await statusSent).postDataJSON(), { status: 'away' });
    assert.equal(
      await section('Durum').getByRole('button', { name: 'Uzakta' }).getAttribute('aria-pressed'),
      'true',
    );
    const profile = await env.request('GET', '/api/user/profile', undefined, account.token);
    assert.equal(profile.user.status, 'away');
  });

  test('the update check without a desktop host asks for the installer file', async (env) => {
    const { page } = await signedIn(env);
    await nav(page, 'Ayarlar').click();
    const update = page.getByRole('region', { name: 'Desktop Güncelleme' });
    await update.getByRole('button', { name: 'Güncellemeyi Kontrol Et' }).click();
    // The stand-in service has no installer file.
    await update
      .getByRole('status')
      .filter({ hasText: 'Güncelleme sunucusuna ulaşılamadı.' })
      .waitFor({ timeout: UI_TIMEOUT_MS });

    await page.route('**/downloads/ostra/velmora-setup.sh', (route) =>
      route.fulfill({ status: 200, headers: { 'Access-Control-Allow-Origin': '*' }, body: '' }),
    );
    await update.getByRole('button', { name: 'Güncellemeyi Kontrol Et' }).click();
    await update
      .getByRole('status')
      .filter({ hasText: 'Son desktop installer hazır (manuel indirme).' })
      .waitFor({ timeout: UI_TIMEOUT_MS });
  });
});

/** A host whose update check offers 0.2.0 and whose silent install fails. */
function updatingHost() {
  const calls = [];
  window.__e2eHostCalls = calls;
  const inner = window.__OSTRA_INTERNALS__;
  window.__OSTRA_INTERNALS__ = {
    ...inner,
    invoke: async (command, args) => {
      if (command === 'ipc_invoke') {
        calls.push([args.channel, ...(args.args ?? [])]);
        if (args.channel === 'app:check-update') {
          return {
            currentVersion: '0.1.8',
            hasUpdate: true,
            notes: null,
            url: 'https://downloads.example/velmora-0.2.0.sh',
            version: '0.2.0',
          };
        }
        if (args.channel === 'app:install-update') return { success: false, reason: 'e2e' };
        if (args.channel === 'app:show-notification') return { ok: true };
      }
      return inner.invoke(command, args);
    },
  };
}

describe('update banner', () => {
  test('offers a newer version, notifies once and falls back to the settings page', async (env) => {
    const { page } = await signedIn(env, { host: true, initScript: updatingHost });
    const banner = page.getByTestId('update-banner');
    await banner.getByText('Yeni Sürüm Var').waitFor({ timeout: UI_TIMEOUT_MS });
    const calls = await page.evaluate(() => window.__e2eHostCalls);
    assert.deepEqual(
      calls.find(([channel]) => channel === 'app:show-notification'),
      [
        'app:show-notification',
        {
          title: 'Velmora güncellemesi hazır',
          body: 'v0.2.0 mevcut. Güncelleme bildirimine tıkla, sessizce kurulur.',
          silent: false,
        },
      ],
    );
    assert.deepEqual(
      calls.find(([channel]) => channel === 'app:check-update'),
      ['app:check-update', `${env.serviceOrigin}/downloads/ostra/latest.json`],
    );

    await banner.getByRole('button', { name: 'Güncelle' }).click();
    await expectPage(page, 'settings');
    assert.equal(await banner.count(), 0);
    const installs = (await page.evaluate(() => window.__e2eHostCalls)).filter(
      ([channel]) => channel === 'app:install-update',
    );
    assert.deepEqual(installs, [
      ['app:install-update', 'https://downloads.example/velmora-0.2.0.sh'],
    ]);

    // The settings section offers the same version.
    const update = page.getByRole('region', { name: 'Desktop Güncelleme' });
    await update.getByRole('button', { name: 'Güncellemeyi Kontrol Et' }).click();
    await update
      .getByRole('status')
      .filter({ hasText: 'Yeni sürüm mevcut: 0.2.0 (mevcut: 0.1.8)' })
      .waitFor({ timeout: UI_TIMEOUT_MS });
    await update.getByRole('button', { name: 'Şimdi Güncelle (v0.2.0)' }).waitFor();
  });
});
