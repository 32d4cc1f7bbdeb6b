/** The audience of a post as an icon with its name, drawn the same with or without an emoji font. */
import { Globe } from 'lucide-react';
import { AUDIENCE_ICONS } from './audiences';
import type { PostAudience } from './types';

export function AudienceIcon({ audience, size = 14 }: { audience: PostAudience; size?: number }) {
  const Icon = AUDIENCE_ICONS[audience] ?? Globe;
  return (
    <span
      className="inline-flex shrink-0 items-center align-middle"
      role="img"
      title={audience}
      aria-label={audience}
      data-testid="audience-icon"
    >
      <Icon size={size} aria-hidden="true" />
    </span>
  );
}
