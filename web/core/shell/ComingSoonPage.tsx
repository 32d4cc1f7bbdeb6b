import { Sparkles } from 'lucide-react';
import type { ReactNode } from 'react';

/** Stands in for a page whose feature has not arrived yet. */
export function ComingSoonPage({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <div className="flex h-full flex-col p-6" data-testid="page-placeholder">
      <h1 className="text-2xl font-bold">{title}</h1>
      {children}
      <div className="flex flex-1 flex-col items-center justify-center gap-2 py-16 text-gray-500">
        <Sparkles size={32} aria-hidden="true" />
        <p className="text-lg">Yakında</p>
      </div>
    </div>
  );
}
