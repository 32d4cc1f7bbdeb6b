import type { PrivacySettings, Visibility } from '@velmora/contract';
import type { PresencePolicy } from '../realtime/hub';
import type { Repositories } from '../repositories';
import { parsePrivacy, type UserRow } from '../repositories/users';

/**
 * Who may learn a user's online state and last-seen time, from the user's privacy settings and
 * the relationship: "friendsAndGroups" reaches friends and those who share a group. A block in
 * either direction hides both.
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
        return relationships.areFriends(viewerId, subjectId);
      case 'friendsAndGroups':
        return relationships.areFriends(viewerId, subjectId) || this.repositories.groups.shareGroup(viewerId, subjectId);
      default:
        return false;
    }
  }

  /** The same rule for one subject and many viewers, with two look-ups in all. */
  private allowedAmong(setting: Visibility, subjectId: string, viewers: string[]): string[] {
    if (setting === 'nobody') return viewers.filter((id) => id === subjectId);
    const { relationships } = this.repositories;
    const blocked = relationships.blockedEitherWaySet(subjectId);
    const friends = setting === 'everyone' ? null : new Set(relationships.friendIds(subjectId));
    if (friends && setting === 'friendsAndGroups') for (const id of this.repositories.groups.coMemberIds(subjectId)) friends.add(id);
    return viewers.filter((id) => id === subjectId || (!blocked.has(id) && (friends === null || friends.has(id))));
  }

  private privacyOf(subjectId: string): PrivacySettings | null {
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

  onlineViewers(subjectId: string, candidates: string[]): string[] {
    const privacy = this.privacyOf(subjectId);
    return privacy ? this.allowedAmong(privacy.onlineVisibility, subjectId, candidates) : [];
  }

  lastSeenViewers(subjectId: string, candidates: string[]): Set<string> {
    const privacy = this.privacyOf(subjectId);
    return new Set(privacy ? this.allowedAmong(privacy.lastSeenVisibility, subjectId, candidates) : []);
  }

  visibleOnline(viewerId: string, subjects: string[]): string[] {
    if (subjects.length === 0) return [];
    const { relationships, users } = this.repositories;
    const blocked = relationships.blockedEitherWaySet(viewerId);
    const friends = new Set(relationships.friendIds(viewerId));
    const coMembers = new Set(this.repositories.groups.coMemberIds(viewerId));
    const settings = users.privacyOfMany(subjects);
    return subjects.filter((subjectId) => {
      const privacy = settings.get(subjectId);
      if (!privacy || blocked.has(subjectId)) return false;
      switch (privacy.onlineVisibility) {
        case 'everyone':
          return true;
        case 'friends':
          return friends.has(subjectId);
        case 'friendsAndGroups':
          return friends.has(subjectId) || coMembers.has(subjectId);
        default:
          return false;
      }
    });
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
