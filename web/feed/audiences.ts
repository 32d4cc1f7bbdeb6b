/** The audience choices of the creation dialogs. */
import type { PostAudience } from './types';

export interface AudienceChoice {
  value: PostAudience;
  icon: string;
  label: string;
}

export const POST_AUDIENCE_CHOICES: readonly AudienceChoice[] = [
  { value: 'public', icon: '🌍', label: 'Herkes' },
  { value: 'friends', icon: '👥', label: 'Arkadaşlar' },
  { value: 'private', icon: '🔒', label: 'Gizli' },
];

export const STORY_AUDIENCE_CHOICES: readonly AudienceChoice[] = [
  { value: 'public', icon: '🌍', label: 'Herkes' },
  { value: 'friends', icon: '👥', label: 'Arkadaşlar' },
  { value: 'private', icon: '🔒', label: 'Sadece Ben' },
];
