import { AudioSettingsSection, CallLayer, useCallOverlayActive, UserPanelAudio } from '../calls';
import { ComingSoonPage, knownPage, NavigationHeader, SettingsPage, Sidebar } from '../core/shell';
import { useAppStore, useShallow } from '../core/store';
import type { PageId } from '../core/types';
import { ExplorePage, FeedPage } from '../feed';
import {
  CreateGroupModal,
  GroupDetailPage,
  GroupsPage,
  GroupsSection,
  InviteOverlay,
  useGroupsStore,
  VoiceRoomLayer,
} from '../groups';
import { ChatDock, MessagesPage, OfferStack, P2PProvider } from '../messaging';
import {
  FriendsPage,
  FriendsSection,
  ProfilePage,
  UserProfileView,
  useFriendEvents,
  useUnseenRequests,
} from '../social';

const TITLES: Record<PageId, string> = {
  home: 'Ana Sayfa',
  explore: 'Keşfet',
  friends: 'Arkadaşlar',
  messages: 'Mesajlar',
  groups: 'Gruplar',
  profile: 'Profil',
  settings: 'Ayarlar',
};

function PageView({ page }: { page: PageId }) {
  if (page === 'settings') return <SettingsPage audioSection={<AudioSettingsSection />} />;
  if (page === 'messages') return <MessagesPage />;
  if (page === 'friends') return <FriendsPage />;
  if (page === 'profile') return <ProfilePage />;
  if (page === 'home') return <FeedPage />;
  if (page === 'explore') return <ExplorePage />;
  if (page === 'groups') return <GroupsPage />;
  return <ComingSoonPage title={TITLES[page]} />;
}

/** Group offers of transfers are taken unasked only for groups the user is in. */
const isMyGroup = (groupId: string) =>
  useGroupsStore.getState().myGroups.some((group) => String(group._id) === groupId);

/** Header across the top, sidebar on the left, the page of `activePage` in the main area. */
export function MainLayout({ rememberedGroupId }: { rememberedGroupId: string | null }) {
  const { activePage, viewingUserId, selectedGroupId } = useAppStore(
    useShallow((state) => ({
      activePage: state.activePage,
      viewingUserId: state.viewingUserId,
      selectedGroupId: state.selectedGroupId,
    })),
  );
  const page = knownPage(activePage);
  // Friend events keep the lists live for as long as the signed-in layout is shown.
  useFriendEvents();
  const unseenRequests = useUnseenRequests();
  const groupShown = viewingUserId === null && page === 'groups' && selectedGroupId !== null;
  const callOverlayActive = useCallOverlayActive();

  return (
    <P2PProvider isMyGroup={isMyGroup}>
      <div
        data-testid="main-layout"
        data-active-page={page}
        className="flex h-screen flex-col overflow-hidden"
      >
        <NavigationHeader />
        <div className="flex min-h-0 flex-1">
          <Sidebar
            badges={{ profile: unseenRequests }}
            userPanelControls={(menus) => <UserPanelAudio {...menus} />}
          >
            <FriendsSection />
            <GroupsSection />
          </Sidebar>
          <main className="relative min-w-0 flex-1 overflow-y-auto" data-testid="main-area">
            {viewingUserId !== null ? (
              <UserProfileView key={viewingUserId} userId={viewingUserId} />
            ) : (
              !groupShown && <PageView page={page} />
            )}
            {rememberedGroupId !== null && (
              <div hidden={!groupShown} className="h-full" data-testid="remembered-group">
                <GroupDetailPage groupId={rememberedGroupId} shown={groupShown} />
              </div>
            )}
          </main>
        </div>
        {/* The dock keeps its state but steps aside while a call rings, runs or is minimised;
            it lives in a portal of its own, so it is hidden there. */}
        <ChatDock
          hidden={callOverlayActive}
          renderGroupChat={(groupId) => <GroupDetailPage groupId={groupId} embeddedInDock />}
        />
        <CallLayer />
        <VoiceRoomLayer />
        <CreateGroupModal />
        <InviteOverlay />
        <OfferStack />
      </div>
    </P2PProvider>
  );
}
