/**
 * The one global store of the web interface. Screens read it through selectors; non-screen code
 * uses getState/setState. Part of it is persisted under "velmora-desktop-store".
 */
import type { Socket } from 'socket.io-client';
import { SERVICE_ORIGIN } from '../config';
import { plainHttp, trimTrailingSlash } from '../api/plainHttp';
import { stopDesktopBridgePoll } from '../auth/desktopBridgePoll';
import {
  userIdOf,
  type CallRequest,
  type DirectMessage,
  type DockDmChat,
  type DockGroupChat,
  type FriendEntry,
  type GroupSummary,
  type NavigationSnapshot,
  type PrivacySettings,
  type SelectedFriend,
  type SocialListEntry,
  type UserRecord,
  type UserStatus,
} from '../types';
import { leaveGroupVoiceIfAny } from './groupVoiceRegistry';
import { markAllCurrentReceivedViewed } from './inboxMarker';
import { persistedTokenText, protectToken, restoreToken } from './tokenVault';
import { create, persist, type PersistStorage, type StorageValue } from './zustand';

export const STORE_KEY = 'velmora-desktop-store';
export const STORE_VERSION = 2;
const LOGOUT_TIMEOUT_MS = 3000;

export type Theme = 'dark' | 'light';
export type Language = 'tr' | 'en';

export interface AppFields {
  user: UserRecord | null;
  token: string | null;
  refreshToken: string | null;
  isAuthenticated: boolean;
  theme: Theme;
  activePage: string;
  apiBaseUrl: string;
  socket: Socket | null;
  friends: FriendEntry[];
  friendRequestsReceived: SocialListEntry[];
  friendRequestsSent: SocialListEntry[];
  blockedPeople: SocialListEntry[];
  myGroups: GroupSummary[];
  publicGroups: GroupSummary[];
  onlineUsers: string[];
  selectedFriend: SelectedFriend | null;
  messages: DirectMessage[];
  userStatus: UserStatus;
  privacySettings: PrivacySettings;
  language: Language;
  groupSearchQuery: string;
  groupsLoading: boolean;
  viewingUserId: string | null;
  joiningGroupId: string | null;
  selectedGroupId: string | null;
  dockSelectedGroupId: string | null;
  showCreateGroupModal: boolean;
  newGroupName: string;
  newGroupDescription: string;
  newGroupIsOpen: boolean;
  createGroupLoading: boolean;
  pendingOutCall: CallRequest | null;
  callOverlayActive: boolean;
  selectedMicDeviceId: string | null;
  selectedCameraDeviceId: string | null;
  selectedAudioOutputDeviceId: string | null;
  micEnabled: boolean;
  cameraEnabled: boolean;
  audioOutputEnabled: boolean;
  voiceSessionActive: boolean;
  voiceSessionMuted: boolean;
  voiceSessionDeafened: boolean;
  dockDmChat: DockDmChat | null;
  dockGroupChat: DockGroupChat | null;
  dockPendingGroupChannelId: string | null;
  dockDmClearTick: number;
  dockGroupChannelBackTick: number;
  activeDmUserId: string | null;
  inboxVersion: number;
  oneShotViewingUserRelNoneId: string | null;
}

export interface SocialLists {
  received: SocialListEntry[];
  sent: SocialListEntry[];
  blocked: SocialListEntry[];
}

export interface FriendRequestCancelPayload {
  senderId?: unknown;
  senderData?: { id?: unknown } | null;
  receiverId?: unknown;
}

