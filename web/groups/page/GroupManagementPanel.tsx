import { Check, Copy, Trash2, X } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { Avatar } from '../../core/components/Avatar';
import { ConfirmModal } from '../../core/shell';
import { useAppStore } from '../../core/store';
import { list } from '../../core/wire';
import { groupPath, groupRequest } from '../api';
import { invitationLink, refreshGroupLists } from '../groupActions';
import { invitationOf, type GroupInvitation, type GroupMember } from '../model';
import { useStableHandler } from '../useStableHandler';
import { ChannelsTab } from '../structure/ChannelsTab';
import { RolesTab } from '../structure/RolesTab';
import { Switch, TextField } from '../structure/Modal';
import { useGroupPage, type PanelTab } from './groupPage';
import { sameMemberView } from './members';
import { groupImageBody, panelTabs } from './panel';

const trDate = (iso: string) => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString('tr-TR');
};

export function GroupManagementPanel({ tab }: { tab: PanelTab }) {
  const page = useGroupPage();
  const tabs = panelTabs(page.perms);
  const current = tabs.some(([t]) => t === tab) ? tab : tabs[0][0];
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="management-panel">
      <div
        role="tablist"
        className="flex items-center gap-1 border-b border-gray-200 px-3 dark:border-white/10"
      >
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={current === id}
            onClick={() => page.openPanel(id)}
            className={`px-3 py-2 text-sm ${current === id ? 'border-b-2 border-blue-600 font-medium' : 'text-gray-500'}`}
          >
            {label}
          </button>
        ))}
        <button
          type="button"
          title="Kapat"
          aria-label="Kapat"
          className="ml-auto p-1"
          onClick={() => page.openPanel(null)}
        >
          <X size={16} />
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-4">
        {current === 'settings' && <SettingsTab />}
        {current === 'channels' && <ChannelsTab />}
        {current === 'roles' && <RolesTab />}
        {current === 'members' && <MembersTab />}
        {current === 'invites' && <InvitesTab />}
      </div>
    </div>
  );
}

function readImage(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('Resim okunamadı'));
    reader.readAsDataURL(file);
  });
}

function SettingsTab() {
  const page = useGroupPage();
  const { group } = page;
  const [name, setName] = useState(group.groupName);
  const [description, setDescription] = useState(group.groupDescription);
  const [isOpen, setIsOpen] = useState(group.isOpen);
  const [saving, setSaving] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const save = async () => {
    setSaving(true);
    await page.act(
      () =>
        groupRequest('patch', groupPath(group._id), {
          groupName: name.trim(),
          groupDescription: description.trim(),
          isOpen,
        }),
      'Grup güncellenemedi',
    );
    setSaving(false);
    void refreshGroupLists();
  };
  const uploadImage = async (file: File) => {
    await page.act(async () => {
      const groupImage = groupImageBody(await readImage(file));
      await groupRequest('patch', groupPath(group._id), { groupImage });
    }, 'Resim yüklenemedi');
  };
  const remove = async () => {
    try {
      await groupRequest('delete', groupPath(group._id));
    } catch (error) {
      page.fail(error, 'Grup silinemedi');
      return;
    }
    page.backToList();
    await refreshGroupLists();
  };

  return (
    <div className="max-w-lg space-y-4" data-testid="settings-tab">
      <button
        type="button"
        title="Grup resmini değiştir"
        onClick={() => fileInput.current?.click()}
        className="flex items-center gap-3"
      >
        <Avatar name={group.groupName} image={group.groupImage} size={72} />
        <span className="text-xs text-gray-500">Grup resmini değiştirmek için tıkla</span>
      </button>
      <input
        ref={fileInput}
        type="file"
        accept="image/*"
        hidden
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) void uploadImage(file);
        }}
      />
      <TextField label="Grup Adı" maxLength={100} value={name} onChange={setName} />
      <TextField
        label="Açıklama"
        maxLength={500}
        value={description}
        onChange={setDescription}
        rows={3}
      />
      <Switch
        label="Herkese Açık"
        hint="Herkes arayarak bulabilir"
        checked={isOpen}
        onChange={setIsOpen}
      />
      <div className="flex gap-2">
        <button
          type="button"
          disabled={saving || !name.trim()}
          onClick={() => void save()}
          className="rounded bg-blue-600 px-4 py-2 text-sm text-white disabled:opacity-50"
        >
          {saving ? 'Kaydediliyor...' : 'Kaydet'}
        </button>
        {page.isCreator && (
          <button
            type="button"
            onClick={() => setConfirmDelete(true)}
            className="rounded bg-red-600 px-4 py-2 text-sm text-white"
          >
            Grubu Sil
          </button>
        )}
      </div>
      {/* One click must not destroy every channel and message: the list's own question first. */}
      <ConfirmModal
        open={confirmDelete}
        title="Grubu Sil"
        message={`"${group.groupName}" grubunu kalıcı olarak silmek istediğinize emin misiniz? Tüm kanallar ve mesajlar silinecek, bu işlem geri alınamaz.`}
        confirmLabel="Evet, Sil"
        danger
        onCancel={() => setConfirmDelete(false)}
        onConfirm={() => {
          setConfirmDelete(false);
          void remove();
        }}
      />
    </div>
  );
}

