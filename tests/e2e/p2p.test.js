// Direct transfers between real browsers over the real service: a file arrives whole and is
// handed to the host with its digest intact; a changed byte or a rewritten "meta" fails the
// receiver and saves nothing; a forged group offer still asks the user; an offer for the
// conversation on screen is taken from its own card while the corner stack holds another, and
// the senders see how each ended. A group send whose confirmations come late still completes.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import { describe } from 'node:test';
import { UI_TIMEOUT_MS, eventually, useE2E } from './lib/harness.js';
import {
  NO_MDNS_CANDIDATES,
  flipFirstChunkByteScript,
  openConversation,
  p2pUser,
  rawClient,
  receivedEvents,
  rewriteMetaScript,
  savedFiles,
  sendP2P,
  sentEvents,
  sha256,
} from './lib/p2p.js';
import { befriend, twoFriends } from './lib/social.js';
import { dismissToasts, waitForStore } from './lib/ui.js';

// Data channels alone get no camera permission, so Chromium would name host candidates by mDNS
// names, which this machine may not resolve in time; loopback addresses keep the channel real.
const { test } = useE2E({ chromiumArgs: [NO_MDNS_CANDIDATES] });

/** Bora signed in first (so offers reach him), then Ayla with `senderScripts`, in his conversation. */
async function pair(env, senderScripts = []) {
  const [ayla, bora] = await twoFriends(env);
  const receiver = await p2pUser(env, bora);
  const sender = await p2pUser(env, ayla, { scripts: senderScripts, sees: [bora] });
  await openConversation(sender.page, bora);
  return { ayla, bora, sender, receiver };
}

/** Bora accepts the offer from the stack of cards his home view shows. */
async function acceptOffer(page, fileName) {
  const card = page.getByTestId('p2p-offer-stack').getByTestId('p2p-offer').filter({ hasText: fileName });
  await card.waitFor({ timeout: UI_TIMEOUT_MS });
  await dismissToasts(page);
  await card.getByRole('button', { name: 'Kabul Et' }).click();
}

/** The sender's row of `fileName` in the conversation or channel view. */
function senderRow(page, fileName) {
  return page.getByTestId('p2p-transfers').getByTestId('p2p-transfer').filter({ hasText: fileName });
}

/** Resolves once the page logged `text` on its console. */
function consoleLine(page, text) {
  return page.waitForEvent('console', { predicate: (message) => message.text().includes(text), timeout: UI_TIMEOUT_MS });
}

/** `promise`, whose failure also tells which transfer events each side sent and received. */
async function explained(promise, parties) {
  try {
    return await promise;
  } catch (error) {
    const names = (list) => list.filter((f) => f.event.startsWith('p2p:')).map((f) => f.event);
    const seen = Object.entries(parties).map(
      ([who, { frames }]) => `${who} sent ${names(frames.sent).join(', ')}; received ${names(frames.received).join(', ')}`,
    );
    error.message += `\n${seen.join('\n')}`;
    throw error;
  }
}

