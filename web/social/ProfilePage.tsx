import { Camera, Pencil } from 'lucide-react';
import { useRef, useState } from 'react';
import { Avatar } from '../core/components/Avatar';
import { badgeText } from '../core/shell';
import { useAppStore } from '../core/store';
import {
  OwnPostsTab,
  OwnStoriesTab,
  SavedPostsTab,
  useOwnPostCount,
  useOwnPostsLoad,
} from '../feed';
import { NAME_MAX, saveDisplayName, uploadProfilePhoto } from './profileApi';
import { ProfileFriendsTab } from './ProfileFriendsTab';
import { ProfileGroupsTab } from './ProfileGroupsTab';
import { useSocialStore } from './store';
import { useUnseenRequests } from './useUnseenRequests';

export type ProfileTab = 'posts' | 'saved' | 'stories' | 'groups' | 'friends';

const TABS: ReadonlyArray<{ id: ProfileTab; label: string }> = [
  { id: 'posts', label: 'Paylaşımlar' },
  { id: 'saved', label: 'Kayıtlılar' },
  { id: 'stories', label: 'Hikayeler' },
  { id: 'groups', label: 'Gruplar' },
  { id: 'friends', label: 'Arkadaşlar' },
];

function ProfilePhoto({ name, image }: { name: string; image?: string }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <div className="relative shrink-0">
      <Avatar name={name} image={image} size={96} />
      <button
        type="button"
        title="Profil fotoğrafını değiştir"
        aria-label="Profil fotoğrafını değiştir"
        className="absolute bottom-0 right-0 rounded-full bg-blue-600 p-2 text-white shadow hover:bg-blue-700"
        onClick={() => input.current?.click()}
      >
        <Camera size={16} aria-hidden="true" />
      </button>
      <input
        ref={input}
        type="file"
        accept="image/*"
        hidden
        data-testid="profile-photo-input"
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = '';
          if (file) void uploadProfilePhoto(file);
        }}
      />
    </div>
  );
}

function DisplayName({ name }: { name: string }) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(name);
  const [saving, setSaving] = useState(false);

  if (!editing) {
    return (
      <div className="flex items-center gap-2">
        <h1 className="truncate text-2xl font-bold" data-testid="profile-name">
          {name}
        </h1>
        <button
          type="button"
          title="Görünen adı düzenle"
          aria-label="Görünen adı düzenle"
          className="rounded-lg p-1.5 text-gray-500 hover:bg-gray-100 dark:hover:bg-white/10"
          onClick={() => {
            setDraft(name);
            setEditing(true);
          }}
        >
          <Pencil size={16} aria-hidden="true" />
        </button>
      </div>
    );
  }

  const save = async () => {
    if (saving) return;
    setSaving(true);
    const saved = await saveDisplayName(draft);
    setSaving(false);
    if (saved) setEditing(false);
  };

  return (
    <form
      className="space-y-2"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <label htmlFor="profile-display-name" className="block text-sm font-medium">
        Görünen ad
      </label>
      <input
        id="profile-display-name"
        value={draft}
        placeholder="Görünen adınız"
        minLength={2}
        maxLength={NAME_MAX}
        autoComplete="nickname"
        autoFocus
        className="w-full max-w-sm rounded-lg border border-gray-200 bg-white px-3 py-2 outline-none focus:border-blue-500 dark:border-white/10 dark:bg-white/5"
        onChange={(event) => setDraft(event.target.value)}
      />
      <div className="flex gap-2">
        <button
          type="submit"
          disabled={saving}
          className="rounded-lg bg-blue-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-blue-700 disabled:opacity-50"
        >
          Kaydet
        </button>
        <button
          type="button"
          className="rounded-lg border border-gray-200 px-3 py-1.5 text-sm hover:bg-gray-100 dark:border-white/10 dark:hover:bg-white/5"
          onClick={() => {
            setDraft(name);
            setEditing(false);
          }}
        >
          İptal
        </button>
      </div>
    </form>
  );
}

function Statistic({ value, label }: { value: number; label: string }) {
  return (
    <div className="rounded-xl border border-gray-200 px-4 py-3 text-center dark:border-white/10">
      <div className="text-xl font-bold">{value}</div>
      <div className="text-xs text-gray-500">{label}</div>
    </div>
  );
}

/** The own profile page: photo, display name, statistics and the five tabs. */
export function ProfilePage() {
  const user = useAppStore((state) => state.user);
  const onlineUsers = useAppStore((state) => state.onlineUsers);
  const friends = useSocialStore((state) => state.friends);
  const unseen = useUnseenRequests();
  const [tab, setTab] = useState<ProfileTab>('posts');
  useOwnPostsLoad();
  const postCount = useOwnPostCount();
  const online = new Set(onlineUsers);
  const onlineFriends = friends.filter((f) => online.has(String(f.id))).length;
  const name = user?.name ?? '';

  return (
    <div className="mx-auto w-full max-w-3xl space-y-5 p-6" data-testid="profile-page">
      <div className="flex items-center gap-5">
        <ProfilePhoto name={name} image={user?.profileImage || user?.picture} />
        <div className="min-w-0 flex-1">
          {/* Keyed by the stored name, so the field follows it while not editing. */}
          <DisplayName key={name} name={name} />
          {user?.email && <p className="mt-1 text-sm text-gray-500">{user.email}</p>}
        </div>
      </div>

      <section aria-label="İstatistikler">
        <h2 className="mb-2 text-sm font-semibold uppercase tracking-wide text-gray-500">
          İstatistikler
        </h2>
        <div className="grid grid-cols-3 gap-3">
          <Statistic value={postCount} label="Paylaşım" />
          <Statistic value={friends.length} label="Arkadaş" />
          <Statistic value={onlineFriends} label="Çevrimiçi" />
        </div>
      </section>

      <div
        role="tablist"
        className="flex flex-wrap gap-1 border-b border-gray-200 dark:border-white/10"
      >
        {TABS.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-tab={id}
            aria-selected={tab === id}
            className={`-mb-px flex items-center gap-1.5 border-b-2 px-3 py-2 text-sm font-medium ${
              tab === id
                ? 'border-blue-600 text-blue-600 dark:text-blue-400'
                : 'border-transparent text-gray-600 hover:text-gray-900 dark:text-gray-400 dark:hover:text-gray-200'
            }`}
            onClick={() => setTab(id)}
          >
            {label}
            {id === 'friends' && unseen > 0 && (
              <span
                data-testid="profile-friends-tab-badge"
                className="rounded-full bg-rose-500 px-1.5 text-xs font-semibold text-white"
              >
                {badgeText(unseen)}
              </span>
            )}
          </button>
        ))}
      </div>

      <div>
        {tab === 'posts' && <OwnPostsTab />}
        {tab === 'saved' && <SavedPostsTab />}
        {tab === 'stories' && <OwnStoriesTab />}
        {tab === 'groups' && <ProfileGroupsTab />}
        {tab === 'friends' && <ProfileFriendsTab />}
      </div>
    </div>
  );
}