interface MembersTabRowProps {
  member: GroupMember;
  creator: boolean;
  /** Moderation buttons: for others than the user and the creator, with a moderation flag. */
  actionable: boolean;
  canMute: boolean;
  canKick: boolean;
  canBan: boolean;
  onMute: (userId: string) => void;
  onRemove: (action: 'kick' | 'ban', userId: string) => void;
}

/** One member of "Üyeler"; laid out only when scrolled near, re-rendered only when it changes. */
const MembersTabRow = memo(
  function MembersTabRow(props: MembersTabRowProps) {
    const { member, creator, actionable } = props;
    const id = member.memberID._id;
    return (
      <li
        data-testid="members-tab-row"
        className="flex items-center gap-3 rounded-lg bg-gray-50 p-2 [contain-intrinsic-size:auto_56px] [content-visibility:auto] dark:bg-white/5"
      >
        <Avatar
          name={member.memberID.name}
          image={member.memberID.profileImage ?? member.memberID.picture}
          size={36}
        />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium">
            {member.memberID.name}
            {creator && <span className="ml-1 text-xs text-yellow-600">Kurucu</span>}
            {member.nickname && (
              <span className="ml-1 text-xs text-gray-500">({member.nickname})</span>
            )}
          </span>
          {member.joinedAt && (
            <span className="block text-xs text-gray-500">Katılım: {trDate(member.joinedAt)}</span>
          )}
        </span>
        {actionable && (
          <span className="flex gap-1 text-xs">
            {props.canMute && (
              <button
                type="button"
                className="rounded bg-gray-200 px-2 py-1 dark:bg-white/10"
                onClick={() => props.onMute(id)}
              >
                Sustur (1 saat)
              </button>
            )}
            {props.canKick && (
              <button
                type="button"
                className="rounded bg-orange-500 px-2 py-1 text-white"
                onClick={() => props.onRemove('kick', id)}
              >
                Çıkar
              </button>
            )}
            {props.canBan && (
              <button
                type="button"
                className="rounded bg-red-600 px-2 py-1 text-white"
                onClick={() => props.onRemove('ban', id)}
              >
                Yasakla
              </button>
            )}
          </span>
        )}
      </li>
    );
  },
  (a, b) =>
    sameMemberView(a.member, b.member) &&
    a.creator === b.creator &&
    a.actionable === b.actionable &&
    a.canMute === b.canMute &&
    a.canKick === b.canKick &&
    a.canBan === b.canBan &&
    a.onMute === b.onMute &&
    a.onRemove === b.onRemove,
);

