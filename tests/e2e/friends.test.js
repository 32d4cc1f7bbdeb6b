/**
 * Friends between two live users: requests sent from a profile and answered in the profile
 * page's lists, rejected and withdrawn requests, removing and blocking with their questions;
 * every change shows on both sides without a reload.
 */
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { UI_TIMEOUT_MS, useE2E } from './lib/harness.js';
import { befriend } from './lib/social.js';
import { signInToMain as signIn } from './lib/ui.js';

const { test } = useE2E();

async function openPage(page, id) {
  await page.locator(`[data-testid="sidebar"] [data-page="${id}"]`).click();
}

/** Finds a user with "Yeni kişi bul" and opens the profile; returns its action bar. */
async function openProfileViaSearch(page, account) {
  await openPage(page, 'friends');
  await page.getByPlaceholder('En az 3 harf (veya kullanıcı ID’si)…').fill(account.name);
  await page.getByTestId('search-result').filter({ hasText: account.name }).click();
  return page.getByTestId('relationship-actions');
}

/** The own profile page's "Arkadaşlar" tab with one of its lists shown. */
async function openFriendList(page, list) {
  await openPage(page, 'profile');
  await page.locator('[data-tab="friends"]').click();
  await page.locator(`[data-list="${list}"]`).click();
}

function sidebarFriend(page, account) {
  return page.locator(`[data-testid="sidebar-friend"][data-user-id="${account.user._id}"]`);
}

function listRow(page, account) {
  return page.locator(`[data-testid="profile-friend-row"][data-user-id="${account.user._id}"]`);
}

async function gone(locator) {
  await locator.waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
}

async function relationship(env, viewer, other) {
  const answer = await env.request('GET', `/api/users/${other.user._id}`, undefined, viewer.token);
  return answer.profile.relationshipStatus;
}

describe('friends', () => {
  test('a request sent from a profile and accepted shows on both sides live', async (env) => {
    const ayla = await env.registerViaApi();
    const bora = await env.registerViaApi();
    const aylaPage = await signIn(env, ayla);
    const boraPage = await signIn(env, bora);

    const actions = await openProfileViaSearch(aylaPage, bora);
    await actions.getByRole('button', { name: 'Arkadaş ekle' }).click();
    await actions.getByText('İstek gönderildi').waitFor();

    // Bora's unseen-request badge rises live and clears once the received list is shown.
    await boraPage.getByTestId('profile-badge').filter({ hasText: '1' }).waitFor();
    await openFriendList(boraPage, 'received');
    await gone(boraPage.getByTestId('profile-badge'));
    await listRow(boraPage, ayla).getByRole('button', { name: '✓ Kabul Et' }).click();
    await boraPage.getByText('Bekleyen gelen istek yok.').waitFor();

    // Ayla's sidebar and the open profile follow without a reload; so does Bora's sidebar.
    await sidebarFriend(aylaPage, bora).waitFor();
    await actions.getByText('✓ Arkadaşsınız').waitFor();
    await sidebarFriend(boraPage, ayla).waitFor();
    await boraPage.locator('[data-list="friends"]').click();
    await listRow(boraPage, ayla).getByText('Çevrimiçi').waitFor();
    assert.equal(await relationship(env, ayla, bora), 'friend');
  });

  test('a rejected request and a withdrawn one reach the other side live', async (env) => {
    const ayla = await env.registerViaApi();
    const bora = await env.registerViaApi();
    const aylaPage = await signIn(env, ayla);
    const boraPage = await signIn(env, bora);
    await openFriendList(boraPage, 'received');
    await boraPage.getByText('Bekleyen gelen istek yok.').waitFor();

    const actions = await openProfileViaSearch(aylaPage, bora);
    await actions.getByRole('button', { name: 'Arkadaş ekle' }).click();
    await actions.getByText('İstek gönderildi').waitFor();

    // Rejected: Ayla's profile of Bora offers the request again.
    await listRow(boraPage, ayla).getByRole('button', { name: '✕ Reddet' }).click();
    await boraPage.getByText('Bekleyen gelen istek yok.').waitFor();
    await actions.getByRole('button', { name: 'Arkadaş ekle' }).click();

    // Sent again, then withdrawn: it appears in Bora's open list and leaves it again.
    await listRow(boraPage, ayla).waitFor();
    await actions.getByRole('button', { name: 'İsteği İptal Et' }).click();
    await actions.getByRole('button', { name: 'Arkadaş ekle' }).waitFor();
    await gone(listRow(boraPage, ayla));
    assert.equal(await relationship(env, bora, ayla), 'none');
  });

  test('removing and blocking ask first, then end the friendship on both sides', async (env) => {
    const ayla = await env.registerViaApi();
    const bora = await env.registerViaApi();
    await befriend(env, ayla, bora);
    const aylaPage = await signIn(env, ayla);
    const boraPage = await signIn(env, bora);
    await openPage(aylaPage, 'friends');
    const row = aylaPage.locator(`[data-testid="friend-row"][data-user-id="${bora.user._id}"]`);
    const dialog = aylaPage.getByRole('dialog');

    // Declined question: nothing changes.
    await row.getByRole('button', { name: 'Arkadaşlıktan çıkar' }).click();
    await dialog.getByText(`${bora.name} arkadaşlıktan çıkarılsın mı?`).waitFor();
    await dialog.getByRole('button', { name: 'İptal' }).click();
    await gone(dialog);
    assert.equal(await relationship(env, ayla, bora), 'friend');

    await row.getByRole('button', { name: 'Arkadaşlıktan çıkar' }).click();
    await dialog.getByRole('button', { name: 'Çıkar' }).click();
    await gone(row);
    await aylaPage.getByTestId('friends-page').getByText('Henüz arkadaşınız yok').waitFor();
    await gone(sidebarFriend(boraPage, ayla));
    assert.equal(await relationship(env, ayla, bora), 'none');

    // Friends again, then blocked from the same page.
    await befriend(env, bora, ayla);
    await row.getByRole('button', { name: 'Engelle' }).click();
    await dialog.getByText(`${bora.name} engellensin mi? Arkadaş listenizden de çıkar.`).waitFor();
    await dialog.getByRole('button', { name: 'Engelle' }).click();
    await gone(row);
    await gone(sidebarFriend(boraPage, ayla));
    assert.equal(await relationship(env, ayla, bora), 'blocked');

    // Lifted from the profile page's "Engellenenler".
    await openFriendList(aylaPage, 'blocked');
    await listRow(aylaPage, bora).getByText('🚫 Engellendi').waitFor();
    await listRow(aylaPage, bora).getByRole('button', { name: '🔓 Engeli Kaldır' }).click();
    await aylaPage.getByText('Engellenmiş kullanıcı yok.').waitFor();
    assert.equal(await relationship(env, ayla, bora), 'none');
  });
});
