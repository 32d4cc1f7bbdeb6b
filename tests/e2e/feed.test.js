/**
 * Posts through the interface: an audience that keeps strangers out, likes and comments that
 * reach the author, the viewer's likes and answers, a deletion that takes the post and its
 * picture away (also from a viewer left open elsewhere), stories played, liked and run out,
 * refused uploads and reports.
 */
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { describe } from 'node:test';
import { TINY_PNG, UI_TIMEOUT_MS, eventually, useE2E } from './lib/harness.js';
import { befriend } from './lib/social.js';
import { countRequests, signInToMain } from './lib/ui.js';

// Stories run out after a few seconds here, so that their expiry can be watched.
const STORY_TTL_S = 25;
const { test } = useE2E({ serviceEnv: { VELMORA_STORY_TTL: String(STORY_TTL_S) } });

const card = (page, text) => page.getByTestId('post-card').filter({ hasText: text });

async function openPage(page, id) {
  await page.locator(`[data-testid="sidebar"] [data-page="${id}"]`).click();
}

async function apiPost(env, who, body) {
  const answer = await env.request('POST', '/api/posts', { postMedia: [], whoCanSee: 'public', ...body }, who.token);
  return answer.post;
}

async function apiPicture(env, who) {
  const answer = await env.request(
    'POST',
    '/api/posts/media',
    { base64: TINY_PNG.toString('base64'), type: 'image/png', fileName: 'p.png' },
    who.token,
  );
  return answer.fileName;
}

/** The status a user gets for a stored picture. */
async function pictureStatus(env, who, stored) {
  const response = await fetch(`${env.serviceOrigin}/api/stories/media?fileName=${encodeURIComponent(stored)}`, {
    headers: { Authorization: `Bearer ${who.token}` },
  });
  return response.status;
}

/**
 * Records every text the page adds from now on. A toast stays a few seconds and may arrive after
 * a long upload that keeps the page busy; the record still holds it when the test looks.
 */
