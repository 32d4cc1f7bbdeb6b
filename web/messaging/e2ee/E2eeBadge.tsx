import { Lock, ShieldAlert, ShieldCheck } from 'lucide-react';
import type { E2eeBadgeLevel } from './usePeerVerification';

const LEVELS = {
  verified: { text: 'E2EE doğrulandı', Icon: ShieldCheck, color: 'text-emerald-500' },
  active: { text: 'E2EE aktif', Icon: Lock, color: 'text-emerald-500' },
  pending: { text: 'E2EE hazırlanıyor', Icon: ShieldAlert, color: 'text-yellow-500' },
} as const;

export interface E2eeBadgeProps {
  level: E2eeBadgeLevel;
  onClick: () => void;
}

/** The encryption state of the open conversation, in its header; opens the code comparison. */
export function E2eeBadge({ level, onClick }: E2eeBadgeProps) {
  const { text, Icon, color } = LEVELS[level];
  return (
    <button
      type="button"
      title="Güvenlik kodlarını göster"
      data-level={level}
      onClick={onClick}
      className={`inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium hover:bg-gray-100 dark:hover:bg-gray-700 ${color}`}
    >
      <Icon size={14} aria-hidden="true" />
      <span>{text}</span>
    </button>
  );
}
