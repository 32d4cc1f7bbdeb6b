import { Crown, X } from 'lucide-react';
import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type RefObject,
} from 'react';
import { Avatar } from '../../core/components/Avatar';
import { statusText } from '../../core/presence';
import { useAppStore } from '../../core/store';
import { groupPath, groupRequest } from '../api';
import type { GroupMember } from '../model';
import { RoleAssignMenu } from '../structure/RoleAssignMenu';
import { useStableHandler } from '../useStableHandler';
import { useGroupPage } from './groupPage';
import { memberGroups } from './memberGroups';
import { addFriend, memberName, sameMemberView } from './members';
import {
  MEMBER_HEADER_HEIGHT,
  MEMBER_ROW_HEIGHT,
  keyTarget,
  layoutMembers,
  rowTop,
  scrollToShow,
  visibleRows,
} from './memberWindow';

type Menu = { x: number; y: number; member: GroupMember; roles: boolean } | null;

/** The member menu at the pointer, kept inside the window; Escape or a click outside closes it. */
export function MemberMenu({
  menu,
  onClose,
  onRoles,
}: {
  menu: NonNullable<Menu>;
  onClose: () => void;
  onRoles: () => void;
}) {
  const page = useGroupPage();
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: menu.x, top: menu.y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    setPos({
      left: Math.max(4, Math.min(menu.x, window.innerWidth - width - 4)),
      top: Math.max(4, Math.min(menu.y, window.innerHeight - height - 4)),
    });
  }, [menu.x, menu.y, menu.roles]);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [onClose]);
  // The current entry, so role checks follow reloads while the menu is open.
  const member =
    page.group.members.find((m) => m.memberID._id === menu.member.memberID._id) ?? menu.member;
  const userId = member.memberID._id;
  const isSelf = userId === page.ownId;
  const isCreator = userId === page.group.creatorId;
  const item = (label: string, run: () => void, danger = false) => (
    <button
      type="button"
      className={`block w-full rounded px-2 py-1 text-left hover:bg-black/5 dark:hover:bg-white/10 ${danger ? 'text-red-500' : ''}`}
      onClick={() => {
        run();
        if (label !== 'Rolleri Yönet') onClose();
      }}
    >
      {label}
    </button>
  );
  return (
    <div
      ref={ref}
      role="menu"
      style={{ left: pos.left, top: pos.top }}
      className="fixed z-[700] min-w-[12rem] rounded-lg bg-white p-1 text-sm shadow-xl dark:bg-gray-800"
      data-testid="member-menu"
    >
      {menu.roles ? (
        <RoleAssignMenu member={member} onBack={onRoles} />
      ) : (
        <>
          <div className="px-2 py-1 font-semibold">{memberName(member)}</div>
          {item('Profili Görüntüle', () => page.openProfile(userId))}
          {!isSelf &&
            item('Mesaj Gönder', () =>
              page.openDirect(userId, member.memberID.name, member.memberID.profileImage),
            )}
          {!isSelf && item('Arkadaş Ekle', () => void addFriend(userId))}
          {page.perms.manageRoles && item('Rolleri Yönet', onRoles)}
          {!isSelf &&
            !isCreator &&
            page.perms.kickMembers &&
            item(
              'Gruptan At',
              () =>
                void page.act(
                  () =>
                    groupRequest('post', groupPath(page.group._id, 'kick'), {
                      targetUserId: userId,
                    }),
                  'Üye atılamadı',
                ),
              true,
            )}
        </>
      )}
    </div>
  );
}

interface MemberRowProps {
  member: GroupMember;
  /** Position among all members, for keyboard moves. */
  index: number;
  /** Offset within its section. */
  top: number;
  online: boolean;
  creator: boolean;
  onOpen: (userId: string) => void;
  onMenu: (member: GroupMember, event: ReactMouseEvent) => void;
}

/** One member, at a fixed height so the list can place rows without measuring them. */
const MemberRow = memo(function MemberRow({
  member,
  index,
  top,
  online,
  creator,
  onOpen,
  onMenu,
}: MemberRowProps) {
  return (
    <button
      type="button"
      data-testid="member-row"
      data-index={index}
      onClick={() => onOpen(member.memberID._id)}
      onContextMenu={(e) => onMenu(member, e)}
      style={{ top, height: MEMBER_ROW_HEIGHT }}
      className="absolute inset-x-0 flex items-center gap-2 overflow-hidden rounded px-1 text-left hover:bg-black/5 focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500 dark:hover:bg-white/5"
    >
      <span className="relative">
        <Avatar
          name={member.memberID.name}
          image={member.memberID.profileImage ?? member.memberID.picture}
          size={28}
        />
        {online && (
          <span className="absolute -bottom-0.5 -right-0.5 h-2.5 w-2.5 rounded-full border-2 border-gray-50 bg-green-500 dark:border-gray-900" />
        )}
      </span>
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-1 truncate text-sm">
          {memberName(member)}
          {creator && <Crown size={12} className="text-yellow-500" aria-label="Kurucu" />}
        </span>
        {member.memberID.status && statusText(member.memberID.status) && (
          <span className="block truncate text-xs text-gray-500">
            {statusText(member.memberID.status)}
          </span>
        )}
      </span>
    </button>
  );
}, sameRow);

function sameRow(a: MemberRowProps, b: MemberRowProps): boolean {
  return (
    sameMemberView(a.member, b.member) &&
    a.index === b.index &&
    a.top === b.top &&
    a.online === b.online &&
    a.creator === b.creator &&
    a.onOpen === b.onOpen &&
    a.onMenu === b.onMenu
  );
}

