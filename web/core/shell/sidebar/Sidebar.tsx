import { useState, type ReactNode } from 'react';
import { publicAsset } from '../../publicAsset';
import { useAppStore } from '../../store';
import type { PageId } from '../../types';
import { badgeText, PAGES } from '../mainPages';
import { UserPanel, type UserPanelMenus } from './UserPanel';

/** A count shown on a page button ("99+" above 99); features supply them. */
export type PageBadges = Partial<Record<PageId, number>>;

function NavButtons({ badges }: { badges: PageBadges }) {
  const activePage = useAppStore((state) => state.activePage);
  return (
    <nav aria-label="Sayfalar" className="space-y-0.5 px-2">
      {PAGES.map(({ id, label, icon: Icon }) => {
        const active = activePage === id;
        return (
          <button
            key={id}
            type="button"
            data-page={id}
            aria-current={active ? 'page' : undefined}
            className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm font-medium ${
              active
                ? 'bg-blue-600 text-white'
                : 'text-gray-700 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-white/5'
            }`}
            onClick={() => {
              const state = useAppStore.getState();
              if (id === 'messages') state.setSelectedFriend(null);
              if (id === 'groups') state.setSelectedGroupId(null);
              state.setActivePage(id);
            }}
          >
            <Icon size={18} aria-hidden="true" />
            <span className="flex-1 text-left">{label}</span>
            {(badges[id] ?? 0) > 0 && (
              <span
                data-testid={`${id}-badge`}
                className="rounded-full bg-red-500 px-1.5 text-xs font-semibold text-white"
              >
                {badgeText(badges[id] ?? 0)}
              </span>
            )}
          </button>
        );
      })}
    </nav>
  );
}

export interface SidebarProps {
  /** The features' sections under the page buttons (friends, groups). */
  children?: ReactNode;
  badges?: PageBadges;
  /** A feature's controls in the user panel (the audio switches and their menus). */
  userPanelControls?: (menus: UserPanelMenus) => ReactNode;
}

/** Logo, page buttons, the features' sections and the user panel. */
export function Sidebar({ children, badges = {}, userPanelControls }: SidebarProps) {
  const [openMenu, setOpenMenu] = useState<string | null>(null);

  return (
    <aside
      data-testid="sidebar"
      className="flex w-64 shrink-0 flex-col border-r border-gray-200 bg-white dark:border-white/10 dark:bg-surface-raised"
    >
      <div className="flex items-center gap-2 px-4 py-4">
        <img src={publicAsset('logo.png')} alt="" width={32} height={32} className="rounded-lg" />
        <span className="text-lg font-bold tracking-tight">Velmora</span>
      </div>
      <div className="min-h-0 flex-1 space-y-3 overflow-y-auto pb-3">
        <NavButtons badges={badges} />
        {children}
      </div>
      <UserPanel openMenu={openMenu} setOpenMenu={setOpenMenu} controls={userPanelControls} />
    </aside>
  );
}
