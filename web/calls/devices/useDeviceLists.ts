/**
 * The devices, enumerated when a panel appears and on every "devicechange"; a stored choice
 * whose device has gone falls back to the default.
 */
import { useCallback, useEffect, useState } from 'react';
import { useAppStore } from '../../core/store';
import { EMPTY_LISTS, splitDevices, vanishedChoices, type DeviceLists } from './deviceLists';

/** Enumerates; with `resetStored`, stored choices of vanished devices become the default. */
export async function enumerateDevices(resetStored: boolean): Promise<DeviceLists | null> {
  try {
    const lists = splitDevices(await navigator.mediaDevices.enumerateDevices());
    if (resetStored) {
      for (const field of vanishedChoices(lists, useAppStore.getState())) {
        useAppStore.setState({ [field]: null });
      }
    }
    return lists;
  } catch (error) {
    if (resetStored) console.error('[MicDevices] enumerate failed:', error);
    return null;
  }
}

/**
 * The lists (kept as they were when enumeration fails) and a way to enumerate again. The user
 * panel resets the stored choices; the settings page keeps choices of its own.
 */
export function useDeviceLists(resetStored = true): { lists: DeviceLists; refresh: () => void } {
  const [lists, setLists] = useState<DeviceLists>(EMPTY_LISTS);
  const refresh = useCallback(() => {
    void enumerateDevices(resetStored).then((next) => {
      if (next) setLists(next);
    });
  }, [resetStored]);
  useEffect(() => {
    const media = navigator.mediaDevices;
    if (!media) return;
    refresh();
    media.addEventListener('devicechange', refresh);
    return () => media.removeEventListener('devicechange', refresh);
  }, [refresh]);
  return { lists, refresh };
}
