/**
 * Message kinds between two friends against the real service: a view-once message opened once
 * by another client, a "5 sn" timed message that goes live when due, a voice message from the
 * fake microphone, and encrypted pictures shown in the grid and the media preview.
 */
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe } from 'node:test';
import { TINY_PNG, UI_TIMEOUT_MS, eventually, useE2E } from './lib/harness.js';
import { twoFriends } from './lib/social.js';
import { dismissToasts, signInToMain, signInViaUi, waitForMainLayout, waitForStore } from './lib/ui.js';

const { test } = useE2E();

function signIn(env, account) {
  return signInToMain(env, account, {
    until: (s) => s.socketConnected && s.friends.length > 0,
    what: 'an authenticated connection and the friend list',
  });
}

async function openConversation(page, peer) {
  await page.locator(`[data-testid="sidebar-friend"][data-user-id="${peer.user._id}"]`).click();
  const composer = page.getByPlaceholder(`${peer.name} ile mesajlaş...`);
  await composer.waitFor({ timeout: UI_TIMEOUT_MS });
  return composer;
}

/** Both friends signed in with their conversation open; the sender's encryption is set up for the peer. */
async function conversation(env) {
  const [ayla, bora] = await twoFriends(env);
  const boraPage = await signIn(env, bora);
  await openConversation(boraPage, ayla);
  await eventually(async () => {
    const answer = await env.request('GET', `/api/users/${bora.user._id}`, undefined, ayla.token);
    return answer.user.devices.length > 0;
  }, 'a registered device of the receiver');
  const aylaPage = await signIn(env, ayla);
  const composer = await openConversation(aylaPage, bora);
  await aylaPage.getByRole('button', { name: 'E2EE aktif' }).waitFor({ timeout: UI_TIMEOUT_MS });
  return { ayla, bora, aylaPage, boraPage, composer };
}

const messages = (page) => page.getByTestId('message-list').getByTestId('message');

async function history(env, viewer, peer) {
  return (await env.request('GET', `/api/directmessages/conversation/${peer.user._id}`, undefined, viewer.token))
    .messages;
}

