import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startService, TINY_PNG, type TestService } from './helpers';
import { ErrorText, FieldError } from '../src/http/errors';

type Person = { token: string; id: string };

let service: TestService;

async function person(name: string): Promise<Person> {
  const { token, user } = await service.register(name);
  return { token, id: user._id };
}

async function befriend(a: Person, b: Person) {
  await service.request('POST', '/api/friends/add', { token: a.token, body: { userId: b.id } });
  await service.request('POST', '/api/friends/accept', { token: b.token, body: { userId: a.id } });
}

async function upload(who: Person, route = '/api/posts/media', bytes = TINY_PNG, type = 'image/png') {
  const answer = await service.request('POST', route, {
    token: who.token,
    body: { base64: bytes.toString('base64'), type, fileName: 'x.png' },
  });
  assert.equal(answer.status, 201, JSON.stringify(answer.body));
  return answer.body.fileName as string;
}

async function post(who: Person, whoCanSee: string, extra: Record<string, unknown> = {}) {
  const answer = await service.request('POST', '/api/posts', {
    token: who.token,
    body: { postText: `${whoCanSee} paylaşımı`, postMedia: [], whoCanSee, ...extra },
  });
  assert.equal(answer.status, 201, JSON.stringify(answer.body));
  return answer.body.post as { _id: string; postMedia: string[] };
}

const ids = (answer: { body: { posts?: { _id: string }[] } }) => (answer.body.posts ?? []).map((p) => p._id).sort();
const media = (who: Person, path: string) =>
  service.request('GET', `/api/stories/media?fileName=${encodeURIComponent(path)}`, { token: who.token });

before(async () => {
  service = await startService({ VELMORA_POST_WRITES_PER_MINUTE: '10000' });
});
after(() => service.close());

describe('who sees which post', () => {
  let author: Person;
  let friend: Person;
  let stranger: Person;
  let blocked: Person;
  const posts: Record<string, { _id: string; postMedia: string[] }> = {};

  before(async () => {
    [author, friend, stranger, blocked] = await Promise.all(
      ['Yazar', 'Arkadaş', 'Yabancı', 'Engelli'].map((name) => person(name)),
    );
    await befriend(author, friend);
    await service.request('POST', '/api/friends/block', { token: blocked.token, body: { userId: author.id } });
    for (const audience of ['public', 'friends', 'private']) {
      posts[audience] = await post(author, audience, { postMedia: [await upload(author)] });
    }
  });

  const readers = (): Record<string, Person> => ({ author, friend, stranger, blocked });
  // What each reader may see of the author's three posts.
  const SEES: Record<string, string[]> = {
    author: ['public', 'friends', 'private'],
    friend: ['public', 'friends'],
    stranger: ['public'],
    blocked: [],
  };
  const of = (audiences: string[]) => audiences.map((a) => posts[a]._id).sort();

  for (const reader of Object.keys(SEES)) {
    test(`${reader}: lists and actions follow the audience`, async () => {
      const who = readers()[reader];
      const visible = SEES[reader];
      // The feed holds one's own and friends' posts only; explore the public ones.
      const feed = await service.request('GET', '/api/posts', { token: who.token });
      assert.deepEqual(ids(feed), reader === 'author' || reader === 'friend' ? of(visible) : []);
      const explore = await service.request('GET', '/api/posts/explore?page=1&limit=60', { token: who.token });
      assert.deepEqual(
        ids(explore).filter((id) => of(SEES.author).includes(id)),
        of(visible.filter((a) => a === 'public')),
      );
      const profile = await service.request('GET', `/api/posts?userId=${author.id}`, { token: who.token });
      assert.equal(profile.body.success, true);
      assert.deepEqual(ids(profile), of(visible));

      for (const audience of ['public', 'friends', 'private']) {
        const target = posts[audience];
        const expected = visible.includes(audience) ? 200 : 404;
        const body = { postId: target._id };
        const answers = await Promise.all([
          service.request('POST', '/api/posts/like', { token: who.token, body }),
          service.request('POST', '/api/posts/comment', { token: who.token, body: { ...body, commentText: 'hey' } }),
          service.request('POST', '/api/posts/save', { token: who.token, body: { ...body, sourceType: 'post' } }),
          service.request('GET', `/api/posts/likes?postId=${target._id}`, { token: who.token }),
          media(who, target.postMedia[0]),
        ]);
        assert.deepEqual(
          answers.map((a) => (a.status === 201 ? 200 : a.status)),
          answers.map(() => expected),
          `${reader} on ${audience}`,
        );
      }
      const saved = await service.request('GET', '/api/posts/saved', { token: who.token });
      assert.deepEqual(ids(saved), of(visible));
    });
  }

  test('saved posts that became invisible drop out of the saved list', async () => {
    await service.request('POST', '/api/friends/remove', { token: friend.token, body: { userId: author.id } });
    const saved = await service.request('GET', '/api/posts/saved', { token: friend.token });
    assert.deepEqual(ids(saved), of(['public']));
    await befriend(author, friend);
  });
});

