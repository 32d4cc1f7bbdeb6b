/**
 * Direct messages between two friends: a conversation with typing, delivery and read marks,
 * a reaction, an edit, a delete and a pin; encryption at rest; unread badges; the chat dock;
 * a conversation that begins while the list is shown; and a send while the service is down.
 */
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe } from 'node:test';
import { UI_TIMEOUT_MS, eventually, useE2E } from './lib/harness.js';
import { twoFriends } from './lib/social.js';
import { dismissToasts, signInToMain } from './lib/ui.js';

const { test } = useE2E();

function signIn(env, account) {
  return signInToMain(env, account, {
    until: (s) => s.socketConnected && s.friends.length > 0,
    what: 'an authenticated connection and the friend list',
  });
}

async function deviceRegistered(env, viewer, account) {
  await eventually(async () => {
    const answer = await env.request(
      'GET',
      `/api/users/${account.user._id}`,
      undefined,
      viewer.token,
    );
    return answer.user.devices.length > 0;
  }, `a registered device of ${account.name}`);
}

/** Opens the conversation with `peer` from the sidebar; resolves with its composer. */
async function openConversation(page, peer) {
  await page.locator(`[data-testid="sidebar-friend"][data-user-id="${peer.user._id}"]`).click();
  const composer = page.getByPlaceholder(`${peer.name} ile mesajlaş...`);
  await composer.waitFor({ timeout: UI_TIMEOUT_MS });
  return composer;
}

/** Leaves the messages page and opens the conversation again, so its history is fetched anew. */
async function reopenConversation(page, peer) {
  await page.getByRole('button', { name: 'Ana Sayfa' }).first().click();
  await page.getByTestId('messages-page').waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
  return openConversation(page, peer);
}

/** The bubble whose text is `text`, inside a page or a part of it (the dock). */
function bubble(scope, text) {
  const page = typeof scope.page === 'function' ? scope.page() : scope;
  return scope
    .getByTestId('message-list')
    .getByTestId('message')
    .filter({ has: page.getByTestId('message-text').getByText(text, { exact: true }) });
}

async function messageMenu(page, text, item) {
  await dismissToasts(page);
  await bubble(page, text).getByTestId('message-text').click({ button: 'right' });
  await page.getByRole('menuitem', { name: item, exact: true }).click();
}

async function waitForStatus(locator, status) {
  await locator.and(locator.page().locator(`[data-status="${status}"]`)).waitFor({
    timeout: UI_TIMEOUT_MS,
  });
}

/** Every file of the service's data folder, the SQLite file and its journal included. */
function dataFiles(dir) {
  return fs
    .readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.join(entry.parentPath ?? entry.path, entry.name));
}

function dataContains(env, text) {
  const needle = Buffer.from(text, 'utf8');
  return dataFiles(env.service.dataDir).some((file) => fs.readFileSync(file).includes(needle));
}

