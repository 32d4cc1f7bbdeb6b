/** The stories bar's grouping: one entry per author, the signed-in user's own first. */
import type { PersonRef, Story } from './types';

export interface StoryAuthor {
  userId: string;
  user: PersonRef | null;
  stories: Story[];
  isOwn: boolean;
}

/** Authors in the order of their first story; the user's own group moves to the front. */
export function groupStoriesByAuthor(stories: readonly Story[], ownId: string): StoryAuthor[] {
  const groups = new Map<string, StoryAuthor>();
  for (const story of stories) {
    const userId = story.createdBy?._id ?? '';
    let group = groups.get(userId);
    if (!group) {
      group = {
        userId,
        user: story.createdBy,
        stories: [],
        isOwn: userId !== '' && userId === ownId,
      };
      groups.set(userId, group);
    }
    group.stories.push(story);
  }
  const authors = [...groups.values()];
  return [...authors.filter((a) => a.isOwn), ...authors.filter((a) => !a.isOwn)];
}
