/**
 * The core store of the web interface: the session, the shell's navigation and preferences, and
 * presence. Screens read it through selectors; non-screen code uses getState/setState. Part of it
 * is persisted under "velmora-desktop-store". Features keep their own stores (`social/`,
 * `messaging/`, `groups/`) and hear of a sign-out through `onSignOut`.
 */
import { DEFAULT_PRIVACY, VISIBILITIES, type Visibility } from '@velmora/contract';
import { SERVICE_ORIGIN } from '../config';
import { plainHttp, trimTrailingSlash } from '../api/plainHttp';
import { stopDesktopBridgePoll } from '../auth/desktopBridgePoll';
import { createEmitter } from '../events';
import { leaveGroupVoiceIfAny } from '../voice/groupVoiceRegistry';
import type { PrivacySettings, SelectedFriend, UserRecord, UserStatus } from '../types';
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
  onlineUsers: string[];
  /** The open direct-message partner (navigation state: the sidebar and history follow it). */
  selectedFriend: SelectedFriend | null;
  userStatus: UserStatus;
  privacySettings: PrivacySettings;
  language: Language;
  viewingUserId: string | null;
  selectedGroupId: string | null;
  selectedMicDeviceId: string | null;
  selectedCameraDeviceId: string | null;
  selectedAudioOutputDeviceId: string | null;
  micEnabled: boolean;
  cameraEnabled: boolean;
  audioOutputEnabled: boolean;
  /** The group voice room the user is in, kept in step by the room. */
  voiceSessionActive: boolean;
  voiceSessionMuted: boolean;
  voiceSessionDeafened: boolean;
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
  setOnlineUsers: (list: ReadonlyArray<{ userId?: unknown }>) => void;
  updateUserOnlineStatus: (userId: string, isOnline: boolean) => void;
  setSelectedFriend: (friend: SelectedFriend | null) => void;
  setUserStatus: (status: UserStatus) => void;
  setPrivacySettings: (privacy: PrivacySettings) => void;
  setLanguage: (language: Language) => void;
  setViewingUserId: (id: string | null) => void;
  setSelectedGroupId: (id: string | null) => void;
  setSelectedMicDeviceId: (id: string | null) => void;
  setSelectedCameraDeviceId: (id: string | null) => void;
  setSelectedAudioOutputDeviceId: (id: string | null) => void;
  setMicEnabled: (enabled: boolean) => void;
  setCameraEnabled: (enabled: boolean) => void;
  setAudioOutputEnabled: (enabled: boolean) => void;
  setVoiceSessionState: (active: boolean, muted: boolean, deafened: boolean) => void;
}

export type AppState = AppFields & AppActions;

export function defaultPrivacySettings(): PrivacySettings {
  return { ...DEFAULT_PRIVACY };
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
    onlineUsers: [],
    selectedFriend: null,
    userStatus: 'online',
    privacySettings: defaultPrivacySettings(),
    language: 'tr',
    viewingUserId: null,
    selectedGroupId: null,
    selectedMicDeviceId: null,
    selectedCameraDeviceId: null,
    selectedAudioOutputDeviceId: null,
    micEnabled: true,
    cameraEnabled: true,
    audioOutputEnabled: true,
    voiceSessionActive: false,
    voiceSessionMuted: false,
    voiceSessionDeafened: false,
  };
}

/** What a sign-out tells the features, after the session itself has been cleared. */
const sessionEvents = createEmitter<{ 'signed-out': void }>('session');

/** Runs the listener after every sign-out; features clear their own state with it. */
export function onSignOut(listener: () => void): () => void {
  return sessionEvents.on('signed-out', listener);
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

function sanitizePrivacy(value: unknown): PrivacySettings | undefined {
  if (!isObject(value)) return undefined;
  const privacy = defaultPrivacySettings();
  const known: readonly unknown[] = VISIBILITIES;
  if (known.includes(value.lastSeenVisibility))
    privacy.lastSeenVisibility = value.lastSeenVisibility as Visibility;
  if (known.includes(value.onlineVisibility))
    privacy.onlineVisibility = value.onlineVisibility as Visibility;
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
    selectedFriend: null,
    selectedGroupId: null,
    viewingUserId: null,
    isAuthenticated: false,
    onlineUsers: [],
    privacySettings: defaultPrivacySettings(),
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
        const { refreshToken, token, apiBaseUrl } = get();
        if (refreshToken) sendLogoutNotice(apiBaseUrl, token, refreshToken);
        set(signedOutFields());
        // The realtime connection closes and every feature clears its own state.
        sessionEvents.emit('signed-out', undefined);
      },
      setTheme: (theme) => {
        set({ theme });
        applyThemeClass(theme);
      },
      toggleTheme: () => get().setTheme(get().theme === 'light' ? 'dark' : 'light'),
      setActivePage: (activePage) => set({ activePage, viewingUserId: null }),
      setApiBaseUrl: (apiBaseUrl) => set({ apiBaseUrl }),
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
        // Opening a direct conversation leaves the voice room.
        if (selectedFriend !== null) leaveGroupVoiceIfAny();
        set({ selectedFriend });
      },
      setUserStatus: (userStatus) => set({ userStatus }),
      setPrivacySettings: (privacySettings) =>
        set((state) => ({
          privacySettings,
          ...(state.user ? { user: { ...state.user, privacy: privacySettings } } : {}),
        })),
      setLanguage: (language) => set({ language }),
      setViewingUserId: (viewingUserId) => set({ viewingUserId }),
      setSelectedGroupId: (selectedGroupId) => set({ selectedGroupId, viewingUserId: null }),
      setSelectedMicDeviceId: (selectedMicDeviceId) => set({ selectedMicDeviceId }),
      setSelectedCameraDeviceId: (selectedCameraDeviceId) => set({ selectedCameraDeviceId }),
      setSelectedAudioOutputDeviceId: (selectedAudioOutputDeviceId) =>
        set({ selectedAudioOutputDeviceId }),
      setMicEnabled: (micEnabled) => set({ micEnabled }),
      setCameraEnabled: (cameraEnabled) => set({ cameraEnabled }),
      setAudioOutputEnabled: (audioOutputEnabled) => set({ audioOutputEnabled }),
      setVoiceSessionState: (voiceSessionActive, voiceSessionMuted, voiceSessionDeafened) =>
        set({ voiceSessionActive, voiceSessionMuted, voiceSessionDeafened }),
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
