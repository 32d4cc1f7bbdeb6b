import { useEffect, useState } from 'react';
import { api } from '../../core/api';
import { showTitledToast } from '../../core/shell';
import { useAppStore } from '../../core/store';
import { groupPath, groupRequest, dialogFailure } from '../api';
import { invitationLink } from '../groupActions';
import { groupListsOf } from '../groupLists';
import type { GroupChannel } from '../model';
import { useGroupPage } from '../page/groupPage';
import { memberName } from '../page/members';
import { Modal } from '../structure/Modal';
import type { GroupSummary } from '../types';
import type { ChannelMessage } from './messages';
import { record, text } from '../../core/wire';
import { forwardRequest } from './forward';

/** "Mesajı İlet": to one of the group's other members, as a direct message. */
export function ForwardDialog({
  message,
  channel,
  onClose,
}: {
  message: ChannelMessage;
  channel: GroupChannel;
  onClose: () => void;
}) {
  const page = useGroupPage();
  const others = page.group.members.filter((m) => m.memberID._id !== page.ownId);
  const choose = async (receiverId: string) => {
    const body = forwardRequest(message, {
      receiverId,
      groupId: page.group._id,
      groupName: page.group.groupName,
      channel,
    });
    if (!body) return;
    try {
      await api.post('/api/directmessages/send', body);
      onClose();
    } catch {
      showTitledToast('İlet', 'Mesaj iletilemedi', { kind: 'error' });
    }
  };
  return (
    <Modal title="Mesajı İlet" onClose={onClose}>
      <p className="mb-2 truncate rounded bg-gray-100 p-2 text-sm dark:bg-white/5">
        {message.raw.isSingleUse === true ? 'Tek görünümlük mesaj' : message.content}
      </p>
      {others.length === 0 ? (
        <p className="text-sm text-gray-500">İletebileceğin üye yok.</p>
      ) : (
        others.map((m) => (
          <button
            key={m.memberID._id}
            type="button"
            onClick={() => void choose(m.memberID._id)}
            className="block w-full rounded px-2 py-1.5 text-left text-sm hover:bg-black/5 dark:hover:bg-white/10"
          >
            {memberName(m)}
          </button>
        ))
      )}
    </Modal>
  );
}

/** "Başka gruba davet et": an invitation of another own group, copied for the author. */
export function InviteElsewhereDialog({
  message,
  onClose,
}: {
  message: ChannelMessage;
  onClose: () => void;
}) {
  const page = useGroupPage();
  const base = useAppStore((s) => s.apiBaseUrl);
  const [groups, setGroups] = useState<GroupSummary[] | null>(null);
  const author = message.senderName;
  useEffect(() => {
    let current = true;
    api
      .get('/api/groups')
      .then(({ data }) => {
        if (current) setGroups(groupListsOf(data).mine.filter((g) => g._id !== page.group._id));
      })
      .catch(() => current && setGroups([]));
    return () => {
      current = false;
    };
  }, [page.group._id]);
  const invite = async (group: GroupSummary) => {
    try {
      const answer = await groupRequest('post', groupPath(group._id, 'invitations'), {});
      const code = text(record(answer.invitation).code);
      await navigator.clipboard?.writeText(invitationLink(base, code)).catch(() => undefined);
      showTitledToast(
        'Davet kopyalandı',
        `"${group.groupName}" için bağlantı panoya alındı. ${author || 'Kişi'} ile paylaşabilirsiniz.`,
        { kind: 'success' },
      );
      onClose();
    } catch (error) {
      showTitledToast('Davet', dialogFailure(error, 'Davet oluşturulamadı'), { kind: 'error' });
    }
  };
  return (
    <Modal title="Başka gruba davet et" onClose={onClose}>
      <p className="mb-2 text-sm text-gray-500">
        {author} için seçtiğin grubun davet bağlantısı panoya kopyalanır.
      </p>
      {groups === null ? (
        <p className="text-sm">Yükleniyor…</p>
      ) : groups.length === 0 ? (
        <p className="text-sm text-gray-500">Başka grubunuz yok veya liste yüklenemedi.</p>
      ) : (
        groups.map((g) => (
          <div key={g._id} className="flex items-center justify-between py-1 text-sm">
            <span>{g.groupName}</span>
            <button
              type="button"
              className="rounded bg-blue-600 px-2 py-0.5 text-xs text-white"
              onClick={() => void invite(g)}
            >
              Davet oluştur
            </button>
          </div>
        ))
      )}
    </Modal>
  );
}
