import {
  ArrowLeft,
  Ban,
  Check,
  MessageSquare,
  Phone,
  UserMinus,
  UserPlus,
  Video,
  X,
} from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { Avatar } from '../core/components/Avatar';
import { useIsOnline } from '../core/presence';
import { ConfirmModal } from '../core/shell';
import { useAppStore, useShallow } from '../core/store';
import { userIdOf } from '../core/wire';
import {
  blockUserQuestion,
  confirmationModalProps,
  endFriendship,
  openConversation,
  removeFriendQuestion,
  requestCall,
  type Confirmation,
} from './friendActions';
import { reloadFriendLists } from './friendLists';
import { syncedRelationship } from './relationship';
import { socialEvents } from './socialEvents';
import { useSocialStore } from './store';
import {
  friendAction,
  loadUserProfile,
  relationshipOf,
  type ProfileLoad,
  type Relationship,
  type UserProfile,
} from './socialApi';
import { UserPosts } from '../feed';

function closeProfile(): void {
  useAppStore.getState().setViewingUserId(null);
}

function BackButton() {
  return (
    <button
      type="button"
      className="flex items-center gap-1 rounded-lg border border-gray-200 px-3 py-1.5 text-sm hover:bg-gray-100 dark:border-white/10 dark:hover:bg-white/5"
      onClick={closeProfile}
    >
      <ArrowLeft size={16} aria-hidden="true" />
      Geri
    </button>
  );
}