export interface AppActions {
  setUser: (user: UserRecord | null) => void;
  setToken: (token: string | null) => void;
  setRefreshToken: (token: string | null) => void;
  login: (user: UserRecord, token: string, refreshToken?: string | null) => void;
  logout: () => void;
  setTheme: (theme: Theme) => void;
  toggleTheme: () => void;
  setActivePage: (page: string) => void;
  setApiBaseUrl: (url: string) => void;
  setSocket: (socket: Socket | null) => void;
  setFriends: (friends: FriendEntry[]) => void;
  setSocialLists: (lists: SocialLists) => void;
  pruneAfterFriendRequestCancel: (payload: FriendRequestCancelPayload | null | undefined) => void;
  setMyGroups: (groups: GroupSummary[]) => void;
  setPublicGroups: (groups: GroupSummary[]) => void;
  setOnlineUsers: (list: ReadonlyArray<{ userId?: unknown }>) => void;
  updateUserOnlineStatus: (userId: string, isOnline: boolean) => void;
  setSelectedFriend: (friend: SelectedFriend | null) => void;
  setMessages: (messages: DirectMessage[]) => void;
  setUserStatus: (status: UserStatus) => void;
  setPrivacySettings: (privacy: PrivacySettings) => void;
  setLanguage: (language: Language) => void;
  setGroupSearchQuery: (query: string) => void;
  setGroupsLoading: (loading: boolean) => void;
  setViewingUserId: (id: string | null) => void;
  setJoiningGroupId: (id: string | null) => void;
  setSelectedGroupId: (id: string | null) => void;
  setDockSelectedGroupId: (id: string | null) => void;
  setShowCreateGroupModal: (show: boolean) => void;
  setNewGroupName: (name: string) => void;
  setNewGroupDescription: (description: string) => void;
  setNewGroupIsOpen: (isOpen: boolean) => void;
  setCreateGroupLoading: (loading: boolean) => void;
  requestOutCall: (request: CallRequest) => void;
  clearPendingOutCall: () => void;
  setCallOverlayActive: (active: boolean) => void;
  setSelectedMicDeviceId: (id: string | null) => void;
  setSelectedCameraDeviceId: (id: string | null) => void;
  setSelectedAudioOutputDeviceId: (id: string | null) => void;
  setMicEnabled: (enabled: boolean) => void;
  setCameraEnabled: (enabled: boolean) => void;
  setAudioOutputEnabled: (enabled: boolean) => void;
  setVoiceSessionState: (active: boolean, muted: boolean, deafened: boolean) => void;
  setDockDmChat: (chat: DockDmChat | null) => void;
  setDockGroupChat: (chat: DockGroupChat | null) => void;
  setDockPendingGroupChannelId: (id: string | null) => void;
  bumpDockDmClear: () => void;
  bumpDockGroupChannelBack: () => void;
  setActiveDmUserId: (id: string | null) => void;
  bumpInbox: () => void;
  setOneShotViewingUserRelNone: (id: string | null) => void;
  applyNavigationSnapshot: (snapshot: NavigationSnapshot) => void;
  markFriendInboxViewed: () => void;
}

export type AppState = AppFields & AppActions;

export function defaultPrivacySettings(): PrivacySettings {
  return {
    lastSeenVisibility: 'friends',
    onlineVisibility: 'friendsAndGroups',
    readReceiptsEnabled: true,
  };
}

export function initialFields(): AppFields {
  return {
    user: null,
    token: null,
    refreshToken: null,
    isAuthenticated: false,
    theme: 'dark',
    activePage: 'home',
    apiBaseUrl: SERVICE_ORIGIN,
    socket: null,
    friends: [],
    friendRequestsReceived: [],
    friendRequestsSent: [],
    blockedPeople: [],
    myGroups: [],
    publicGroups: [],
    onlineUsers: [],
    selectedFriend: null,
    messages: [],
    userStatus: 'online',
    privacySettings: defaultPrivacySettings(),
    language: 'tr',
    groupSearchQuery: '',
    groupsLoading: false,
    viewingUserId: null,
    joiningGroupId: null,
    selectedGroupId: null,
    dockSelectedGroupId: null,
    showCreateGroupModal: false,
    newGroupName: '',
    newGroupDescription: '',
    newGroupIsOpen: true,
    createGroupLoading: false,
    pendingOutCall: null,
    callOverlayActive: false,
    selectedMicDeviceId: null,
    selectedCameraDeviceId: null,
    selectedAudioOutputDeviceId: null,
    micEnabled: true,
    cameraEnabled: true,
    audioOutputEnabled: true,
    voiceSessionActive: false,
    voiceSessionMuted: false,
    voiceSessionDeafened: false,
    dockDmChat: null,
    dockGroupChat: null,
    dockPendingGroupChannelId: null,
    dockDmClearTick: 0,
    dockGroupChannelBackTick: 0,
    activeDmUserId: null,
    inboxVersion: 0,
    oneShotViewingUserRelNoneId: null,
  };
}

