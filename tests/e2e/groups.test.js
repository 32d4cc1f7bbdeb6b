/**
 * Groups end to end, three users in their own browsers: an owner makes a group and an
 * invitation, two users join with its code; a private channel stays closed to the role that may
 * not see it (tree, REST and realtime) even after its description is edited; a channel's history
 * pages back and its read marks, reactions, edits and deletions show live; a to-do task moved by
 * keyboard survives a reload elsewhere; a home post is saved from its card and a story plays in the
 * story viewer; slow mode refuses a message in sight of its author; a kick
 * and a ban act at once.
 */
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { TINY_PNG, UI_TIMEOUT_MS, eventually, useE2E } from './lib/harness.js';
import {
  dismissToasts,
  openApp,
  signInViaUi,
  signInToMain,
  waitForMainLayout,
  waitForStore,
} from './lib/ui.js';

// The history below is written faster than a person types.
const { test } = useE2E({
  serviceEnv: { VELMORA_MESSAGES_PER_MINUTE: '1000' },
});

const PAGE = 80;
const HISTORY = PAGE * 2 + 15;

const connected = (s) => s.socketConnected && Array.isArray(s.myGroups);

function signIn(env, account) {
  return signInToMain(env, account, {
    until: connected,
    what: 'a connected session',
  });
}

/** Opens the app at an invitation address (a page path, or a whole link) and signs in there. */
async function signInAt(env, account, pagePath) {
  const { page } = await env.newUser();
  if (/^https?:/.test(pagePath)) await page.goto(pagePath);
  else await openApp(env, page, pagePath);
  await signInViaUi(page, account);
  await waitForMainLayout(page);
  await waitForStore(page, connected, 'a connected session');
  return page;
}

