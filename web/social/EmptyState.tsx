import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

/** An empty list: an icon and a sentence. */
export function EmptyState({ icon: Icon, children }: { icon: LucideIcon; children: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 py-10 text-center text-gray-500">
      <Icon size={36} aria-hidden="true" />
      <p>{children}</p>
    </div>
  );
}
