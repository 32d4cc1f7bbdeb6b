/** Member names and the friend request of the member menus. */
import { api } from '../../core/api';
import { showTitledToast } from '../../core/shell';
import { record, text } from '../../core/wire';
import type { GroupMember } from '../model';

/**
 * Whether two entries of one member look the same in a member row. A group reload makes every
 * entry anew; rows that compare equal by this skip re-rendering.
 */
export function sameMemberView(a: GroupMember, b: GroupMember): boolean {
  if (a === b) return true;
  const x = a.memberID;
  const y = b.memberID;
  return (
    a._id === b._id &&
    a.nickname === b.nickname &&
    a.joinedAt === b.joinedAt &&
    x._id === y._id &&
    x.name === y.name &&
    x.profileImage === y.profileImage &&
    x.picture === y.picture &&
    x.status === y.status
  );
}

export function memberName(member: GroupMember): string {
  return member.nickname || member.memberID.name || 'Üye';
}

export async function addFriend(userId: string): Promise<void> {
  try {
    const { data } = await api.post('/api/friends/add', { userId });
    showTitledToast('Arkadaş Ekle', text(record(data).message) || 'Arkadaşlık isteği gönderildi.');
  } catch (error) {
    const message = text(record(record(record(error).response).data).message);
    showTitledToast('Arkadaş Ekle', message || 'Bağlantı hatası', { kind: 'error' });
  }
}
