import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { MAX_MESSAGE_FILE_BYTES } from '@velmora/contract';
import { befriend, nextEvent, recordEvents, roundTrip, startService, waitUntil, type TestService } from './helpers';
import { z } from 'zod';
import { ErrorText, HttpError } from '../src/http/errors';
import { incomingFiles } from '../src/messaging/message-files';

const copies = z.array(z.any()).default([]);

type Account = Awaited<ReturnType<TestService['register']>>;

const b64 = (text: string | Buffer) => Buffer.from(text).toString('base64');

describe('files, voice, view-once and timed direct messages', () => {
  let service: TestService;
  let alice: Account;
  let bob: Account;
  let carol: Account;

  before(async () => {
    service = await startService();
    alice = await service.register('Alice');
    bob = await service.register('Bob');
    carol = await service.register('Carol');
    await befriend(service, alice, bob);
  });
  after(() => service.close());

  const send = (from: Account, to: Account, body: Record<string, unknown>) =>
    service.request('POST', '/api/directmessages/send', { token: from.token, body: { receiverId: to.user._id, ...body } });
  /**
   * A send on a connection of its own: a pooled connection idle for the service's keep-alive time
   * may be closed just as a large body starts on it, and a POST is not retried.
   */
  const sendFresh = (from: Account, to: Account, body: Record<string, unknown>) =>
    new Promise<{ status: number; body: any }>((resolve, reject) => {
      const payload = JSON.stringify({ receiverId: to.user._id, ...body });
      const request = http.request(
        `${service.url}/api/directmessages/send`,
        {
          method: 'POST',
          agent: false,
          headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${from.token}`, 'Content-Length': Buffer.byteLength(payload) },
        },
        (response) => {
          const chunks: Buffer[] = [];
          response.on('data', (chunk: Buffer) => chunks.push(chunk));
          response.on('end', () => resolve({ status: response.statusCode ?? 0, body: JSON.parse(Buffer.concat(chunks).toString()) }));
          response.on('error', reject);
        },
      );
      request.on('error', reject);
      request.end(payload);
    });
  const fetchFile = (who: Account, fileUrl: string) =>
    service.request('GET', `/api/stories/media?fileName=${encodeURIComponent(fileUrl)}`, { token: who.token });
  const history = async (viewer: Account, peer: Account) =>
    (await service.request('GET', `/api/directmessages/conversation/${peer.user._id}`, { token: viewer.token })).body
      .messages as any[];
  const onDisk = (fileUrl: string) => fs.existsSync(path.join(service.settings.dataDir, fileUrl));
  /** Whether the database files (with the write-ahead log) hold the text anywhere. */
  const inDatabase = (marker: string) =>
    fs
      .readdirSync(service.settings.dataDir)
      .filter((name) => name.startsWith('velmora.sqlite'))
      .some((name) => fs.readFileSync(path.join(service.settings.dataDir, name)).includes(Buffer.from(marker)));
  const open = (who: Account, messageId: string) =>
    service.request('POST', '/api/directmessages/view-once/open', { token: who.token, body: { messageId } });

  test('voice and attachments are stored under uploads/, shown to the two participants only', async () => {
    const clip = `VOICE-${Date.now()}`;
    const voice = await send(alice, bob, {
      content: '',
      messageType: 'voice',
      fileName: 'voice_1.webm',
      mimeType: 'audio/webm',
      fileData: b64(clip),
    });
    assert.equal(voice.status, 200, JSON.stringify(voice.body));
    assert.match(voice.body.message.fileUrl, /^uploads\/messages\/[0-9a-f]+\.webm$/);
    assert.equal(voice.body.message.fileSize, clip.length);

    const sealedBytes = Buffer.from(`SEALED-${Date.now()}`);
    const copy = { deviceId: 'bob-device', ciphertext: b64('key'), ephemeralPublicKey: '{}', senderDeviceId: 'alice-device' };
    const files = await send(alice, bob, {
      content: 'iki dosya',
      messageType: 'image',
      attachments: [
        { fileName: 'a.png', fileSize: 999, mimeType: 'image/png', messageType: 'image', fileData: b64('PNG-BYTES') },
        { fileName: 'b.pdf', fileSize: 5, mimeType: 'application/pdf', messageType: 'file', encryptedFileData: b64(sealedBytes), isE2EE: true, encryptedPayloads: [copy] },
      ],
    });
    assert.equal(files.status, 200, JSON.stringify(files.body));
    const [plain, sealed] = files.body.message.attachments;
    // A plain file's size is what arrived; a sealed one keeps its plain size and its copies.
    assert.deepEqual([plain.fileSize, plain.isE2EE, sealed.fileSize, sealed.isE2EE], [9, false, 5, true]);
    assert.deepEqual(sealed.encryptedPayloads, [copy]);
    assert.match(sealed.fileUrl, /\.bin$/);
    assert.equal(files.body.message.fileName, 'a.png');
    assert.deepEqual((await history(bob, alice)).at(-1).attachments, files.body.message.attachments);

    const cases: [string, Account, number][] = [
      ['sender', alice, 200],
      ['receiver', bob, 200],
      ['third user', carol, 404],
    ];
    for (const [fileUrl, bytes] of [
      [voice.body.message.fileUrl, clip],
      [plain.fileUrl, 'PNG-BYTES'],
      [sealed.fileUrl, sealedBytes.toString()],
    ] as const) {
      for (const [who, account, status] of cases) {
        const answer = await fetchFile(account, fileUrl);
        assert.equal(answer.status, status, `${who} fetching ${fileUrl}`);
        if (status === 200) assert.equal(answer.body, bytes);
      }
      assert.ok(onDisk(fileUrl));
    }
    assert.equal(inDatabase(clip), false, 'the clip is not in the database');
    // Nor may a third user's message pass the file on to them.
    const passOn = await send(carol, alice, { content: '', messageType: 'audio', fileUrl: voice.body.message.fileUrl });
    assert.equal(passOn.status, 404);

    // Deleted for everyone, a message takes its files along; a forward keeps the one it carries.
    const forward = await send(bob, alice, { content: '', messageType: 'image', fileUrl: plain.fileUrl });
    assert.equal(forward.status, 200, JSON.stringify(forward.body));
    const deleted = await service.request('DELETE', `/api/directmessages/delete?messageId=${files.body.message._id}&type=everyone`, { token: alice.token });
    assert.equal(deleted.status, 200);
    assert.equal(onDisk(sealed.fileUrl), false);
    assert.equal(onDisk(plain.fileUrl), true);
    assert.equal((await fetchFile(bob, plain.fileUrl)).status, 200);
  });

  test('a torrent message carries its magnet link to the receiver; anything else is refused', async () => {
    const magnet = 'magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=a.zip';
    const cases: [string, Record<string, unknown>, number][] = [
      ['a magnet link', { magnetURI: magnet, fileName: 'a.zip', fileSize: 10 }, 200],
      ['another scheme', { magnetURI: 'http://example.invalid/a.torrent' }, 400],
      ['no link at all', { fileName: 'a.zip' }, 400],
    ];
    for (const [name, fields, status] of cases) {
      const answer = await send(alice, bob, { content: '', messageType: 'file-torrent', ...fields });
      assert.equal(answer.status, status, name);
    }
    const shown = (await history(bob, alice)).at(-1);
    assert.deepEqual([shown.messageType, shown.magnetURI, shown.fileName, shown.fileSize], ['file-torrent', magnet, 'a.zip', 10]);
  });

  test('file size limits: 413 with the Turkish text beyond 52,428,800 bytes per file or per message', async () => {
    const copy = { deviceId: 'bob-device', ciphertext: b64('key'), ephemeralPublicKey: '{}', senderDeviceId: 'alice-device' };
    const sealedOf = (fileSize: number, bytes = 16) => ({
      fileName: 'x.bin', fileSize, mimeType: 'application/octet-stream', messageType: 'file',
      encryptedFileData: b64(Buffer.alloc(bytes)), isE2EE: true, encryptedPayloads: [copy],
    });
    const cases: [string, unknown[], number][] = [
      ['one file declared one byte over', [sealedOf(MAX_MESSAGE_FILE_BYTES + 1)], 413],
      ['two files of 30 MB', [sealedOf(30 * 1024 * 1024), sealedOf(30 * 1024 * 1024)], 413],
      ['sealed bytes far beyond the plain size', [sealedOf(10, 1024 * 1024)], 413],
      ['a file of exactly the limit', [{ fileName: 'full.bin', fileSize: MAX_MESSAGE_FILE_BYTES, mimeType: 'application/octet-stream', messageType: 'file', fileData: Buffer.alloc(MAX_MESSAGE_FILE_BYTES).toString('base64') }], 200],
    ];
    const stored = () => fs.readdirSync(path.join(service.settings.dataDir, 'uploads', 'messages')).length;
    for (const [name, attachments, status] of cases) {
      const before = stored();
      const answer = await sendFresh(alice, bob, { content: '', messageType: 'file', attachments });
      assert.equal(answer.status, status, `${name}: ${JSON.stringify(answer.body).slice(0, 200)}`);
      if (status === 413) {
        assert.equal(answer.body.error, ErrorText.messageFileTooLarge.tr);
        assert.equal(answer.body.message, ErrorText.messageFileTooLarge.tr);
        assert.equal(stored(), before, `${name}: nothing stored`);
      } else {
        assert.equal(answer.body.message.attachments[0].fileSize, MAX_MESSAGE_FILE_BYTES);
      }
    }
  });

  test('a plain file counts the bytes that arrived, not the size it claims', () => {
    const overLimit = 'A'.repeat(Math.ceil((MAX_MESSAGE_FILE_BYTES + 1) / 3) * 4);
    const files = (fileData: string) => ({
      attachments: [{ fileName: 'big.bin', fileSize: 1, mimeType: 'application/octet-stream', messageType: 'file', fileData }],
    });
    const checked = (fileData: string) => () =>
      incomingFiles(files(fileData), copies, { messageType: 'file', fileName: null, mimeType: null });
    assert.throws(checked(overLimit), (error: HttpError) => error.status === 413 && error.text === ErrorText.messageFileTooLarge);
    assert.throws(
      () => incomingFiles({ fileData: overLimit }, copies, { messageType: 'voice', fileName: null, mimeType: null }),
      (error: HttpError) => error.status === 413,
    );
    assert.equal(checked(b64('12345'))()[0].fileSize, 5);
  });

  test('view-once: the receiver gets nothing until the one opening, which erases text, copies and files', async () => {
    const secret = `ONCE-${Date.now()}`;
    const fileBytes = `ONCE-FILE-${Date.now()}`;
    const receiver = await service.signedInSocket(bob.token);
    const sender = await service.signedInSocket(alice.token);
    const arrived = nextEvent(receiver.socket, 'receiveMessage');
    const sent = await send(alice, bob, {
      content: secret,
      messageType: 'image',
      isSingleUse: true,
      attachments: [{ fileName: 'p.png', fileSize: 1, mimeType: 'image/png', messageType: 'image', fileData: b64(fileBytes) }],
    });
    assert.equal(sent.status, 200);
    const id = sent.body.message._id;
    const fileUrl = sent.body.message.attachments[0].fileUrl;
    assert.equal(sent.body.message.content, secret, 'the sender sees their own message');

    const live = await arrived;
    const listed = (await history(bob, alice)).find((m) => m._id === id);
    const summary = (await service.request('GET', '/api/directmessages/all', { token: bob.token })).body.conversations.find(
      (c: { userId: string }) => c.userId === alice.user._id,
    );
    for (const shown of [live, listed]) {
      assert.deepEqual([shown.content, shown.message, shown.attachments, shown.fileUrl, shown.isSingleUse], ['', '', [], undefined, true]);
    }
    assert.deepEqual([summary.lastMessage, summary.lastMessageIsSingleUse], ['', true]);
    // Before the opening the receiver cannot fetch the file by its address either.
    assert.equal((await fetchFile(bob, fileUrl)).status, 404);

    const refusals: [string, Account, number, string][] = [
      ['the sender', alice, 403, ErrorText.viewOnceNotReceiver.tr],
      ['a third user', carol, 404, ErrorText.messageNotFound.tr],
    ];
    for (const [who, account, status, error] of refusals) {
      const answer = await open(account, id);
      assert.deepEqual([answer.status, answer.body.error], [status, error], who);
    }

    const viewedBySender = nextEvent(sender.socket, 'message-viewed');
    const viewedByReceiver = nextEvent(receiver.socket, 'message-viewed');
    const opened = await open(bob, id);
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    assert.equal(opened.body.message.content, secret);
    assert.ok(opened.body.message.viewedAt);
    assert.deepEqual(opened.body.files, [{ fileUrl, fileData: b64(fileBytes) }]);
    for (const event of [await viewedBySender, await viewedByReceiver]) {
      assert.deepEqual(event, { messageId: id, viewedAt: opened.body.message.viewedAt });
    }

    const second = await open(bob, id);
    assert.deepEqual([second.status, second.body.error], [409, ErrorText.viewOnceGone.tr]);
    for (const viewer of [alice, bob]) {
      const after = (await history(viewer, viewer === alice ? bob : alice)).find((m) => m._id === id);
      assert.deepEqual([after.content, after.attachments, after.viewedAt], ['', [], opened.body.message.viewedAt]);
    }
    assert.equal((await fetchFile(alice, fileUrl)).status, 404);
    assert.equal(onDisk(fileUrl), false);
    assert.equal(inDatabase(secret), false, 'the text is gone from the database files');
    receiver.socket.disconnect();
    sender.socket.disconnect();
  });

  test('timed: text, copies and files are erased once due, in history, the list and the database files', async () => {
    const secret = `TIMED-${Date.now()}`;
    const expiresAt = new Date(Date.now() + 1500).toISOString();
    const text = await send(alice, bob, { content: secret, expiresAt });
    const withFile = await send(alice, bob, {
      content: '',
      messageType: 'file',
      expiresAt,
      attachments: [{ fileName: 'n.txt', fileSize: 1, mimeType: 'text/plain', messageType: 'file', fileData: b64(secret) }],
    });
    assert.equal(text.status, 200);
    assert.equal(withFile.status, 200);
    const fileUrl = withFile.body.message.attachments[0].fileUrl;
    assert.equal((await history(bob, alice)).find((m) => m._id === text.body.message._id).content, secret);

    // Due once its time passed: every read checks.
    await waitUntil(async () => (await history(bob, alice)).find((m) => m._id === text.body.message._id).isExpired, 'expiry');
    for (const viewer of [alice, bob]) {
      const messages = await history(viewer, viewer === alice ? bob : alice);
      for (const id of [text.body.message._id, withFile.body.message._id]) {
        const message = messages.find((m) => m._id === id);
        assert.deepEqual([message.content, message.attachments, message.fileUrl, message.isExpired], ['', [], undefined, true]);
        assert.ok(message.expiredContentDeletedAt);
      }
    }
    const summary = (await service.request('GET', '/api/directmessages/all', { token: bob.token })).body.conversations.find(
      (c: { userId: string }) => c.userId === alice.user._id,
    );
    assert.deepEqual([summary.lastMessage, summary.lastMessageIsExpired], ['', true]);
    for (const viewer of [alice, bob]) assert.equal((await fetchFile(viewer, fileUrl)).status, 404);
    assert.equal(onDisk(fileUrl), false);
    assert.equal(inDatabase(secret), false, 'the text is gone from the database files');
  });

  test('timed: erased at its time with nobody reading, and both participants are told', async () => {
    const secret = `SWEPT-${Date.now()}`;
    const sockets = await Promise.all([alice, bob, carol].map((account) => service.signedInSocket(account.token)));
    const [toAlice, toBob] = sockets.slice(0, 2).map(({ socket }) => nextEvent(socket, 'message-expired', undefined, 15_000));
    const strays = recordEvents(sockets[2].socket, 'message-expired');
    const expiresAt = new Date(Date.now() + 1200).toISOString();
    const sent = await send(alice, bob, { content: secret, expiresAt });
    assert.equal(sent.status, 200);
    const id = sent.body.message._id;

    // No request reads the conversation: the service's own timer erases it and tells both.
    const told = await Promise.all([toAlice, toBob]);
    const arrived = Date.now();
    assert.ok(arrived >= Date.parse(expiresAt), 'not before its time');
    assert.ok(arrived - Date.parse(expiresAt) < 5000, 'soon after its time');
    for (const payload of told) {
      assert.deepEqual(
        { ...payload, expiredContentDeletedAt: typeof payload.expiredContentDeletedAt },
        { messageId: id, senderId: alice.user._id, receiverId: bob.user._id, expiredContentDeletedAt: 'string' },
      );
    }
    const row = service.db.prepare('SELECT content, expired_content_deleted_at FROM direct_messages WHERE id = ?').get(id) as {
      content: string;
      expired_content_deleted_at: string | null;
    };
    assert.deepEqual(row, { content: '', expired_content_deleted_at: told[0].expiredContentDeletedAt });
    assert.equal(inDatabase(secret), false);
    await roundTrip(sockets[2].socket);
    assert.deepEqual(strays, [], 'nobody else hears of it');
    for (const { socket } of sockets) socket.disconnect();
  });
});
