import type { Visibility } from '@velmora/contract';
import type { PresencePolicy } from '../realtime/hub';
import type { Repositories } from '../repositories';
import { parsePrivacy, type UserRow } from '../repositories/users';

/**
 * Who may learn a user's online state and last-seen time, from the user's
 * privacy settings and the relationship. Groups do not exist yet, so
 * "friendsAndGroups" reaches friends only. A block in either direction hides both.
 */
export class PrivacyRules implements PresencePolicy {
  constructor(private readonly repositories: Repositories) {}

  private allows(setting: Visibility, viewerId: string, subjectId: string): boolean {
    if (viewerId === subjectId) return true;
    const { relationships } = this.repositories;
    if (relationships.blockedEitherWay(viewerId, subjectId)) return false;
    switch (setting) {
      case 'everyone':
        return true;
      case 'friends':
      case 'friendsAndGroups':
        return relationships.areFriends(viewerId, subjectId);
      default:
        return false;
    }
  }

  private privacyOf(subjectId: string) {
    const row = this.repositories.users.findById(subjectId);
    return row ? parsePrivacy(row.privacy) : null;
  }

  canSeeOnline(viewerId: string, subjectId: string): boolean {
    const privacy = this.privacyOf(subjectId);
    return privacy !== null && this.allows(privacy.onlineVisibility, viewerId, subjectId);
  }

  canSeeLastSeen(viewerId: string, subjectId: string): boolean {
    const privacy = this.privacyOf(subjectId);
    return privacy !== null && this.allows(privacy.lastSeenVisibility, viewerId, subjectId);
  }

  /** The subject's last-seen time for this viewer, or null when hidden from them. */
  lastSeenFor(viewerId: string, subject: UserRow): string | null {
    return this.allows(parsePrivacy(subject.privacy).lastSeenVisibility, viewerId, subject.id) ? subject.last_seen : null;
  }

  /** Whether the reader lets senders see that their messages were read. */
  sharesReadReceipts(readerId: string): boolean {
    return this.privacyOf(readerId)?.readReceiptsEnabled ?? false;
  }
}