/** Before the first measurement (or without layout, as in tests) a tall view is assumed. */
const ASSUMED_VIEW_HEIGHT = 1200;

/** The list's scroll position and height, followed through scrolling and resizing. */
function useListView(ref: RefObject<HTMLDivElement | null>) {
  const [view, setView] = useState({ top: 0, height: ASSUMED_VIEW_HEIGHT });
  const refresh = useStableHandler(() => {
    const el = ref.current;
    if (!el) return;
    const next = { top: el.scrollTop, height: el.clientHeight || ASSUMED_VIEW_HEIGHT };
    setView((v) => (v.top === next.top && v.height === next.height ? v : next));
  });
  useLayoutEffect(() => {
    const el = ref.current;
    refresh();
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => refresh());
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, refresh]);
  return { ...view, refresh };
}

/** The member list on the right, grouped by highest role; only the rows near the view exist. */
export function GroupMemberSidebar() {
  const page = useGroupPage();
  const onlineUsers = useAppStore((s) => s.onlineUsers);
  const [menu, setMenu] = useState<Menu>(null);
  const { group, ownId } = page;
  const onlineIds = useMemo(() => new Set(onlineUsers), [onlineUsers]);
  const isOnline = (id: string) => id === ownId || onlineIds.has(id);
  const online = group.members.filter((m) => isOnline(m.memberID._id)).length;
  const sections = useMemo(() => memberGroups(group.members, group.roles), [group]);
  const layout = useMemo(() => layoutMembers(sections), [sections]);
  const list = useRef<HTMLDivElement>(null);
  const view = useListView(list);
  const focusNext = useRef<number | null>(null);
  // After a keyboard move the target row is rendered by now: focus it.
  useEffect(() => {
    const index = focusNext.current;
    if (index === null) return;
    const row = list.current?.querySelector<HTMLElement>(`[data-index="${index}"]`);
    if (row) {
      focusNext.current = null;
      row.focus();
    }
  });
  const onKeyDown = (e: ReactKeyboardEvent) => {
    const el = list.current;
    const from = Number((e.target as HTMLElement).dataset?.index);
    if (!el || !Number.isInteger(from)) return;
    const pageRows = Math.max(1, Math.floor(view.height / MEMBER_ROW_HEIGHT) - 1);
    const to = keyTarget(e.key, from, layout.count, pageRows);
    if (to === null) return;
    e.preventDefault();
    const top = scrollToShow(rowTop(layout, to), el.scrollTop, el.clientHeight || view.height);
    if (top !== el.scrollTop) el.scrollTop = top;
    const row = el.querySelector<HTMLElement>(`[data-index="${to}"]`);
    if (row) {
      row.focus();
      return;
    }
    // Rendered once the view follows the new scroll position.
    focusNext.current = to;
    view.refresh();
  };
  const onOpen = useStableHandler((userId: string) => page.openProfile(userId));
  const onMenu = useStableHandler((member: GroupMember, e: ReactMouseEvent) => {
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, member, roles: false });
  });
  return (
    <aside
      className="flex w-56 shrink-0 flex-col border-l border-gray-200 bg-gray-50 dark:border-white/10 dark:bg-gray-900"
      data-testid="group-member-sidebar"
    >
      <header className="flex items-center justify-between p-3">
        <span className="font-semibold">
          Üyeler{' '}
          <span className="text-gray-500" data-testid="member-count">
            — {group.members.length}
          </span>
        </span>
        <button
          type="button"
          title="Üye listesini kapat"
          aria-label="Üye listesini kapat"
          onClick={page.toggleMembers}
        >
          <X size={14} />
        </button>
      </header>
      <div className="flex items-center gap-1 px-3 pb-2 text-xs text-gray-500">
        <span className="h-2 w-2 rounded-full bg-green-500" /> {online} Çevrimiçi
      </div>
      <div
        ref={list}
        onScroll={view.refresh}
        onKeyDown={onKeyDown}
        className="min-h-0 flex-1 overflow-y-auto px-2 pb-2"
        data-testid="member-list"
      >
        <div className="relative" style={{ height: layout.height }}>
          {layout.sections.map((placed) => {
            const { section } = placed;
            const height = MEMBER_HEADER_HEIGHT + section.members.length * MEMBER_ROW_HEIGHT;
            if (placed.top + height < view.top || placed.top > view.top + view.height) return null;
            const { from, to } = visibleRows(placed, view.top, view.height);
            return (
              <section
                key={section.key}
                data-testid="member-group"
                data-role={section.name}
                className="absolute inset-x-0"
                style={{ top: placed.top, height }}
              >
                <h3
                  className="flex items-end px-1 text-xs font-semibold uppercase"
                  style={{ color: section.color, height: MEMBER_HEADER_HEIGHT }}
                >
                  {section.name} — {section.members.length}
                </h3>
                {section.members.slice(from, to).map((member, i) => (
                  <MemberRow
                    key={member._id || member.memberID._id}
                    member={member}
                    index={placed.first + from + i}
                    top={MEMBER_HEADER_HEIGHT + (from + i) * MEMBER_ROW_HEIGHT}
                    online={isOnline(member.memberID._id)}
                    creator={member.memberID._id === group.creatorId}
                    onOpen={onOpen}
                    onMenu={onMenu}
                  />
                ))}
              </section>
            );
          })}
        </div>
      </div>
      {menu && (
        <MemberMenu
          menu={menu}
          onClose={() => setMenu(null)}
          onRoles={() => setMenu((m) => (m ? { ...m, roles: !m.roles } : m))}
        />
      )}
    </aside>
  );
}