async function status(env, method, apiPath, token, body) {
  const response = await fetch(env.serviceOrigin + apiPath, {
    method,
    headers: {
      'Content-Type': 'application/json',
      Authorization: `Bearer ${token}`,
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return {
    status: response.status,
    body: await response.json().catch(() => ({})),
  };
}

/** Records the group events a page receives, by name, from now on. */
async function recordGroupEvents(page) {
  await page.evaluate(() => {
    const names = [
      'channel-message',
      'group-channel-message',
      'channel-activity',
      'group-channel-messages-read-update',
      'channel-message-updated',
      'channel-message-deleted',
      'group-updated',
      'new-friend-request',
    ];
    window.__groupEvents = [];
    for (const name of names)
      window.__velmoraTest.realtime.on(name, (payload) =>
        window.__groupEvents.push({ name, payload }),
      );
  });
}

const eventsOf = (page) => page.evaluate(() => window.__groupEvents);

async function openGroupFromSidebar(page, groupName) {
  await page.getByRole('button', { name: 'Gruplar' }).first().click();
  await page.getByTestId('my-group-row').filter({ hasText: groupName }).first().click();
  await page.getByTestId('group-page').waitFor({ timeout: UI_TIMEOUT_MS });
}

/** The member count the sidebar shows for a group, as "<n> üye". */
function sidebarCount(page, groupName, count) {
  return page
    .locator('section[aria-label="Gruplarım"]')
    .getByRole('button', { name: new RegExp(groupName) })
    .getByText(`${count} üye`, { exact: true })
    .waitFor({ timeout: UI_TIMEOUT_MS });
}

function channelButton(page, name) {
  return page.getByTestId('channel-tree').locator('[data-channel-id]').filter({ hasText: name });
}

function messageRow(page, text) {
  return page.getByTestId('channel-message').filter({
    has: page.getByTestId('message-text').getByText(text, { exact: true }),
  });
}

async function sendInComposer(page, channelName, text) {
  const box = page.getByPlaceholder(`#${channelName} — mesaj gönder`);
  await box.fill(text);
  await box.press('Enter');
  await messageRow(page, text).waitFor({ timeout: UI_TIMEOUT_MS });
}

describe('groups', () => {
  test('owner, moderator and member: invitations, a private channel, live messages, to-do and removals', async (env) => {
    const [owner, mod, member] = [
      await env.registerViaApi(),
      await env.registerViaApi(),
      await env.registerViaApi(),
    ];
    const ownerPage = await signIn(env, owner);

    // The owner creates the group in the dialog and an invitation in "Davetler".
    await ownerPage.getByRole('button', { name: 'Gruplar' }).first().click();
    await ownerPage.getByRole('button', { name: 'Grup Oluştur' }).first().click();
    await ownerPage.getByPlaceholder('Grubun adını girin...').fill('Kulüp');
    await ownerPage.getByPlaceholder('Grup hakkında kısa bir açıklama...').fill('Bir grup');
    await ownerPage.getByRole('button', { name: 'Oluştur', exact: true }).click();
    await openGroupFromSidebar(ownerPage, 'Kulüp');
    const groupId = await ownerPage.getByTestId('group-page').getAttribute('data-group-id');
    await ownerPage.getByRole('button', { name: 'Grup Ayarları' }).click();
    await ownerPage.getByRole('tab', { name: /Davetler/ }).click();
    await ownerPage.getByRole('button', { name: '+ Davet Oluştur' }).click();
    const code = await ownerPage.getByTestId('invitation').first().getAttribute('data-code');
    assert.ok(code);
    const link = await ownerPage.getByTestId('invitation-link').first().textContent();
    assert.ok(link.endsWith(`/chat?invite=${encodeURIComponent(code)}`), link);

    // The link itself opens in a fresh browser: the service serves the interface at "/chat",
    // which offers the desktop program and, after sign-in, the invitation overlay.
    assert.ok(link.startsWith(env.serviceOrigin), link);
    const malformed = await fetch(`${env.serviceOrigin}/chat?invite=%3Cb%3E`);
    assert.equal(malformed.status, 400);
    assert.match(await malformed.text(), /Geçersiz davet linki/);

    // Both join through the invitation overlay (one by the link, one by the app's own address);
    // "invite" then leaves the address.
    const join = async (account, address) => {
      const page = await signInAt(env, account, address);
      const overlay = page.getByTestId('invite-overlay');
      await overlay.getByText('Kulüp').waitFor({ timeout: UI_TIMEOUT_MS });
      assert.equal(
        await overlay.getByTestId('open-in-desktop').getAttribute('href'),
        `velmora://invite/${code}`,
      );
      await overlay.getByRole('button', { name: 'Gruba Katıl' }).click();
      await page.getByTestId('group-page').waitFor({ timeout: UI_TIMEOUT_MS });
      assert.ok(!new URL(page.url()).searchParams.has('invite'));
      return page;
    };
    await sidebarCount(ownerPage, 'Kulüp', 1);
    const modPage = await join(mod, link);
    assert.equal(new URL(modPage.url()).pathname, '/chat');
    // The owner's sidebar follows each join without reloading.
    await sidebarCount(ownerPage, 'Kulüp', 2);
    const memberPage = await join(member, `/?invite=${encodeURIComponent(code)}`);
    await sidebarCount(ownerPage, 'Kulüp', 3);

    // A moderator role for `mod`, then a private channel only that role may see.
    const { group: g0 } = await env.request(
      'GET',
      `/api/groups/${groupId}`,
      undefined,
      owner.token,
    );
    const { role } = await env.request(
      'POST',
      `/api/groups/${groupId}/roles`,
      { roleName: 'Moderatör', roleColor: '#ff0000' },
      owner.token,
    );
    await env.request(
      'POST',
      `/api/groups/${groupId}/roles/assign`,
      { targetUserId: mod.user._id, roleId: role._id },
      owner.token,
    );
    const everyone = g0.roles.find((r) => r.isDefault);
    const { channel: secret } = await env.request(
      'POST',
      `/api/groups/${groupId}/channels`,
      { channelName: 'gizli', channelType: 'text' },
      owner.token,
    );
    // The owner closes it in "Kanallar" with the three-state switches.
    await ownerPage.getByRole('tab', { name: /Kanallar/ }).click();
    await ownerPage
      .getByTestId('panel-channel')
      .filter({ hasText: 'gizli' })
      .getByRole('button')
      .last()
      .click();
    const editor = ownerPage.getByTestId('channel-editor');
    const view = (roleName) =>
      editor.locator(`[data-role="${roleName}"]`).getByRole('button', { name: 'Görüntüle' });
    await view('everyone').click(); // allow
    await view('everyone').click(); // deny
    await view('Moderatör').click(); // allow
    await editor.getByRole('button', { name: 'Kaydet' }).click();
    await eventually(async () => {
      const r = await status(
        env,
        'GET',
        `/api/groups/${groupId}/channels/${secret._id}`,
        member.token,
      );
      return r.status === 404;
    }, 'the private channel closed to the member');
    const { group: stored } = await env.request(
      'GET',
      `/api/groups/${groupId}`,
      undefined,
      owner.token,
    );
    const overrides = stored.channels.find((c) => c._id === secret._id).permissions;
    assert.deepEqual(
      overrides.map((o) => [o.roleId, o.canView, 'canWrite' in o]).sort(),
      [
        [everyone._id, false, false],
        [role._id, true, false],
      ].sort(),
      'only the switches the owner set are stored',
    );
    await ownerPage
      .getByTestId('management-panel')
      .getByRole('button', { name: 'Kapat', exact: true })
      .click();

    // The tree: the moderator sees "gizli", the member does not.
    await channelButton(modPage, 'gizli').waitFor({ timeout: UI_TIMEOUT_MS });
    await channelButton(memberPage, 'genel').first().waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(await channelButton(memberPage, 'gizli').count(), 0);

    // Owner and moderator talk in it; the member gets nothing of it.
    await recordGroupEvents(memberPage);
    await channelButton(ownerPage, 'gizli').click();
    await channelButton(modPage, 'gizli').click();
    await sendInComposer(ownerPage, 'gizli', 'sadece yöneticiler');
    await messageRow(modPage, 'sadece yöneticiler').waitFor({
      timeout: UI_TIMEOUT_MS,
    });
    await sendInComposer(modPage, 'gizli', 'anlaşıldı');
    await messageRow(ownerPage, 'anlaşıldı').waitFor({
      timeout: UI_TIMEOUT_MS,
    });

    // Editing its description in the properties dialog leaves it closed.
    await channelButton(ownerPage, 'gizli').click({ button: 'right' });
    await ownerPage.getByRole('menuitem', { name: 'Kanal Özellikleri', exact: true }).click();
    await ownerPage.getByPlaceholder('Bu kanal hakkında kısa bir açıklama...').fill('yalnız ekip');
    await ownerPage.getByRole('button', { name: 'Kaydet' }).click();
    await ownerPage
      .getByTestId('channel-description')
      .filter({ hasText: 'yalnız ekip' })
      .waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(
      (await status(env, 'GET', `/api/groups/${groupId}/channels/${secret._id}`, member.token))
        .status,
      404,
    );
    await sendInComposer(ownerPage, 'gizli', 'açıklamadan sonra');
    await messageRow(modPage, 'açıklamadan sonra').waitFor({
      timeout: UI_TIMEOUT_MS,
    });
    assert.equal(await channelButton(memberPage, 'gizli').count(), 0);
    const leaked = (await eventsOf(memberPage)).filter((e) => e.payload?.channelId === secret._id);
    assert.deepEqual(leaked, [], 'no event of the private channel reaches the member');

    // Roles in the member list: the moderator under their own role, the others under "everyone".
    await memberPage
      .getByTestId('member-group')
      .filter({ hasText: 'Moderatör' })
      .getByTestId('member-row')
      .filter({ hasText: mod.user.name })
      .waitFor({ timeout: UI_TIMEOUT_MS });

    // A refusal the member sees: slow mode turns down a second message, and the text stays.
    const generalId = stored.channels.find((c) => c.channelName === 'genel')._id;
    await env.request(
      'PATCH',
      `/api/groups/${groupId}/channels/${generalId}`,
      { slowMode: 300 },
      owner.token,
    );
    await channelButton(memberPage, 'genel').first().click();
    await sendInComposer(memberPage, 'genel', 'yavaş mod öncesi');
    const memberBox = memberPage.getByPlaceholder('#genel — mesaj gönder');
    await memberBox.fill('çok hızlı');
    await memberBox.press('Enter');
    await memberPage
      .getByTestId('send-error')
      .filter({ hasText: 'Yavaş mod açık, biraz bekle' })
      .waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(await memberBox.inputValue(), 'çok hızlı', 'the refused text stays in the box');
    assert.equal(await messageRow(memberPage, 'çok hızlı').count(), 0);
    await env.request(
      'PATCH',
      `/api/groups/${groupId}/channels/${generalId}`,
      { slowMode: 0 },
      owner.token,
    );
    await memberBox.fill('');

    // "genel": a history of two and a bit pages, written while the member is on the group's home
    // page, then paged back from the top.
    await memberPage
      .getByTestId('group-page')
      .getByRole('button', { name: 'Ana Sayfa', exact: true })
      .click();
    await memberPage.getByTestId('message-scroller').waitFor({ state: 'detached' });

    // The home's cards save through the post actions and the stories play in the story viewer.
    const upload = new FormData();
    upload.append('type', 'content');
    upload.append('file', new Blob([TINY_PNG], { type: 'image/png' }), 'ev.png');
    const uploaded = await fetch(`${env.serviceOrigin}/api/groups/${groupId}/upload`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${mod.token}` },
      body: upload,
    }).then((r) => r.json());
    assert.ok(uploaded.fileUrl, 'the picture is stored');
    await env.request(
      'POST',
      `/api/groups/${groupId}/posts`,
      { postText: 'Ev fotoğrafı', postMedia: [uploaded.fileUrl] },
      mod.token,
    );
    await env.request('POST', `/api/groups/${groupId}/posts`, { postText: 'Ev gönderisi' }, mod.token);
    await env.request('POST', `/api/groups/${groupId}/stories`, { storyText: 'Ev hikayesi' }, mod.token);
    const home = memberPage.getByTestId('group-home');
    await home.getByRole('button', { name: 'Yenile' }).click();
    const homePost = home.getByTestId('group-post').filter({ hasText: 'Ev gönderisi' });
    // The card's picture opens in a window of its own, with its bytes: the stored file's
    // address answers only with the token.
    const plain = await fetch(
      `${env.serviceOrigin}/api/stories/media?fileName=${encodeURIComponent(uploaded.fileUrl)}`,
    );
    assert.equal(plain.status, 401, 'a stored group file is not served without the token');
    const [mediaWindow] = await Promise.all([
      memberPage.context().waitForEvent('page'),
      home
        .getByTestId('group-post')
        .filter({ hasText: 'Ev fotoğrafı' })
        .getByTestId('group-post-media')
        .click(),
    ]);
    try {
      await mediaWindow.waitForURL(/^blob:/, { timeout: UI_TIMEOUT_MS });
      await eventually(
        () =>
          mediaWindow
            .evaluate(() => {
              const image = document.querySelector('img');
              return Boolean(image?.complete && image.naturalWidth === 1);
            })
            // The window may still be replacing its first, empty document.
            .catch(() => false),
        'the picture shown in the new window',
      );
    } finally {
      await mediaWindow.close().catch(() => undefined);
    }
    await homePost.getByRole('button', { name: 'Kaydet', exact: true }).click();
    await homePost.getByRole('button', { name: 'Kaydedildi' }).waitFor({ timeout: UI_TIMEOUT_MS });
    const saved = await env.request('GET', `/api/groups/${groupId}/posts`, undefined, member.token);
    assert.deepEqual(
      saved.posts.map((p) => [p.postText, p.isSavedByMe]).sort(),
      [
        ['Ev fotoğrafı', false],
        ['Ev gönderisi', true],
      ],
    );
    await home.getByTestId('group-story-circle').first().click();
    await memberPage
      .getByTestId('story-viewer')
      .getByText('Ev hikayesi')
      .waitFor({ timeout: UI_TIMEOUT_MS });
    await memberPage.keyboard.press('Escape');
    await memberPage.getByTestId('story-viewer').waitFor({ state: 'detached' });

    // The saved home post is among the member's saved posts, and is unsaved from there.
    await memberPage.locator('[data-testid="sidebar"] [data-page="profile"]').click();
    await memberPage.getByRole('tab', { name: 'Kayıtlılar' }).click();
    await memberPage
      .getByTestId('saved-posts')
      .getByTestId('post-tile')
      .filter({ hasText: 'Ev gönderisi' })
      .click();
    const viewer = memberPage.getByTestId('post-viewer');
    await viewer.getByRole('button', { name: 'Kaydedildi' }).click();
    await viewer.getByRole('button', { name: 'Kaydet', exact: true }).waitFor({
      timeout: UI_TIMEOUT_MS,
    });
    const savedNow = await env.request('GET', '/api/posts/saved', undefined, member.token);
    assert.deepEqual(savedNow.posts, []);
    await viewer.getByRole('button', { name: 'Kapat' }).first().click();
    await viewer.waitFor({ state: 'detached' });
    await openGroupFromSidebar(memberPage, 'Kulüp');
    await memberPage
      .getByTestId('group-page')
      .getByRole('button', { name: 'Ana Sayfa', exact: true })
      .click();
    await memberPage.getByTestId('group-home').waitFor({ timeout: UI_TIMEOUT_MS });
    await memberPage.getByTestId('message-scroller').waitFor({ state: 'detached' });
    const general = stored.channels.find((c) => c.channelName === 'genel');
    for (let i = 1; i <= HISTORY; i += 1) {
      await env.request(
        'POST',
        `/api/groups/${groupId}/channels/${general._id}/messages`,
        { content: `geçmiş ${i}` },
        mod.token,
      );
    }
    await channelButton(memberPage, 'genel').first().click();
    await messageRow(memberPage, `geçmiş ${HISTORY}`).waitFor({
      timeout: UI_TIMEOUT_MS,
    });
    assert.equal(
      await messageRow(memberPage, `geçmiş ${HISTORY - PAGE}`).count(),
      0,
      'one page at first',
    );
    const scroller = memberPage.getByTestId('message-scroller');
    for (let i = 0; i < 3 && (await messageRow(memberPage, 'geçmiş 1').count()) === 0; i += 1) {
      const before = await memberPage.getByTestId('channel-message').count();
      await scroller.evaluate((el) => el.scrollTo(0, 0));
      await eventually(
        async () => (await memberPage.getByTestId('channel-message').count()) > before,
        'an older page',
      );
    }
    await messageRow(memberPage, 'geçmiş 1').waitFor({
      timeout: UI_TIMEOUT_MS,
    });
    const ids = await memberPage
      .getByTestId('channel-message')
      .evaluateAll((rows) => rows.map((r) => r.dataset.messageId));
    // The history and the one message sent before slow mode.
    assert.equal(ids.length, HISTORY + 1);
    assert.equal(new Set(ids).size, HISTORY + 1, 'no message shown twice');
    assert.ok((await scroller.evaluate((el) => el.scrollTop)) > 0, 'the view stayed where it was');

    // Live: a message, its read mark, a reaction, an edit and a deletion.
    await channelButton(modPage, 'genel').first().click();
    await sendInComposer(modPage, 'genel', 'merhaba herkese');
    await messageRow(memberPage, 'merhaba herkese').waitFor({
      timeout: UI_TIMEOUT_MS,
    });
    await messageRow(modPage, 'merhaba herkese')
      .getByTestId('read-mark')
      .filter({ hasText: /Görüldü|kişi gördü/ })
      .waitFor({ timeout: UI_TIMEOUT_MS });
    await dismissToasts(memberPage);
    await messageRow(memberPage, 'merhaba herkese').click({ button: 'right' });
    await memberPage.getByRole('menuitem', { name: 'Tepki ekle', exact: true }).click();
    await memberPage.getByRole('button', { name: '🔥' }).click();
    await messageRow(modPage, 'merhaba herkese')
      .getByTestId('reaction-chip')
      .filter({ hasText: '🔥 1' })
      .waitFor({ timeout: UI_TIMEOUT_MS });
    await dismissToasts(modPage);
    await messageRow(modPage, 'merhaba herkese').click({ button: 'right' });
    await modPage.getByRole('menuitem', { name: 'Düzenle', exact: true }).click();
    const modBox = modPage.getByPlaceholder('#genel — mesaj gönder');
    await modBox.fill('merhaba, düzeltildi');
    await modBox.press('Enter');
    await messageRow(memberPage, 'merhaba, düzeltildi')
      .getByText('(düzenlendi)')
      .waitFor({ timeout: UI_TIMEOUT_MS });
    await dismissToasts(modPage);
    await messageRow(modPage, 'merhaba, düzeltildi').click({ button: 'right' });
    await modPage.getByRole('menuitem', { name: 'Mesajı Sil', exact: true }).click();
    await modPage.getByRole('dialog').getByRole('button', { name: 'Sil' }).click();
    await messageRow(memberPage, 'merhaba, düzeltildi').waitFor({
      state: 'detached',
      timeout: UI_TIMEOUT_MS,
    });

    // To-do: the member moves a task to the next column by keyboard; the owner reloads and sees it.
    const { channel: todo } = await env.request(
      'POST',
      `/api/groups/${groupId}/channels`,
      { channelName: 'işler', channelType: 'todo' },
      owner.token,
    );
    const todoPath = `/api/groups/${groupId}/channels/${todo._id}/todo`;
    const { category: first } = await env.request(
      'POST',
      todoPath,
      { type: 'category', title: 'Yapılacak' },
      owner.token,
    );
    const { category: second } = await env.request(
      'POST',
      todoPath,
      { type: 'category', title: 'Bitti' },
      owner.token,
    );
    const { item: task } = await env.request(
      'POST',
      todoPath,
      { type: 'item', title: 'afiş', categoryId: first._id },
      owner.token,
    );
    await env.request(
      'POST',
      todoPath,
      { type: 'item', title: 'salon', categoryId: first._id },
      owner.token,
    );
    await channelButton(memberPage, 'işler').waitFor({
      timeout: UI_TIMEOUT_MS,
    });
    await channelButton(memberPage, 'işler').click();
    // The owner has the board open too: what the member does shows there at once, and back.
    await channelButton(ownerPage, 'işler').click();
    const taskOn = (page, column, title) =>
      page
        .locator(`[data-column-title="${column}"]`)
        .getByTestId('todo-task')
        .filter({ hasText: title })
        .waitFor({ timeout: UI_TIMEOUT_MS });
    await taskOn(ownerPage, 'Yapılacak', 'salon');
    await memberPage.getByRole('checkbox', { name: 'salon' }).check();
    await ownerPage.getByRole('checkbox', { name: 'salon', checked: true }).waitFor({ timeout: UI_TIMEOUT_MS });
    await env.request(
      'POST',
      todoPath,
      { type: 'item', title: 'davetiye', categoryId: second._id },
      owner.token,
    );
    await taskOn(memberPage, 'Bitti', 'davetiye');
    const row = memberPage.getByTestId('todo-task').filter({ hasText: 'afiş' });
    const handle = row.getByRole('button', { name: 'Taşı' });
    await handle.focus();
    // Each key waits for what the previous one did: the lift, then the move.
    await memberPage.keyboard.press('Space');
    await memberPage.locator('[aria-label="Taşı"][aria-pressed="true"]').waitFor();
    // The board measures its columns after the lift has rendered; a move key that comes before
    // that finds nowhere to go and is pressed again, as a user would.
    const overDone = memberPage.locator('[data-column-title="Bitti"] [data-over="true"]');
    await eventually(async () => {
      await memberPage.keyboard.press('ArrowRight');
      return overDone.waitFor({ timeout: 2_000 }).then(
        () => true,
        () => false,
      );
    }, 'the task over the "Bitti" column');
    await memberPage.keyboard.press('Space');
    await eventually(async () => {
      const board = await env.request('GET', todoPath, undefined, owner.token);
      return board.todoItems.find((t) => t._id === task._id)?.categoryId === second._id;
    }, 'the task stored in the other column');
    await taskOn(ownerPage, 'Bitti', 'afiş');

    // Two moves at once, from two members: each task is on both boards exactly once, in the
    // service's order.
    const { item: third } = await env.request(
      'POST',
      todoPath,
      { type: 'item', title: 'pano', categoryId: first._id },
      owner.token,
    );
    await taskOn(memberPage, 'Yapılacak', 'pano');
    await Promise.all([
      env.request('PATCH', todoPath, { moveItem: { id: third._id, categoryId: second._id, position: 0 } }, member.token),
      env.request('PATCH', todoPath, { moveItem: { id: task._id, categoryId: first._id, position: 0 } }, owner.token),
    ]);
    const settled = await env.request('GET', todoPath, undefined, owner.token);
    const order = (board) =>
      board.todoCategories
        .sort((a, b) => a.position - b.position)
        .map((c) =>
          board.todoItems
            .filter((t) => t.categoryId === c._id)
            .sort((a, b) => a.position - b.position)
            .map((t) => t.title),
        );
    assert.deepEqual(order(settled).flat().sort(), ['afiş', 'davetiye', 'pano', 'salon']);
    for (const page of [ownerPage, memberPage]) {
      await eventually(async () => {
        const shown = await page.locator('[data-column-title]').evaluateAll((columns) =>
          columns.map((c) =>
            [...c.querySelectorAll('[data-testid="todo-task"]')].map((t) => t.textContent.trim()),
          ),
        );
        return JSON.stringify(shown.map((c) => c.map((t) => order(settled).flat().find((x) => t.includes(x))))) ===
          JSON.stringify(order(settled));
      }, 'both boards in the stored order');
    }

    // A kick and a ban act at once: the page says so with a way back, the sidebar forgets the
    // group, and events stop.
    const outsider = (page) =>
      page
        .getByTestId('group-page')
        .getByText('Bu gruptan çıkarıldın')
        .waitFor({ timeout: UI_TIMEOUT_MS });
    const sidebarForgets = (page) =>
      eventually(
        async () =>
          (await page.locator('section[aria-label="Gruplarım"]').getByText('Kulüp').count()) === 0,
        'the sidebar without the group',
      );
    await recordGroupEvents(memberPage);
    await env.request(
      'POST',
      `/api/groups/${groupId}/kick`,
      { targetUserId: member.user._id },
      owner.token,
    );
    await outsider(memberPage);
    await sidebarForgets(memberPage);
    await sidebarCount(ownerPage, 'Kulüp', 2);
    assert.equal(
      await memberPage.getByTestId('channel-tree').locator('[data-channel-id]').count(),
      0,
    );
    await env.request(
      'POST',
      `/api/groups/${groupId}/ban`,
      { targetUserId: mod.user._id },
      owner.token,
    );
    await outsider(modPage);
    await sidebarForgets(modPage);
    await modPage.getByTestId('group-page').getByRole('button', { name: 'Gruplara dön' }).click();
    await modPage.getByTestId('group-page').waitFor({ state: 'hidden', timeout: UI_TIMEOUT_MS });
    await recordGroupEvents(modPage);
    await env.request(
      'POST',
      `/api/groups/${groupId}/channels/${general._id}/messages`,
      { content: 'sonrası' },
      owner.token,
    );
    // A later event on the same connections: whatever the message sent them would be before it.
    for (const [page, account] of [
      [memberPage, member],
      [modPage, mod],
    ]) {
      await env.request('POST', '/api/friends/add', { userId: account.user._id }, owner.token);
      await eventually(
        async () => (await eventsOf(page)).some((e) => e.name === 'new-friend-request'),
        'the later event',
      );
      const groupEvents = (await eventsOf(page)).filter(
        (e) => e.name !== 'group-updated' && e.name !== 'new-friend-request',
      );
      assert.deepEqual(groupEvents, [], 'nothing of the group reaches a removed member');
    }
    const refused = await status(
      env,
      'POST',
      `/api/groups/invite/${encodeURIComponent(code)}`,
      mod.token,
      {},
    );
    assert.ok(
      refused.status >= 400 || refused.body.success === false,
      'the banned user cannot use the code',
    );
  });
});