describe('likes, comments and saves', () => {
  test('likes are idempotent, comment likes and saves toggle, comments answer their id', async () => {
    const [a, b] = [await person('A'), await person('B')];
    const { _id: postId } = await post(a, 'public');
    for (let i = 0; i < 2; i++) {
      const liked = await service.request('POST', '/api/posts/like', { token: b.token, body: { postId } });
      assert.deepEqual([liked.body.liked, liked.body.likes], [true, [b.id]]);
    }
    for (let i = 0; i < 2; i++) {
      const unliked = await service.request('POST', '/api/posts/unlike', { token: b.token, body: { postId } });
      assert.deepEqual([unliked.body.liked, unliked.body.likes], [false, []]);
    }
    const comment = await service.request('POST', '/api/posts/comment', {
      token: b.token,
      body: { postId, commentText: '  Güzel  ' },
    });
    assert.equal(comment.status, 201);
    const { _id: commentId } = comment.body.comment;
    assert.match(commentId, /^[0-9a-f]{24}$/);
    assert.equal(comment.body.comment.commentText, 'Güzel');
    assert.equal(comment.body.comment.commenterId._id, b.id);

    const toggles = [];
    for (let i = 0; i < 2; i++) {
      const like = await service.request('POST', '/api/posts/comment/like', { token: a.token, body: { postId, commentId } });
      const save = await service.request('POST', '/api/posts/save', { token: a.token, body: { postId } });
      toggles.push([like.body.post.comments[0].likes, save.body.saved]);
    }
    assert.deepEqual(toggles, [
      [[a.id], true],
      [[], false],
    ]);
    const reply = await service.request('POST', '/api/posts/comment/reply', {
      token: a.token,
      body: { postId, commentId, replyText: 'Teşekkürler' },
    });
    assert.equal(reply.body.post.comments[0].replies[0].replyText, 'Teşekkürler');
    assert.equal(reply.body.post.comments[0].replies[0].userId._id, a.id);
    const elsewhere = await post(a, 'public');
    const wrongPost = await service.request('POST', '/api/posts/comment/like', {
      token: a.token,
      body: { postId: elsewhere._id, commentId },
    });
    assert.equal(wrongPost.status, 404);
    assert.equal(wrongPost.body.error, ErrorText.commentNotFound.tr);
  });

  test('hidden likers reach the author only', async () => {
    const [a, b, c] = [await person('A'), await person('B'), await person('C')];
    const { _id: postId } = await post(a, 'public', { showLikedUsers: false });
    await service.request('POST', '/api/posts/like', { token: b.token, body: { postId } });
    await service.request('POST', '/api/posts/like', { token: c.token, body: { postId } });
    const forAuthor = await service.request('GET', `/api/posts/likes?postId=${postId}`, { token: a.token });
    assert.deepEqual(forAuthor.body.users.map((u: { _id: string }) => u._id), [b.id, c.id]);
    const forOther = await service.request('GET', `/api/posts/likes?postId=${postId}`, { token: b.token });
    assert.equal(forOther.status, 403);
    // The list says how many liked and whether the reader did, but not who else.
    const [seenByB] = (await service.request('GET', `/api/posts?userId=${a.id}`, { token: b.token })).body.posts;
    assert.equal(seenByB.likes.length, 2);
    assert.ok(seenByB.likes.includes(b.id));
    assert.ok(!seenByB.likes.includes(c.id));
  });

  test('a feed post named as a group post is not found', async () => {
    const a = await person('A');
    const { _id: postId } = await post(a, 'public');
    const groupId = 'a'.repeat(24);
    for (const [route, extra] of [
      ['/api/posts/save', {}],
      ['/api/posts/report', { reportType: 'post', reason: 'spam' }],
    ] as const) {
      const answer = await service.request('POST', route, {
        token: a.token,
        body: { postId, sourceType: 'groupPost', groupId, ...extra },
      });
      assert.equal(answer.status, 404, route);
    }
  });
});

