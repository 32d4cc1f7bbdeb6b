// Stories: short-lived pictures, videos or texts with an audience, liked and listed until they
// expire. Nothing here is pushed in real time.
import type { PostAudience, PostUser } from './posts';

/** The `storyMedia` entry of a story without a picture or video. */
export const TEXT_ONLY_STORY = 'text-only';

export const STORY_LIMITS = {
  textMax: 500,
  /** Decoded bytes of a picture. */
  imageBytes: 5 * 1024 * 1024,
  /** Decoded bytes of an mp4, webm or mov video. */
  videoBytes: 15 * 1024 * 1024,
} as const;

export interface StoryRecord {
  _id: string;
  storyText: string;
  /** One stored path, or [TEXT_ONLY_STORY]. */
  storyMedia: string[];
  whoCanSee: PostAudience;
  createdBy: PostUser;
  createdAt: string;
  expiresAt: string;
  likes: string[];
}

/** GET "/api/stories" (visible, not expired) and "/api/stories/mine" (expired ones too). */
export interface StoriesAnswer {
  success: true;
  stories: StoryRecord[];
}

/** POST "/api/stories/media": one picture or video as Base64. */
export interface StoryMediaRequest {
  base64: string;
  type: string;
  fileName: string;
}

export interface StoryMediaAnswer {
  success: true;
  message: string;
  /** The stored path (also in `fileName`). */
  file: string;
  fileName: string;
}

/** POST "/api/stories". */
export interface CreateStoryRequest {
  storyText: string;
  storyMedia: string[];
  whoCanSee: PostAudience;
}

export interface CreateStoryAnswer {
  success: true;
  message: string;
  story: StoryRecord;
}

/** POST "/api/stories/like": toggles the reader's like. */
export interface StoryLikeRequest {
  storyId: string;
}

export interface StoryLikeAnswer {
  success: true;
  liked: boolean;
  likes: string[];
}

export interface StoryDeleteAnswer {
  success: true;
}