describe('direct transfers', () => {
  test('a 5 MB file reaches the host whole: the saved Base64 has the sent digest', async (env) => {
    const { sender, receiver } = await pair(env);
    const bytes = randomBytes(5 * 1024 * 1024 + 123);
    const file = { name: 'rapor.bin', mimeType: 'application/octet-stream', buffer: bytes };
    await sendP2P(sender, file);
    await sender.page.getByTestId('p2p-transfer').filter({ hasText: 'rapor.bin' }).waitFor();

    // The offer comes with its toast text: the name and the size in KB.
    await receiver.page.getByText(`rapor.bin (${Math.round(bytes.length / 1024)} KB)`).first().waitFor();
    await acceptOffer(receiver.page, 'rapor.bin');

    await explained(
      eventually(async () => (await savedFiles(receiver.page)).length === 1, 'the host to be asked to save the file'),
      { sender, receiver },
    );
    const [saved] = await savedFiles(receiver.page);
    assert.equal(saved.fileName, 'rapor.bin');
    assert.equal(saved.mimeType, 'application/octet-stream');
    assert.equal(sha256(Buffer.from(saved.base64, 'base64')), sha256(bytes));

    // The sender hears the receiver's own digest; its row shows the outcome a while, then goes.
    await eventually(async () => receivedEvents(sender.frames, 'p2p:transfer-complete').length === 1, 'the confirmation');
    const [complete] = receivedEvents(sender.frames, 'p2p:transfer-complete');
    assert.equal(complete.fileHash, sha256(bytes));
    await senderRow(sender.page, 'rapor.bin').and(sender.page.locator('[data-state="completed"]')).filter({ hasText: 'Tamamlandı' }).waitFor();
    await sender.page.getByTestId('p2p-transfer').waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
  });

  const tampered = [
    ['one byte flipped on the way', flipFirstChunkByteScript],
    ['a "meta" that differs from the offer', rewriteMetaScript],
  ];
  for (const [name, script] of tampered) {
    test(`${name}: the receiver fails with "File integrity check failed" and saves nothing`, async (env) => {
      const { sender, receiver } = await pair(env, [script]);
      const bytes = randomBytes(300_000);
      await sendP2P(sender, { name: 'bozuk.bin', mimeType: 'application/octet-stream', buffer: bytes });
      const failed = consoleLine(receiver.page, 'File integrity check failed');
      await acceptOffer(receiver.page, 'bozuk.bin');
      await explained(failed, { sender, receiver });

      // The sender is told why, and nothing reached the host or the webview's downloads.
      await eventually(
        async () => receivedEvents(sender.frames, 'p2p:transfer-cancel').some((p) => p.reason === 'File integrity check failed'),
        'the sender to hear of the failure',
      );
      assert.deepEqual(await savedFiles(receiver.page), []);
      assert.deepEqual(receivedEvents(sender.frames, 'p2p:transfer-complete'), []);
      // The receiver ends the connection and sends its word over the realtime connection: the
      // sender's row ends cancelled or failed by whichever arrives first, never completed.
      await senderRow(sender.page, 'bozuk.bin').filter({ hasText: /İptal Edildi|Başarısız/ }).waitFor();
      await sender.page.getByTestId('p2p-transfer').waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
    });
  }

  test('an offer for the conversation on screen is taken from its card while the stack holds another; both senders see the outcome', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const cem = await env.registerViaApi();
    await befriend(env, cem, bora);
    const receiver = await p2pUser(env, bora);
    const sender = await p2pUser(env, ayla, { sees: [bora] });
    const other = await p2pUser(env, cem, { sees: [bora] });
    await openConversation(receiver.page, ayla);
    await openConversation(sender.page, bora);
    await openConversation(other.page, bora);

    // Cem's offer waits in Bora's corner stack: his conversation is not on screen.
    await sendP2P(other, { name: 'cem.bin', mimeType: 'application/octet-stream', buffer: randomBytes(1000) });
    const stack = receiver.page.getByTestId('p2p-offer-stack');
    await stack.getByTestId('p2p-offer').filter({ hasText: 'cem.bin' }).waitFor({ timeout: UI_TIMEOUT_MS });

    // Ayla's offer shows once, in the open conversation's card, and the stack lies over neither
    // the card nor the composer.
    const bytes = randomBytes(200_000);
    await sendP2P(sender, { name: 'ayla.bin', mimeType: 'application/octet-stream', buffer: bytes });
    const offers = receiver.page.getByTestId('p2p-offer').filter({ hasText: 'ayla.bin' });
    await offers.first().waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal(await stack.getByTestId('p2p-offer').filter({ hasText: 'ayla.bin' }).count(), 0);
    assert.equal(await offers.count(), 1);
    await dismissToasts(receiver.page);
    await eventually(async () => {
      const box = await stack.boundingBox();
      const clear = [await offers.boundingBox(), await receiver.page.getByTestId('composer').boundingBox()];
      return clear.every((c) => box.x + box.width <= c.x || c.x + c.width <= box.x || box.y + box.height <= c.y || c.y + c.height <= box.y);
    }, 'the stack to keep clear of the card and the composer');
    // A real click: it lands only on an uncovered button.
    await offers.getByRole('button', { name: 'Kabul Et' }).click();
    await explained(
      eventually(async () => (await savedFiles(receiver.page)).length === 1, 'the host to be asked to save the file'),
      { sender, receiver },
    );
    const [saved] = await savedFiles(receiver.page);
    assert.equal(sha256(Buffer.from(saved.base64, 'base64')), sha256(bytes));
    await senderRow(sender.page, 'ayla.bin').and(sender.page.locator('[data-state="completed"]')).filter({ hasText: 'Tamamlandı' }).waitFor();

    // Bora refuses Cem's from the stack: Cem's row says so.
    await stack.getByTestId('p2p-offer').filter({ hasText: 'cem.bin' }).getByRole('button', { name: 'Reddet' }).click();
    await senderRow(other.page, 'cem.bin').and(other.page.locator('[data-state="rejected"]')).filter({ hasText: 'Reddedildi' }).waitFor();
    await stack.waitFor({ state: 'detached' });
  });

  test('a group offer for a group Bora is not in asks him like any other, and a refusal answers it', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const group = await env.request('POST', '/api/groups', { groupName: 'Yabancı', groupDescription: 'x', isOpen: true }, ayla.token);
    const receiver = await p2pUser(env, bora);
    const raw = await rawClient(env.serviceOrigin, ayla.token);
    try {
      const transferId = `p2p_${Date.now().toString(36)}_abc123`;
      raw.socket.emit('p2p:file-offer', {
        transferId,
        to: bora.user._id,
        from: ayla.user._id,
        fileName: 'grup.zip',
        fileSize: 10,
        fileType: 'application/zip',
        totalChunks: 1,
        fileHash: 'b'.repeat(64),
        isGroupTransfer: true,
        groupId: group.group._id,
      });
      const card = receiver.page.getByTestId('p2p-offer-stack').getByTestId('p2p-offer').filter({ hasText: 'grup.zip' });
      await card.waitFor({ timeout: UI_TIMEOUT_MS });
      await receiver.page.getByText('grup.zip (0 KB)').first().waitFor();
      // The offer arrived without its group claims, and nothing was accepted on Bora's behalf.
      const [offer] = receivedEvents(receiver.frames, 'p2p:file-offer');
      assert.equal(offer.isGroupTransfer, undefined);
      assert.equal(offer.groupId, undefined);
      await dismissToasts(receiver.page);
      await card.getByRole('button', { name: 'Reddet' }).click();
      await eventually(() => raw.received.some((e) => e.event === 'p2p:file-reject'), 'the refusal to reach the sender');
      assert.deepEqual(sentEvents(receiver.frames, 'p2p:file-accept'), []);
      assert.ok(!raw.received.some((e) => e.event === 'p2p:file-accept'));
    } finally {
      raw.socket.disconnect();
    }
  });
});

