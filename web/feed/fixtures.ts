/** Small records for the feature's unit tests. */
import type { Comment, Post, Story } from './types';

export function aPost(overrides: Partial<Post> = {}): Post {
  return {
    _id: 'p1',
    postText: 'Merhaba',
    postMedia: [],
    whoCanSee: 'public',
    showLikeCount: true,
    showLikedUsers: true,
    likes: [],
    comments: [],
    createdBy: { _id: 'author', name: 'Ayşe' },
    createdAt: '2024-12-14T10:00:00.000Z',
    isSavedByMe: false,
    isGroupPost: false,
    ...overrides,
  };
}

export function aComment(overrides: Partial<Comment> = {}): Comment {
  return {
    _id: 'c1',
    commenterId: { _id: 'author', name: 'Ayşe' },
    commentText: 'Güzel',
    likes: [],
    createdAt: '2024-12-14T10:00:00.000Z',
    replies: [],
    ...overrides,
  };
}

export function aStory(id: string, authorId = 'author', overrides: Partial<Story> = {}): Story {
  return {
    _id: id,
    storyText: `hikaye ${id}`,
    storyMedia: ['text-only'],
    whoCanSee: 'public',
    createdBy: { _id: authorId, name: authorId },
    createdAt: new Date().toISOString(),
    expiresAt: new Date(Date.now() + 86_400_000).toISOString(),
    likes: [],
    ...overrides,
  };
}
