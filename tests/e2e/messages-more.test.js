/**
 * Direct messages across installations and relationships: a second installation of the same
 * user, a peer who never opened the app, a block, and the chat dock next to the messages page.
 */
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { UI_TIMEOUT_MS, eventually, useE2E } from './lib/harness.js';
import { twoFriends } from './lib/social.js';
import { signInToMain, waitForMainLayout } from './lib/ui.js';

const { test } = useE2E();

const NO_COPY_TEXT = '🔒 [Bu cihaz için şifreli kopya yok]';

/** Signs in on a new installation; `host` keeps the session over a reload. */
function signIn(env, account) {
  return signInToMain(env, account, {
    host: true,
    until: (s) => s.socketConnected && s.friends.length > 0,
    what: 'an authenticated connection and the friend list',
  });
}

async function ownDevices(env, account) {
  const answer = await env.request('GET', '/api/user/devices', undefined, account.token);
  return answer.devices;
}

/** Waits until the service lists this installation's device; resolves with its id. */
async function thisDevice(env, page, account) {
  let deviceId = null;
  await eventually(async () => {
    deviceId = await page.evaluate(() => localStorage.getItem('velmora_desktop_e2ee_device_id'));
    return deviceId && (await ownDevices(env, account)).some((d) => d.deviceId === deviceId);
  }, `the registered device of ${account.name}`);
  return deviceId;
}

/**
 * Opens the conversation with `peer` from the sidebar once this installation's device is
 * registered (a send before that would go out unencrypted).
 */
async function openConversation(env, page, account, peer) {
  await page.locator(`[data-testid="sidebar-friend"][data-user-id="${peer.user._id}"]`).click();
  const composer = page.getByPlaceholder(`${peer.name} ile mesajlaş...`);
  await composer.waitFor({ timeout: UI_TIMEOUT_MS });
  await thisDevice(env, page, account);
  return composer;
}

/** Leaves the messages page, so the next opening starts a fresh view (fresh device lists). */
async function leaveMessages(page) {
  await page.getByRole('button', { name: 'Ana Sayfa' }).first().click();
  await page.getByTestId('messages-page').waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
}

function bubble(scope, text) {
  const page = typeof scope.page === 'function' ? scope.page() : scope;
  return scope
    .getByTestId('message-list')
    .getByTestId('message')
    .filter({ has: page.getByTestId('message-text').getByText(text, { exact: true }) });
}

/** Sends through the composer and waits until the bubble is the stored message, not the echo. */
async function send(page, composer, text) {
  await composer.fill(text);
  await composer.press('Enter');
  await bubble(page, text)
    .and(page.locator(':not([data-message-id^="temp_"])'))
    .waitFor({ timeout: UI_TIMEOUT_MS });
}

async function history(env, viewer, peer) {
  const answer = await env.request(
    'GET',
    `/api/directmessages/conversation/${peer.user._id}?limit=50`,
    undefined,
    viewer.token,
  );
  return answer.messages;
}

