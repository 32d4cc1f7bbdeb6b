import { Loader2, Plus, Search, Users } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Avatar } from '../../core/components/Avatar';
import { ConfirmModal } from '../../core/shell';
import { useAppStore } from '../../core/store';
import { refId } from '../model';
import { deleteOrLeave, joinGroup, openGroup, refreshGroupLists } from '../groupActions';
import { useGroupsStore } from '../store';
import type { GroupSummary } from '../types';
import { matchesGroupSearch } from '../groupLists';
import { useOpenGroupSearch } from './openGroupSearch';

type Tab = 'all' | 'mine' | 'discover';

type Pending = { group: GroupSummary; asCreator: boolean } | null;

/** The groups page: own and public groups, search, creation, joining, leaving and deleting. */
export function GroupsPage() {
  const [tab, setTab] = useState<Tab>('all');
  const [pending, setPending] = useState<Pending>(null);
  const [busyRow, setBusyRow] = useState<string | null>(null);
  const { myGroups, publicGroups, groupSearchQuery, groupsLoading, joiningGroupId } =
    useGroupsStore();
  const ownId = useAppStore((s) => String(s.user?._id ?? s.user?.id ?? ''));

  useEffect(() => {
    void refreshGroupLists();
  }, []);

  const mine = myGroups.filter((g) => matchesGroupSearch(g, groupSearchQuery));
  const search = useOpenGroupSearch(groupSearchQuery, publicGroups);
  const memberOf = new Set(myGroups.map((g) => g._id));
  const open = search.groups.filter((g) => !memberOf.has(g._id));
  const tabs: [Tab, string, number][] = [
    ['all', 'Tümü', myGroups.length + publicGroups.length],
    ['mine', 'Gruplarım', myGroups.length],
    ['discover', 'Keşfet', publicGroups.length],
  ];

  const confirmPending = () => {
    const job = pending;
    setPending(null);
    if (!job) return;
    const id = job.group._id;
    setBusyRow(id);
    void deleteOrLeave(id, job.asCreator).finally(() => setBusyRow(null));
  };

  const mineRow = (group: GroupSummary) => {
    const isCreator = refId(group.creator) === ownId && ownId !== '';
    return (
      <li
        key={group._id}
        data-testid="my-group-row"
        className="flex items-center gap-3 rounded-xl bg-white p-3 shadow-sm dark:bg-gray-800"
      >
        <button
          type="button"
          className="flex min-w-0 flex-1 items-center gap-3 text-left"
          onClick={() => openGroup(group._id)}
        >
          <Avatar name={group.groupName} image={group.groupImage} size={44} />
          <span className="min-w-0 flex-1">
            <span className="flex items-center gap-2">
              <span className="truncate font-semibold">{group.groupName}</span>
              <span className="rounded bg-gray-200 px-1.5 text-xs dark:bg-white/10">
                {group.isOpen ? 'Açık' : 'Kapalı'}
              </span>
              {isCreator && <span className="text-xs text-yellow-600">Kurucu</span>}
            </span>
            <span className="block truncate text-sm text-gray-500">{group.groupDescription}</span>
            <span className="block text-xs text-gray-500">{group.memberCount} üye</span>
          </span>
        </button>
        {busyRow === group._id ? (
          <Loader2 size={16} className="animate-spin" aria-label="İşleniyor" />
        ) : isCreator ? (
          <button
            type="button"
            title="Grubu Sil"
            className="rounded-lg px-3 py-1 text-sm text-red-600 hover:bg-red-50 dark:hover:bg-red-900/20"
            onClick={() => setPending({ group, asCreator: true })}
          >
            Sil
          </button>
        ) : (
          <button
            type="button"
            title="Gruptan Ayrıl"
            className="rounded-lg px-3 py-1 text-sm text-gray-600 hover:bg-gray-100 dark:hover:bg-white/10"
            onClick={() => setPending({ group, asCreator: false })}
          >
            Ayrıl
          </button>
        )}
      </li>
    );
  };

  const discoverRow = (group: GroupSummary) => (
    <li
      key={group._id}
      data-testid="public-group-row"
      className="flex items-center gap-3 rounded-xl bg-white p-3 shadow-sm dark:bg-gray-800"
    >
      <Avatar name={group.groupName} image={group.groupImage} size={44} />
      <span className="min-w-0 flex-1">
        <span className="block truncate font-semibold">{group.groupName}</span>
        <span className="block truncate text-sm text-gray-500">{group.groupDescription}</span>
        <span className="block text-xs text-gray-500">{group.memberCount} üye</span>
      </span>
      <button
        type="button"
        disabled={joiningGroupId !== null}
        className="rounded-lg bg-blue-600 px-3 py-1.5 text-sm text-white disabled:opacity-60"
        onClick={() => void joinGroup(group._id)}
      >
        {joiningGroupId === group._id ? 'Katılıyor...' : 'Gruba Katıl'}
      </button>
    </li>
  );

  const showMine = tab !== 'discover';
  const showOpen = tab !== 'mine';
  return (
    <div className="mx-auto max-w-3xl p-6" data-testid="groups-page">
      <div className="mb-4 flex items-center justify-between">
        <h1 className="text-2xl font-bold">Gruplar</h1>
        <button
          type="button"
          className="flex items-center gap-1 rounded-lg bg-blue-600 px-3 py-2 text-sm text-white"
          onClick={() => useGroupsStore.getState().setShowCreateGroupModal(true)}
        >
          <Plus size={16} /> Grup Oluştur
        </button>
      </div>
      <label className="mb-4 flex items-center gap-2 rounded-xl bg-gray-100 px-3 py-2 dark:bg-white/5">
        <Search size={16} className="text-gray-400" />
        <input
          value={groupSearchQuery}
          placeholder="Grup ara..."
          onChange={(e) => useGroupsStore.getState().setGroupSearchQuery(e.target.value)}
          className="flex-1 bg-transparent text-sm outline-none"
        />
      </label>
      <div role="tablist" className="mb-4 flex gap-2">
        {tabs.map(([id, label, count]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={`rounded-lg px-3 py-1.5 text-sm ${
              tab === id ? 'bg-blue-600 text-white' : 'bg-gray-100 dark:bg-white/5'
            }`}
            onClick={() => setTab(id)}
          >
            {label} ({count})
          </button>
        ))}
      </div>
      {groupsLoading && myGroups.length + publicGroups.length === 0 ? (
        <ul aria-busy="true" className="space-y-2">
          {[0, 1, 2].map((i) => (
            <li key={i} className="h-16 animate-pulse rounded-xl bg-gray-100 dark:bg-white/5" />
          ))}
        </ul>
      ) : (
        <>
          {showMine && mine.length > 0 && (
            <section className="mb-6">
              <h2 className="mb-2 flex items-center gap-1 text-sm font-semibold text-gray-500">
                <Users size={14} /> Gruplarım
              </h2>
              <ul className="space-y-2">{mine.map(mineRow)}</ul>
            </section>
          )}
          {showOpen && (
            <section>
              <h2 className="mb-2 text-sm font-semibold text-gray-500">Keşfet</h2>
              {open.length === 0 && search.searching ? (
                <p className="flex items-center gap-2 text-sm text-gray-500" aria-busy="true">
                  <Loader2 size={14} className="animate-spin" /> Aranıyor...
                </p>
              ) : open.length === 0 ? (
                <p className="text-sm text-gray-500">
                  {search.failed
                    ? 'Arama yapılamadı'
                    : groupSearchQuery.trim()
                      ? 'Sonuç bulunamadı'
                      : 'Henüz keşfedilecek açık grup yok'}
                </p>
              ) : (
                <ul className="space-y-2" data-testid="public-group-list">
                  {open.map(discoverRow)}
                </ul>
              )}
              {search.hasMore && !search.searching && (
                <button
                  type="button"
                  data-testid="public-groups-more"
                  disabled={search.loadingMore}
                  className="mt-3 w-full rounded-lg bg-gray-100 py-2 text-sm disabled:opacity-60 dark:bg-white/5"
                  onClick={search.loadMore}
                >
                  {search.loadingMore ? 'Yükleniyor...' : 'Daha fazla göster'}
                </button>
              )}
              {search.failed && open.length > 0 && (
                <p className="mt-2 text-sm text-red-600">Arama yapılamadı</p>
              )}
            </section>
          )}
        </>
      )}
      <ConfirmModal
        open={pending !== null}
        title={pending?.asCreator ? 'Grubu Sil' : 'Gruptan Ayrıl'}
        message={
          pending?.asCreator
            ? `"${pending.group.groupName}" grubunu kalıcı olarak silmek istediğinize emin misiniz? Tüm kanallar ve mesajlar silinecek, bu işlem geri alınamaz.`
            : `"${pending?.group.groupName ?? ''}" grubundan ayrılmak istediğinize emin misiniz?`
        }
        confirmLabel={pending?.asCreator ? 'Evet, Sil' : 'Ayrıl'}
        danger
        onCancel={() => setPending(null)}
        onConfirm={confirmPending}
      />
    </div>
  );
}