/** Every file of the service's data folder, the SQLite file and its log included. */
function dataContains(env, text) {
  const needle = Buffer.from(text, 'utf8');
  return fs
    .readdirSync(env.service.dataDir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .some((entry) => fs.readFileSync(path.join(entry.parentPath ?? entry.path, entry.name)).includes(needle));
}

/** Plays an audio element of the scope muted (no gesture needed) and waits until its time advances. */
async function playsAudio(scope) {
  const player = scope.getByTestId('audio-player');
  await player.waitFor({ timeout: UI_TIMEOUT_MS });
  await eventually(() => player.evaluate((audio) => audio.src.startsWith('blob:') || audio.src.startsWith('data:')), 'the clip loaded');
  await player.evaluate((audio) => {
    audio.muted = true;
    return audio.play();
  });
  await eventually(() => player.evaluate((audio) => audio.currentTime > 0.2), 'the clip playing');
}

describe('message kinds', () => {
  test('a view-once message opens once for another client; both views turn viewed, its text in neither page', async (env) => {
    const { ayla, bora, aylaPage, boraPage, composer } = await conversation(env);
    const secret = `bir kez bak ${Date.now()}`;
    await aylaPage.getByRole('button', { name: 'Tek görünümlük mesaj' }).click();
    await composer.fill(secret);
    await composer.press('Enter');

    for (const page of [aylaPage, boraPage]) {
      await messages(page).getByTestId('view-once-box').getByText('Tek görünümlük mesaj', { exact: true }).waitFor({ timeout: UI_TIMEOUT_MS });
    }
    const [sent] = (await history(env, ayla, bora)).filter((m) => m.isSingleUse);
    assert.ok(sent, 'the view-once message is stored');
    const unopened = (await history(env, bora, ayla)).find((m) => m._id === sent._id);
    assert.deepEqual([unopened.content, unopened.encryptedPayloads], ['', []], 'the receiver gets nothing before opening');

    // Another client of Bora opens it: the text (or its copies) once, then a refusal.
    const opened = await env.request('POST', '/api/directmessages/view-once/open', { messageId: sent._id }, bora.token);
    assert.ok(opened.message.content === secret || opened.message.encryptedPayloads.length > 0, 'the opening answers the content');
    await assert.rejects(
      env.request('POST', '/api/directmessages/view-once/open', { messageId: sent._id }, bora.token),
      /409/,
    );

    for (const page of [aylaPage, boraPage]) {
      await messages(page)
        .getByTestId('view-once-box')
        .getByText('Tek görünümlük mesaj görüntülendi', { exact: true })
        .waitFor({ timeout: UI_TIMEOUT_MS });
      assert.equal((await page.content()).includes(secret), false, 'the text is in neither page');
    }
    for (const [viewer, peer] of [[ayla, bora], [bora, ayla]]) {
      const after = (await history(env, viewer, peer)).find((m) => m._id === sent._id);
      assert.deepEqual([after.content, after.encryptedPayloads, Boolean(after.viewedAt)], ['', [], true]);
    }
  });

  test('a "5 sn" timed message goes when due from the open view, the list and the dock on both sides, live and after a reload', async (env) => {
    const { ayla, bora, aylaPage, boraPage } = await conversation(env);
    const sides = [
      [aylaPage, ayla, bora],
      [boraPage, bora, ayla],
    ];
    const pageView = (page) => page.locator('[data-testid="messages-page"]:not([data-dock])');
    const dock = (page) => page.getByTestId('chat-dock-window');
    // Each side has the conversation open twice: on the messages page and in the chat dock.
    for (const [page, , peer] of sides) {
      await page.getByTestId('chat-dock-launcher').click();
      await dock(page).getByTitle('Mesaj gönder').filter({ hasText: peer.name }).click();
      await dock(page).getByPlaceholder(`${peer.name} ile mesajlaş...`).waitFor({ timeout: UI_TIMEOUT_MS });
    }
    const textSent = `kısa ömürlü ${Date.now()}`;
    const composer = pageView(aylaPage).getByPlaceholder(`${bora.name} ile mesajlaş...`);
    await pageView(aylaPage).getByRole('button', { name: 'Süreli mesaj' }).click();
    await pageView(aylaPage).getByTestId('timer-panel').getByRole('button', { name: '5 sn', exact: true }).click();
    await composer.fill(textSent);
    await composer.press('Enter');

    for (const [page] of sides) {
      for (const view of [pageView(page), dock(page)]) {
        const shown = messages(view).filter({ hasText: textSent });
        await shown.waitFor({ timeout: UI_TIMEOUT_MS });
        await shown.getByTestId('timed-marker').waitFor();
      }
      // Minimised, the dock keeps a bubble whose preview is this message.
      await dock(page).getByRole('button', { name: 'Küçült' }).click();
    }
    const [timed] = (await history(env, ayla, bora)).filter((m) => m.expiresAt);
    assert.ok(timed, 'the message carries its expiry');

    // Nobody reloads or reads: the service erases it on time and both sides drop it everywhere.
    for (const [page, , peer] of sides) {
      await eventually(async () => (await messages(pageView(page)).filter({ hasText: textSent }).count()) === 0, 'gone from the open view');
      await messages(pageView(page)).first().getByTestId('timed-marker').waitFor();
      const entry = pageView(page).locator(`[data-testid="conversation-entry"][data-user-id="${peer.user._id}"]`);
      await entry.getByText('Süreli mesaj', { exact: true }).waitFor({ timeout: UI_TIMEOUT_MS });
      const dockBubble = page.getByTestId('chat-dock-bubble');
      await dockBubble.getByTitle(peer.name).hover();
      await dockBubble.getByText('Süreli mesaj', { exact: true }).waitFor({ timeout: UI_TIMEOUT_MS });
      assert.equal((await page.content()).includes(textSent), false, 'nowhere in the page');
    }
    assert.ok((await history(env, bora, ayla)).find((m) => m._id === timed._id).isExpired, 'erased by the service');

    for (const [page, account, peer] of [[aylaPage, ayla, bora], [boraPage, bora, ayla]]) {
      // Tokens live in memory only without the desktop host: the reload signs in again.
      await page.reload();
      await signInViaUi(page, account);
      await waitForMainLayout(page);
      await waitForStore(page, (s) => s.socketConnected && s.friends.length > 0, 'the friend list');
      await openConversation(page, peer);
      await messages(page).first().waitFor({ timeout: UI_TIMEOUT_MS });
      assert.equal(await messages(page).filter({ hasText: textSent }).count(), 0, 'gone from the view');
      const entry = page.locator(`[data-testid="conversation-entry"][data-user-id="${peer.user._id}"]`);
      await entry.getByText('Süreli mesaj', { exact: true }).waitFor({ timeout: UI_TIMEOUT_MS });
      assert.equal((await page.content()).includes(textSent), false);
    }
    assert.equal(dataContains(env, textSent), false, 'gone from the data folder');
  });

  test('a voice message from the fake microphone plays on both sides', async (env) => {
    const { ayla, bora, aylaPage, boraPage } = await conversation(env);
    const mic = aylaPage.getByRole('button', { name: 'Sesli mesaj (basılı tut)' });
    await mic.hover();
    await aylaPage.mouse.down();
    const recording = aylaPage.getByTestId('recording-bar');
    await recording.getByText('Kayıt yapılıyor... 0:02').waitFor({ timeout: UI_TIMEOUT_MS });
    await aylaPage.mouse.up();
    const preview = aylaPage.getByTestId('voice-preview');
    await preview.getByText('Ses kaydı önizleme').waitFor({ timeout: UI_TIMEOUT_MS });
    await preview.getByRole('button', { name: 'Ses kaydını gönder' }).click();

    for (const page of [boraPage, aylaPage]) {
      const file = messages(page).locator('[data-testid="message-file"][data-kind="voice"]');
      await file.waitFor({ timeout: UI_TIMEOUT_MS });
      await playsAudio(file);
    }
    // The stored clip is a non-empty WebM file, served to both participants.
    const [voice] = (await history(env, bora, ayla)).filter((m) => m.messageType === 'voice');
    assert.match(voice.fileUrl, /^uploads\//);
    for (const viewer of [ayla, bora]) {
      const response = await fetch(`${env.serviceOrigin}/api/stories/media?fileName=${encodeURIComponent(voice.fileUrl)}`, {
        headers: { Authorization: `Bearer ${viewer.token}` },
      });
      const bytes = Buffer.from(await response.arrayBuffer());
      assert.equal(response.status, 200);
      assert.ok(bytes.length > 1000, `a clip of ${bytes.length} bytes`);
      assert.deepEqual([...bytes.subarray(0, 4)], [0x1a, 0x45, 0xdf, 0xa3], 'a WebM (EBML) file');
    }
  });

  test('encrypted pictures: shown in the grid, opened once on click, in the media preview on the other side', async (env) => {
    const { aylaPage, boraPage } = await conversation(env);
    await aylaPage.getByTestId('attach-input').setInputFiles([
      { name: 'bir.png', mimeType: 'image/png', buffer: TINY_PNG },
      { name: 'iki.png', mimeType: 'image/png', buffer: TINY_PNG },
    ]);
    await aylaPage.getByTestId('selected-files').getByText('2 dosya seçildi', { exact: false }).waitFor();
    await aylaPage.getByRole('button', { name: 'Gönder', exact: true }).click();

    const grid = messages(boraPage).getByTestId('attachments');
    await grid.waitFor({ timeout: UI_TIMEOUT_MS });
    assert.match(await grid.getAttribute('class'), /grid-cols-2/);
    // Sealed files wait for a click; each is fetched and opened once.
    const sealed = grid.getByTestId('encrypted-file');
    await sealed.first().waitFor();
    assert.equal(await sealed.count(), 2);
    await sealed.first().getByText('Şifreli görsel').waitFor();
    await dismissToasts(boraPage);
    await sealed.first().click();
    const picture = grid.getByRole('button', { name: 'bir.png' });
    await picture.waitFor({ timeout: UI_TIMEOUT_MS });
    await picture.click();
    const overlay = boraPage.getByTestId('media-preview');
    await overlay.waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(await overlay.getAttribute('aria-label'), 'bir.png');
    await eventually(
      () => overlay.locator('img').evaluate((img) => img.complete && img.naturalWidth === 1),
      'the decrypted picture in the preview',
    );
    await overlay.getByRole('button', { name: 'Önizlemeyi kapat' }).click();
    await overlay.waitFor({ state: 'detached' });
    // The sender's own view shows its local copies in the same grid.
    await messages(aylaPage).getByTestId('attachments').getByRole('button', { name: 'iki.png' }).waitFor({ timeout: UI_TIMEOUT_MS });
  });
});
