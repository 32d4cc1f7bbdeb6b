import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startService, TINY_PNG, waitUntil, type TestService } from './helpers';

type Person = { token: string; id: string };

let service: TestService;

async function person(name: string): Promise<Person> {
  const { token, user } = await service.register(name);
  return { token, id: user._id };
}

async function story(who: Person, body: Record<string, unknown>) {
  const answer = await service.request('POST', '/api/stories', { token: who.token, body });
  assert.equal(answer.status, 201, JSON.stringify(answer.body));
  return answer.body.story as { _id: string; storyMedia: string[]; expiresAt: string };
}

const listed = async (who: Person, route = '/api/stories') =>
  ((await service.request('GET', route, { token: who.token })).body.stories as { _id: string }[]).map((s) => s._id);
const media = (who: Person, path: string) =>
  service.request('GET', `/api/stories/media?fileName=${encodeURIComponent(path)}`, { token: who.token });

describe('stories', () => {
  before(async () => {
    service = await startService({ VELMORA_STORY_TTL: '4' });
  });
  after(() => service.close());

  test('an expired story leaves the list and its medium, and stays in its author\'s own list', async () => {
    const [a, b] = [await person('A'), await person('B')];
    const uploaded = await service.request('POST', '/api/stories/media', {
      token: a.token,
      body: { base64: TINY_PNG.toString('base64'), type: 'image/png', fileName: 'story_1.png' },
    });
    assert.equal(uploaded.status, 201);
    assert.equal(uploaded.body.file, uploaded.body.fileName);
    const path = uploaded.body.file as string;
    // Not in use yet: nobody else may load it.
    assert.equal((await media(b, path)).status, 404);
    const shown = await story(a, { storyText: '', storyMedia: [path], whoCanSee: 'public' });
    const text = await story(a, { storyText: 'Merhaba', storyMedia: ['text-only'], whoCanSee: 'public' });
    assert.deepEqual(text.storyMedia, ['text-only']);
    assert.deepEqual(await listed(b), [shown._id, text._id]);
    assert.equal((await media(b, path)).status, 200);
    const liked = await service.request('POST', '/api/stories/like', { token: b.token, body: { storyId: shown._id } });
    assert.deepEqual([liked.body.liked, liked.body.likes], [true, [b.id]]);
    const unliked = await service.request('POST', '/api/stories/like', { token: b.token, body: { storyId: shown._id } });
    assert.deepEqual([unliked.body.liked, unliked.body.likes], [false, []]);

    await waitUntil(async () => (await listed(b)).length === 0, 'the stories to expire', 15_000);
    assert.equal((await media(b, path)).status, 404);
    assert.equal((await service.request('POST', '/api/stories/like', { token: b.token, body: { storyId: shown._id } })).status, 404);
    assert.deepEqual(await listed(a, '/api/stories/mine'), [text._id, shown._id]);
    assert.equal((await media(a, path)).status, 200);
  });

  test('friends-only and own stories, a block, and deletion by the author alone', async () => {
    const [a, friend, stranger] = [await person('A'), await person('F'), await person('S')];
    await service.request('POST', '/api/friends/add', { token: a.token, body: { userId: friend.id } });
    await service.request('POST', '/api/friends/accept', { token: friend.token, body: { userId: a.id } });
    const forFriends = await story(a, { storyText: 'arkadaşlar', storyMedia: ['text-only'], whoCanSee: 'friends' });
    const forMe = await story(a, { storyText: 'ben', storyMedia: ['text-only'], whoCanSee: 'private' });
    assert.deepEqual(await listed(a), [forFriends._id, forMe._id]);
    assert.deepEqual(await listed(friend), [forFriends._id]);
    assert.deepEqual(await listed(stranger), []);
    await service.request('POST', '/api/friends/block', { token: a.token, body: { userId: friend.id } });
    assert.deepEqual(await listed(friend), []);

    const refused = await service.request('DELETE', `/api/stories?storyId=${forMe._id}`, { token: stranger.token });
    assert.equal(refused.status, 404);
    const deleted = await service.request('DELETE', `/api/stories?storyId=${forMe._id}`, { token: a.token });
    assert.deepEqual(deleted.body, { success: true });
    assert.deepEqual(await listed(a, '/api/stories/mine'), [forFriends._id]);
    const empty = await service.request('POST', '/api/stories', { token: a.token, body: { storyText: '  ', whoCanSee: 'public' } });
    assert.equal(empty.status, 400);
  });
});