describe('uploads and deletion', () => {
  const png = TINY_PNG.toString('base64');
  const cases: Array<[string, string, Record<string, unknown>, number, string]> = [
    ['invalid base64', '/api/posts/media', { base64: 'not base64!', type: 'image/png' }, 400, ErrorText.invalidBase64.tr],
    ['a text file named .png', '/api/posts/media', { base64: Buffer.from('merhaba').toString('base64'), type: 'image/png' }, 400, ErrorText.imageMismatch.tr],
    ['a type posts do not take', '/api/posts/media', { base64: png, type: 'video/mp4' }, 415, ErrorText.unsupportedImageType.tr],
    ['a picture over 5 MB', '/api/posts/media', { base64: Buffer.concat([TINY_PNG, Buffer.alloc(5 * 1024 * 1024)]).toString('base64'), type: 'image/png' }, 413, ErrorText.imageTooLarge.tr],
    ['a story video over 15 MB', '/api/stories/media', { base64: Buffer.concat([Buffer.from([0, 0, 0, 24]), Buffer.from('ftypmp42'), Buffer.alloc(15 * 1024 * 1024)]).toString('base64'), type: 'video/mp4' }, 413, ErrorText.videoTooLarge.tr],
    ['a story video that is not one', '/api/stories/media', { base64: png, type: 'video/webm' }, 400, ErrorText.mediaMismatch.tr],
    ['a story file of another type', '/api/stories/media', { base64: png, type: 'application/pdf' }, 415, ErrorText.unsupportedMediaType.tr],
  ];

  for (const [label, route, body, status, message] of cases) {
    test(`refuses ${label}`, async () => {
      const a = await person('A');
      const before = service.snapshot();
      const answer = await service.request('POST', route, { token: a.token, body: { fileName: 'x', ...body } });
      assert.equal(answer.status, status);
      assert.deepEqual(answer.body, { success: false, error: message, message });
      assert.equal(service.snapshot(), before);
    });
  }

  test("refuses another user's upload, and one already used by a post", async () => {
    const [a, b] = [await person('A'), await person('B')];
    const theirs = await upload(b);
    const mine = await upload(a);
    const story = await upload(a, '/api/stories/media');
    await post(a, 'public', { postMedia: [mine] });
    for (const postMedia of [[theirs], [mine], [story], ['uploads/posts/nothing.png']]) {
      const answer = await service.request('POST', '/api/posts', {
        token: a.token,
        body: { postText: 'x', postMedia, whoCanSee: 'public' },
      });
      assert.equal(answer.status, 400, JSON.stringify(postMedia));
      assert.equal(answer.body.error, ErrorText.mediaNotYours.tr);
    }
  });

  test('only the author deletes, and a deletion takes the media and everything on the post with it', async () => {
    const [a, b] = [await person('A'), await person('B')];
    const picture = await upload(a);
    const { _id: postId } = await post(a, 'public', { postMedia: [picture] });
    assert.equal((await media(a, picture)).status, 200);
    assert.equal((await media(b, picture)).status, 200);
    await service.request('POST', '/api/posts/like', { token: b.token, body: { postId } });
    await service.request('POST', '/api/posts/save', { token: b.token, body: { postId } });
    await service.request('POST', '/api/posts/comment', { token: b.token, body: { postId, commentText: 'x' } });

    const refused = await service.request('DELETE', `/api/posts?postId=${postId}`, { token: b.token });
    assert.equal(refused.status, 403);
    const deleted = await service.request('DELETE', `/api/posts?postId=${postId}`, { token: a.token });
    assert.deepEqual(deleted.body, { success: true });

    assert.equal((await media(a, picture)).status, 404);
    assert.equal((await media(b, picture)).status, 404);
    assert.equal((await service.request('POST', '/api/posts/like', { token: b.token, body: { postId } })).status, 404);
    assert.deepEqual(ids(await service.request('GET', '/api/posts/saved', { token: b.token })), []);
    const left = ['post_likes', 'post_comments', 'post_saves'].map(
      (table) => service.db.prepare(`SELECT count(*) AS n FROM ${table} WHERE post_id = ?`).get(postId) as { n: number },
    );
    assert.deepEqual(left.map((r) => r.n), [0, 0, 0]);
  });
});

