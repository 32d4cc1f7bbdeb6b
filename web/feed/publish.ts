/**
 * Publishing a post or a story: the files are uploaded first, then the record is created. Any
 * step that fails stops the sequence with the text the dialog shows; nothing is published
 * without the media the user chose.
 */
import type {
  CreateStoryAnswer,
  CreateStoryRequest,
  PostAudience,
  StoryMediaAnswer,
  StoryMediaRequest,
  UploadRefusal,
} from '@velmora/contract';
import { TEXT_ONLY_STORY } from '@velmora/contract';
import { api, errorStatus, fileBase64 } from '../core/api';
import { nonEmptyText, wire } from '../core/wire';
import { createPost, uploadPostMedia, type Progress } from './postsApi';

export type PublishResult = { ok: true } | { ok: false; message: string };

export const PublishText = {
  postFailed: 'Gönderi paylaşılamadı',
  uploadFailed: 'Dosya yüklenemedi',
  noStoredPath: 'Sunucu dosya yolunu döndürmedi',
  storyFailed: 'Hikaye oluşturulamadı',
  storyError: 'Hikaye oluşturulurken hata oluştu',
} as const;

/** A refusal's own text: `message`, then `error`. */
function refusalText(body: unknown): string | undefined {
  const refusal = wire<UploadRefusal>(body);
  return nonEmptyText(refusal.message) ?? nonEmptyText(refusal.error);
}

function bodyOf(error: unknown): unknown {
  return (error as { response?: { data?: unknown } })?.response?.data;
}

export interface PostDraft {
  postText: string;
  files: File[];
  whoCanSee: PostAudience;
  showLikeCount: boolean;
  showLikedUsers: boolean;
}

export async function publishPost(draft: PostDraft, onProgress?: Progress): Promise<PublishResult> {
  try {
    const postMedia: string[] = [];
    for (const [index, file] of draft.files.entries()) {
      const stored = await uploadPostMedia(file, (fraction) =>
        onProgress?.((index + fraction) / draft.files.length),
      );
      // A picture the service did not keep is a failure, not a post without it.
      if (!stored) return { ok: false, message: PublishText.postFailed };
      postMedia.push(stored);
    }
    const answer = await createPost({
      postText: draft.postText,
      postMedia,
      whoCanSee: draft.whoCanSee,
      showLikeCount: draft.showLikeCount,
      showLikedUsers: draft.showLikedUsers,
    });
    if (wire<{ success: boolean }>(answer).success === true) return { ok: true };
    return { ok: false, message: refusalText(answer) ?? PublishText.postFailed };
  } catch (error) {
    console.error('Create post error:', error);
    return { ok: false, message: refusalText(bodyOf(error)) ?? PublishText.postFailed };
  }
}

export interface StoryDraft {
  storyText: string;
  file: File | null;
  whoCanSee: PostAudience;
}

/** The text after the name's last ".", or '' without one. */
function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot >= 0 ? name.slice(dot + 1) : '';
}

async function uploadStoryMedia(
  file: File,
  onProgress?: Progress,
): Promise<PublishResult | string> {
  const extension = extensionOf(file.name);
  const body: StoryMediaRequest = {
    base64: await fileBase64(file),
    type: file.type,
    fileName: `story_${Date.now()}${extension ? `.${extension}` : ''}`,
  };
  const { data } = await api.post('/api/stories/media', body, {
    onUploadProgress: (event) => {
      if (onProgress && event.total) onProgress(event.loaded / event.total);
    },
  });
  const answer = wire<StoryMediaAnswer & { success: boolean }>(data);
  if (answer.success === false) {
    return { ok: false, message: nonEmptyText(answer.message) ?? PublishText.uploadFailed };
  }
  return (
    nonEmptyText(answer.file) ??
    nonEmptyText(answer.fileName) ?? { ok: false, message: PublishText.noStoredPath }
  );
}

export async function publishStory(
  draft: StoryDraft,
  onProgress?: Progress,
): Promise<PublishResult> {
  try {
    let storyMedia = [TEXT_ONLY_STORY];
    if (draft.file) {
      const stored = await uploadStoryMedia(draft.file, onProgress);
      if (typeof stored !== 'string') return stored;
      storyMedia = [stored];
    }
    const body: CreateStoryRequest = {
      storyText: draft.storyText,
      storyMedia,
      whoCanSee: draft.whoCanSee,
    };
    const answer = wire<CreateStoryAnswer & { success: boolean }>(
      (await api.post('/api/stories', body)).data,
    );
    if (answer.success === true) return { ok: true };
    return { ok: false, message: nonEmptyText(answer.message) ?? PublishText.storyFailed };
  } catch (error) {
    console.error('Create story error:', error);
    // A refusal (too large, wrong type) says why; anything else gets the general text.
    const status = errorStatus(error);
    const own = status !== undefined && status >= 400 && status < 500;
    const message = own ? nonEmptyText(wire<UploadRefusal>(bodyOf(error)).message) : undefined;
    return { ok: false, message: message ?? PublishText.storyError };
  }
}
