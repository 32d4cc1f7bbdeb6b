/** The audience choices of the creation dialogs. */
import { Globe, Lock, Users, type LucideIcon } from 'lucide-react';
import type { PostAudience } from './types';

/** The icon library's drawings, so that the audience shows without an emoji font. */
export const AUDIENCE_ICONS: Record<PostAudience, LucideIcon> = {
  public: Globe,
  friends: Users,
  private: Lock,
};

export interface AudienceChoice {
  value: PostAudience;
  icon: LucideIcon;
  label: string;
}

export const POST_AUDIENCE_CHOICES: readonly AudienceChoice[] = [
  { value: 'public', icon: AUDIENCE_ICONS.public, label: 'Herkes' },
  { value: 'friends', icon: AUDIENCE_ICONS.friends, label: 'Arkadaşlar' },
  { value: 'private', icon: AUDIENCE_ICONS.private, label: 'Gizli' },
];

export const STORY_AUDIENCE_CHOICES: readonly AudienceChoice[] = [
  { value: 'public', icon: AUDIENCE_ICONS.public, label: 'Herkes' },
  { value: 'friends', icon: AUDIENCE_ICONS.friends, label: 'Arkadaşlar' },
  { value: 'private', icon: AUDIENCE_ICONS.private, label: 'Sadece Ben' },
];
