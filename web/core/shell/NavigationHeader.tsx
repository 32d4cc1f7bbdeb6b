import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useAppStore } from '../store';
import { createNavigationTracker, type NavigationTracker } from './navigationHistory';

/** The back/forward bar across the top of the main layout. */
export function NavigationHeader() {
  const tracker = useRef<NavigationTracker | null>(null);
  // A fresh history has one entry: nothing to go back or forward to until it changes.
  const [{ canBack, canForward }, setButtons] = useState({ canBack: false, canForward: false });

  useEffect(() => {
    const created = createNavigationTracker(useAppStore);
    tracker.current = created;
    const stop = created.onChange(() =>
      setButtons({ canBack: created.canGoBack(), canForward: created.canGoForward() }),
    );
    return () => {
      stop();
      created.dispose();
      tracker.current = null;
    };
  }, []);

  const button =
    'flex h-7 w-7 items-center justify-center rounded-md text-gray-600 hover:bg-gray-200 disabled:cursor-default disabled:opacity-30 disabled:hover:bg-transparent dark:text-gray-300 dark:hover:bg-white/10';
  return (
    <nav
      aria-label="Gezinme"
      className="flex h-10 shrink-0 items-center gap-1 border-b border-gray-200 bg-white px-3 dark:border-white/10 dark:bg-surface-raised"
    >
      <button
        type="button"
        title="Geri"
        aria-label="Geri"
        className={button}
        disabled={!canBack}
        onClick={() => tracker.current?.back()}
      >
        <ChevronLeft size={18} />
      </button>
      <button
        type="button"
        title="İleri"
        aria-label="İleri"
        className={button}
        disabled={!canForward}
        onClick={() => tracker.current?.forward()}
      >
        <ChevronRight size={18} />
      </button>
    </nav>
  );
}
