import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../core/api';
import { initialFields, useAppStore } from '../core/store';
import { fakeAdapter, type Reply } from '../core/testing/fakeHttp';
import { publishPost, publishStory, PublishText } from './publish';

const picture = () =>
  new File([new Uint8Array([137, 80, 78, 71])], 'tatil.resmi.png', { type: 'image/png' });

function serve(routes: Record<string, Reply>) {
  const service = fakeAdapter((request) => {
    const path = new URL(request.url).pathname;
    return routes[path] ?? { status: 404, data: { success: false, error: 'yok' } };
  });
  api.defaults.adapter = service.adapter;
  const paths = () => service.requests.map((r) => new URL(r.url).pathname);
  return { service, paths };
}

beforeEach(() => {
  useAppStore.setState({ ...initialFields(), token: 'tok' });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('story creation', () => {
  it.each<[string, Reply, string]>([
    [
      'an upload answered with success false',
      { status: 200, data: { success: false, message: 'Desteklenmiyor' } },
      'Desteklenmiyor',
    ],
    [
      'success false without a message',
      { status: 200, data: { success: false } },
      PublishText.uploadFailed,
    ],
    [
      'an answer without a stored path',
      { status: 200, data: { success: true } },
      PublishText.noStoredPath,
    ],
    [
      'a refusal (4xx) with its message',
      {
        status: 413,
        data: { success: false, error: 'too large', message: 'Video 15 MB’tan büyük olamaz' },
      },
      'Video 15 MB’tan büyük olamaz',
    ],
    ['a 4xx without a message', { status: 400, data: { success: false } }, PublishText.storyError],
    [
      'a service fault',
      { status: 500, data: { success: false, message: 'iç hata' } },
      PublishText.storyError,
    ],
  ])('%s stops before POST /api/stories', async (_label, upload, message) => {
    const { paths } = serve({
      '/api/stories/media': upload,
      '/api/stories': { status: 200, data: { success: true } },
    });
    const result = await publishStory({ storyText: '', file: picture(), whoCanSee: 'public' });
    expect(result).toEqual({ ok: false, message });
    expect(paths()).toEqual(['/api/stories/media']);
  });

  it.each([
    [
      'file',
      { success: true, file: 'uploads/stories/a.png', fileName: 'uploads/stories/b.png' },
      'uploads/stories/a.png',
    ],
    ['fileName', { success: true, fileName: 'uploads/stories/b.png' }, 'uploads/stories/b.png'],
  ])('takes the stored path from %s', async (_label, answer, stored) => {
    const { service } = serve({
      '/api/stories/media': { status: 200, data: answer },
      '/api/stories': { status: 201, data: { success: true } },
    });
    const result = await publishStory({
      storyText: 'Merhaba',
      file: picture(),
      whoCanSee: 'friends',
    });
    expect(result).toEqual({ ok: true });
    const [upload, create] = service.requests;
    expect(upload.body).toMatchObject({ base64: 'iVBORw==', type: 'image/png' });
    expect((upload.body as { fileName: string }).fileName).toMatch(/^story_\d+\.png$/);
    expect(create.body).toEqual({
      storyText: 'Merhaba',
      storyMedia: [stored],
      whoCanSee: 'friends',
    });
  });

  it('sends a text story as "text-only" and shows a refused creation', async () => {
    const { service } = serve({
      '/api/stories': { status: 200, data: { success: false, message: 'Olmadı' } },
    });
    expect(
      await publishStory({ storyText: 'Sadece yazı', file: null, whoCanSee: 'private' }),
    ).toEqual({
      ok: false,
      message: 'Olmadı',
    });
    expect(service.requests[0].body).toEqual({
      storyText: 'Sadece yazı',
      storyMedia: ['text-only'],
      whoCanSee: 'private',
    });
  });
});

describe('post publishing', () => {
  const draft = (files: File[]) => ({
    postText: 'Tatil',
    files,
    whoCanSee: 'friends' as const,
    showLikeCount: false,
    showLikedUsers: true,
  });

  it('uploads in order, then creates the post with the stored paths', async () => {
    let n = 0;
    const service = fakeAdapter((request) =>
      request.url.endsWith('/media')
        ? { status: 200, data: { success: true, fileName: `uploads/posts/${++n}.png` } }
        : { status: 201, data: { success: true } },
    );
    api.defaults.adapter = service.adapter;
    expect(await publishPost(draft([picture(), picture()]))).toEqual({ ok: true });
    expect((service.requests[0].body as { fileName: string }).fileName).toMatch(
      /^post_\d+_tatil\.resmi\.png$/,
    );
    expect(service.requests[2].body).toEqual({
      postText: 'Tatil',
      postMedia: ['uploads/posts/1.png', 'uploads/posts/2.png'],
      whoCanSee: 'friends',
      showLikeCount: false,
      showLikedUsers: true,
    });
  });

  it.each<[string, Reply, string]>([
    [
      'an upload without a stored path',
      { status: 200, data: { success: true } },
      PublishText.postFailed,
    ],
    [
      'a refused upload',
      {
        status: 415,
        data: { success: false, error: 'type', message: 'Bu resim türü desteklenmiyor' },
      },
      'Bu resim türü desteklenmiyor',
    ],
    [
      'a refusal with only error',
      { status: 400, data: { success: false, error: 'Geçersiz' } },
      'Geçersiz',
    ],
  ])('%s publishes nothing', async (_label, upload, message) => {
    const { paths } = serve({
      '/api/posts/media': upload,
      '/api/posts': { status: 201, data: { success: true } },
    });
    expect(await publishPost(draft([picture()]))).toEqual({ ok: false, message });
    expect(paths()).toEqual(['/api/posts/media']);
  });
});
