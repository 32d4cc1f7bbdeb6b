// Group voice rooms between real browser users with fake microphones: four people click the
// channel at once and end up in one full mesh with audio everywhere; a group member outside the
// room cannot get an answer from a participant and sees the room's members with their times; a
// member without voice rights is refused; one account on two installations hands the room over; a
// moderator moves and disconnects members; deafening silences every remote voice; the minimised
// bar drags within the window; opening a direct conversation leaves the room.
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { UI_TIMEOUT_MS, useE2E } from './lib/harness.js';
import { acceptCall, callUser, incomingView, startCall, waitCallGone, waitConnected } from './lib/calls.js';
import { bridgeCalls } from './lib/bridgeStandIn.js';
import { liveTracks, peerStats, until } from './lib/rtc.js';
import { openConversation } from './lib/p2p.js';
import { befriend } from './lib/social.js';
import { dismissToasts } from './lib/ui.js';

const e2e = useE2E();

/**
 * Each case keeps its pages' mesh decisions (the "[voice-mesh]" console lines) and realtime
 * warnings ("[realtime]") and prints them when it fails, so a pair that never connected, or a
 * realtime connection that dropped, explains itself in the run's output.
 */
function test(name, body) {
  return e2e.test(name, async (env, t) => {
    const lines = [];
    const newUser = env.newUser;
    let users = 0;
    env.newUser = async (...args) => {
      const user = await newUser(...args);
      const n = ++users;
      user.page.on('console', (message) => {
        // The realtime connection's own warnings tell a dropped and resumed connection apart.
        if (/^\[(voice-mesh|realtime)\]/.test(message.text())) lines.push(`user${n} ${message.text()}`);
      });
      return user;
    };
    try {
      await body(env, t);
    } catch (error) {
      console.error(`mesh decisions of "${name}":\n${lines.join('\n')}`);
      throw error;
    } finally {
      env.newUser = newUser;
    }
  });
}

/** Waits until the page lists `who` online. */
function waitForOnline(page, who) {
  return page.waitForFunction((id) => window.__velmoraTest.store.getState().onlineUsers.includes(id), who.user._id, {
    timeout: UI_TIMEOUT_MS,
  });
}

async function api(env, who, method, path, body) {
  return env.request(method, path, body, who.token);
}

/** A group with voice channels made by `owner`; the others join it. */
async function groupWithRooms(env, owner, members, rooms = ['Sohbet'], groupName = 'Ses Grubu') {
  const { group } = await api(env, owner, 'POST', '/api/groups', { groupName, isOpen: true });
  const ids = {};
  for (const channelName of rooms) {
    const { channel } = await api(env, owner, 'POST', `/api/groups/${group._id}/channels`, {
      channelName,
      channelType: 'voice',
    });
    ids[channelName] = channel._id;
  }
  for (const member of members) await api(env, member, 'POST', `/api/groups/${group._id}/join`, {});
  return { groupId: group._id, groupName, channels: ids, defaultRoleId: group.roles?.[0]?._id };
}

async function openGroup(page, groupName) {
  await page.getByRole('button', { name: 'Gruplar' }).first().click();
  await page.getByTestId('my-group-row').filter({ hasText: groupName }).first().click();
  await page.getByTestId('group-page').waitFor({ timeout: UI_TIMEOUT_MS });
}

function roomButton(page, name) {
  return page.getByTestId('channel-tree').locator('button[data-channel-id]').filter({ hasText: name });
}

/** The voice store of a page, JSON-safe. */
function voiceState(page) {
  return page.evaluate(() => {
    const s = window.__velmoraTest.stores.voice.getState();
    return {
      room: s.room,
      participants: s.participants.map((p) => p.userId),
      remoteVoice: Object.keys(s.remoteVoice),
      channels: Object.fromEntries(
        Object.entries(s.channels).map(([id, c]) => [id, c.users.map((u) => u.userId)]),
      ),
    };
  });
}

/** Every connection the page ever made, by state. */
function connectionStates(page) {
  return page.evaluate(() => (window.__e2ePeers ?? []).map((pc) => pc.connectionState));
}

/**
 * Marks every connection that ever reached "connected". A pair whose first attempt stayed silent
 * is offered afresh by the mesh's pair watch; that attempt never connected, so counting connected
 * connections tells it apart from a pair negotiated twice.
 */
function everConnectedScript() {
  const Base = window.RTCPeerConnection;
  if (!Base) return;
  window.RTCPeerConnection = class extends Base {
    constructor(...args) {
      super(...args);
      this.__everConnected = false;
      this.addEventListener('connectionstatechange', () => {
        if (this.connectionState === 'connected') this.__everConnected = true;
      });
    }
  };
}

