import { Headphones, HeadphoneOff, LogOut, Mic, MicOff } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { Avatar } from '../../components/Avatar';
import {
  chooseStatusInSidebar,
  shownStatus,
  sidebarStatusChoice,
  StatusMenuSection,
} from '../../presence';
import { useAppStore, useShallow } from '../../store';
import { toggleHeadphones, toggleMicrophone } from './audioSwitches';

export function UserPanel({
  menuOpen,
  onMenuOpen,
  onMenuClose,
}: {
  menuOpen: boolean;
  onMenuOpen: () => void;
  onMenuClose: () => void;
}) {
  const s = useAppStore(
    useShallow((state) => ({
      user: state.user,
      userStatus: state.userStatus,
      micEnabled: state.micEnabled,
      audioOutputEnabled: state.audioOutputEnabled,
    })),
  );
  const status = shownStatus(s.user, s.userStatus);
  const choice = sidebarStatusChoice(status);
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onMenuClose);
  useEffect(() => {
    close.current = onMenuClose;
  });

  useEffect(() => {
    if (!menuOpen) return;
    const onPress = (event: MouseEvent) => {
      if (panel.current && !panel.current.contains(event.target as Node)) close.current();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [menuOpen]);

  const micOn = s.micEnabled;
  const outputOn = s.audioOutputEnabled;
  const iconButton = 'rounded-md p-1.5 hover:bg-gray-200 dark:hover:bg-white/10';

  return (
    <div
      ref={panel}
      className="relative flex items-center gap-1 border-t border-gray-200 p-2 dark:border-white/10"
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
          <span className="block truncate text-sm font-medium">{s.user?.name}</span>
          <span data-testid="user-status-label" className="block truncate text-xs text-gray-500">
            {choice.label}
          </span>
        </span>
      </button>
      <button
        type="button"
        className={iconButton}
        title={micOn ? 'Mikrofonu Kapat' : 'Mikrofonu Aç'}
        aria-label={micOn ? 'Mikrofonu Kapat' : 'Mikrofonu Aç'}
        onClick={toggleMicrophone}
      >
        {micOn ? <Mic size={16} /> : <MicOff size={16} className="text-red-500" />}
      </button>
      <button
        type="button"
        className={iconButton}
        title={outputOn ? 'Kulaklığı Kapat' : 'Kulaklığı Aç'}
        aria-label={outputOn ? 'Kulaklığı Kapat' : 'Kulaklığı Aç'}
        onClick={toggleHeadphones}
      >
        {outputOn ? <Headphones size={16} /> : <HeadphoneOff size={16} className="text-red-500" />}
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
  );
}
