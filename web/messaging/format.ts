/** Sizes and speeds as the transfer rows and torrent cards show them. */

/** "512 B", "1.5 KB", "12.3 MB", "1.25 GB". */
export function formatSize(bytes: number): string {
  const value = Number.isFinite(bytes) ? bytes : 0;
  if (value < 1024) return `${value} B`;
  if (value < 1048576) return `${(value / 1024).toFixed(1)} KB`;
  if (value < 1073741824) return `${(value / 1048576).toFixed(1)} MB`;
  return `${(value / 1073741824).toFixed(2)} GB`;
}

/** "512 B/s", "1.5 KB/s", "12.3 MB/s". */
export function formatSpeed(bytesPerSecond: number): string {
  const value = Number.isFinite(bytesPerSecond) ? bytesPerSecond : 0;
  if (value < 1024) return `${Math.round(value)} B/s`;
  if (value < 1048576) return `${(value / 1024).toFixed(1)} KB/s`;
  return `${(value / 1048576).toFixed(1)} MB/s`;
}
