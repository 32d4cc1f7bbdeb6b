import type { ReactNode } from 'react';

/** An empty list: an emoji and a sentence. */
export function EmptyState({ icon, children }: { icon: string; children: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 py-10 text-center text-gray-500">
      <span className="text-4xl" aria-hidden="true">
        {icon}
      </span>
      <p>{children}</p>
    </div>
  );
}
