import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { befriend, startService, type RequestOptions, type TestService } from './helpers';
import { ErrorText, FieldError } from '../src/http/errors';

interface Ids {
  self: string;
  stranger: string;
  friend: string;
  blocker: string;
  unknown: string;
  /** A message between the stranger and the friend, which the signed-in user is no part of. */
  foreignMessage: string;
  /** A message from the friend to the signed-in user. */
  ownMessage: string;
}

interface Case {
  name: string;
  method: string;
  path: (ids: Ids) => string;
  body?: (ids: Ids) => unknown;
  anonymous?: boolean;
  status: number;
  error: string | RegExp;
}

const payload = { deviceId: 'dev-1', ciphertext: 'AAAA', ephemeralPublicKey: '{}', senderDeviceId: 'dev-2' };
const send = (extra: (ids: Ids) => Record<string, unknown>) => (ids: Ids) => ({ receiverId: ids.friend, content: 'hi', ...extra(ids) });
const ecKey = { kty: 'EC', crv: 'P-256', x: 'A'.repeat(43), y: 'B'.repeat(43) };

const cases: Case[] = [
  // Friends.
  { name: 'friends without a token', method: 'GET', path: () => '/api/friends', anonymous: true, status: 401, error: ErrorText.authRequired.tr },
  { name: 'add without userId', method: 'POST', path: () => '/api/friends/add', body: () => ({}), status: 400, error: FieldError.required('userId').tr },
  { name: 'add with a numeric userId', method: 'POST', path: () => '/api/friends/add', body: () => ({ userId: 5 }), status: 400, error: FieldError.type('userId', 'string').tr },
  { name: 'add with an injected userId', method: 'POST', path: () => '/api/friends/add', body: () => ({ userId: "x' OR '1'='1" }), status: 400, error: FieldError.invalidId('userId').tr },
  { name: 'add oneself', method: 'POST', path: () => '/api/friends/add', body: (i) => ({ userId: i.self }), status: 400, error: ErrorText.notYourself.tr },
  { name: 'add an unknown user', method: 'POST', path: () => '/api/friends/add', body: (i) => ({ userId: i.unknown }), status: 404, error: ErrorText.userNotFound.tr },
  { name: 'add a friend again', method: 'POST', path: () => '/api/friends/add', body: (i) => ({ userId: i.friend }), status: 409, error: ErrorText.alreadyFriends.tr },
  { name: 'add a user who blocked you', method: 'POST', path: () => '/api/friends/add', body: (i) => ({ userId: i.blocker }), status: 403, error: ErrorText.contactBlocked.tr },
  { name: 'add on behalf of another user', method: 'POST', path: () => '/api/friends/add', body: (i) => ({ userId: i.stranger, from: i.friend }), status: 403, error: ErrorText.forgedSender.tr },
  { name: 'accept without a request', method: 'POST', path: () => '/api/friends/accept', body: (i) => ({ userId: i.stranger }), status: 404, error: ErrorText.noReceivedRequest.tr },
  { name: 'reject without a request', method: 'POST', path: () => '/api/friends/reject', body: (i) => ({ userId: i.stranger }), status: 404, error: ErrorText.noReceivedRequest.tr },
  { name: 'cancel without a request', method: 'POST', path: () => '/api/friends/cancel', body: (i) => ({ userId: i.stranger }), status: 404, error: ErrorText.noSentRequest.tr },
  { name: 'remove a stranger', method: 'POST', path: () => '/api/friends/remove', body: (i) => ({ userId: i.stranger }), status: 404, error: ErrorText.notFriends.tr },
  { name: 'DELETE without userId', method: 'DELETE', path: () => '/api/friends', status: 400, error: FieldError.required('userId').tr },
  { name: 'DELETE with a bad userId', method: 'DELETE', path: () => '/api/friends?userId=..%2F..', status: 400, error: FieldError.invalidId('userId').tr },
  { name: 'unblock a user not blocked', method: 'POST', path: () => '/api/friends/unblock', body: (i) => ({ userId: i.stranger }), status: 404, error: ErrorText.notBlocked.tr },

  // Profiles, search, privacy.
  { name: 'profile with a bad id', method: 'GET', path: () => '/api/users/not-an-id', status: 400, error: FieldError.invalidId('id').tr },
  { name: 'profile of an unknown user', method: 'GET', path: (i) => `/api/users/${i.unknown}`, status: 404, error: ErrorText.userNotFound.tr },
  { name: 'search without q', method: 'GET', path: () => '/api/users/search', status: 400, error: FieldError.required('q').tr },
  { name: 'search with two letters', method: 'GET', path: () => '/api/users/search?q=%20ab%20', status: 400, error: FieldError.tooShort('q', 3).tr },
  { name: 'search with a repeated q', method: 'GET', path: () => '/api/users/search?q=abc&q=def', status: 400, error: FieldError.type('q', 'string').tr },
  { name: 'search with a huge q', method: 'GET', path: () => `/api/users/search?q=${'a'.repeat(101)}`, status: 400, error: FieldError.tooLong('q', 100).tr },
  { name: 'privacy without a setting', method: 'PATCH', path: () => '/api/user/privacy', body: () => ({}), status: 400, error: ErrorText.privacyEmpty.tr },
  { name: 'privacy with an unknown value', method: 'PATCH', path: () => '/api/user/privacy', body: () => ({ lastSeenVisibility: 'aliens' }), status: 400, error: /^lastSeenVisibility şunlardan biri olmalı/ },
  { name: 'privacy with a text switch', method: 'PATCH', path: () => '/api/user/privacy', body: () => ({ readReceiptsEnabled: 'yes' }), status: 400, error: FieldError.type('readReceiptsEnabled', 'boolean').tr },
  { name: 'privacy with an unknown member beside a valid one', method: 'PATCH', path: () => '/api/user/privacy', body: () => ({ onlineVisibility: 'nobody', isAdmin: true }), status: 400, error: FieldError.unknownMember('isAdmin').tr },

  // Devices.
  { name: 'device without an id', method: 'POST', path: () => '/api/user/devices', body: () => ({ deviceName: 'Desktop App', publicKey: ecKey }), status: 400, error: FieldError.required('deviceId').tr },
  { name: 'device with a path as id', method: 'POST', path: () => '/api/user/devices', body: () => ({ deviceId: '../x y', deviceName: 'Desktop App', publicKey: ecKey }), status: 400, error: FieldError.invalidFormat('deviceId').tr },
  { name: 'device with a bell in its name', method: 'POST', path: () => '/api/user/devices', body: () => ({ deviceId: 'd1', deviceName: 'Desktop\u0007', publicKey: ecKey }), status: 400, error: FieldError.unsafeCharacters('deviceName').tr },
  { name: 'device with a text key', method: 'POST', path: () => '/api/user/devices', body: () => ({ deviceId: 'd1', deviceName: 'Desktop App', publicKey: 'key' }), status: 400, error: ErrorText.invalidPublicKey.tr },
  { name: 'device with an RSA key', method: 'POST', path: () => '/api/user/devices', body: () => ({ deviceId: 'd1', deviceName: 'Desktop App', publicKey: { kty: 'RSA', n: 'x', e: 'AQAB' } }), status: 400, error: ErrorText.invalidPublicKey.tr },
  { name: 'device with a private key', method: 'POST', path: () => '/api/user/devices', body: () => ({ deviceId: 'd1', deviceName: 'Desktop App', publicKey: { ...ecKey, d: 'C'.repeat(43) } }), status: 400, error: ErrorText.invalidPublicKey.tr },

  // Sending.
  { name: 'send without receiverId', method: 'POST', path: () => '/api/directmessages/send', body: () => ({ content: 'hi' }), status: 400, error: FieldError.required('receiverId').tr },
  { name: 'send to oneself', method: 'POST', path: () => '/api/directmessages/send', body: send((i) => ({ receiverId: i.self })), status: 400, error: ErrorText.notYourself.tr },
  { name: 'send to an unknown user', method: 'POST', path: () => '/api/directmessages/send', body: send((i) => ({ receiverId: i.unknown })), status: 404, error: ErrorText.userNotFound.tr },
  { name: 'send to a user who blocked you', method: 'POST', path: () => '/api/directmessages/send', body: send((i) => ({ receiverId: i.blocker })), status: 403, error: ErrorText.contactBlocked.tr },
  { name: 'send an empty text', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ content: '  ' })), status: 400, error: ErrorText.emptyMessage.tr },
  { name: 'send a numeric text', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ content: 7 })), status: 400, error: FieldError.type('content', 'string').tr },
  { name: 'send a huge text', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ content: 'x'.repeat(20_001) })), status: 400, error: FieldError.tooLong('content', 20000).tr },
  { name: 'send an unknown type', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ messageType: 'sticker' })), status: 400, error: /^messageType şunlardan biri olmalı/ },
  { name: 'send encrypted without copies', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ content: '', isE2EE: true, encryptedPayloads: [] })), status: 400, error: ErrorText.encryptedWithoutCopies.tr },
  { name: 'send plain with copies', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ encryptedPayloads: [payload] })), status: 400, error: ErrorText.plainWithCopies.tr },
  { name: 'send copies as an object', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ content: '', isE2EE: true, encryptedPayloads: { a: 1 } })), status: 400, error: FieldError.type('encryptedPayloads', 'list').tr },
  { name: 'send a copy that is not Base64', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ content: '', isE2EE: true, encryptedPayloads: [{ ...payload, ciphertext: 'not base64!' }] })), status: 400, error: FieldError.invalidFormat('encryptedPayloads').tr },
  { name: 'send a copy without a device', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ content: '', isE2EE: true, encryptedPayloads: [{ ...payload, deviceId: undefined }] })), status: 400, error: FieldError.invalidFormat('encryptedPayloads').tr },
  { name: 'send a string as isE2EE', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ isE2EE: 'true' })), status: 400, error: FieldError.type('isE2EE', 'boolean').tr },
  { name: 'send file data that is not Base64', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ messageType: 'voice', content: '', fileData: 'A' })), status: 400, error: ErrorText.invalidBase64.tr },
  { name: 'send sealed file data outside attachments', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ messageType: 'file', content: '', encryptedFileData: 'AAAA' })), status: 400, error: ErrorText.sealedFileOutsideAttachments.tr },
  { name: 'send file data in a text message', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ content: 'hi', fileData: 'AAAA' })), status: 400, error: ErrorText.fileDataNeedsFileType.tr },
  { name: 'send attachments that are not a list', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ messageType: 'file', content: '', attachments: 'x' })), status: 400, error: FieldError.type('attachments', 'list').tr },
  { name: 'send a plain attachment without its bytes', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ messageType: 'file', content: '', attachments: [{ fileName: 'a.txt', fileSize: 1, mimeType: 'text/plain', messageType: 'file' }] })), status: 400, error: ErrorText.plainFileNeedsData.tr },
  { name: 'send a file outside the uploads', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ messageType: 'image', content: '', fileUrl: 'uploads/../jwt-secret' })), status: 400, error: ErrorText.invalidFileName.tr },
  { name: 'send a file message without a file', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ messageType: 'image', content: '' })), status: 400, error: ErrorText.fileReferenceRequired.tr },
  { name: 'send a reply to a foreign message', method: 'POST', path: () => '/api/directmessages/send', body: send((i) => ({ replyTo: i.foreignMessage })), status: 400, error: ErrorText.replyNotFound.tr },
  { name: 'send with a past expiry', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ expiresAt: '2001-01-01T00:00:00.000Z' })), status: 400, error: ErrorText.expiryNotInFuture.tr },
  { name: 'send with a garbage expiry', method: 'POST', path: () => '/api/directmessages/send', body: send(() => ({ expiresAt: 'soon' })), status: 400, error: FieldError.invalidFormat('expiresAt').tr },
  { name: 'send on behalf of another user', method: 'POST', path: () => '/api/directmessages/send', body: send((i) => ({ senderId: i.friend })), status: 403, error: ErrorText.forgedSender.tr },

  // Reading and changing.
  { name: 'history with a bad peer id', method: 'GET', path: () => '/api/directmessages/conversation/abc', status: 400, error: FieldError.invalidId('peerId').tr },
  { name: 'history of an unknown user', method: 'GET', path: (i) => `/api/directmessages/conversation/${i.unknown}`, status: 404, error: ErrorText.userNotFound.tr },
  { name: 'history with limit 0', method: 'GET', path: (i) => `/api/directmessages/conversation/${i.friend}?limit=0`, status: 400, error: FieldError.range('limit', 1, 100).tr },
  { name: 'history with limit 101', method: 'GET', path: (i) => `/api/directmessages/conversation/${i.friend}?limit=101`, status: 400, error: FieldError.range('limit', 1, 100).tr },
  { name: 'history with a text limit', method: 'GET', path: (i) => `/api/directmessages/conversation/${i.friend}?limit=-1`, status: 400, error: FieldError.range('limit', 1, 100).tr },
  { name: 'history before a foreign message', method: 'GET', path: (i) => `/api/directmessages/conversation/${i.friend}?before=${i.foreignMessage}`, status: 404, error: ErrorText.messageNotFound.tr },
  { name: 'mark-read with a bad id', method: 'POST', path: () => '/api/directmessages/mark-read', body: () => ({ userId: [1] }), status: 400, error: FieldError.type('userId', 'string').tr },
  { name: 'reaction without an emoji', method: 'POST', path: () => '/api/directmessages/reaction', body: (i) => ({ messageId: i.ownMessage }), status: 400, error: FieldError.required('emoji').tr },
  { name: 'reaction with text for an emoji', method: 'POST', path: () => '/api/directmessages/reaction', body: (i) => ({ messageId: i.ownMessage, emoji: 'x'.repeat(17) }), status: 400, error: ErrorText.notAnEmoji.tr },
  { name: 'reaction on a foreign message', method: 'POST', path: () => '/api/directmessages/reaction', body: (i) => ({ messageId: i.foreignMessage, emoji: '👍' }), status: 404, error: ErrorText.messageNotFound.tr },
  { name: 'pin with a bad id', method: 'POST', path: () => '/api/directmessages/pin', body: () => ({ messageId: '1; DROP TABLE users' }), status: 400, error: FieldError.invalidId('messageId').tr },
  { name: 'edit with a bad id', method: 'PATCH', path: () => '/api/messages/xyz', body: () => ({ content: 'x' }), status: 400, error: FieldError.invalidId('id').tr },
  { name: 'edit a received message', method: 'PATCH', path: (i) => `/api/messages/${i.ownMessage}`, body: () => ({ content: 'x' }), status: 403, error: ErrorText.notOwnMessage.tr },
  { name: 'delete with an unknown type', method: 'DELETE', path: (i) => `/api/directmessages/delete?messageId=${i.ownMessage}&type=all`, status: 400, error: FieldError.oneOf('type', ['me', 'everyone']).tr },
  { name: 'delete without messageId', method: 'DELETE', path: () => '/api/directmessages/delete?type=me', status: 400, error: FieldError.required('messageId').tr },
  { name: 'open view-once without messageId', method: 'POST', path: () => '/api/directmessages/view-once/open', body: () => ({}), status: 400, error: FieldError.required('messageId').tr },
  { name: 'open view-once of a foreign message', method: 'POST', path: () => '/api/directmessages/view-once/open', body: (i) => ({ messageId: i.foreignMessage }), status: 404, error: ErrorText.messageNotFound.tr },
  { name: 'open a message that is not view-once', method: 'POST', path: () => '/api/directmessages/view-once/open', body: (i) => ({ messageId: i.ownMessage }), status: 409, error: ErrorText.notViewOnce.tr },
  { name: 'delete a foreign message', method: 'DELETE', path: (i) => `/api/directmessages/delete?messageId=${i.foreignMessage}&type=me`, status: 404, error: ErrorText.messageNotFound.tr },
];

