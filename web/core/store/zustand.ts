/**
 * The only module that imports the state library; everything else goes through here so the
 * library can be swapped in one place.
 */
export { create, useStore, type StoreApi, type UseBoundStore } from 'zustand';
export {
  persist,
  type PersistOptions,
  type PersistStorage,
  type StorageValue,
} from 'zustand/middleware';
export { useShallow } from 'zustand/react/shallow';