function MembersTab() {
  const page = useGroupPage();
  const { group, perms } = page;
  const moderate = perms.kickMembers === true || perms.banMembers === true;
  const onRemove = useStableHandler((action: 'kick' | 'ban', targetUserId: string) => {
    void page.act(
      () => groupRequest('post', groupPath(group._id, action), { targetUserId }),
      action === 'kick' ? 'Üye atılamadı' : 'Üye yasaklanamadı',
    );
  });
  const onMute = useStableHandler((targetUserId: string) => {
    groupRequest('post', groupPath(group._id, 'mute'), { targetUserId, duration: 3600 }).catch(
      () => {
        // A failed mute changes nothing on screen.
      },
    );
  });
  return (
    <div data-testid="members-tab">
      <h3 className="mb-3 font-semibold">{group.members.length} Üye</h3>
      <ul className="space-y-2">
        {group.members.map((member) => {
          const id = member.memberID._id;
          return (
            <MembersTabRow
              key={member._id || id}
              member={member}
              creator={id === group.creatorId}
              actionable={moderate && id !== page.ownId && id !== group.creatorId}
              canMute={perms.manageMembers === true}
              canKick={perms.kickMembers === true}
              canBan={perms.banMembers === true}
              onMute={onMute}
              onRemove={onRemove}
            />
          );
        })}
      </ul>
    </div>
  );
}

function InvitesTab() {
  const page = useGroupPage();
  const base = useAppStore((s) => s.apiBaseUrl);
  const [invitations, setInvitations] = useState<GroupInvitation[]>([]);
  const [copied, setCopied] = useState<string | null>(null);
  const g = page.group._id;

  useEffect(() => {
    let current = true;
    groupRequest('get', groupPath(g, 'invitations'))
      .then((answer) => {
        if (current) setInvitations(list(answer.invitations).map(invitationOf));
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [g]);

  const create = async () => {
    try {
      const answer = await groupRequest('post', groupPath(g, 'invitations'), {});
      setInvitations((l) => [...l, invitationOf(answer.invitation)]);
    } catch (error) {
      page.fail(error, 'Davet oluşturulamadı');
    }
  };
  const remove = async (invitationId: string) => {
    try {
      await groupRequest('delete', groupPath(g, 'invitations'), { invitationId });
      setInvitations((l) => l.filter((i) => i._id !== invitationId));
    } catch (error) {
      page.fail(error, 'Davet silinemedi');
    }
  };
  const copy = (invitation: GroupInvitation) => {
    void navigator.clipboard
      ?.writeText(invitationLink(base, invitation.code))
      .catch(() => undefined);
    setCopied(invitation._id);
    window.setTimeout(() => setCopied((c) => (c === invitation._id ? null : c)), 2000);
  };

  return (
    <div className="max-w-2xl" data-testid="invites-tab">
      <div className="mb-3 flex items-center justify-between">
        <h3 className="font-semibold">Davet Linkleri</h3>
        <button
          type="button"
          onClick={() => void create()}
          className="rounded bg-blue-600 px-3 py-1.5 text-sm text-white"
        >
          + Davet Oluştur
        </button>
      </div>
      {invitations.length === 0 ? (
        <p className="text-sm text-gray-500">Henüz davet linki yok</p>
      ) : (
        <ul className="space-y-2">
          {invitations.map((invitation) => (
            <li
              key={invitation._id}
              data-testid="invitation"
              data-code={invitation.code}
              className="flex items-center gap-2 rounded-lg bg-gray-50 p-2 text-sm dark:bg-white/5"
            >
              <span className="min-w-0 flex-1">
                <span className="block truncate font-mono text-xs" data-testid="invitation-link">
                  {invitationLink(base, invitation.code)}
                </span>
                <span className="text-xs text-gray-500">
                  Kullanım: {invitation.usageCount}/{invitation.usageLimit ?? '∞'}
                  {invitation.expiresAt && ` · Bitiş: ${trDate(invitation.expiresAt)}`}
                </span>
              </span>
              <button
                type="button"
                title="Kopyala"
                aria-label="Kopyala"
                onClick={() => copy(invitation)}
              >
                {copied === invitation._id ? <Check size={14} /> : <Copy size={14} />}
              </button>
              <button
                type="button"
                title="Sil"
                aria-label="Sil"
                onClick={() => void remove(invitation._id)}
              >
                <Trash2 size={14} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