// ---------------------------------------------------------------------------------------------
// Persistence

export const PERSISTED_FIELDS = [
  'theme',
  'token',
  'user',
  'isAuthenticated',
  'language',
  'privacySettings',
  'selectedMicDeviceId',
  'selectedCameraDeviceId',
  'selectedAudioOutputDeviceId',
  'micEnabled',
  'cameraEnabled',
  'audioOutputEnabled',
] as const satisfies ReadonlyArray<keyof AppFields>;

export type PersistedState = Pick<AppFields, (typeof PERSISTED_FIELDS)[number]>;

/** The record as written: the token member holds the host-protected text, never the token. */
function persistedSubset(state: AppFields): PersistedState {
  return {
    theme: state.theme,
    token: persistedTokenText(),
    user: state.user,
    isAuthenticated: state.isAuthenticated,
    language: state.language,
    privacySettings: state.privacySettings,
    selectedMicDeviceId: state.selectedMicDeviceId,
    selectedCameraDeviceId: state.selectedCameraDeviceId,
    selectedAudioOutputDeviceId: state.selectedAudioOutputDeviceId,
    micEnabled: state.micEnabled,
    cameraEnabled: state.cameraEnabled,
    audioOutputEnabled: state.audioOutputEnabled,
  };
}

function browserStorage(): Storage | null {
  try {
    const storage = typeof window === 'undefined' ? undefined : window.localStorage;
    return storage ?? null;
  } catch {
    return null;
  }
}

/** JSON record storage that never lets a storage failure break an update. */
function recordStorage(storage: Storage): PersistStorage<PersistedState> {
  return {
    getItem: (name) => {
      try {
        const raw = storage.getItem(name);
        return raw === null ? null : (JSON.parse(raw) as StorageValue<PersistedState>);
      } catch (error) {
        console.error(`[store] unreadable record "${name}" ignored`, error);
        return null;
      }
    },
    setItem: (name, value) => {
      try {
        storage.setItem(name, JSON.stringify(value));
      } catch (error) {
        console.warn(`[store] could not write "${name}"`, error);
      }
    },
    removeItem: (name) => {
      try {
        storage.removeItem(name);
      } catch {
        // Nothing to clean up when storage is gone.
      }
    },
  };
}

const storage = browserStorage();
const persistStorage = storage ? recordStorage(storage) : undefined;

const isTextOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';
const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);
const VISIBILITIES = ['everyone', 'friends', 'friendsAndGroups', 'nobody'];

function sanitizePrivacy(value: unknown): PrivacySettings | undefined {
  if (!isObject(value)) return undefined;
  const privacy = defaultPrivacySettings();
  if (VISIBILITIES.includes(value.lastSeenVisibility as string))
    privacy.lastSeenVisibility = value.lastSeenVisibility as PrivacySettings['lastSeenVisibility'];
  if (VISIBILITIES.includes(value.onlineVisibility as string))
    privacy.onlineVisibility = value.onlineVisibility as PrivacySettings['onlineVisibility'];
  if (typeof value.readReceiptsEnabled === 'boolean')
    privacy.readReceiptsEnabled = value.readReceiptsEnabled;
  return privacy;
}