function ActionButton({
  onClick,
  disabled = false,
  tone = 'plain',
  children,
}: {
  onClick: () => void;
  disabled?: boolean;
  tone?: 'primary' | 'plain' | 'danger';
  children: ReactNode;
}) {
  const tones = {
    primary: 'bg-blue-600 text-white hover:bg-blue-700',
    plain: 'border border-gray-200 hover:bg-gray-100 dark:border-white/10 dark:hover:bg-white/5',
    danger: 'border border-red-500/40 text-red-500 hover:bg-red-500/10',
  };
  return (
    <button
      type="button"
      disabled={disabled}
      className={`flex items-center gap-1.5 rounded-lg px-3 py-1.5 text-sm font-medium disabled:opacity-50 ${tones[tone]}`}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function DetailBox({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="rounded-xl border border-gray-200 p-3 dark:border-white/10">
      <div className="text-xs font-semibold uppercase tracking-wide text-gray-500">{label}</div>
      <div className="mt-1 whitespace-pre-wrap break-words">{value}</div>
    </div>
  );
}

/** The relationship actions; every change reloads the lists. */
function RelationshipActions({
  profile,
  relationship,
  setRelationship,
  reloadProfile,
}: {
  profile: UserProfile;
  relationship: Relationship;
  setRelationship: (value: Relationship) => void;
  reloadProfile: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const id = profile.id;

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const answerRequest = (action: 'accept' | 'reject') =>
    run(async () => {
      if (!(await friendAction(action, id)).ok) return;
      await reloadFriendLists();
      setRelationship(action === 'accept' ? 'friend' : 'none');
    });

  const endAndClose = (kind: 'remove' | 'block') => () =>
    void run(async () => {
      if (await endFriendship(kind, id)) closeProfile();
    });

  const block = () => setConfirmation(blockUserQuestion(profile.name, endAndClose('block')));

  const remove = () => setConfirmation(removeFriendQuestion(profile.name, endAndClose('remove')));

  const add = () =>
    run(async () => {
      if (!(await friendAction('add', id)).ok) return;
      await reloadFriendLists();
      reloadProfile();
    });

  const cancel = () =>
    run(async () => {
      if (!(await friendAction('cancel', id)).ok) return;
      useSocialStore.getState().pruneAfterFriendRequestCancel({ receiverId: id });
      setRelationship('none');
      // "Arkadaş ekle" is usable again at once; the reload only confirms.
      void reloadFriendLists();
    });

  const asFriend = {
    id,
    name: profile.name,
    email: profile.email ?? '',
    profileImage: profile.profileImage,
  };

  let content: ReactNode = null;
  if (relationship === 'pending-received') {
    content = (
      <>
        <p className="w-full text-sm text-gray-600 dark:text-gray-300">
          Sana arkadaşlık isteği gönderdi
        </p>
        <ActionButton tone="primary" disabled={busy} onClick={() => void answerRequest('accept')}>
          <Check size={16} aria-hidden="true" />
          Kabul Et
        </ActionButton>
        <ActionButton disabled={busy} onClick={() => void answerRequest('reject')}>
          <X size={16} aria-hidden="true" />
          Reddet
        </ActionButton>
        <ActionButton tone="danger" disabled={busy} onClick={block}>
          <Ban size={16} aria-hidden="true" />
          Engelle
        </ActionButton>
      </>
    );
  } else if (relationship === 'none') {
    content = (
      <>
        <ActionButton tone="primary" disabled={busy} onClick={() => void add()}>
          <UserPlus size={16} aria-hidden="true" />
          Arkadaş ekle
        </ActionButton>
        <ActionButton tone="danger" disabled={busy} onClick={block}>
          <Ban size={16} aria-hidden="true" />
          Engelle
        </ActionButton>
      </>
    );
  } else if (relationship === 'pending-sent') {
    content = (
      <>
        <span className="text-sm text-gray-600 dark:text-gray-300">İstek gönderildi</span>
        <ActionButton disabled={busy} onClick={() => void cancel()}>
          <X size={16} aria-hidden="true" />
          İsteği İptal Et
        </ActionButton>
      </>
    );
  } else if (relationship === 'friend') {
    content = (
      <>
        <span className="text-sm font-medium text-green-600 dark:text-green-400">
          ✓ Arkadaşsınız
        </span>
        <ActionButton tone="primary" onClick={() => openConversation(asFriend)}>
          <MessageSquare size={16} aria-hidden="true" />
          Mesaj
        </ActionButton>
        <ActionButton onClick={() => requestCall(asFriend, false)}>
          <Phone size={16} aria-hidden="true" />
          Sesli
        </ActionButton>
        <ActionButton onClick={() => requestCall(asFriend, true)}>
          <Video size={16} aria-hidden="true" />
          Görüntülü
        </ActionButton>
        <ActionButton tone="danger" disabled={busy} onClick={remove}>
          <UserMinus size={16} aria-hidden="true" />
          Arkadaşlıktan çıkar
        </ActionButton>
        <ActionButton tone="danger" disabled={busy} onClick={block}>
          <Ban size={16} aria-hidden="true" />
          Engelle
        </ActionButton>
      </>
    );
  }

  return (
    <div
      className="flex flex-wrap items-center gap-2"
      data-testid="relationship-actions"
      data-relationship={relationship}
    >
      {content}
      <ConfirmModal {...confirmationModalProps(confirmation, () => setConfirmation(null))} />
    </div>
  );
}

/** The shown relationship, kept in step with the lists and the "relationship is none" event. */
function useRelationship(viewedId: string, reported: unknown) {
  const [shown, setShown] = useState<Relationship>(() => relationshipOf(reported));
  const lists = useSocialStore(
    useShallow((state) => ({
      friends: state.friends,
      received: state.friendRequestsReceived,
      sent: state.friendRequestsSent,
    })),
  );

  useEffect(
    () =>
      socialEvents.on('relationship-none', (userId) => {
        if (userId === viewedId) setShown('none');
      }),
    [viewedId],
  );

  const synced = syncedRelationship(shown, {
    viewedId,
    friendIds: new Set(lists.friends.map((f) => String(f.id))),
    receivedIds: new Set(lists.received.map((e) => String(e._id))),
    sentIds: new Set(lists.sent.map((e) => String(e._id))),
  });
  if (synced !== shown) setShown(synced);

  return [synced, setShown] as const;
}

function ProfileBody({ profile, onReload }: { profile: UserProfile; onReload: () => void }) {
  const ownId = useAppStore((state) => userIdOf(state.user));
  const online = useIsOnline(profile.id);
  const own = profile.id === ownId;
  const [relationship, setRelationship] = useRelationship(profile.id, profile.relationshipStatus);

  return (
    <div className="space-y-5">
      <div className="flex items-center gap-5">
        <Avatar name={profile.name} image={profile.profileImage} size={96} />
        <div className="min-w-0">
          <h1 className="truncate text-2xl font-bold">{profile.name}</h1>
          {online && (
            <p className="mt-1 flex items-center text-sm text-green-600 dark:text-green-400">
              <span className="h-2.5 w-2.5 rounded-full bg-green-500" aria-hidden="true" />
              {' Çevrimiçi'}
            </p>
          )}
        </div>
      </div>
      <div className="grid gap-3 sm:grid-cols-2">
        {profile.city && <DetailBox label="Şehir" value={profile.city} />}
        {profile.country && <DetailBox label="Ülke" value={profile.country} />}
        {profile.age !== undefined && <DetailBox label="Yaş" value={String(profile.age)} />}
        {profile.about && <DetailBox label="Hakkında" value={profile.about} />}
      </div>
      {profile.interests.length > 0 && (
        <div>
          <h2 className="mb-2 text-sm font-semibold">İlgi alanları</h2>
          <div className="flex flex-wrap gap-2">
            {profile.interests.map((interest) => (
              <span
                key={interest}
                className="rounded-full bg-blue-500/10 px-3 py-1 text-sm text-blue-600 dark:text-blue-400"
              >
                {interest}
              </span>
            ))}
          </div>
        </div>
      )}
      {!own && (
        <RelationshipActions
          profile={profile}
          relationship={relationship}
          setRelationship={setRelationship}
          reloadProfile={onReload}
        />
      )}
      {(own || relationship !== 'blocked') && (
        <UserPosts
          user={{ _id: profile.id, name: profile.name, profileImage: profile.profileImage }}
        />
      )}
    </div>
  );
}

/** Another user's profile in the main area, shown while `viewingUserId` is set. */
export function UserProfileView({ userId }: { userId: string }) {
  const [loadTick, setLoadTick] = useState(0);
  const [result, setResult] = useState<{ key: string; load: ProfileLoad } | null>(null);
  const key = `${userId}#${loadTick}`;

  useEffect(() => {
    let live = true;
    void loadUserProfile(userId).then((load) => {
      if (live) setResult({ key: `${userId}#${loadTick}`, load });
    });
    return () => {
      live = false;
    };
  }, [userId, loadTick]);

  const load = result?.key === key ? result.load : null;

  return (
    <div className="mx-auto w-full max-w-3xl space-y-4 p-6" data-testid="user-profile-view">
      {load === null ? (
        <>
          <BackButton />
          <div className="flex justify-center py-16" role="status" aria-label="Yükleniyor">
            <div className="h-8 w-8 animate-spin rounded-full border-4 border-gray-300 border-t-blue-600" />
          </div>
        </>
      ) : 'error' in load ? (
        <div className="space-y-4 py-10 text-center" role="alert">
          <p className="text-red-500">{load.error}</p>
          <div className="flex justify-center">
            <BackButton />
          </div>
        </div>
      ) : (
        <>
          <BackButton />
          <ProfileBody profile={load.profile} onReload={() => setLoadTick((tick) => tick + 1)} />
        </>
      )}
    </div>
  );
}
