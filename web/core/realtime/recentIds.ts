export const REPEAT_WINDOW_MS = 2000;

/** Remembers ids for a short while so that a repeated delivery notifies once. */
export class RecentIds {
  private readonly ids = new Set<string>();
  constructor(private readonly windowMs: number = REPEAT_WINDOW_MS) {}

  /** True when the id was seen within the window; otherwise remembers it. */
  seen(id: string): boolean {
    if (!id) return false;
    if (this.ids.has(id)) return true;
    this.ids.add(id);
    setTimeout(() => this.ids.delete(id), this.windowMs);
    return false;
  }
}

/** Whether the page is on screen (a hidden window still notifies). */
export function pageVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState === 'visible';
}