describe('group transfers', () => {
  test('members take a member’s file without a prompt, each saving it whole; late confirmations still complete the send', async (env) => {
    const [ayla, bora, cem] = [await env.registerViaApi(), await env.registerViaApi(), await env.registerViaApi()];
    const created = await env.request('POST', '/api/groups', { groupName: 'Kulüp', groupDescription: 'x', isOpen: true }, ayla.token);
    const groupId = created.group._id;
    for (const member of [bora, cem]) await env.request('POST', `/api/groups/${groupId}/join`, {}, member.token);
    const members = [];
    for (const account of [bora, cem]) {
      const member = await p2pUser(env, account);
      await waitForStore(member.page, (s) => (s.myGroups ?? []).some((g) => String(g._id) === groupId), 'the group listed');
      // The confirmation leaves well after the data channel closed, as on a slow connection.
      await member.page.evaluate(() => {
        const { realtime } = window.__velmoraTest;
        const emit = realtime.emit;
        realtime.emit = (event, ...args) => {
          if (event !== 'p2p:transfer-complete') return emit.call(realtime, event, ...args);
          setTimeout(() => emit.call(realtime, event, ...args), 2000);
          return true;
        };
      });
      members.push(member);
    }
    const sender = await p2pUser(env, ayla);
    await sender.page.getByRole('button', { name: 'Gruplar' }).first().click();
    await sender.page.getByTestId('my-group-row').filter({ hasText: 'Kulüp' }).first().click();
    await sender.page.getByTestId('group-page').waitFor({ timeout: UI_TIMEOUT_MS });

    const bytes = randomBytes(400_000);
    await sendP2P(sender, { name: 'notlar.bin', mimeType: 'application/octet-stream', buffer: bytes });
    // The sender's own row in the channel view; it stays a few seconds once done, so it is
    // watched from now on.
    const senderDone = senderRow(sender.page, 'notlar.bin')
      .and(sender.page.locator('[data-state="completed"]'))
      .filter({ hasText: 'Tamamlandı' })
      .filter({ hasText: 'Dosya 2 üyeye ulaştırıldı.' })
      .waitFor({ timeout: UI_TIMEOUT_MS * 3 })
      .then(() => null, (error) => error);
    await eventually(() => receivedEvents(sender.frames, 'p2p:group-peers-response').length === 1, 'the online members');
    const [answer] = receivedEvents(sender.frames, 'p2p:group-peers-response');
    assert.deepEqual([...answer.onlinePeers].sort(), [bora.user._id, cem.user._id].sort());

    for (const member of members) {
      await explained(
        eventually(async () => (await savedFiles(member.page)).length === 1, `${member.account.name} to save the file`),
        { sender, member },
      );
      const [saved] = await savedFiles(member.page);
      assert.equal(sha256(Buffer.from(saved.base64, 'base64')), sha256(bytes));
      // Accepted on its own: one answer, no card, no question.
      assert.equal(sentEvents(member.frames, 'p2p:file-accept').length, 1);
      assert.equal(await member.page.getByTestId('p2p-offer').count(), 0);
    }
    const notDone = await senderDone;
    if (notDone) throw notDone;
    assert.equal(await sender.page.getByText('Başarısız').count(), 0);
  });
});

