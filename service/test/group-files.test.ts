// Group files follow their message: who may fetch a file by its address as channels hide, views
// are lost, view-once messages are revealed and messages are deleted, and uploads nothing
// carries are removed.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startService, type Answer, type TestService } from './helpers';

let service: TestService;
const people: Record<string, { id: string; token: string }> = {};
let groupId = '';
let general = '';
let everyone = '';

const call = (who: string, method: string, route: string, body?: unknown): Promise<Answer> =>
  service.request(method, route, { token: people[who].token, body });

async function ok(answer: Answer, status = 200): Promise<any> {
  assert.equal(answer.status, status, JSON.stringify(answer.body));
  return answer.body;
}

async function upload(who: string): Promise<string> {
  const form = new FormData();
  form.append('file', new Blob([Buffer.from('gizli belge')], { type: 'text/plain' }), 'belge.txt');
  const response = await fetch(`${service.url}/api/groups/${groupId}/upload`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${people[who].token}` },
    body: form,
  });
  assert.equal(response.status, 201);
  return ((await response.json()) as { fileUrl: string }).fileUrl;
}

async function sendFile(channelId: string, extra: Record<string, unknown> = {}): Promise<{ messageId: string; fileUrl: string }> {
  const fileUrl = await upload('creator');
  const sent = await ok(
    await call('creator', 'POST', `/api/groups/${groupId}/channels/${channelId}/messages`, {
      fileUrl,
      fileName: 'belge.txt',
      fileSize: 11,
      mimeType: 'text/plain',
      messageType: 'file',
      ...extra,
    }),
    201,
  );
  return { messageId: sent.data._id, fileUrl };
}

const fetchFile = async (who: string, fileUrl: string) =>
  (await call(who, 'GET', `/api/stories/media?fileName=${encodeURIComponent(fileUrl)}`)).status;

async function newChannel(name: string): Promise<string> {
  return (await ok(await call('creator', 'POST', `/api/groups/${groupId}/channels`, { channelName: name, channelType: 'text' }), 201))
    .channel._id;
}

const hide = (channelId: string) =>
  call('creator', 'PATCH', `/api/groups/${groupId}/channels/${channelId}/permissions`, {
    permissions: [{ roleId: everyone, canView: false }],
  }).then((answer) => ok(answer));

/** Polls until the condition holds (timers of the service decide when). */
async function eventually(what: string, condition: () => Promise<boolean>): Promise<void> {
  for (let i = 0; i < 600; i++) {
    if (await condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`never: ${what}`);
}

before(async () => {
  service = await startService({ VELMORA_VIEW_ONCE_FILE_SECONDS: '3', VELMORA_UNUSED_UPLOAD_TTL: '5' });
  for (const name of ['creator', 'member', 'other']) {
    const answer = await service.register(name);
    people[name] = { id: answer.user._id, token: answer.token };
  }
  const created = await ok(
    await call('creator', 'POST', '/api/groups', { groupName: 'Belgeler', groupDescription: '', isOpen: true }),
    201,
  );
  groupId = created.group._id;
  general = created.group.channels[0]._id;
  everyone = created.group.roles[0]._id;
  for (const name of ['member', 'other']) await ok(await call(name, 'POST', `/api/groups/${groupId}/join`, {}));
});

after(() => service.close());

describe('group file audience', () => {
  test('a file in a channel the member cannot view', async () => {
    const hidden = await newChannel('gizli');
    await hide(hidden);
    const { fileUrl } = await sendFile(hidden);
    assert.deepEqual([await fetchFile('creator', fileUrl), await fetchFile('member', fileUrl)], [200, 404]);
    const open = await sendFile(general);
    assert.equal(await fetchFile('member', open.fileUrl), 200);
  });

  test('a file in a channel the member lost view of', async () => {
    const channelId = await newChannel('kayıp');
    const { fileUrl } = await sendFile(channelId);
    assert.equal(await fetchFile('member', fileUrl), 200);
    await hide(channelId);
    assert.equal(await fetchFile('member', fileUrl), 404);
  });

  test('a view-once file: only after one’s own reveal, briefly, then erased once all have seen it', async () => {
    const { messageId, fileUrl } = await sendFile(general, { isSingleUse: true });
    assert.equal(await fetchFile('member', fileUrl), 404);
    await ok(await call('member', 'PATCH', `/api/groups/${groupId}/channels/${general}/messages`, { messageId }));
    assert.deepEqual([await fetchFile('member', fileUrl), await fetchFile('other', fileUrl)], [200, 404]);
    await eventually('the reveal stops showing the file', async () => (await fetchFile('member', fileUrl)) === 404);
    await ok(await call('other', 'PATCH', `/api/groups/${groupId}/channels/${general}/messages`, { messageId }));
    await eventually('the file is erased', async () => (await fetchFile('creator', fileUrl)) === 404);
  });

  test('a deleted message takes its file along', async () => {
    const { messageId, fileUrl } = await sendFile(general);
    assert.equal(await fetchFile('member', fileUrl), 200);
    await ok(await call('creator', 'DELETE', `/api/groups/${groupId}/channels/${general}/messages`, { messageId }));
    assert.deepEqual([await fetchFile('member', fileUrl), await fetchFile('creator', fileUrl)], [404, 404]);
  });

  test('an upload no message carries is removed after a while; one that is carried stays', async () => {
    const unused = await upload('creator');
    const { fileUrl: used } = await sendFile(general);
    assert.equal(await fetchFile('member', unused), 404);
    await eventually('the unused upload is removed', async () => (await fetchFile('creator', unused)) === 404);
    assert.equal(await fetchFile('member', used), 200);
  });
});
