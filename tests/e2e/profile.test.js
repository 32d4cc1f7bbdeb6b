/**
 * Profiles, user search and privacy: the search lists the right people, another user's profile
 * offers the actions of the relationship, the own profile page edits name and photo, and privacy
 * choices are stored and applied by the service.
 */
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe } from 'node:test';
import { TINY_PNG, UI_TIMEOUT_MS, newAccount, useE2E } from './lib/harness.js';
import { befriend } from './lib/social.js';
import { countRequests, signInToMain as signIn, waitForStore } from './lib/ui.js';

const { test } = useE2E();

async function openPage(page, id) {
  await page.locator(`[data-testid="sidebar"] [data-page="${id}"]`).click();
}

async function search(page, text) {
  await openPage(page, 'friends');
  await page.getByPlaceholder('En az 3 harf (veya kullanıcı ID’si)…').fill(text);
}

async function gone(locator) {
  await locator.waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
}

async function profileFor(env, viewer, other) {
  const answer = await env.request('GET', `/api/users/${other.user._id}`, undefined, viewer.token);
  return answer.profile;
}

/** Polls a service-side condition. */
async function until(condition, what) {
  const deadline = Date.now() + UI_TIMEOUT_MS;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Accounts whose names share a tag no other test uses. */
async function people(env, ...names) {
  const tag = `Kişi${randomBytes(3).toString('hex')}`;
  const accounts = [];
  for (const name of names) {
    accounts.push(
      await env.registerViaApi({ account: { ...newAccount(), name: `${tag} ${name}` } }),
    );
  }
  return { tag, accounts };
}

describe('profiles and search', () => {
  test('search lists others and each profile offers its relationship actions', async (env) => {
    const {
      tag,
      accounts: [ayla, bora, cem, deniz, ece],
    } = await people(env, 'Ayla', 'Bora', 'Cem', 'Deniz', 'Ece');
    const { _id: aylaId } = ayla.user;
    await env.request('POST', '/api/friends/add', { userId: aylaId }, cem.token);
    await env.request('POST', '/api/friends/block', { userId: deniz.user._id }, ayla.token);
    await befriend(env, ayla, ece);
    const page = await signIn(env, ayla);
    const results = page.getByTestId('search-result');
    const actions = page.getByTestId('relationship-actions');

    // Neither Ayla herself nor the user she blocked.
    await search(page, tag);
    await results.filter({ hasText: 'Ece' }).waitFor();
    const listed = await results.evaluateAll((rows) => rows.map((r) => r.dataset.userId));
    assert.deepEqual(listed.sort(), [bora, cem, ece].map((a) => a.user._id).sort());

    // A user id finds that user; no relationship yet.
    await search(page, ` ${bora.user._id} `);
    await results.filter({ hasText: bora.name }).click();
    await actions.getByRole('button', { name: 'Arkadaş ekle' }).waitFor();
    await actions.getByRole('button', { name: 'Engelle' }).waitFor();
    await page.getByRole('region', { name: 'Paylaşımlar' }).waitFor();
    await page.getByTestId('user-profile-view').getByRole('button', { name: 'Geri' }).click();
    await gone(page.getByTestId('user-profile-view'));

    // A friend: message opens the conversation.
    await search(page, tag);
    await results.filter({ hasText: 'Ece' }).click();
    await actions.getByText('✓ Arkadaşsınız').waitFor();
    for (const name of ['Sesli', 'Görüntülü', 'Arkadaşlıktan çıkar', 'Engelle']) {
      await actions.getByRole('button', { name, exact: true }).waitFor();
    }
    await actions.getByRole('button', { name: 'Mesaj', exact: true }).click();
    const opened = await page.evaluate(() => {
      const s = window.__velmoraTest.store.getState();
      return { page: s.activePage, friend: s.selectedFriend?.id, viewing: s.viewingUserId };
    });
    assert.deepEqual(opened, { page: 'messages', friend: ece.user._id, viewing: null });

    // A received request: blocking it (after the question) closes the profile.
    await search(page, tag);
    await results.filter({ hasText: 'Cem' }).click();
    await actions.getByText('Sana arkadaşlık isteği gönderdi').waitFor();
    await actions.getByRole('button', { name: 'Kabul Et' }).waitFor();
    await actions.getByRole('button', { name: 'Reddet' }).waitFor();
    await actions.getByRole('button', { name: 'Engelle' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Engelle' }).click();
    await gone(page.getByTestId('user-profile-view'));
    const lists = await env.request('GET', '/api/friends', undefined, ayla.token);
    assert.deepEqual(lists.friendRequestsReceived, []);
    assert.deepEqual(
      lists.blockedUsers.map((u) => u._id).sort(),
      [cem.user._id, deniz.user._id].sort(),
    );

    // A blocked user's profile: no actions and no posts.
    await page.evaluate(
      (id) => window.__velmoraTest.store.getState().setViewingUserId(id),
      deniz.user._id,
    );
    await page.getByTestId('user-profile-view').getByText(deniz.name).waitFor();
    assert.equal(await actions.getAttribute('data-relationship'), 'blocked');
    assert.equal(await actions.textContent(), '');
    assert.equal(await page.getByRole('region', { name: 'Paylaşımlar' }).count(), 0);
  });

  test('privacy choices are stored by the service and applied to others', async (env) => {
    const {
      accounts: [ayla, bora],
    } = await people(env, 'Ayla', 'Bora');
    await befriend(env, ayla, bora);
    // Ayla has been online once, so there is a last-seen time to hide.
    const earlier = await signIn(env, ayla);
    await earlier.context().close();
    await until(
      async () => (await profileFor(env, bora, ayla)).lastSeen !== null,
      'a last-seen time',
    );

    const aylaPage = await signIn(env, ayla);
    const boraPage = await signIn(env, bora);
    const aylaForBora = boraPage.locator(
      `[data-testid="sidebar-friend"][data-user-id="${ayla.user._id}"]`,
    );
    await aylaForBora.filter({ hasText: 'Çevrimiçi' }).waitFor();

    await openPage(aylaPage, 'settings');
    const choice = (group, label) =>
      aylaPage
        .getByRole('group', { name: group })
        .getByRole('button', { name: label, exact: true });
    /** Clicks, then waits for the service's answer to the change it sends. */
    const change = async (control) => {
      const saved = aylaPage.waitForResponse(
        (r) => r.url().endsWith('/api/user/privacy') && r.request().method() === 'PATCH',
      );
      await control.click();
      assert.equal((await saved).status(), 200);
    };
    await change(choice('Çevrimiçi bilgisi', 'Hiç kimse'));
    await change(choice('Son görülme', 'Hiç kimse'));
    await change(aylaPage.getByRole('switch', { name: 'Okundu bilgisi' }));

    // Bora no longer sees Ayla online, and gets no last-seen time.
    await aylaForBora.filter({ hasText: 'Çevrimdışı' }).waitFor();
    const { privacy } = await env.request('GET', '/api/user/privacy', undefined, ayla.token);
    assert.deepEqual(privacy, {
      lastSeenVisibility: 'nobody',
      onlineVisibility: 'nobody',
      readReceiptsEnabled: false,
    });
    const seen = await profileFor(env, bora, ayla);
    assert.equal(seen.lastSeen, null);
    assert.equal(seen.isOnline, false);

    // A fresh sign-in shows the stored choices.
    const again = await signIn(env, ayla);
    await openPage(again, 'settings');
    const pressed = again
      .getByRole('group', { name: 'Son görülme' })
      .locator('[aria-pressed="true"]');
    await pressed.filter({ hasText: 'Hiç kimse' }).waitFor();
    assert.equal(
      await again.getByRole('switch', { name: 'Okundu bilgisi' }).getAttribute('aria-checked'),
      'false',
    );
  });

  test('the own profile page edits the name and photo and shows statistics and tabs', async (env) => {
    const {
      accounts: [ayla, bora],
    } = await people(env, 'Ayla', 'Bora');
    await befriend(env, ayla, bora);
    const page = await signIn(env, ayla);
    await openPage(page, 'profile');
    const profilePage = page.getByTestId('profile-page');
    await profilePage.getByTestId('profile-name').filter({ hasText: ayla.name }).waitFor();
    const stats = page.getByRole('region', { name: 'İstatistikler' });
    await stats.getByText('1', { exact: true }).waitFor();

    // One letter is not sent; a valid name is stored at the service and shown.
    const puts = countRequests(page, '/api/user/profile');
    await page.getByRole('button', { name: 'Görünen adı düzenle' }).click();
    const field = page.getByPlaceholder('Görünen adınız');
    assert.equal(await field.evaluate((el) => el === document.activeElement), true);
    assert.equal(await field.getAttribute('maxlength'), '80');
    await field.fill('A');
    await page.getByRole('button', { name: 'Kaydet' }).click();
    await field.fill('  Ayla Yeni  ');
    await page.getByRole('button', { name: 'Kaydet' }).click();
    await profilePage.getByTestId('profile-name').filter({ hasText: 'Ayla Yeni' }).waitFor();
    assert.equal(puts.filter((r) => r.method() === 'PUT').length, 1);
    const { user } = await env.request('GET', '/api/user/profile', undefined, ayla.token);
    assert.equal(user.name, 'Ayla Yeni');

    await page
      .getByTestId('profile-photo-input')
      .setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: TINY_PNG });
    await waitForStore(
      page,
      (s) => /^uploads\/profiles\//.test(s.user?.profileImage ?? ''),
      'the uploaded photo in the stored user',
    );

    for (const [tab, empty] of [
      ['stories', 'Aktif hikaye yok.'],
      ['saved', 'Henüz kayıtlı paylaşım yok.'],
      ['groups', 'Henüz bir gruba üye değilsiniz.'],
      ['posts', 'Henüz paylaşım yok.'],
    ]) {
      await page.locator(`[data-tab="${tab}"]`).click();
      await profilePage.getByText(empty).waitFor();
    }
    await page.locator('[data-tab="friends"]').click();
    await page
      .locator(`[data-testid="profile-friend-row"][data-user-id="${bora.user._id}"]`)
      .getByText('⚪ Çevrimdışı')
      .waitFor();
  });
});