describe('direct messages on more installations and relationships', () => {
  test('a second installation reads what the first sends once it has registered', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const first = await signIn(env, ayla);
    const composer = await openConversation(env, first, ayla, bora);
    const firstDevice = await thisDevice(env, first, ayla);
    await send(first, composer, 'önceki mesaj');

    const second = await signIn(env, ayla);
    await openConversation(env, second, ayla, bora);
    const secondDevice = await thisDevice(env, second, ayla);
    assert.notEqual(firstDevice, secondDevice, 'each installation has its own device');
    // No copy was made for a device that did not exist yet.
    await bubble(second, NO_COPY_TEXT).waitFor({ timeout: UI_TIMEOUT_MS });

    // The first installation's view lists its own devices anew when it is opened again.
    await leaveMessages(first);
    const again = await openConversation(env, first, ayla, bora);
    await send(first, again, 'ikinci kurulum için');
    const [, stored] = await history(env, ayla, bora);
    assert.deepEqual(
      stored.encryptedPayloads.map((p) => p.deviceId).sort(),
      [firstDevice, secondDevice].sort(),
      'copies for both installations (Bora has no device yet)',
    );

    await second.reload();
    await waitForMainLayout(second);
    await openConversation(env, second, ayla, bora);
    await bubble(second, 'ikinci kurulum için').waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(await bubble(second, 'önceki mesaj').count(), 0);
    // And the first installation still reads both after a reload.
    await first.reload();
    await waitForMainLayout(first);
    await openConversation(env, first, ayla, bora);
    for (const text of ['önceki mesaj', 'ikinci kurulum için']) {
      await bubble(first, text).waitFor({ timeout: UI_TIMEOUT_MS });
    }
  });

  test('a message to a peer without devices is stored for the sender and readable again', async (env) => {
    const [ayla, cem] = await twoFriends(env);
    const page = await signIn(env, ayla);
    const composer = await openConversation(env, page, ayla, cem);
    await send(page, composer, 'cihazsız alıcıya');

    const [stored] = await history(env, ayla, cem);
    const [aylaDevice] = await ownDevices(env, ayla);
    assert.equal(stored.isE2EE, true);
    assert.equal(stored.content, '');
    assert.deepEqual(
      stored.encryptedPayloads.map((p) => p.deviceId),
      [aylaDevice.deviceId],
    );

    await page.reload();
    await waitForMainLayout(page);
    await openConversation(env, page, ayla, cem);
    await bubble(page, 'cihazsız alıcıya').waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(await page.getByTestId('send-error').count(), 0);
  });

  for (const side of ['blocked', 'blocker']) {
    test(`across a block the ${side} side's message is refused and kept in the composer`, async (env) => {
      const [ayla, bora] = await twoFriends(env);
      const page = await signIn(env, ayla);
      const composer = await openConversation(env, page, ayla, bora);
      await send(page, composer, 'engelden önce');

      const [blocker, blocked] = side === 'blocked' ? [bora, ayla] : [ayla, bora];
      await env.request('POST', '/api/friends/block', { userId: blocked.user._id }, blocker.token);
      // The open conversation stays open; only the send is refused.
      await composer.fill('engelden sonra');
      await composer.press('Enter');
      await page.getByTestId('send-error').filter({ hasText: 'Mesaj gönderilemedi' }).waitFor({
        timeout: UI_TIMEOUT_MS,
      });
      assert.equal(await composer.inputValue(), 'engelden sonra');
      assert.equal(await bubble(page, 'engelden sonra').count(), 0, 'the echo is gone');
      assert.equal((await history(env, ayla, bora)).length, 1, 'nothing more was stored');
    });
  }

  test('the dock open beside the messages page shows an arriving message and its bubble preview', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const boraPage = await signIn(env, bora);
    await openConversation(env, boraPage, bora, ayla);
    const launcher = boraPage.getByTestId('chat-dock-launcher');
    await launcher.click();
    const dock = boraPage.getByTestId('chat-dock-window');
    // No conversation yet: the dock offers the friends.
    await dock.getByTitle('Mesaj gönder').filter({ hasText: ayla.name }).click();
    await dock.getByTestId('chat-dock-subtitle').filter({ hasText: ayla.name }).waitFor();
    await dock.getByPlaceholder(`${ayla.name} ile mesajlaş...`).waitFor();

    const aylaPage = await signIn(env, ayla);
    const composer = await openConversation(env, aylaPage, ayla, bora);
    await send(aylaPage, composer, 'iki pencereye birden');
    const pageView = boraPage.locator('[data-testid="messages-page"]:not([data-dock])');
    await bubble(pageView, 'iki pencereye birden').waitFor({ timeout: UI_TIMEOUT_MS });
    await bubble(dock, 'iki pencereye birden').waitFor({ timeout: UI_TIMEOUT_MS });

    await dock.getByRole('button', { name: 'Küçült' }).click();
    const dockBubble = boraPage.getByTestId('chat-dock-bubble');
    await dockBubble.getByTitle(ayla.name).hover();
    await dockBubble.getByText('iki pencereye birden', { exact: true }).waitFor();
  });

  test('a message sent in the dock appears live in the open messages page, and the other way round', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const page = await signIn(env, ayla);
    await openConversation(env, page, ayla, bora);
    const pageView = page.locator('[data-testid="messages-page"]:not([data-dock])');
    await page.getByTestId('chat-dock-launcher').click();
    const dock = page.getByTestId('chat-dock-window');
    await dock.getByTitle('Mesaj gönder').filter({ hasText: bora.name }).click();
    const placeholder = `${bora.name} ile mesajlaş...`;

    const stored = (scope, text) =>
      bubble(scope, text).and(page.locator(':not([data-message-id^="temp_"])'));
    await dock.getByPlaceholder(placeholder).fill('docktan sayfaya');
    await dock.getByPlaceholder(placeholder).press('Enter');
    await stored(dock, 'docktan sayfaya').waitFor({ timeout: UI_TIMEOUT_MS });
    await stored(pageView, 'docktan sayfaya').waitFor({ timeout: UI_TIMEOUT_MS });

    await pageView.getByPlaceholder(placeholder).fill('sayfadan doka');
    await pageView.getByPlaceholder(placeholder).press('Enter');
    await stored(pageView, 'sayfadan doka').waitFor({ timeout: UI_TIMEOUT_MS });
    await stored(dock, 'sayfadan doka').waitFor({ timeout: UI_TIMEOUT_MS });
    // One bubble per message in each view: nothing doubled by the shared list.
    for (const scope of [pageView, dock]) {
      for (const text of ['docktan sayfaya', 'sayfadan doka']) {
        assert.equal(await bubble(scope, text).count(), 1, text);
      }
    }
  });

  test('a device is registered once signed in, before any messages view, and the dock floats above dialogs', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const aylaPage = await signIn(env, ayla);
    // Ayla never opens the messages page: her installation is registered all the same.
    await eventually(
      async () => (await ownDevices(env, ayla)).length === 1,
      'the device registered at the session start',
    );
    assert.equal(await aylaPage.getByTestId('messages-page').count(), 0);
    const [aylaDevice] = await ownDevices(env, ayla);

    const boraPage = await signIn(env, bora);
    const composer = await openConversation(env, boraPage, bora, ayla);
    await send(boraPage, composer, 'şifreli gider');
    const [message] = await history(env, bora, ayla);
    assert.equal(message.isE2EE, true);
    assert.ok(message.encryptedPayloads.some((p) => p.deviceId === aylaDevice.deviceId));

    // A confirmation dialog covers the page; the dock's launcher stays on top of it.
    await aylaPage
      .locator(`[data-testid="sidebar-friend"][data-user-id="${bora.user._id}"]`)
      .click({ button: 'right' });
    await aylaPage.getByText('Arkadaşlıktan Çıkar', { exact: true }).click();
    await aylaPage.getByRole('dialog').waitFor();
    const launcher = aylaPage.getByTestId('chat-dock-launcher');
    const box = await launcher.boundingBox();
    const onTop = await aylaPage.evaluate(
      ({ x, y }) =>
        document
          .elementFromPoint(x, y)
          ?.closest('[data-testid="chat-dock-launcher"]') !== null,
      { x: box.x + box.width / 2, y: box.y + box.height / 2 },
    );
    assert.equal(onTop, true, 'the dock launcher is above the dialog');
    await aylaPage.getByRole('dialog').getByRole('button', { name: 'İptal' }).click();
  });
});
