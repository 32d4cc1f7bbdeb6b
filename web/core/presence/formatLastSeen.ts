/** The presence text of a user: "Çevrimiçi", or how long ago they were last seen. */
export function formatLastSeen(
  lastSeen: string | number | Date | null | undefined,
  isOnline: boolean,
  now: number = Date.now(),
): string {
  if (isOnline) return 'Çevrimiçi';
  if (lastSeen === null || lastSeen === undefined || lastSeen === '') return 'Çevrimdışı';
  const time = lastSeen instanceof Date ? lastSeen.getTime() : new Date(lastSeen).getTime();
  if (!Number.isFinite(time)) return 'Çevrimdışı';

  const minutes = Math.floor((now - time) / 60000);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (minutes < 2) return 'Az önce çevrimdışı';
  if (minutes < 60) return `${minutes} dakika önce çevrimdışı`;
  if (hours < 24) return `${hours} saat önce çevrimdışı`;
  if (days === 1) return '1 gün önce çevrimdışı';
  if (days < 7) return `${days} gün önce çevrimdışı`;
  if (days < 30) return `${Math.floor(days / 7)} hafta önce çevrimdışı`;
  return `${Math.floor(days / 30)} ay önce çevrimdışı`;
}
