import { Compass, Home, MessageCircle, Settings, User, Users, UsersRound } from 'lucide-react';
import type { PageId } from '../types';

export interface PageEntry {
  id: PageId;
  label: string;
  icon: typeof Home;
}

/** The main pages in sidebar order. */
export const PAGES: readonly PageEntry[] = [
  { id: 'home', label: 'Ana Sayfa', icon: Home },
  { id: 'explore', label: 'Keşfet', icon: Compass },
  { id: 'friends', label: 'Arkadaşlar', icon: Users },
  { id: 'messages', label: 'Mesajlar', icon: MessageCircle },
  { id: 'groups', label: 'Gruplar', icon: UsersRound },
  { id: 'profile', label: 'Profil', icon: User },
  { id: 'settings', label: 'Ayarlar', icon: Settings },
];

/** An unknown page id shows the feed. */
export function knownPage(id: string): PageId {
  return PAGES.some((page) => page.id === id) ? (id as PageId) : 'home';
}

/** A badge count: "99+" above 99. */
export function badgeText(count: number): string {
  return count > 99 ? '99+' : String(count);
}