describe('direct messages', () => {
  test('a conversation is seen by both sides and stored only encrypted', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const boraPage = await signIn(env, bora);
    await openConversation(boraPage, ayla);
    await deviceRegistered(env, ayla, bora);

    const aylaPage = await signIn(env, ayla);
    const composer = await openConversation(aylaPage, bora);
    await aylaPage.getByRole('button', { name: 'E2EE aktif' }).click({ timeout: UI_TIMEOUT_MS });
    const dialog = aylaPage.getByRole('dialog', { name: 'Güvenlik Doğrulaması' });
    await dialog.getByText('Sizin anahtarınız').waitFor();
    await dialog.getByRole('button', { name: 'Kapat' }).click();
    await dialog.waitFor({ state: 'detached' });

    // Typing reaches the other side, sending clears it.
    await composer.fill('Merhaba Bora');
    await boraPage.getByTestId('typing-indicator').waitFor({ timeout: UI_TIMEOUT_MS });
    await composer.press('Enter');
    await bubble(boraPage, 'Merhaba Bora').waitFor({ timeout: UI_TIMEOUT_MS });
    await boraPage.getByTestId('typing-indicator').waitFor({ state: 'detached' });
    // Bora has the conversation open, so it is read at once.
    await waitForStatus(bubble(aylaPage, 'Merhaba Bora'), 'read');
    assert.equal(await aylaPage.getByTestId('message').count(), 1, 'one bubble per message');

    await composer.fill('silinecek mesaj');
    await composer.press('Enter');
    await bubble(boraPage, 'silinecek mesaj').waitFor({ timeout: UI_TIMEOUT_MS });

    // The service keeps the texts only as per-device copies.
    const stored = await env.request(
      'GET',
      `/api/directmessages/conversation/${bora.user._id}?limit=50`,
      undefined,
      ayla.token,
    );
    assert.equal(stored.messages.length, 2);
    for (const message of stored.messages) {
      assert.equal(message.isE2EE, true);
      assert.equal(message.content, '');
      assert.ok(message.encryptedPayloads.length >= 2, 'copies for both users');
    }

    // Bora reacts and pins; Ayla edits one message and deletes the other for everyone.
    await messageMenu(boraPage, 'Merhaba Bora', 'Tepki ekle');
    await boraPage.getByTestId('reaction-picker').getByRole('menuitem', { name: '👍' }).click();
    await bubble(boraPage, 'Merhaba Bora')
      .getByTestId('reaction-chip')
      .filter({ hasText: '👍 1' })
      .waitFor();
    await messageMenu(boraPage, 'Merhaba Bora', 'Sabitle');
    await bubble(boraPage, 'Merhaba Bora').getByTestId('pinned').waitFor();

    await messageMenu(aylaPage, 'Merhaba Bora', 'Düzenle');
    assert.equal(await composer.inputValue(), 'Merhaba Bora');
    await composer.fill('Merhaba Bora, nasılsın?');
    await composer.press('Enter');
    await bubble(aylaPage, 'Merhaba Bora, nasılsın?').getByText('(düzenlendi)').waitFor();

    await messageMenu(aylaPage, 'silinecek mesaj', 'Herkes için sil');
    await aylaPage.getByText('Bu mesajı herkes için silmek istediğinize emin misiniz?').waitFor();
    await aylaPage.getByRole('button', { name: 'Evet' }).click();
    await bubble(aylaPage, 'silinecek mesaj').waitFor({ state: 'detached' });

    // What each side changed is there for the other when the conversation is opened again.
    await reopenConversation(aylaPage, bora);
    const edited = bubble(aylaPage, 'Merhaba Bora, nasılsın?');
    await edited.getByTestId('reaction-chip').filter({ hasText: '👍 1' }).waitFor();
    assert.equal(await edited.getByTestId('pinned').count(), 0, 'pins are per user');
    await reopenConversation(boraPage, ayla);
    const seen = bubble(boraPage, 'Merhaba Bora, nasılsın?');
    await seen.getByText('(düzenlendi)').waitFor({ timeout: UI_TIMEOUT_MS });
    await seen.getByTestId('pinned').waitFor();
    assert.equal(await bubble(boraPage, 'silinecek mesaj').count(), 0);

    // The scan reads the data: a plain account detail is found, no message text is.
    assert.ok(dataContains(env, ayla.email), 'the data folder is readable');
    for (const text of ['Merhaba Bora', 'nasılsın', 'silinecek mesaj']) {
      assert.equal(dataContains(env, text), false, `"${text}" is not stored in plain form`);
    }
  });

  test('unread badges count up and clear when the conversation opens; the dock shows it', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const boraPage = await signIn(env, bora);
    // Bora's device is registered once a messages view has been open on it.
    const messagesButton = boraPage.getByRole('button', { name: 'Mesajlar' }).first();
    await messagesButton.click();
    await deviceRegistered(env, ayla, bora);
    await boraPage.getByRole('button', { name: 'Ana Sayfa' }).first().click();

    const aylaPage = await signIn(env, ayla);
    const composer = await openConversation(aylaPage, bora);
    for (const text of ['bir', 'iki']) {
      await composer.fill(text);
      await composer.press('Enter');
      // Bora is online but not in the conversation: delivered, not read.
      await waitForStatus(bubble(aylaPage, text), 'delivered');
    }

    await messagesButton.click();
    const entry = boraPage.locator(
      `[data-testid="conversation-entry"][data-user-id="${ayla.user._id}"]`,
    );
    await entry.getByTestId('unread-badge').filter({ hasText: /^2$/ }).waitFor();

    await composer.fill('üç');
    await composer.press('Enter');
    await waitForStatus(bubble(aylaPage, 'üç'), 'delivered');
    await dismissToasts(boraPage);
    await boraPage.getByRole('button', { name: 'Yenile' }).click();
    await entry.getByTestId('unread-badge').filter({ hasText: /^3$/ }).waitFor();

    await entry.click();
    await entry.getByTestId('unread-badge').waitFor({ state: 'detached' });
    await bubble(boraPage, 'üç').waitFor();
    for (const text of ['bir', 'iki', 'üç']) await waitForStatus(bubble(aylaPage, text), 'read');
    // The service agrees: after a reload the count stays cleared.
    await dismissToasts(boraPage);
    await boraPage.getByRole('button', { name: 'Yenile' }).click();
    await entry.waitFor();
    assert.equal(await entry.getAttribute('data-unread'), '0');

    // The dock: one friend online on the launcher; a conversation there minimises to a bubble.
    await boraPage.getByRole('button', { name: 'Ana Sayfa' }).first().click();
    const launcher = boraPage.getByTestId('chat-dock-launcher');
    await launcher.getByTestId('chat-dock-online').filter({ hasText: /^1$/ }).waitFor();
    await launcher.click();
    const dock = boraPage.getByTestId('chat-dock-window');
    await dock.getByTestId('conversation-entry').filter({ hasText: ayla.name }).click();
    await dock.getByTestId('chat-dock-subtitle').filter({ hasText: ayla.name }).waitFor();
    await bubble(dock, 'üç').waitFor();
    await dock.getByRole('button', { name: 'Küçült' }).click();
    await boraPage.getByTestId('chat-dock-bubble').getByTitle(ayla.name).waitFor();
    assert.equal(await boraPage.getByTestId('chat-dock-bubble').count(), 1);
  });

  test('a conversation that begins while the list is shown appears in it without a refresh', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const boraPage = await signIn(env, bora);
    let listLoads = 0;
    boraPage.on('response', (response) => {
      if (response.url().endsWith('/api/directmessages/all')) listLoads += 1;
    });
    await boraPage.getByRole('button', { name: 'Mesajlar' }).first().click();
    // The page's own loads are over (the second comes once its encryption is ready): an entry
    // that shows up after this comes from the message. No conversation yet: friends are offered.
    await eventually(() => listLoads >= 2, 'both list loads of the messages page');
    await boraPage.getByTestId('friend-offers').waitFor({ timeout: UI_TIMEOUT_MS });

    const sent = await env.request(
      'POST',
      '/api/directmessages/send',
      { receiverId: bora.user._id, content: 'ilk mesaj', messageType: 'text' },
      ayla.token,
    );
    assert.equal(sent.success, true);
    const entry = boraPage.locator(
      `[data-testid="conversation-entry"][data-user-id="${ayla.user._id}"]`,
    );
    await entry.filter({ hasText: 'ilk mesaj' }).waitFor({ timeout: UI_TIMEOUT_MS });
    await entry.getByTestId('unread-badge').filter({ hasText: /^1$/ }).waitFor();
  });

  test('a message sent while the service is down fails visibly and stays in the composer', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const aylaPage = await signIn(env, ayla);
    const composer = await openConversation(aylaPage, bora);
    await aylaPage.getByRole('button', { name: /^E2EE / }).waitFor();
    try {
      await env.service.stop();
      await composer.fill('gönderilemeyen mesaj');
      await composer.press('Enter');
      await aylaPage.getByTestId('send-error').filter({ hasText: 'Mesaj gönderilemedi' }).waitFor({
        timeout: UI_TIMEOUT_MS,
      });
      assert.equal(await composer.inputValue(), 'gönderilemeyen mesaj');
      assert.equal(await aylaPage.getByTestId('message').count(), 0, 'the echo is gone');
    } finally {
      await env.service.start();
    }
  });
});