describe('bad input on posts and stories', () => {
  const id = 'b'.repeat(24);
  const cases: Array<[string, string, string, Record<string, unknown> | undefined, number, string]> = [
    ['a post without an audience', 'POST', '/api/posts', { postText: 'x' }, 400, FieldError.required('whoCanSee').tr],
    ['a post for an unknown audience', 'POST', '/api/posts', { postText: 'x', whoCanSee: 'everyone' }, 400, FieldError.oneOf('whoCanSee', ['public', 'friends', 'private']).tr],
    ['a post with neither text nor picture', 'POST', '/api/posts', { postText: '   ', whoCanSee: 'public' }, 400, ErrorText.emptyPost.tr],
    ['a post text over its limit', 'POST', '/api/posts', { postText: 'x'.repeat(5001), whoCanSee: 'public' }, 400, FieldError.tooLong('postText', 5000).tr],
    ['a post with eleven pictures', 'POST', '/api/posts', { postText: 'x', whoCanSee: 'public', postMedia: Array.from({ length: 11 }, (_, i) => `uploads/posts/${i}.png`) }, 400, FieldError.tooMany('postMedia', 10).tr],
    ['a post whose pictures are not a list', 'POST', '/api/posts', { postText: 'x', whoCanSee: 'public', postMedia: 'uploads/posts/a.png' }, 400, FieldError.type('postMedia', 'list').tr],
    ['a like count switch that is text', 'POST', '/api/posts', { postText: 'x', whoCanSee: 'public', showLikeCount: 'no' }, 400, FieldError.type('showLikeCount', 'boolean').tr],
    ['a post on behalf of another user', 'POST', '/api/posts', { postText: 'x', whoCanSee: 'public', senderId: id }, 403, ErrorText.forgedSender.tr],
    ['a like without a post', 'POST', '/api/posts/like', {}, 400, FieldError.required('postId').tr],
    ['a like of a malformed id', 'POST', '/api/posts/like', { postId: "1' OR '1'='1" }, 400, FieldError.invalidId('postId').tr],
    ['a like of an object id', 'POST', '/api/posts/like', { postId: { $ne: null } }, 400, FieldError.type('postId', 'string').tr],
    ['a like of a missing post', 'POST', '/api/posts/like', { postId: id }, 404, ErrorText.postNotFound.tr],
    ['a blank comment', 'POST', '/api/posts/comment', { postId: id, commentText: '  ' }, 400, FieldError.required('commentText').tr],
    ['a comment over its limit', 'POST', '/api/posts/comment', { postId: id, commentText: 'x'.repeat(1001) }, 400, FieldError.tooLong('commentText', 1000).tr],
    ['a reply without a comment', 'POST', '/api/posts/comment/reply', { postId: id, replyText: 'x' }, 400, FieldError.required('commentId').tr],
    ['a report of only spaces', 'POST', '/api/posts/report', { postId: id, reportType: 'post', reason: '   ' }, 400, FieldError.required('reason').tr],
    ['a save from an unknown source', 'POST', '/api/posts/save', { postId: id, sourceType: 'page' }, 400, FieldError.oneOf('sourceType', ['post', 'groupPost']).tr],
    ['a deletion without an id', 'DELETE', '/api/posts', undefined, 400, FieldError.required('postId').tr],
    ['a deletion of a malformed id', 'DELETE', `/api/posts?postId=${encodeURIComponent('../x')}`, undefined, 400, FieldError.invalidId('postId').tr],
    ['likers of a missing post', 'GET', `/api/posts/likes?postId=${id}`, undefined, 404, ErrorText.postNotFound.tr],
    ['an explore page of letters', 'GET', '/api/posts/explore?page=abc', undefined, 400, FieldError.range('page', 1, 100_000).tr],
    ['an explore page too long', 'GET', '/api/posts/explore?limit=1000', undefined, 400, FieldError.range('limit', 1, 60).tr],
    ['posts of a malformed user id', 'GET', '/api/posts?userId=abc', undefined, 400, FieldError.invalidId('userId').tr],
    ['posts of an unknown user', 'GET', `/api/posts?userId=${id}`, undefined, 404, ErrorText.userNotFound.tr],
    ['a story with nothing in it', 'POST', '/api/stories', { storyText: ' ', whoCanSee: 'public' }, 400, ErrorText.emptyStory.tr],
    ['a story text over its limit', 'POST', '/api/stories', { storyText: 'x'.repeat(501), whoCanSee: 'public' }, 400, FieldError.tooLong('storyText', 500).tr],
    ['a story with a picture that is not an upload', 'POST', '/api/stories', { storyText: 'x', storyMedia: ['uploads/stories/none.png'], whoCanSee: 'public' }, 400, ErrorText.mediaNotYours.tr],
    ['a like of a missing story', 'POST', '/api/stories/like', { storyId: id }, 404, ErrorText.storyNotFound.tr],
    ['a story deletion of a malformed id', 'DELETE', '/api/stories?storyId=abc', undefined, 400, FieldError.invalidId('storyId').tr],
  ];

  for (const [label, method, path, body, status, error] of cases) {
    test(`refuses ${label}`, async () => {
      const a = await person('A');
      const before = service.snapshot();
      const answer = await service.request(method, path, { token: a.token, ...(body ? { body } : {}) });
      assert.equal(answer.status, status, JSON.stringify(answer.body));
      assert.equal(answer.body.success, false);
      assert.equal(answer.body.error, error);
      assert.equal(service.snapshot(), before);
    });
  }
});