describe('bad input to friends, profiles, devices and messages', () => {
  let service: TestService;
  let token: string;
  const ids = {} as Ids;

  before(async () => {
    service = await startService();
    const self = await service.register('Self');
    const stranger = await service.register('Stranger');
    const friend = await service.register('Friend');
    const blocker = await service.register('Blocker');
    await befriend(service, self, friend);
    await befriend(service, stranger, friend);
    await service.request('POST', '/api/friends/block', { token: blocker.token, body: { userId: self.user._id } });
    const message = async (from: typeof self, to: typeof self) =>
      (await service.request('POST', '/api/directmessages/send', { token: from.token, body: { receiverId: to.user._id, content: 'x' } }))
        .body.message._id as string;
    Object.assign(ids, {
      self: self.user._id,
      stranger: stranger.user._id,
      friend: friend.user._id,
      blocker: blocker.user._id,
      unknown: 'f'.repeat(24),
      foreignMessage: await message(stranger, friend),
      ownMessage: await message(friend, self),
    });
    token = self.token;
  });
  after(() => service.close());

  for (const c of cases) {
    test(`${c.name}: ${c.status}, nothing changed`, async () => {
      const before = service.snapshot();
      const options: RequestOptions = { token: c.anonymous ? undefined : token };
      if (c.body) options.body = c.body(ids);
      const answer = await service.request(c.method, c.path(ids), options);
      assert.equal(answer.status, c.status, JSON.stringify(answer.body));
      assert.equal(answer.body.success, false);
      if (c.error instanceof RegExp) assert.match(answer.body.error, c.error);
      else assert.equal(answer.body.error, c.error);
      assert.equal(service.snapshot(), before);
    });
  }

  test('the lists are intact afterwards', async () => {
    const lists = await service.request('GET', '/api/friends', { token });
    assert.deepEqual(lists.body.friends.map((f: { id: string }) => f.id), [ids.friend]);
    assert.deepEqual(lists.body.friendRequestsSent, []);
    const conversation = await service.request('GET', `/api/directmessages/conversation/${ids.friend}`, { token });
    assert.deepEqual(conversation.body.messages.map((m: { _id: string }) => m._id), [ids.ownMessage]);
  });
});