/** The page's connections by state, and how many of them ever connected. */
function connectionRecord(page) {
  return page.evaluate(() => {
    const peers = window.__e2ePeers ?? [];
    return { states: peers.map((pc) => pc.connectionState), connectedEver: peers.filter((pc) => pc.__everConnected).length };
  });
}

/** Waits until the page holds exactly `n` connected connections and nothing else open. */
async function meshOf(page, n) {
  return until(
    () => connectionStates(page),
    (states) => states.filter((s) => s === 'connected').length === n && states.filter((s) => s !== 'closed').length === n,
    `${n} connected peer connections`,
  );
}

/** Audio bytes received on every open connection grow past `from`. */
async function audioGrowsOnAll(page, from) {
  return until(
    () => peerStats(page),
    (now) =>
      now.length === from.length &&
      now.every((p, i) => p.audio.received > from[i].audio.received + 2000 && p.audio.sent > from[i].audio.sent + 2000),
    'audio bytes to grow on every connection',
  );
}

/** A round trip to the service on this page's connection: everything sent before has been handled. */
function pingRoundTrip(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const realtime = window.__velmoraTest.realtime;
        const stamp = Date.now() + Math.random();
        const off = realtime.on('pong-response', (p) => {
          if (p.timestamp !== stamp) return;
          off();
          resolve();
        });
        realtime.emit('ping-request', { timestamp: stamp });
      }),
  );
}

/** Records the voice signalling a page receives and sends, from now on. */
function recordSignalling(page) {
  return page.evaluate(() => {
    const log = { received: [], sent: [] };
    window.__voiceLog = log;
    const socket = window.__velmoraTest.realtime.current();
    for (const name of ['voice-webrtc-offer', 'voice-ice-candidate', 'voice-webrtc-answer'])
      socket.on(name, (p) => log.received.push({ name, from: p.fromUserId }));
    const emit = socket.emit.bind(socket);
    socket.emit = (name, ...args) => {
      if (String(name).startsWith('voice-'))
        log.sent.push({ name, to: args[0]?.targetUserId, isMuted: args[0]?.isMuted });
      return emit(name, ...args);
    };
  });
}

