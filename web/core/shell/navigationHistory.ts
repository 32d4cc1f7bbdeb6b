/**
 * Back/forward history of the main layout: a list of navigation snapshots and an index into it.
 * Changes made by moving through the history are not recorded.
 */
import { useAppStore, type AppState } from '../store';
import type { NavigationSnapshot, SelectedFriend } from '../types';

/** Finds a friend by id when a snapshot is applied; the friends feature provides it. */
type FriendLookup = (id: string) => SelectedFriend | null;

let lookUpFriend: FriendLookup = () => null;

/** A friend who is no longer in the list is not selected again by going back or forward. */
export function setNavigationFriendLookup(lookup: FriendLookup): void {
  lookUpFriend = lookup;
}

/** Shows what a snapshot recorded: page, profile, group and the friend (if still a friend). */
export function applyNavigationSnapshot(snapshot: NavigationSnapshot): void {
  const wanted = snapshot.selectedFriendId;
  useAppStore.setState({
    activePage: snapshot.activePage,
    viewingUserId: snapshot.viewingUserId,
    selectedGroupId: snapshot.selectedGroupId,
    selectedFriend: wanted === null ? null : lookUpFriend(wanted),
  });
}

export function snapshotOf(state: AppState): NavigationSnapshot {
  return {
    activePage: state.activePage,
    viewingUserId: state.viewingUserId,
    selectedGroupId: state.selectedGroupId,
    selectedFriendId: state.selectedFriend ? String(state.selectedFriend.id) : null,
  };
}

export function sameSnapshot(a: NavigationSnapshot, b: NavigationSnapshot): boolean {
  return (
    a.activePage === b.activePage &&
    a.viewingUserId === b.viewingUserId &&
    a.selectedGroupId === b.selectedGroupId &&
    a.selectedFriendId === b.selectedFriendId
  );
}

interface StoreLike {
  getState: () => AppState;
  subscribe: (listener: (state: AppState, previous: AppState) => void) => () => void;
}

export interface NavigationTracker {
  readonly entries: readonly NavigationSnapshot[];
  readonly index: number;
  canGoBack: () => boolean;
  canGoForward: () => boolean;
  back: () => void;
  forward: () => void;
  /** Called after every change of the history (for re-rendering the buttons). */
  onChange: (listener: () => void) => () => void;
  dispose: () => void;
}

export function createNavigationTracker(store: StoreLike): NavigationTracker {
  const entries: NavigationSnapshot[] = [];
  let index = -1;
  let disposed = false;
  let flushQueued = false;
  /** The snapshot last looked at; a change is only a change against it. */
  let lastSeen = snapshotOf(store.getState());
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((listener) => listener());

  const record = (snapshot: NavigationSnapshot) => {
    if (entries.length === 0) {
      entries.push(snapshot);
      index = 0;
      changed();
      return;
    }
    if (sameSnapshot(entries[index], snapshot)) return;
    entries.splice(index + 1);
    entries.push(snapshot);
    index = entries.length - 1;
    changed();
  };

  const move = (step: number) => {
    const target = index + step;
    if (target < 0 || target >= entries.length) return;
    index = target;
    applyNavigationSnapshot(entries[target]);
    // What the move itself caused (also a friend no longer in the list) is not recorded.
    lastSeen = snapshotOf(store.getState());
    changed();
  };

  // Several updates made by one action (clear the friend, then switch the page) settle into
  // one entry: the snapshot is taken once the current task's updates are done.
  const flush = () => {
    flushQueued = false;
    if (disposed) return;
    const next = snapshotOf(store.getState());
    if (sameSnapshot(next, lastSeen)) return;
    lastSeen = next;
    record(next);
  };

  record(lastSeen);
  const unsubscribe = store.subscribe(() => {
    if (flushQueued) return;
    flushQueued = true;
    queueMicrotask(flush);
  });

  return {
    get entries() {
      return entries;
    },
    get index() {
      return index;
    },
    canGoBack: () => index > 0,
    canGoForward: () => index < entries.length - 1,
    back: () => move(-1),
    forward: () => move(1),
    onChange: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose: () => {
      disposed = true;
      unsubscribe();
      listeners.clear();
    },
  };
}