async function recordShownTexts(page) {
  await page.evaluate(() => {
    window.__shownTexts = [];
    new MutationObserver((mutations) => {
      for (const mutation of mutations) {
        for (const node of mutation.addedNodes) window.__shownTexts.push(node.textContent ?? '');
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

async function wasShown(page, text, timeout = UI_TIMEOUT_MS) {
  await page.waitForFunction((wanted) => window.__shownTexts.some((t) => t.includes(wanted)), text, {
    timeout,
    polling: 100,
  });
}

async function feedOf(env, who) {
  return (await env.request('GET', '/api/posts', undefined, who.token)).posts;
}

describe('feed', () => {
  test('a friends-only post with two pictures reaches the friend and keeps the stranger out', async (env) => {
    const [ayla, bora, cem] = [await env.registerViaApi(), await env.registerViaApi(), await env.registerViaApi()];
    await befriend(env, ayla, bora);
    const text = `Tatilden iki kare ${Date.now()}`;

    // Inside the host a reload keeps the session.
    const aylaPage = await signInToMain(env, ayla, { host: true });
    await aylaPage.getByRole('button', { name: 'Paylaş', exact: true }).first().click();
    const dialog = aylaPage.getByRole('dialog', { name: 'Post Oluştur' });
    await dialog.getByPlaceholder('Ne düşünüyorsun?').fill(text);
    await dialog.getByTestId('post-media-input').setInputFiles([
      { name: 'bir.png', mimeType: 'image/png', buffer: TINY_PNG },
      { name: 'iki.png', mimeType: 'image/png', buffer: TINY_PNG },
    ]);
    await dialog.getByRole('radio', { name: 'Arkadaşlar' }).click();
    await dialog.getByRole('button', { name: 'Paylaş', exact: true }).click();
    await dialog.waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
    await card(aylaPage, text).getByTestId('post-media').locator('img').nth(1).waitFor({ timeout: UI_TIMEOUT_MS });
    const [stored] = await feedOf(env, ayla);
    assert.equal(stored.whoCanSee, 'friends');
    assert.equal(stored.postMedia.length, 2);

    const boraPage = await signInToMain(env, bora);
    const boraCard = card(boraPage, text);
    await boraCard.getByRole('button', { name: 'Beğen' }).click();
    await boraCard.locator('[aria-pressed="true"]').getByTestId('like-count').filter({ hasText: '1' }).waitFor();
    await boraCard.getByRole('button', { name: 'Yorumlar' }).click();
    await boraCard.getByPlaceholder('Yorum yaz...').fill('Çok güzel!');
    await boraCard.getByPlaceholder('Yorum yaz...').press('Enter');
    await boraCard.getByTestId('card-comment').filter({ hasText: 'Çok güzel!' }).waitFor({ timeout: UI_TIMEOUT_MS });

    await aylaPage.reload();
    const aylaCard = card(aylaPage, text);
    await aylaCard.getByTestId('like-count').filter({ hasText: '1' }).waitFor({ timeout: UI_TIMEOUT_MS });
    await aylaCard.getByRole('button', { name: 'Yorumlar' }).click();
    await aylaCard.getByTestId('card-comment').filter({ hasText: 'Çok güzel!' }).waitFor();

    const cemPage = await signInToMain(env, cem);
    await cemPage.getByText('Henüz gönderi yok').waitFor({ timeout: UI_TIMEOUT_MS });
    await openPage(cemPage, 'explore');
    await cemPage.getByText('Henüz keşfedilecek gönderi yok').waitFor({ timeout: UI_TIMEOUT_MS });
    await cemPage.evaluate((id) => window.__velmoraTest.store.getState().setViewingUserId(id), ayla.user._id);
    await cemPage.getByTestId('user-posts').getByText('Paylaşım yok').waitFor({ timeout: UI_TIMEOUT_MS });
    assert.deepEqual(await Promise.all(stored.postMedia.map((file) => pictureStatus(env, cem, file))), [404, 404]);
  });

  test('a viewer like and answer, then a deletion seen from a stale viewer', async (env) => {
    const [ayla, bora] = [await env.registerViaApi(), await env.registerViaApi()];
    await befriend(env, ayla, bora);
    const picture = await apiPicture(env, ayla);
    const text = `Görüntüleyici ${Date.now()}`;
    const post = await apiPost(env, ayla, { postText: text, postMedia: [picture], whoCanSee: 'friends' });
    await env.request('POST', '/api/posts/comment', { postId: post._id, commentText: 'İlk yorum benden' }, ayla.token);

    const boraPage = await signInToMain(env, bora, { host: true });
    await card(boraPage, text).getByRole('button', { name: 'Ayrıntılar →' }).click();
    const viewer = boraPage.getByTestId('post-viewer');
    const heart = viewer.getByRole('button', { name: 'Beğen', exact: true });
    await heart.click();
    await viewer.getByTestId('viewer-like-count').filter({ hasText: '1' }).waitFor();
    const comment = viewer.getByTestId('viewer-comment').filter({ hasText: 'İlk yorum benden' });
    await comment.getByRole('button', { name: 'Yanıtla' }).click();
    await comment.getByPlaceholder('Yanıt yaz...').fill('Ben de katılıyorum');
    await comment.getByPlaceholder('Yanıt yaz...').press('Enter');
    await comment.getByTestId('viewer-reply').filter({ hasText: 'Ben de katılıyorum' }).waitFor({ timeout: UI_TIMEOUT_MS });
    await eventually(async () => {
      const [seen] = await feedOf(env, ayla);
      return seen.likes.includes(bora.user._id) && seen.comments[0].replies.length === 1;
    }, 'the like and the answer stored');
    await heart.click();
    await eventually(async () => (await feedOf(env, ayla))[0].likes.length === 0, 'the like taken back');

    const aylaPage = await signInToMain(env, ayla);
    await openPage(aylaPage, 'profile');
    const tile = aylaPage.getByTestId('own-posts').getByTestId('post-tile');
    await tile.getByRole('button', { name: 'Sil' }).click();
    await aylaPage.getByRole('dialog').getByRole('button', { name: 'Sil', exact: true }).click();
    await aylaPage.getByText('Henüz paylaşım yok.').waitFor({ timeout: UI_TIMEOUT_MS });

    // Bora's viewer still shows the post: the like flips, is refused and ends empty again.
    await heart.click();
    await eventually(async () => (await heart.getAttribute('aria-busy')) === 'false', 'the refused like settled');
    assert.equal(await heart.getAttribute('aria-pressed'), 'false');
    assert.equal(await viewer.getByTestId('viewer-like-count').textContent(), '0');

    await boraPage.reload();
    await boraPage.getByText('Henüz gönderi yok').waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(await pictureStatus(env, bora, picture), 404);
    assert.equal(await pictureStatus(env, ayla, picture), 404);
  });

  test('a text file named .png and an oversized story video are refused with their reasons', async (env) => {
    const ayla = await env.registerViaApi();
    const page = await signInToMain(env, ayla);
    await page.getByRole('button', { name: 'Paylaş', exact: true }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Post Oluştur' });
    await dialog.getByPlaceholder('Ne düşünüyorsun?').fill('Bu resim değil');
    await dialog
      .getByTestId('post-media-input')
      .setInputFiles({ name: 'notlar.png', mimeType: 'image/png', buffer: Buffer.from('sadece yazı') });
    await dialog.getByRole('button', { name: 'Paylaş', exact: true }).click();
    await page.getByText('Dosya içeriği belirtilen resim türüyle uyuşmuyor').waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(await dialog.getByPlaceholder('Ne düşünüyorsun?').inputValue(), 'Bu resim değil');
    assert.deepEqual(await feedOf(env, ayla), []);
    await dialog.getByRole('button', { name: 'İptal' }).click();

    const created = countRequests(page, '/api/stories');
    await page.getByRole('button', { name: 'Hikaye Ekle' }).click();
    const storyDialog = page.getByRole('dialog', { name: 'Hikaye Oluştur' });
    // From a file on disk: the browser reads it itself instead of receiving 16 MB over the wire.
    const video = path.join(await mkdtemp(path.join(os.tmpdir(), 'velmora-story-')), 'uzun.mp4');
    await writeFile(video, Buffer.concat([Buffer.from([0, 0, 0, 24]), Buffer.from('ftypmp42'), Buffer.alloc(16 * 1024 * 1024)]));
    await storyDialog.getByTestId('story-media-input').setInputFiles(video);
    await recordShownTexts(page);
    await storyDialog.getByRole('button', { name: 'Paylaş', exact: true }).click();
    // Reading and sending 16 MB takes a while on a busy machine.
    await wasShown(page, 'Video 15 MB’tan büyük olamaz', 3 * UI_TIMEOUT_MS);
    await rm(path.dirname(video), { recursive: true });
    await storyDialog.getByRole('button', { name: 'Paylaş', exact: true }).waitFor();
    const paths = created.map((request) => new URL(request.url()).pathname);
    assert.deepEqual(paths, ['/api/stories/media']);
  });

  test('a report of only spaces sends nothing; a real one is received', async (env) => {
    const [ayla, bora] = [await env.registerViaApi(), await env.registerViaApi()];
    const text = `Bildirilecek ${Date.now()}`;
    await apiPost(env, ayla, { postText: text });
    const page = await signInToMain(env, bora);
    const reports = countRequests(page, '/api/posts/report');
    await openPage(page, 'explore');
    await page.getByTestId('post-tile').filter({ hasText: text }).click();
    const viewer = page.getByTestId('post-viewer');
    await viewer.getByRole('button', { name: 'Bildir' }).click();
    const dialog = page.getByRole('dialog', { name: 'Bildir' });
    await dialog.getByLabel('Bildiri nedeninizi yazın:').fill('    ');
    await dialog.getByRole('button', { name: 'Gönder' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(reports.length, 0);
    await viewer.getByRole('button', { name: 'Bildir' }).click();
    await dialog.getByLabel('Bildiri nedeninizi yazın:').fill('Yanıltıcı içerik');
    await dialog.getByRole('button', { name: 'Gönder' }).click();
    await page.getByText('Bildiriminiz alındı').waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(reports.length, 1);
    assert.deepEqual(JSON.parse(reports[0].postData()), {
      postId: (await feedOf(env, ayla))[0]._id,
      sourceType: 'post',
      reportType: 'post',
      reason: 'Yanıltıcı içerik',
    });
  });

  test('stories play on a driven clock, pause while held, are liked, close after the last and run out', async (env) => {
    const [ayla, bora] = [await env.registerViaApi(), await env.registerViaApi()];
    await befriend(env, ayla, bora);
    const uploaded = await env.request(
      'POST',
      '/api/stories/media',
      { base64: TINY_PNG.toString('base64'), type: 'image/png', fileName: 'story_1.png' },
      ayla.token,
    );
    const created = [];
    for (const body of [
      { storyText: '', storyMedia: [uploaded.file], whoCanSee: 'friends' },
      { storyText: 'Günaydın', storyMedia: ['text-only'], whoCanSee: 'public' },
    ]) {
      created.push((await env.request('POST', '/api/stories', body, ayla.token)).story._id);
    }

    const page = await signInToMain(env, bora);
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.locator(`[data-testid="story-author"][data-user-id="${ayla.user._id}"]`).click();
    const viewer = page.getByTestId('story-viewer');
    const onScreen = () => viewer.getAttribute('data-story-id');
    await viewer.locator('img').waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(await onScreen(), created[0]);

    // Held for ten seconds the first story stays where it was; let go, it plays on.
    await page.clock.runFor(1000);
    const box = await viewer.locator('img').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.clock.runFor(10_000);
    assert.equal(await onScreen(), created[0]);
    const width = await viewer.getByTestId('story-bar').first().evaluate((bar) => bar.style.width);
    await page.mouse.up();
    assert.equal(width, '20%');

    // A like reloads the list; the viewer keeps its story.
    await viewer.getByRole('button', { name: 'Beğen', exact: true }).click();
    await viewer.locator('[aria-pressed="true"]').getByTestId('story-like-count').filter({ hasText: '1' }).waitFor();
    assert.equal(await onScreen(), created[0]);
    await page.clock.runFor(5000);
    assert.equal(await onScreen(), created[1]);
    await viewer.getByText('Günaydın').waitFor();
    await page.clock.runFor(5000);
    await viewer.waitFor({ state: 'detached' });
    const [liked] = (await env.request('GET', '/api/stories/mine', undefined, ayla.token)).stories.filter(
      (story) => story._id === created[0],
    );
    assert.deepEqual(liked.likes, [bora.user._id]);

    // Once they run out, Ayla leaves Bora's bar and her own tab marks both.
    await page.clock.resume();
    await eventually(
      async () => (await env.request('GET', '/api/stories', undefined, bora.token)).stories.length === 0,
      'the stories to run out',
    );
    await openPage(page, 'explore');
    await openPage(page, 'home');
    await page.getByTestId('stories-bar').getByText('Hikaye Ekle').waitFor();
    await eventually(async () => (await page.getByTestId('story-author').count()) === 0, 'the bar without Ayla');
    const aylaPage = await signInToMain(env, ayla);
    await openPage(aylaPage, 'profile');
    await aylaPage.getByRole('tab', { name: 'Hikayeler' }).click();
    const tiles = aylaPage.getByTestId('own-story');
    await tiles.nth(1).waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(await tiles.filter({ hasText: 'Süresi doldu' }).count(), 2);
  });
  test('a story held in its left, middle or right third stays on that story when let go; a short tap still moves', async (env) => {
    const [ayla, bora] = [await env.registerViaApi(), await env.registerViaApi()];
    await befriend(env, ayla, bora);
    for (const storyText of ['bir', 'iki', 'üç']) {
      await env.request('POST', '/api/stories', { storyText, storyMedia: ['text-only'], whoCanSee: 'friends' }, ayla.token);
    }
    const page = await signInToMain(env, bora);
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.locator(`[data-testid="story-author"][data-user-id="${ayla.user._id}"]`).click();
    const viewer = page.getByTestId('story-viewer');
    const counter = viewer.getByTestId('story-counter');
    await counter.filter({ hasText: '1 / 3' }).waitFor({ timeout: UI_TIMEOUT_MS });
    await page.keyboard.press('ArrowRight');
    await counter.filter({ hasText: '2 / 3' }).waitFor();

    // The story's area: the two side thirds are its tap zones.
    const box = await viewer.getByRole('button', { name: 'Previous' }).locator('..').boundingBox();
    const y = box.y + box.height / 2;
    for (const [third, x] of [['left', box.x + box.width / 6], ['middle', box.x + box.width / 2], ['right', box.x + (box.width * 5) / 6]]) {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.clock.runFor(1000);
      await page.mouse.up();
      await page.clock.runFor(100);
      assert.equal(await counter.textContent(), '2 / 3', `held in the ${third} third`);
    }
    const width = await viewer.getByTestId('story-bar').nth(1).evaluate((bar) => bar.style.width);
    assert.ok(parseFloat(width) < 20, `paused while held (${width} after three holds of a second)`);
    await page.mouse.click(box.x + box.width / 6, y);
    await counter.filter({ hasText: '1 / 3' }).waitFor();
  });
});