/**
 * Persisted fields win over the defaults, one by one; a member of the wrong type is ignored so a
 * damaged record cannot break a screen.
 */
function sanitizeRecord(value: unknown): Partial<AppFields> & { storedToken: string | null } {
  const out: Partial<AppFields> & { storedToken: string | null } = { storedToken: null };
  if (!isObject(value)) return out;
  if (value.theme === 'dark' || value.theme === 'light') out.theme = value.theme;
  if (value.language === 'tr' || value.language === 'en') out.language = value.language;
  if (value.user === null || isObject(value.user)) out.user = value.user as UserRecord | null;
  if (typeof value.isAuthenticated === 'boolean') out.isAuthenticated = value.isAuthenticated;
  const privacy = sanitizePrivacy(value.privacySettings);
  if (privacy) out.privacySettings = privacy;
  for (const key of [
    'selectedMicDeviceId',
    'selectedCameraDeviceId',
    'selectedAudioOutputDeviceId',
  ] as const) {
    if (isTextOrNull(value[key])) out[key] = value[key];
  }
  for (const key of ['micEnabled', 'cameraEnabled', 'audioOutputEnabled'] as const) {
    if (typeof value[key] === 'boolean') out[key] = value[key];
  }
  if (typeof value.token === 'string' && value.token) out.storedToken = value.token;
  // Signed in without a user record is not a state any screen can show.
  if (out.isAuthenticated && !out.user) out.isAuthenticated = false;
  return out;
}

let tokenRestore: Promise<string | null> = Promise.resolve(null);

function mergePersisted(persisted: unknown, current: AppState): AppState {
  if (persisted === undefined) return current;
  const { storedToken, ...fields } = sanitizeRecord(persisted);
  tokenRestore = restoreToken(storedToken);
  return { ...current, ...fields, token: null };
}

function writeRecord(): void {
  persistStorage?.setItem(STORE_KEY, {
    state: persistedSubset(useAppStore.getState()),
    version: STORE_VERSION,
  });
}

// ---------------------------------------------------------------------------------------------
// Helpers of the actions

function applyThemeClass(theme: Theme): void {
  if (typeof document === 'undefined') return;
  document.documentElement.classList.toggle('dark', theme === 'dark');
}

function sendLogoutNotice(baseUrl: string, token: string | null, refreshToken: string): void {
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  plainHttp
    .post(
      `${trimTrailingSlash(baseUrl)}/api/auth/logout`,
      { refreshToken },
      { timeout: LOGOUT_TIMEOUT_MS, headers },
    )
    .catch(() => undefined);
}

function signedOutFields(): Partial<AppFields> {
  return {
    user: null,
    token: null,
    refreshToken: null,
    socket: null,
    selectedFriend: null,
    activeDmUserId: null,
    oneShotViewingUserRelNoneId: null,
    selectedGroupId: null,
    dockSelectedGroupId: null,
    viewingUserId: null,
    dockDmChat: null,
    dockGroupChat: null,
    dockPendingGroupChannelId: null,
    isAuthenticated: false,
    callOverlayActive: false,
    friends: [],
    friendRequestsReceived: [],
    friendRequestsSent: [],
    blockedPeople: [],
    myGroups: [],
    publicGroups: [],
    onlineUsers: [],
    messages: [],
    privacySettings: defaultPrivacySettings(),
    inboxVersion: 0,
    dockDmClearTick: 0,
    dockGroupChannelBackTick: 0,
  };
}

const asId = (value: unknown): string | null =>
  value === undefined || value === null || value === '' ? null : String(value);

// ---------------------------------------------------------------------------------------------
// The store

