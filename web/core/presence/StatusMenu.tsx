import { Check } from 'lucide-react';
import type { UserStatus } from '../types';
import { SIDEBAR_STATUS_CHOICES } from './statuses';

/** The "Durum" list of the sidebar's user menu; the shown status carries a tick. */
export function StatusMenuSection({
  current,
  onChoose,
}: {
  current: string;
  onChoose: (status: UserStatus) => void;
}) {
  return (
    <div role="group" aria-label="Durum">
      <div className="px-3 pb-1 pt-2 text-xs font-semibold uppercase tracking-wide text-gray-500">
        Durum
      </div>
      {SIDEBAR_STATUS_CHOICES.map((choice) => (
        <button
          key={choice.value}
          type="button"
          role="menuitemradio"
          aria-checked={current === choice.value}
          className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm hover:bg-gray-100 dark:hover:bg-gray-700"
          onClick={() => onChoose(choice.value)}
        >
          <span className={`h-2.5 w-2.5 rounded-full ${choice.dotClass}`} aria-hidden="true" />
          <span className="flex-1">{choice.label}</span>
          {current === choice.value && <Check size={14} aria-hidden="true" />}
        </button>
      ))}
    </div>
  );
}