describe('torrents', () => {
  test('a seeded file downloads through the service tracker and matches the sent bytes', async (env) => {
    const { bora, sender, receiver } = await pair(env);
    await openConversation(receiver.page, sender.account);
    const bytes = randomBytes(700_000);
    await sender.page
      .getByTestId('torrent-file-input')
      .setInputFiles({ name: 'arsiv.bin', mimeType: 'application/octet-stream', buffer: bytes });

    // The magnet link names the loopback tracker of this run only.
    const card = receiver.page.getByTestId('torrent-card').filter({ hasText: 'arsiv.bin' });
    await card.waitFor({ timeout: UI_TIMEOUT_MS });
    const infoHash = await card.getAttribute('data-info-hash');
    assert.match(infoHash, /^[0-9a-f]{40}$/);
    const history = await env.request('GET', `/api/directmessages/conversation/${sender.account.user._id}?limit=10`, undefined, bora.token);
    const stored = JSON.stringify(history);
    const trackers = [...stored.matchAll(/tr=([^&"\\]+)/g)].map((m) => decodeURIComponent(m[1]));
    assert.deepEqual(trackers, [`ws://127.0.0.1:${env.service.port + 10000}`]);

    const download = receiver.page.waitForEvent('download', { timeout: UI_TIMEOUT_MS * 2 });
    await dismissToasts(receiver.page);
    await card.getByRole('button', { name: 'İndir' }).click();
    const saved = await download;
    assert.equal(saved.suggestedFilename(), 'arsiv.bin');
    assert.equal(sha256(fs.readFileSync(await saved.path())), sha256(bytes));
  });
});
