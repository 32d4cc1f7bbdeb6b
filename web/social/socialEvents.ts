/** What the friends feature announces to the screens that show a relationship. */
import { createEmitter } from '../core/events';

export const socialEvents = createEmitter<{
  /** The relationship with this user is now "none" (removed, rejected or withdrawn). */
  'relationship-none': string;
}>('social');
