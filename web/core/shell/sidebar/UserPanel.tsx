import { LogOut } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { Avatar } from '../../components/Avatar';
import {
  chooseStatusInSidebar,
  shownStatus,
  sidebarStatusChoice,
  StatusMenuSection,
} from '../../presence';
import { useAppStore, useShallow } from '../../store';

/**
 * The panel's menus: one open at a time (the user menu is "user"; a feature's controls use their
 * own names). A press outside the panel closes whichever is open.
 */
export interface UserPanelMenus {
  openMenu: string | null;
  setOpenMenu: (menu: string | null) => void;
}

export function UserPanel({
  openMenu,
  setOpenMenu,
  controls,
}: UserPanelMenus & {
  /** A feature's controls between the user and the sign-out button (the audio switches). */
  controls?: (menus: UserPanelMenus) => ReactNode;
}) {
  const s = useAppStore(
    useShallow((state) => ({
      user: state.user,
      userStatus: state.userStatus,
    })),
  );
  const menuOpen = openMenu === 'user';
  const anyMenuOpen = openMenu !== null;
  const onMenuOpen = () => setOpenMenu('user');
  const onMenuClose = () => setOpenMenu(null);
  const status = shownStatus(s.user, s.userStatus);
  const choice = sidebarStatusChoice(status);
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onMenuClose);
  useEffect(() => {
    close.current = onMenuClose;
  });

  useEffect(() => {
    if (!anyMenuOpen) return;
    const onPress = (event: MouseEvent) => {
      if (panel.current && !panel.current.contains(event.target as Node)) close.current();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [anyMenuOpen]);

  const iconButton = 'rounded-md p-1.5 hover:bg-gray-200 dark:hover:bg-white/10';

  return (
    <div
      ref={panel}
      className="relative flex flex-col gap-1 border-t border-gray-200 p-2 dark:border-white/10"
    >
      {menuOpen && (
        <div
          role="menu"
          data-testid="user-menu"
          className="absolute bottom-full left-2 z-[1000] mb-2 w-56 rounded-lg border border-gray-200 bg-white py-1 shadow-xl dark:border-gray-700 dark:bg-gray-800"
        >
          <button
            type="button"
            role="menuitem"
            className="w-full px-3 py-2 text-left text-sm hover:bg-gray-100 dark:hover:bg-gray-700"
            onClick={() => {
              onMenuClose();
              useAppStore.getState().setActivePage('profile');
            }}
          >
            Profili Düzenle
          </button>
          <div className="my-1 border-t border-gray-200 dark:border-gray-700" />
          <StatusMenuSection
            current={choice.value}
            onChoose={(value) => {
              onMenuClose();
              void chooseStatusInSidebar(value);
            }}
          />
        </div>
      )}
      {/* The name and status get the panel's whole width; the switches sit on a row of their own. */}
      <div className="flex items-center gap-1">
        <button
          type="button"
          title="Profil ve durum"
          data-testid="user-panel"
          className="flex min-w-0 flex-1 items-center gap-2 rounded-lg p-1 text-left hover:bg-gray-100 dark:hover:bg-white/5"
          onClick={() => (menuOpen ? onMenuClose() : onMenuOpen())}
        >
          <div className="relative shrink-0">
            <Avatar name={s.user?.name} image={s.user?.profileImage || s.user?.picture} size={32} />
            <span
              className={`absolute -bottom-0.5 -right-0.5 h-2.5 w-2.5 rounded-full border-2 border-white dark:border-surface-raised ${choice.dotClass}`}
              aria-hidden="true"
            />
          </div>
          <span className="min-w-0">
            <span data-testid="user-panel-name" className="block truncate text-sm font-medium">
              {s.user?.name}
            </span>
            <span data-testid="user-status-label" className="block truncate text-xs text-gray-500">
              {choice.label}
            </span>
          </span>
        </button>
        <button
          type="button"
          className={iconButton}
          title="Çıkış yap"
          aria-label="Çıkış yap"
          onClick={() => useAppStore.getState().logout()}
        >
          <LogOut size={16} />
        </button>
      </div>
      <div className="flex flex-wrap items-center gap-0.5" data-testid="user-panel-controls">
        {controls?.({ openMenu, setOpenMenu })}
      </div>
    </div>
  );
}