describe('group voice rooms', () => {
  test('four people click the room at once: one connection per pair, audio everywhere; an outsider gets no answer', async (env) => {
    const people = [];
    for (let i = 0; i < 5; i++) people.push(await env.registerViaApi());
    const [owner, ...others] = people;
    const group = await groupWithRooms(env, owner, others);
    const pages = [];
    for (const person of people) pages.push(await callUser(env, person, { scripts: [everConnectedScript] }));
    for (const page of pages) await openGroup(page, group.groupName);
    const room = pages.slice(0, 4);
    const watcher = pages[4];

    await Promise.all(room.map((page) => roomButton(page, 'Sohbet').click()));
    for (const page of room) {
      await page.getByTestId('voice-room-count').filter({ hasText: '4 kişi' }).waitFor({ timeout: UI_TIMEOUT_MS });
      await meshOf(page, 3);
    }
    for (const [i, page] of room.entries()) {
      const state = await voiceState(page);
      const ids = people.slice(0, 4).map((p) => p.user._id);
      assert.deepEqual([...state.remoteVoice].sort(), ids.filter((_, j) => j !== i).sort(), 'a voice per peer');
      // No pair was negotiated twice: exactly three connections ever connected.
      assert.equal((await connectionRecord(page)).connectedEver, 3);
      await page.getByTestId('voice-tile').nth(3).waitFor();
      assert.equal(await page.getByTestId('voice-tile').count(), 4);
    }
    for (const page of room) await audioGrowsOnAll(page, await peerStats(page));
    // Each page plays every remote voice once.
    for (const page of room) assert.equal(await page.getByTestId('voice-remote-audio').count(), 3);

    // The fifth member sees the four in the tree.
    const tree = watcher.getByTestId('voice-channel-members').getByTestId('voice-member');
    await until(() => tree.count(), (n) => n === 4, 'four members in the tree');
    assert.equal(await watcher.getByTestId('voice-count').innerText(), '4');
    // Each with the time in the room ("3dk 07sn" below an hour), ticking every second.
    const times = async () => (await tree.allInnerTexts()).map((text) => text.trim().split(/\s+/).slice(-2).join(' '));
    const first = await times();
    assert.ok(first.every((time) => /^\d+dk \d{2}sn$/.test(time)), `tree times ${JSON.stringify(first)}`);
    await until(times, (now) => now.every((time, i) => /^\d+dk \d{2}sn$/.test(time) && time !== first[i]), 'the tree times ticking');

    // The fifth member, outside the room, offers to the first participant: the service drops it.
    const target = room[0];
    const targetId = owner.user._id;
    await recordSignalling(target);
    const before = (await connectionStates(target)).length;
    const offer = await watcher.evaluate(
      async ({ to, groupId, channelId }) => {
        const pc = new RTCPeerConnection();
        pc.addTransceiver('audio');
        const description = await pc.createOffer();
        await pc.setLocalDescription(description);
        const realtime = window.__velmoraTest.realtime;
        const from = window.__velmoraTest.store.getState().user._id;
        const payload = { targetUserId: to, sdp: { type: 'offer', sdp: description.sdp }, fromUserId: from, groupId, channelId };
        realtime.emit('voice-webrtc-offer', payload);
        realtime.emit('voice-ice-candidate', {
          targetUserId: to,
          fromUserId: from,
          candidate: { candidate: 'candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host', sdpMid: '0', sdpMLineIndex: 0 },
        });
        pc.close();
        return payload;
      },
      { to: targetId, groupId: group.groupId, channelId: group.channels.Sohbet },
    );
    await pingRoundTrip(watcher);
    await pingRoundTrip(target);
    let log = await target.evaluate(() => window.__voiceLog);
    assert.deepEqual(log.received, [], 'nothing reached the participant');

    // Delivered straight into the participant's handlers, the room does not answer either.
    await target.evaluate((payload) => {
      const socket = window.__velmoraTest.realtime.current();
      for (const handler of socket.listeners('voice-webrtc-offer')) handler(payload);
      const candidate = { fromUserId: payload.fromUserId, targetUserId: payload.targetUserId, candidate: { candidate: 'candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host', sdpMid: '0', sdpMLineIndex: 0 } };
      for (const handler of socket.listeners('voice-ice-candidate')) handler(candidate);
    }, offer);
    await pingRoundTrip(target);
    log = await target.evaluate(() => window.__voiceLog);
    assert.deepEqual(log.sent.filter((e) => e.name === 'voice-webrtc-answer'), [], 'no answer');
    assert.equal((await connectionStates(target)).length, before, 'no new connection');
    assert.deepEqual((await voiceState(target)).remoteVoice.length, 3);

    // The third participant's realtime connection drops: the service takes it out of the room,
    // the others drop its connections, and its resync after reconnecting brings it back into one
    // full mesh with audio, with no duplicate tile.
    const dropper = room[2];
    await dropper.evaluate(() => window.__velmoraTest.realtime.current().io.engine.close());
    for (const page of room) {
      // The old pair closed and its one successor connected (not the old ones still up).
      await until(
        () => connectionRecord(page),
        ({ states, connectedEver }) =>
          connectedEver === (page === dropper ? 6 : 4) &&
          states.filter((s) => s === 'connected').length === 3 &&
          states.filter((s) => s !== 'closed').length === 3,
        'the dropped pairs replaced once and connected',
      );
      await until(() => voiceState(page), (s) => s.remoteVoice.length === 3, 'a voice per peer again');
      assert.equal(await page.getByTestId('voice-tile').count(), 4);
    }
    for (const page of room) await audioGrowsOnAll(page, await peerStats(page));

    // Leaving drops the leaver everywhere; the others keep their pairs.
    await room[3].getByRole('button', { name: 'Kanaldan ayrıl' }).click();
    for (const page of room.slice(0, 3)) {
      await page.getByTestId('voice-room-count').filter({ hasText: '3 kişi' }).waitFor({ timeout: UI_TIMEOUT_MS });
      await meshOf(page, 2);
    }
    await until(() => liveTracks(room[3]), (tracks) => tracks.length === 0, 'the leaver’s microphone stopped');
  });

  test('a member without voice rights is refused; a second installation takes the room over', async (env) => {
    const [owner, member] = [await env.registerViaApi(), await env.registerViaApi()];
    const group = await groupWithRooms(env, owner, [member], ['Sessiz'], 'Sessiz Grup');
    await api(env, owner, 'PATCH', `/api/groups/${group.groupId}/roles/${group.defaultRoleId}`, {
      permissions: { sendMessages: true, useVoice: false },
    });
    const ownerPage = await callUser(env, owner);
    const memberPage = await callUser(env, member);
    await openGroup(ownerPage, group.groupName);
    await openGroup(memberPage, group.groupName);
    await roomButton(ownerPage, 'Sessiz').click();
    await ownerPage.getByTestId('voice-room').waitFor({ timeout: UI_TIMEOUT_MS });

    await roomButton(memberPage, 'Sessiz').click();
    await memberPage
      .getByTestId('group-page-error')
      .filter({ hasText: 'Bu ses kanalına bağlanma iznin yok.' })
      .waitFor({ timeout: UI_TIMEOUT_MS });
    await until(() => liveTracks(memberPage), (tracks) => tracks.length === 0, 'no live track');
    await pingRoundTrip(memberPage);
    await pingRoundTrip(ownerPage);
    assert.deepEqual((await voiceState(ownerPage)).participants, [owner.user._id], 'nobody was told');

    // The owner signs in on a second installation and clicks the same room there.
    const second = await callUser(env, owner);
    await openGroup(second, group.groupName);
    await roomButton(second, 'Sessiz').click();
    await second.getByTestId('voice-room').waitFor({ timeout: UI_TIMEOUT_MS });
    await ownerPage.getByText('Ses oturumu taşındı').waitFor({ timeout: UI_TIMEOUT_MS });
    await ownerPage.getByText('Bu hesap başka bir cihazdan aynı ses odasına bağlandı.').waitFor();
    await until(() => voiceState(ownerPage), (s) => s.room === null, 'the first installation out of the room');
    await until(() => liveTracks(ownerPage), (tracks) => tracks.length === 0, 'its microphone stopped');
    assert.deepEqual((await voiceState(second)).participants, [owner.user._id]);
    await dismissToasts(ownerPage);
  });

  test('a moderator moves one member and disconnects another; a plain member cannot', async (env) => {
    const [owner, bora, cem, deniz] = [
      await env.registerViaApi(),
      await env.registerViaApi(),
      await env.registerViaApi(),
      await env.registerViaApi(),
    ];
    const group = await groupWithRooms(env, owner, [bora, cem, deniz], ['Sohbet', 'Oyun']);
    const pages = {};
    for (const [name, person] of Object.entries({ owner, bora, cem, deniz })) {
      pages[name] = await callUser(env, person);
      await openGroup(pages[name], group.groupName);
    }
    for (const name of ['bora', 'cem', 'deniz']) {
      await roomButton(pages[name], 'Sohbet').click();
      await pages[name].getByTestId('voice-room').waitFor({ timeout: UI_TIMEOUT_MS });
    }
    for (const name of ['bora', 'cem', 'deniz']) await meshOf(pages[name], 2);

    // A plain member's move and disconnect change nothing.
    await pages.deniz.evaluate(
      ({ groupId, bora, cem, oyun }) => {
        const realtime = window.__velmoraTest.realtime;
        realtime.emit('voice-move-user', { groupId, targetUserId: bora, toChannelId: oyun });
        realtime.emit('voice-force-disconnect', { groupId, targetUserId: cem });
      },
      { groupId: group.groupId, bora: bora.user._id, cem: cem.user._id, oyun: group.channels.Oyun },
    );
    await pingRoundTrip(pages.deniz);
    for (const name of ['bora', 'cem']) await pingRoundTrip(pages[name]);
    for (const name of ['bora', 'cem', 'deniz']) {
      assert.equal((await voiceState(pages[name])).room?.channelId, group.channels.Sohbet);
    }

    // The owner drags Bora onto "Oyun": Bora lands there, connected, and is gone from "Sohbet".
    const member = (id) => pages.owner.locator(`[data-testid="voice-member"][data-user-id="${id}"]`);
    await member(bora.user._id).waitFor({ timeout: UI_TIMEOUT_MS });
    await member(bora.user._id).dragTo(roomButton(pages.owner, 'Oyun'));
    await until(() => voiceState(pages.bora), (s) => s.room?.channelId === group.channels.Oyun, 'Bora in Oyun');
    await until(
      () => voiceState(pages.owner),
      (s) =>
        JSON.stringify(s.channels[group.channels.Oyun]) === JSON.stringify([bora.user._id]) &&
        !s.channels[group.channels.Sohbet]?.includes(bora.user._id),
      'the tree showing the move',
    );
    for (const name of ['cem', 'deniz']) await meshOf(pages[name], 1);
    // Moved alone into an empty room, Bora holds no connection.
    await until(() => connectionStates(pages.bora), (s) => s.every((x) => x === 'closed'), 'Bora alone');

    // The owner disconnects Cem from the member card.
    await member(cem.user._id).click();
    await pages.owner.getByTestId('voice-member-card').getByRole('button', { name: 'Ses Kanalından At' }).click();
    await until(() => voiceState(pages.cem), (s) => s.room === null, 'Cem out of the room');
    await meshOf(pages.deniz, 0);
    assert.deepEqual((await voiceState(pages.deniz)).participants, [deniz.user._id]);
  });
  test('a share by the middle id reaches both others with audio unbroken; drawing and control follow the sharer', async (env) => {
    const people = [await env.registerViaApi(), await env.registerViaApi(), await env.registerViaApi()];
    const [owner, ...others] = people;
    const group = await groupWithRooms(env, owner, others);
    const byId = [...people].sort((a, b) => (a.user._id < b.user._id ? -1 : 1));
    const pages = new Map();
    for (const person of people) {
      const page = await callUser(env, person, { bridge: true, scripts: [everConnectedScript] });
      await openGroup(page, group.groupName);
      pages.set(person, page);
    }
    const [low, middle, high] = byId.map((p) => pages.get(p));
    for (const page of [low, middle, high]) {
      await roomButton(page, 'Sohbet').click();
      await page.getByTestId('voice-room').waitFor({ timeout: UI_TIMEOUT_MS });
    }
    for (const page of [low, middle, high]) await meshOf(page, 2);

    await middle.getByRole('button', { name: 'Ekran paylaş' }).click();
    await middle.getByTestId('voice-screen').filter({ hasText: 'Sen — Ekran' }).waitFor({ timeout: UI_TIMEOUT_MS });
    for (const page of [low, high]) {
      await page.locator(`[data-testid="voice-screen"][data-sharer-id="${byId[1].user._id}"]`).waitFor({ timeout: UI_TIMEOUT_MS });
      await until(
        () => page.evaluate(() => document.querySelector('[data-testid="voice-screen-video"]')?.videoWidth ?? 0),
        (width) => width > 0,
        'the shared picture decoding',
      );
      assert.equal(await page.getByRole('button', { name: 'Ekran paylaş' }).isDisabled(), true);
      assert.equal(await page.getByRole('button', { name: 'Ekran', exact: true }).isDisabled(), true);
    }
    // Every pair kept its connection and its audio.
    for (const page of [low, middle, high]) {
      assert.equal((await connectionRecord(page)).connectedEver, 2, 'no connection replaced');
      await audioGrowsOnAll(page, await peerStats(page));
    }

    // Drawing allowed by the sharer: a stroke of the lowest id reaches the sharer's overlay.
    await middle.getByRole('button', { name: 'Çizime izin ver' }).click();
    const surface = low.getByTestId('drawing-surface');
    await until(
      () => low.evaluate(() => window.__velmoraTest.stores.voice.getState().annotationAllowed),
      (allowed) => allowed,
      'drawing allowed',
    );
    const box = await surface.boundingBox();
    await low.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.3);
    await low.mouse.down();
    await low.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5, { steps: 4 });
    await low.mouse.up();
    await until(() => bridgeCalls(middle, 'annot:stroke'), (calls) => calls.length > 0, 'a stroke on the overlay');
    assert.ok((await bridgeCalls(middle, 'annot:show')).length > 0);

    // The highest id asks for control and gets it; its input moves, the lowest id's does not.
    await high.getByRole('button', { name: 'Kontrol iste' }).click();
    await middle.getByTestId('voice-control-request').getByRole('button', { name: 'Kabul' }).click();
    await until(() => bridgeCalls(middle, 'robot:set-allowed'), (c) => c.some((x) => x.args[0] === true), 'control allowed');
    await until(
      () => high.evaluate(() => window.__velmoraTest.stores.voice.getState().controlledUser),
      (id) => id === byId[1].user._id,
      'the controller controlling',
    );
    const sendInput = (page, x) =>
      page.evaluate(
        ({ to, groupId, channelId, x }) =>
          window.__velmoraTest.realtime.emit('voice-remote-control-event', {
            toUserId: to,
            from: 'forged',
            groupId,
            channelId,
            event: { type: 'mouse-move', x, y: 5 },
          }),
        { to: byId[1].user._id, groupId: group.groupId, channelId: group.channels.Sohbet, x },
      );
    await sendInput(low, 111);
    await sendInput(high, 222);
    await pingRoundTrip(low);
    await pingRoundTrip(high);
    await pingRoundTrip(middle);
    await until(() => bridgeCalls(middle, 'robot:move-mouse'), (c) => c.length > 0, 'the controller’s move');
    assert.deepEqual((await bridgeCalls(middle, 'robot:move-mouse')).map((c) => c.args[0].x), [222]);

    // Stopping the share ends control and the screen everywhere; audio goes on.
    await middle.getByRole('button', { name: 'Ekran paylaşımını durdur' }).click();
    await until(
      () => bridgeCalls(middle, 'robot:set-allowed'),
      (c) => c.at(-1)?.args[0] === false,
      'control withdrawn on the host',
    );
    await until(
      () => high.evaluate(() => window.__velmoraTest.stores.voice.getState().controlledUser),
      (id) => id === null,
      'the controller told',
    );
    for (const page of [low, high]) {
      await until(() => page.getByTestId('voice-screen').count(), (n) => n === 0, 'the screen gone');
      await page.getByRole('button', { name: 'Ekran paylaş' }).isEnabled();
    }
    for (const page of [low, middle, high]) await audioGrowsOnAll(page, await peerStats(page));
    await until(() => liveTracks(middle), (kinds) => !kinds.includes('video'), 'the capture stopped');
  });

  test('joining with the output off starts deafened; a refused screen capture shows the alert and changes nothing', async (env) => {
    const [owner] = [await env.registerViaApi()];
    const group = await groupWithRooms(env, owner, []);
    const page = await callUser(env, owner, {
      scripts: [
        () => {
          navigator.mediaDevices.getDisplayMedia = () =>
            Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
        },
      ],
    });
    await openGroup(page, group.groupName);
    // With the output off the room starts deafened and muted, and says so once joined.
    await page.evaluate(() => window.__velmoraTest.store.getState().setAudioOutputEnabled(false));
    await recordSignalling(page);
    await roomButton(page, 'Sohbet').click();
    await page.getByTestId('voice-room').waitFor({ timeout: UI_TIMEOUT_MS });
    await until(
      () => page.evaluate(() => window.__voiceLog.sent.filter((e) => e.name === 'voice-mute-self')),
      (sent) => sent.length > 0,
      'the mute sent',
    );
    const joined = await page.evaluate(() => {
      const s = window.__velmoraTest.stores.voice.getState();
      return { muted: s.muted, deafened: s.deafened, tracks: s.localStream.getAudioTracks().map((t) => t.enabled) };
    });
    assert.deepEqual(joined, { muted: true, deafened: true, tracks: [false] });
    assert.deepEqual(
      (await page.evaluate(() => window.__voiceLog.sent))
        .filter((e) => e.name === 'voice-mute-self')
        .map((e) => e.isMuted),
      [true],
    );
    await page.getByRole('button', { name: 'Sesi Aç', exact: true }).waitFor();
    const alert = new Promise((resolve) =>
      page.once('dialog', (dialog) => {
        resolve(dialog.message());
        void dialog.dismiss();
      }),
    );
    await page.getByRole('button', { name: 'Ekran paylaş' }).click();
    assert.equal(
      await alert,
      'Ekran paylaşımına izin verilmedi. Windows ekran yakalama izinlerini kontrol edin.',
    );
    assert.equal(await page.getByTestId('voice-screen').count(), 0);
    await page.getByTestId('voice-room').waitFor();
  });
  test('from a call into the room after "Emin misiniz?"; a new microphone keeps the audio going; the camera mid-room; deafened, every remote voice is silent; the bar opens the room and drags within the window; a direct conversation leaves; deleting the channel takes everyone out', async (env) => {
    const [ayla, bora] = [await env.registerViaApi(), await env.registerViaApi()];
    await befriend(env, ayla, bora);
    const group = await groupWithRooms(env, ayla, [bora], ['Sohbet'], 'Silinen Oda');
    const aylaPage = await callUser(env, ayla);
    const boraPage = await callUser(env, bora, { sees: ayla });
    await waitForOnline(aylaPage, bora);

    // Bora is in a call with Ayla and clicks the room: asked first, the call ends on "Devam Et".
    await startCall(aylaPage, bora, { video: false });
    await incomingView(boraPage).waitFor({ timeout: UI_TIMEOUT_MS });
    await acceptCall(boraPage);
    await waitConnected(boraPage);
    await boraPage.getByRole('button', { name: 'Küçült — arka planda aramaya devam et' }).click();
    await openGroup(boraPage, group.groupName);
    await roomButton(boraPage, 'Sohbet').click();
    const ask = boraPage.getByRole('dialog').filter({ hasText: 'Emin misiniz?' });
    await ask.waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal((await voiceState(boraPage)).room, null, 'not in the room before the answer');
    await ask.getByRole('button', { name: 'Devam Et' }).click();
    await boraPage.getByTestId('voice-room').waitFor({ timeout: UI_TIMEOUT_MS });
    await waitCallGone(boraPage);
    await waitCallGone(aylaPage);

    await openGroup(aylaPage, group.groupName);
    await roomButton(aylaPage, 'Sohbet').click();
    await aylaPage.getByTestId('voice-room').waitFor({ timeout: UI_TIMEOUT_MS });
    for (const page of [aylaPage, boraPage]) await meshOf(page, 1);
    for (const page of [aylaPage, boraPage]) await audioGrowsOnAll(page, await peerStats(page));

    // Ayla picks another microphone: every sender carries the new track and audio keeps flowing.
    const sending = () =>
      aylaPage.evaluate(() => {
        const own = window.__velmoraTest.stores.voice.getState().localStream.getAudioTracks()[0];
        const senders = (window.__e2ePeers ?? [])
          .filter((pc) => pc.connectionState !== 'closed')
          .flatMap((pc) => pc.getSenders().filter((s) => s.track?.kind === 'audio'));
        return { own: own.id, live: own.readyState, sent: senders.map((s) => s.track.id) };
      });
    const before = await sending();
    assert.deepEqual(before.sent, [before.own]);
    await aylaPage.evaluate(async () => {
      const mics = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput');
      const store = window.__velmoraTest.store.getState();
      store.setSelectedMicDeviceId((mics.at(-1) ?? mics[0]).deviceId);
    });
    const after = await until(sending, (now) => now.own !== before.own && now.sent[0] === now.own, 'the new microphone in the sender');
    assert.equal(after.live, 'live');
    assert.deepEqual(after.sent, [after.own]);
    await audioGrowsOnAll(aylaPage, await peerStats(aylaPage));
    await audioGrowsOnAll(boraPage, await peerStats(boraPage));

    // Ayla's camera, switched on in the room, reaches Bora on the same connection; off stops it.
    const boraBefore = await peerStats(boraPage);
    const boraConnections = (await connectionStates(boraPage)).length;
    await aylaPage.getByRole('button', { name: 'Kamerayı Aç' }).click();
    await until(
      () => peerStats(boraPage),
      (now) => now.length === 1 && now[0].video.received > boraBefore[0].video.received + 2000,
      'Ayla’s camera at Bora',
    );
    await boraPage.locator(`[data-testid="voice-tile"] video`).first().waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal((await connectionStates(boraPage)).length, boraConnections, 'no connection replaced');
    await aylaPage.getByRole('button', { name: 'Kamerayı Kapat' }).click();
    await until(() => liveTracks(aylaPage), (kinds) => !kinds.includes('video'), 'the camera stopped');
    await audioGrowsOnAll(boraPage, await peerStats(boraPage));

    // Minimised, the bar's "Aç" brings the room view back.
    await aylaPage.getByRole('button', { name: 'Küçült', exact: true }).click();
    const bar = aylaPage.getByTestId('voice-minimized-bar');
    await bar.waitFor({ timeout: UI_TIMEOUT_MS });
    await aylaPage.getByTestId('voice-room').waitFor({ state: 'hidden' });
    await bar.getByRole('button', { name: 'Aç', exact: true }).click();
    await aylaPage.getByTestId('voice-room').waitFor({ timeout: UI_TIMEOUT_MS });
    await bar.waitFor({ state: 'hidden' });

    // Bora turns Ayla down to 50 % on her card in the tree; deafened, Ayla's voice is silent in
    // the room view and under the minimised bar alike, and Bora's microphone is muted with it;
    // the bar's headphone switch brings both back, at the stored volume.
    const aylaInTree = boraPage.locator(`[data-testid="voice-member"][data-user-id="${ayla.user._id}"]`);
    await aylaInTree.click();
    const slider = boraPage.getByTestId('voice-member-card').getByRole('slider', { name: 'Ses Düzeyi' });
    await slider.focus();
    for (let i = 0; i < 10; i++) await slider.press('ArrowLeft');
    await boraPage.getByTestId('voice-member-card').getByRole('button', { name: 'Kapat', exact: true }).click();
    assert.equal(await boraPage.evaluate((id) => localStorage.getItem(`voice_vol_${id}`), ayla.user._id), '50');
    const playback = () =>
      boraPage.evaluate(() => ({
        elements: [...document.querySelectorAll('[data-testid="voice-remote-audio"]')].map((a) => ({
          user: a.dataset.userId,
          silent: a.muted || a.volume === 0,
          volume: a.volume,
        })),
        micOn: window.__velmoraTest.stores.voice.getState().localStream.getAudioTracks().map((t) => t.enabled),
      }));
    const heard = (volume) => (now) =>
      now.elements.length === 1 && now.elements[0].user === ayla.user._id && !now.elements[0].silent &&
      now.elements[0].volume === volume && now.micOn.join() === 'true';
    const silenced = (now) => now.elements.length === 1 && now.elements[0].silent && now.micOn.join() === 'false';
    const boraMutedAtAyla = (muted) =>
      until(
        () => aylaPage.evaluate((id) => window.__velmoraTest.stores.voice.getState().participants.find((p) => p.userId === id)?.isMuted, bora.user._id),
        (isMuted) => isMuted === muted,
        `Bora ${muted ? 'muted' : 'unmuted'} at Ayla`,
      );
    await until(playback, heard(0.5), 'Ayla at half volume');
    await boraPage.getByRole('button', { name: 'Sesi Kapat (Deafen)' }).click();
    await until(playback, silenced, 'Ayla silent and Bora muted in the room view');
    await boraMutedAtAyla(true);
    await boraPage.getByRole('button', { name: 'Küçült', exact: true }).click();
    const boraBar = boraPage.getByTestId('voice-minimized-bar');
    await boraBar.waitFor({ timeout: UI_TIMEOUT_MS });
    assert.ok(silenced(await playback()), 'still silent under the bar');
    await boraBar.getByRole('button', { name: 'Kulaklığı aç', exact: true }).click();
    await until(playback, heard(0.5), 'Ayla heard again at the stored volume');
    await boraMutedAtAyla(false);
    await audioGrowsOnAll(boraPage, await peerStats(boraPage));

    // The bar follows its handle and stays 8 px inside the window; a cancelled drag lets go.
    const viewport = boraPage.viewportSize();
    const handle = boraBar.getByTitle('Sürükle');
    const barBox = () => boraBar.boundingBox();
    const dragHandleTo = async (x, y) => {
      const h = await handle.boundingBox();
      await boraPage.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
      await boraPage.mouse.down();
      await boraPage.mouse.move(x, y, { steps: 5 });
    };
    const start = await barBox();
    const grip = await handle.boundingBox();
    const offset = { x: grip.x + grip.width / 2 - start.x, y: grip.y + grip.height / 2 - start.y };
    await dragHandleTo(start.x + offset.x + 120, start.y + offset.y - 60);
    await boraPage.mouse.up();
    const moved = await barBox();
    assert.equal(await boraPage.evaluate(() => String(window.getSelection())), '', 'no text selected by the drag');
    assert.ok(Math.abs(moved.x - (start.x + 120)) <= 1 && Math.abs(moved.y - (start.y - 60)) <= 1, `moved to ${JSON.stringify(moved)} from ${JSON.stringify(start)}`);
    await dragHandleTo(1, 1);
    await boraPage.mouse.up();
    const topLeft = await barBox();
    assert.deepEqual([Math.round(topLeft.x), Math.round(topLeft.y)], [8, 8]);
    await dragHandleTo(viewport.width - 1, viewport.height - 1);
    await boraPage.evaluate(() => window.dispatchEvent(new PointerEvent('pointercancel')));
    const bottomRight = await barBox();
    assert.deepEqual(
      [Math.round(bottomRight.x + bottomRight.width), Math.round(bottomRight.y + bottomRight.height)],
      [viewport.width - 8, viewport.height - 8],
    );
    await boraPage.mouse.move(viewport.width / 2, viewport.height / 2, { steps: 3 });
    await boraPage.mouse.up();
    assert.deepEqual(await barBox(), bottomRight, 'a cancelled drag no longer follows the pointer');

    // Opening the conversation with Ayla takes Bora out of the room: Ayla drops him, his bar goes
    // and his microphone stops.
    await openConversation(boraPage, ayla);
    await until(() => voiceState(boraPage), (s) => s.room === null, 'Bora out of the room');
    await boraBar.waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
    await until(() => liveTracks(boraPage), (tracks) => tracks.length === 0, 'Bora’s microphone stopped');
    await until(() => voiceState(aylaPage), (s) => s.participants.join() === ayla.user._id, 'Ayla alone');
    await meshOf(aylaPage, 0);

    // Bora comes back and minimises; the owner deletes the channel: both leave, microphones
    // stop, no bar stays.
    await openGroup(boraPage, group.groupName);
    await roomButton(boraPage, 'Sohbet').click();
    await boraPage.getByTestId('voice-room').waitFor({ timeout: UI_TIMEOUT_MS });
    for (const page of [aylaPage, boraPage]) await meshOf(page, 1);
    await boraPage.getByRole('button', { name: 'Küçült', exact: true }).click();
    await boraBar.waitFor({ timeout: UI_TIMEOUT_MS });
    await api(env, ayla, 'DELETE', `/api/groups/${group.groupId}/channels/${group.channels.Sohbet}`);
    for (const page of [aylaPage, boraPage]) {
      await until(() => voiceState(page), (s) => s.room === null && s.participants.length === 0, 'out of the room');
      await until(() => liveTracks(page), (tracks) => tracks.length === 0, 'the microphone stopped');
      await until(() => connectionStates(page), (states) => states.every((x) => x === 'closed'), 'every connection closed');
      await page.getByTestId('voice-minimized-bar').waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
      await page.getByTestId('voice-room').waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
    }
  });
});
