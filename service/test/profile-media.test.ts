import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startService, TINY_PNG, type TestService } from './helpers';
import { ErrorText } from '../src/http/errors';

describe('profile, uploads and lists', () => {
  let service: TestService;
  before(async () => {
    service = await startService();
  });
  after(() => service.close());

  test('complete-profile: upload a picture, set the name, and fetch the picture back with the bearer token', async () => {
    const { token, user } = await service.register('temp');
    const upload = await service.request('POST', '/api/user/upload-profile-image', {
      token,
      body: { base64: TINY_PNG.toString('base64'), type: 'image/png', fileName: '../../evil name.png' },
    });
    assert.equal(upload.status, 200);
    assert.equal(upload.body.success, true);
    // The stored name is the service's own, whatever the client called the file.
    assert.match(upload.body.profileImage, new RegExp(`^uploads/profiles/${user._id}-[0-9a-f]{24}\\.png$`));

    const completed = await service.request('POST', '/api/auth/complete-profile', { token, body: { name: '  Grace  ' } });
    assert.equal(completed.status, 200);
    assert.equal(completed.body.user.name, 'Grace');
    assert.equal(completed.body.user.isProfileComplete, true);
    assert.equal(completed.body.user.profileImage, upload.body.profileImage);

    const media = await service.request('GET', `/api/stories/media?fileName=${encodeURIComponent(upload.body.profileImage)}`, {
      token,
    });
    assert.equal(media.status, 200);
    assert.equal(media.headers.get('content-type'), 'image/png');
    assert.equal(media.headers.get('x-content-type-options'), 'nosniff');
    const bytes = await fetch(`${service.url}/api/stories/media?fileName=${encodeURIComponent(upload.body.profileImage)}`, {
      headers: { Authorization: `Bearer ${token}` },
    }).then((r) => r.arrayBuffer());
    assert.deepEqual(Buffer.from(bytes), TINY_PNG);

    // Another signed-in user can load it too (profile pictures are shown to others).
    const other = await service.register();
    const bare = path.basename(upload.body.profileImage);
    const byName = await service.request('GET', `/api/user/profile-image?fileName=${bare}`, { token: other.token });
    assert.equal(byName.status, 200);

    const anonymous = await service.request('GET', `/api/stories/media?fileName=${upload.body.profileImage}`);
    assert.equal(anonymous.status, 401);
  });

  test('a replaced profile image is deleted, file and record, and the new one is served', async () => {
    const { token } = await service.register();
    const upload = async () =>
      (
        await service.request('POST', '/api/user/upload-profile-image', {
          token,
          body: { base64: TINY_PNG.toString('base64'), type: 'image/png', fileName: 'me.png' },
        })
      ).body.profileImage as string;
    const first = await upload();
    const second = await upload();
    assert.notEqual(first, second);
    assert.equal(fs.existsSync(path.join(service.settings.dataDir, first)), false);
    assert.equal(fs.existsSync(path.join(service.settings.dataDir, second)), true);
    const media = (fileName: string) =>
      service.request('GET', `/api/stories/media?fileName=${encodeURIComponent(fileName)}`, { token });
    assert.equal((await media(first)).status, 404);
    assert.equal((await media(second)).status, 200);
    assert.equal(service.db.prepare('SELECT 1 FROM uploads WHERE path = ?').get(first), undefined);
  });

  test('an upload reaches only its owner, its audience and the readers of a message that carries it', async () => {
    const { uploads } = service.application.context;
    // A kind like the later group or post files: the audience rule reads the record's scope.
    uploads.registerAudience('test-private', (viewerId, upload) => upload.scope === viewerId);
    const owner = await service.register('Owner');
    const audience = await service.register('Audience');
    const outsider = await service.register('Outsider');
    const later = await service.register('Later');
    const stored = await uploads.save({
      ownerId: owner.user._id,
      kind: 'test-private',
      scope: audience.user._id,
      folder: 'private',
      extension: '.png',
      bytes: TINY_PNG,
    });
    const status = async (viewer: { token: string }) =>
      (await service.request('GET', `/api/stories/media?fileName=${encodeURIComponent(stored)}`, { token: viewer.token })).status;
    assert.deepEqual([await status(owner), await status(audience), await status(outsider)], [200, 200, 404]);

    // Naming a file one cannot see in a message is refused, and gives the receiver nothing.
    const smuggle = await service.request('POST', '/api/directmessages/send', {
      token: outsider.token,
      body: { receiverId: later.user._id, content: '', messageType: 'image', fileUrl: stored },
    });
    assert.equal(smuggle.status, 404);
    assert.equal(smuggle.body.error, ErrorText.fileNotFound.tr);
    assert.equal(await status(later), 404);

    // The owner sends it to the outsider, who may then pass it on.
    const sent = await service.request('POST', '/api/directmessages/send', {
      token: owner.token,
      body: { receiverId: outsider.user._id, content: '', messageType: 'image', fileUrl: stored },
    });
    assert.equal(sent.status, 200);
    assert.equal(await status(outsider), 200);
    const passed = await service.request('POST', '/api/directmessages/send', {
      token: outsider.token,
      body: { receiverId: later.user._id, content: '', messageType: 'image', fileUrl: stored },
    });
    assert.equal(passed.status, 200);
    assert.equal(await status(later), 200);
  });

  test('media paths outside the uploads folder are refused', async () => {
    const { token } = await service.register();
    // A real file right next to the uploads folder, which a traversal would reach.
    fs.writeFileSync(path.join(service.settings.dataDir, 'outside.png'), TINY_PNG);
    const attempts = [
      'uploads/../outside.png',
      'uploads/../velmora.sqlite',
      'uploads/../jwt-secret',
      'uploads/profiles/../../jwt-secret',
      '../jwt-secret',
      '/etc/passwd',
      'uploads//etc/passwd',
      'uploads/..',
      'uploads/./profiles',
      'uploads\\..\\jwt-secret',
      'uploads/%2e%2e/jwt-secret',
      'uploads/profiles/\u0000.png',
      'outside.png',
    ];
    for (const fileName of attempts) {
      const answer = await service.request('GET', `/api/stories/media?fileName=${encodeURIComponent(fileName)}`, { token });
      assert.equal(answer.status, 400, fileName);
      assert.equal(answer.body.error, ErrorText.invalidFileName.tr, fileName);
    }
    for (const fileName of ['../outside.png', 'a/b.png', '..']) {
      const answer = await service.request('GET', `/api/user/profile-image?fileName=${encodeURIComponent(fileName)}`, {
        token,
      });
      assert.ok(answer.status === 400 || answer.status === 404, fileName);
      assert.notEqual(answer.headers.get('content-type'), 'image/png', fileName);
    }
    const missing = await service.request('GET', '/api/stories/media?fileName=uploads/profiles/none.png', { token });
    assert.equal(missing.status, 404);
    assert.equal(missing.body.error, ErrorText.fileNotFound.tr);
  });

  test('a symbolic link inside the uploads folder cannot lead outside it', async () => {
    const { token } = await service.register();
    const link = path.join(service.settings.dataDir, 'uploads', 'escape.png');
    fs.symlinkSync(path.join(service.settings.dataDir, 'jwt-secret'), link);
    const answer = await service.request('GET', '/api/stories/media?fileName=uploads/escape.png', { token });
    assert.equal(answer.status, 400);
    fs.unlinkSync(link);
  });

  test('status is stored and returned with the user', async () => {
    const { token } = await service.register();
    for (const status of ['away', 'dnd', 'invisible', 'online']) {
      const answer = await service.request('PUT', '/api/user/status', { token, body: { status } });
      assert.equal(answer.status, 200);
      assert.equal(answer.body.user.status, status);
    }
    const renamed = await service.request('PUT', '/api/user/profile', { token, body: { name: 'Çağrı Şükrü' } });
    assert.equal(renamed.body.user.name, 'Çağrı Şükrü');
    const profile = await service.request('GET', '/api/user/profile', { token });
    assert.equal(profile.body.user.status, 'online');
    assert.equal(profile.body.user.name, 'Çağrı Şükrü');
  });

  test('friends, groups and ICE lists answer in their shapes', async () => {
    const { token } = await service.register();
    const friends = await service.request('GET', '/api/friends', { token });
    assert.deepEqual(friends.body, {
      success: true,
      friends: [],
      friendRequestsReceived: [],
      friendRequestsSent: [],
      blockedUsers: [],
    });
    const groups = await service.request('GET', '/api/groups', { token });
    assert.deepEqual(groups.body, { success: true, myGroups: [], publicGroups: [] });
    const turn = await service.request('GET', '/api/turn', { token });
    assert.deepEqual(turn.body, { iceServers: [] });
  });

  test('the update manifest is served from the data folder when present', async () => {
    const absent = await service.request('GET', '/downloads/ostra/latest.json');
    assert.equal(absent.status, 404);
    const folder = path.join(service.settings.dataDir, 'downloads', 'ostra');
    fs.mkdirSync(folder, { recursive: true });
    const manifest = { version: '0.2.0', url: 'http://127.0.0.1/setup.exe', notes: 'fixes' };
    fs.writeFileSync(path.join(folder, 'latest.json'), JSON.stringify(manifest));
    const present = await service.request('GET', '/downloads/ostra/latest.json');
    assert.equal(present.status, 200);
    assert.deepEqual(present.body, manifest);
    fs.writeFileSync(path.join(folder, 'latest.json'), '{ broken');
    const broken = await service.request('GET', '/downloads/ostra/latest.json');
    assert.equal(broken.status, 503);
    assert.equal(broken.body.error, ErrorText.manifestUnavailable.tr);
  });
});
