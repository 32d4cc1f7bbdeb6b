import { Check } from 'lucide-react';
import { useState } from 'react';
import {
  NOTIFICATION_GROUPS,
  readNotificationLevel,
  writeNotificationLevel,
  type NotificationKind,
  type NotificationLevel,
} from '../notificationPrefs';
import { SettingsSection } from './SettingsSection';

function readAll(): Record<NotificationKind, NotificationLevel> {
  return {
    dm: readNotificationLevel('dm'),
    group_text: readNotificationLevel('group_text'),
    group_voice: readNotificationLevel('group_voice'),
    group_general: readNotificationLevel('group_general'),
  };
}

export function NotificationSection() {
  const [levels, setLevels] = useState(readAll);
  return (
    <SettingsSection title="Bildirim Ayarları">
      <div className="space-y-5">
        {NOTIFICATION_GROUPS.map((group) => (
          <div key={group.key} role="radiogroup" aria-label={group.title}>
            <h3 className="mb-2 text-sm font-semibold">{group.title}</h3>
            <div className="grid gap-2 sm:grid-cols-3">
              {group.options.map((option) => {
                const selected = levels[group.kind] === option.value;
                return (
                  <button
                    key={option.value}
                    type="button"
                    role="radio"
                    aria-checked={selected}
                    onClick={() => {
                      writeNotificationLevel(group.kind, option.value);
                      setLevels(readAll());
                    }}
                    className={`flex items-start gap-2 rounded-lg border p-3 text-left transition-colors ${
                      selected
                        ? 'border-blue-500 bg-blue-500/10'
                        : 'border-gray-200 hover:bg-gray-100 dark:border-white/10 dark:hover:bg-white/5'
                    }`}
                  >
                    <span aria-hidden="true">{option.icon}</span>
                    <span className="min-w-0 flex-1">
                      <span className="block text-sm font-medium">{option.label}</span>
                      <span className="block text-xs text-gray-500 dark:text-gray-400">
                        {option.description}
                      </span>
                    </span>
                    {selected && (
                      <Check size={16} className="shrink-0 text-blue-500" aria-hidden="true" />
                    )}
                  </button>
                );
              })}
            </div>
          </div>
        ))}
      </div>
    </SettingsSection>
  );
}
