import { DoorOpen, Trash2, UsersRound } from 'lucide-react';
import { useEffect, useState } from 'react';
import { ProtectedImage } from '../core/components/ProtectedImage';
import { ConfirmModal } from '../core/shell';
import { useAppStore } from '../core/store';
import { userIdOf } from '../core/wire';
import { forgetGroup, openGroup, type GroupSummary } from '../groups';
import { EmptyState } from './EmptyState';
import { endGroupMembership, loadMyGroups } from './profileApi';

interface Question {
  kind: 'delete' | 'leave';
  group: GroupSummary;
}

function creatorId(creator: unknown): string {
  if (typeof creator === 'string') return creator;
  if (typeof creator === 'object' && creator !== null) {
    return userIdOf(creator as { _id?: unknown; id?: unknown });
  }
  return '';
}

function GroupImage({ group }: { group: GroupSummary }) {
  if (group.groupImage) {
    return (
      <ProtectedImage
        src={group.groupImage}
        alt=""
        className="h-12 w-12 shrink-0 rounded-xl object-cover"
      />
    );
  }
  return (
    <div
      aria-hidden="true"
      className="flex h-12 w-12 shrink-0 items-center justify-center rounded-xl text-lg font-bold text-white"
      style={{ background: '#2563EB' }}
    >
      {group.groupName.trim().charAt(0).toUpperCase() || '#'}
    </div>
  );
}

/** The "Gruplar" tab of the own profile page. */
export function ProfileGroupsTab() {
  const ownId = useAppStore((state) => userIdOf(state.user));
  const [groups, setGroups] = useState<GroupSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [question, setQuestion] = useState<Question | null>(null);

  const reload = async () => {
    const mine = await loadMyGroups();
    if (mine) setGroups(mine);
  };

  useEffect(() => {
    let live = true;
    void loadMyGroups().then((mine) => {
      if (!live) return;
      if (mine) setGroups(mine);
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, []);

  const answer = async ({ kind, group }: Question) => {
    const id = String(group._id);
    setBusyId(id);
    try {
      if (await endGroupMembership(kind, id)) {
        forgetGroup(id);
        await reload();
      }
    } finally {
      setBusyId(null);
    }
  };

  if (loading) {
    return (
      <div className="flex justify-center py-10" role="status" aria-label="Yükleniyor">
        <div className="h-7 w-7 animate-spin rounded-full border-2 border-gray-300 border-t-blue-600" />
      </div>
    );
  }

  return (
    <div data-testid="profile-groups-tab">
      <div className="mb-3 flex items-baseline gap-2">
        <h3 className="font-semibold">Gruplarım</h3>
        <span className="text-sm text-gray-500">{groups.length} grup</span>
      </div>
      {groups.length === 0 ? (
        <EmptyState icon={UsersRound}>Henüz bir gruba üye değilsiniz.</EmptyState>
      ) : (
        <ul className="space-y-2">
          {groups.map((group) => {
            const id = String(group._id);
            const isCreator = ownId !== '' && creatorId(group.creator) === ownId;
            return (
              <li
                key={id}
                className="flex items-center gap-3 rounded-xl border border-gray-200 p-3 dark:border-white/10"
              >
                <button
                  type="button"
                  className="flex min-w-0 flex-1 items-center gap-3 text-left"
                  onClick={() => openGroup(id)}
                >
                  <GroupImage group={group} />
                  <div className="min-w-0">
                    <div className="truncate font-semibold">{group.groupName}</div>
                    <div className="text-xs text-gray-500">
                      {isCreator ? '👑 Kurucu' : 'Üye'} · {group.memberCount} üye
                    </div>
                    {group.groupDescription && (
                      <div className="truncate text-sm text-gray-500">{group.groupDescription}</div>
                    )}
                  </div>
                </button>
                {busyId === id ? (
                  <div className="h-5 w-5 animate-spin rounded-full border-2 border-gray-300 border-t-blue-600" />
                ) : (
                  <button
                    type="button"
                    title={isCreator ? 'Grubu Sil' : 'Gruptan Ayrıl'}
                    aria-label={isCreator ? 'Grubu Sil' : 'Gruptan Ayrıl'}
                    className="rounded-lg p-2 text-red-500 hover:bg-red-500/10"
                    onClick={() => setQuestion({ kind: isCreator ? 'delete' : 'leave', group })}
                  >
                    {isCreator ? <Trash2 size={18} /> : <DoorOpen size={18} />}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <ConfirmModal
        open={question !== null}
        title={question?.kind === 'delete' ? 'Grubu Sil' : 'Gruptan Ayrıl'}
        message={
          question === null
            ? ''
            : question.kind === 'delete'
              ? `"${question.group.groupName}" grubunu kalıcı olarak silmek istediğinize emin misiniz? Tüm kanallar ve mesajlar silinecek.`
              : `"${question.group.groupName}" grubundan ayrılmak istediğinize emin misiniz?`
        }
        confirmLabel={question?.kind === 'delete' ? 'Evet, Sil' : 'Ayrıl'}
        danger
        onCancel={() => setQuestion(null)}
        onConfirm={() => {
          const current = question;
          setQuestion(null);
          if (current) void answer(current);
        }}
      />
    </div>
  );
}
