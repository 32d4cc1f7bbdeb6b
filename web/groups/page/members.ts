/** Member names and the friend request of the member menus. */
import { api } from '../../core/api';
import { showTitledToast } from '../../core/shell';
import { record, text } from '../../core/wire';
import type { GroupMember } from '../model';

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
