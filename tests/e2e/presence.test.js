/**
 * Presence between two friends: each sees the other online in the sidebar, a status chosen in
 * the sidebar's user menu reaches the other side live, and signing out takes a user offline.
 */
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { UI_TIMEOUT_MS, useE2E } from './lib/harness.js';
// Friends made over REST: presence reaches friends by default.
import { twoFriends } from './lib/social.js';
import { signInToMain } from './lib/ui.js';

const { test } = useE2E();

function signIn(env, account) {
  return signInToMain(env, account, {
    until: (s) => s.socketConnected && s.onlineUsers.includes(s.user._id) && s.friends.length > 0,
    what: 'an authenticated connection and the friend list',
  });
}

function friendRow(page, account) {
  return page.locator(`[data-testid="sidebar-friend"][data-user-id="${account.user._id}"]`);
}

async function shows(locator, text) {
  await locator.filter({ hasText: text }).waitFor({ timeout: UI_TIMEOUT_MS });
}

async function chooseStatus(page, label) {
  await page.getByTitle('Profil ve durum').click();
  await page.getByTestId('user-menu').getByRole('menuitemradio', { name: label }).click();
}

describe('presence', () => {
  test('friends see each other online and follow a status change live', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const aylaPage = await signIn(env, ayla);
    const boraPage = await signIn(env, bora);

    const boraInAylasList = friendRow(aylaPage, bora);
    await shows(boraInAylasList, 'Çevrimiçi');
    await aylaPage.getByText('Çevrimiçi — 1').waitFor();
    await shows(friendRow(boraPage, ayla), 'Çevrimiçi');

    // Invisible: Bora's panel says so; Ayla sees Bora go offline just now.
    await chooseStatus(boraPage, 'Görünmez');
    await shows(boraPage.getByTestId('user-status-label'), 'Görünmez');
    await shows(boraInAylasList, 'Az önce çevrimdışı');
    await aylaPage.getByText('Çevrimdışı — 1').waitFor();

    // Busy: online again for Ayla, "Meşgul" on Bora's panel and at the service.
    await chooseStatus(boraPage, 'Meşgul');
    await shows(boraPage.getByTestId('user-status-label'), 'Meşgul');
    await shows(boraInAylasList, 'Çevrimiçi');
    const profile = await env.request('GET', '/api/user/profile', undefined, bora.token);
    assert.equal(profile.user.status, 'away');

    // The conversation with Bora shows the same presence, and follows the sign-out.
    await boraInAylasList.click();
    const header = aylaPage.getByTestId('conversation-header');
    await shows(header.getByTestId('presence'), 'Çevrimiçi');
    await boraPage.getByRole('button', { name: 'Çıkış yap' }).click();
    await shows(header.getByTestId('presence'), 'Çevrimdışı');
    await shows(boraInAylasList, 'çevrimdışı');
  });

  test('a friend who signs in later sees who is already online', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const aylaPage = await signIn(env, ayla);
    await shows(friendRow(aylaPage, bora), 'Çevrimdışı');
    const boraPage = await signIn(env, bora);
    await shows(friendRow(boraPage, ayla), 'Çevrimiçi');
    await shows(friendRow(aylaPage, bora), 'Çevrimiçi');
  });
});