export const useAppStore = create<AppState>()(
  persist(
    (set, get) => ({
      ...initialFields(),

      setUser: (user) => set({ user, isAuthenticated: user !== null }),
      setToken: (token) => set({ token }),
      setRefreshToken: (refreshToken) => set({ refreshToken }),
      login: (user, token, refreshToken) => {
        const id = asId(user._id ?? user.id);
        set({
          user: { ...user, _id: id ?? undefined },
          token,
          refreshToken: refreshToken ?? null,
          isAuthenticated: true,
        });
      },
      logout: () => {
        stopDesktopBridgePoll();
        leaveGroupVoiceIfAny();
        const { refreshToken, token, apiBaseUrl, socket } = get();
        if (refreshToken) sendLogoutNotice(apiBaseUrl, token, refreshToken);
        try {
          socket?.disconnect();
        } catch {
          // The connection is dropped either way.
        }
        set(signedOutFields());
      },
      setTheme: (theme) => {
        set({ theme });
        applyThemeClass(theme);
      },
      toggleTheme: () => get().setTheme(get().theme === 'light' ? 'dark' : 'light'),
      setActivePage: (activePage) => set({ activePage, viewingUserId: null }),
      setApiBaseUrl: (apiBaseUrl) => set({ apiBaseUrl }),
      setSocket: (socket) => set({ socket }),
      setFriends: (friends) => set({ friends }),
      setSocialLists: ({ received, sent, blocked }) =>
        set({
          friendRequestsReceived: received,
          friendRequestsSent: sent,
          blockedPeople: blocked,
        }),
      pruneAfterFriendRequestCancel: (payload) =>
        set((state) => {
          const senderId = asId(payload?.senderId) ?? asId(payload?.senderData?.id);
          const receiverId = asId(payload?.receiverId);
          const received =
            senderId === null
              ? state.friendRequestsReceived
              : state.friendRequestsReceived.filter((entry) => String(entry._id) !== senderId);
          const sent =
            receiverId === null
              ? state.friendRequestsSent
              : state.friendRequestsSent.filter((entry) => String(entry._id) !== receiverId);
          if (
            received.length === state.friendRequestsReceived.length &&
            sent.length === state.friendRequestsSent.length
          ) {
            return state;
          }
          return {
            friendRequestsReceived: received,
            friendRequestsSent: sent,
            inboxVersion: state.inboxVersion + 1,
          };
        }),
      setMyGroups: (myGroups) => set({ myGroups }),
      setPublicGroups: (publicGroups) => set({ publicGroups }),
      setOnlineUsers: (list) =>
        set({
          onlineUsers: (Array.isArray(list) ? list : [])
            .map((entry) => (isObject(entry) ? asId(entry.userId) : null))
            .filter((id): id is string => id !== null),
        }),
      updateUserOnlineStatus: (userId, isOnline) =>
        set((state) => {
          const id = String(userId);
          const present = state.onlineUsers.includes(id);
          if (isOnline) return present ? state : { onlineUsers: [...state.onlineUsers, id] };
          return present ? { onlineUsers: state.onlineUsers.filter((u) => u !== id) } : state;
        }),
      setSelectedFriend: (selectedFriend) => {
        if (selectedFriend !== null) leaveGroupVoiceIfAny();
        set({ selectedFriend });
      },
      setMessages: (messages) => set({ messages }),
      setUserStatus: (userStatus) => set({ userStatus }),
      setPrivacySettings: (privacySettings) =>
        set((state) => ({
          privacySettings,
          ...(state.user ? { user: { ...state.user, privacy: privacySettings } } : {}),
        })),
      setLanguage: (language) => set({ language }),
      setGroupSearchQuery: (groupSearchQuery) => set({ groupSearchQuery }),
      setGroupsLoading: (groupsLoading) => set({ groupsLoading }),
      setViewingUserId: (viewingUserId) => set({ viewingUserId }),
      setJoiningGroupId: (joiningGroupId) => set({ joiningGroupId }),
      setSelectedGroupId: (selectedGroupId) => set({ selectedGroupId, viewingUserId: null }),
      setDockSelectedGroupId: (dockSelectedGroupId) => set({ dockSelectedGroupId }),
      setShowCreateGroupModal: (showCreateGroupModal) => set({ showCreateGroupModal }),
      setNewGroupName: (newGroupName) => set({ newGroupName }),
      setNewGroupDescription: (newGroupDescription) => set({ newGroupDescription }),
      setNewGroupIsOpen: (newGroupIsOpen) => set({ newGroupIsOpen }),
      setCreateGroupLoading: (createGroupLoading) => set({ createGroupLoading }),
      requestOutCall: (pendingOutCall) => set({ pendingOutCall }),
      clearPendingOutCall: () => set({ pendingOutCall: null }),
      setCallOverlayActive: (callOverlayActive) => set({ callOverlayActive }),
      setSelectedMicDeviceId: (selectedMicDeviceId) => set({ selectedMicDeviceId }),
      setSelectedCameraDeviceId: (selectedCameraDeviceId) => set({ selectedCameraDeviceId }),
      setSelectedAudioOutputDeviceId: (selectedAudioOutputDeviceId) =>
        set({ selectedAudioOutputDeviceId }),
      setMicEnabled: (micEnabled) => set({ micEnabled }),
      setCameraEnabled: (cameraEnabled) => set({ cameraEnabled }),
      setAudioOutputEnabled: (audioOutputEnabled) => set({ audioOutputEnabled }),
      setVoiceSessionState: (voiceSessionActive, voiceSessionMuted, voiceSessionDeafened) =>
        set({ voiceSessionActive, voiceSessionMuted, voiceSessionDeafened }),
      setDockDmChat: (dockDmChat) => set({ dockDmChat }),
      setDockGroupChat: (dockGroupChat) => set({ dockGroupChat }),
      setDockPendingGroupChannelId: (dockPendingGroupChannelId) =>
        set({ dockPendingGroupChannelId }),
      bumpDockDmClear: () => set((state) => ({ dockDmClearTick: state.dockDmClearTick + 1 })),
      bumpDockGroupChannelBack: () =>
        set((state) => ({ dockGroupChannelBackTick: state.dockGroupChannelBackTick + 1 })),
      setActiveDmUserId: (activeDmUserId) => set({ activeDmUserId }),
      bumpInbox: () => set((state) => ({ inboxVersion: state.inboxVersion + 1 })),
      setOneShotViewingUserRelNone: (oneShotViewingUserRelNoneId) =>
        set({ oneShotViewingUserRelNoneId }),
      applyNavigationSnapshot: (snapshot) =>
        set((state) => {
          const wanted = asId(snapshot.selectedFriendId);
          const friend =
            wanted === null ? undefined : state.friends.find((f) => String(f.id) === wanted);
          return {
            activePage: snapshot.activePage,
            viewingUserId: snapshot.viewingUserId,
            selectedGroupId: snapshot.selectedGroupId,
            selectedFriend: friend ?? null,
          };
        }),
      markFriendInboxViewed: () => {
        const userId = userIdOf(get().user).trim();
        if (!userId) return;
        markAllCurrentReceivedViewed(
          userId,
          get().friendRequestsReceived.map((entry) => String(entry._id)),
        );
        get().bumpInbox();
      },
    }),
    {
      name: STORE_KEY,
      version: STORE_VERSION,
      storage: persistStorage,
      partialize: (state) => persistedSubset(state),
      merge: (persisted, current) => mergePersisted(persisted, current),
    },
  ),
);

// Protect every new token through the host and rewrite the record once its protected form is in.
useAppStore.subscribe((state, previous) => {
  if (state.token === previous.token) return;
  void protectToken(state.token).then((changed) => {
    if (changed) writeRecord();
  });
});

/**
 * Settles once the persisted token has been turned back into the access token (or found
 * unusable). Start-up waits for it before choosing between sign-in and the main layout.
 */
export const tokenRestored: Promise<void> = tokenRestore.then((token) => {
  const state = useAppStore.getState();
  if (token !== null && state.token === null && state.isAuthenticated) state.setToken(token);
});
