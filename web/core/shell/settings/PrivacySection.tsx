import { useEffect } from 'react';
import { useAppStore } from '../../store';
import { changePrivacySetting, loadPrivacySettings, VISIBILITY_CHOICES } from './privacy';
import { ChoiceButton, SettingsSection } from './SettingsSection';

function VisibilityChoice({
  setting,
  title,
  explanation,
}: {
  setting: 'lastSeenVisibility' | 'onlineVisibility';
  title: string;
  explanation: string;
}) {
  const selected = useAppStore((state) => state.privacySettings[setting]);
  return (
    <div role="group" aria-label={title} data-setting={setting}>
      <h3 className="font-medium">{title}</h3>
      <p className="mb-2 text-sm text-gray-500 dark:text-gray-400">{explanation}</p>
      <div className="flex flex-wrap gap-2">
        {VISIBILITY_CHOICES.map((choice) => (
          <ChoiceButton
            key={choice.value}
            selected={selected === choice.value}
            onClick={() => void changePrivacySetting(setting, choice.value)}
          >
            {choice.label}
          </ChoiceButton>
        ))}
      </div>
    </div>
  );
}

function ReadReceiptsSwitch() {
  const enabled = useAppStore((state) => state.privacySettings.readReceiptsEnabled);
  const flip = () => void changePrivacySetting('readReceiptsEnabled', !enabled);
  return (
    <div className="flex items-start justify-between gap-4">
      <div>
        <h3 className="font-medium" id="read-receipts-label">
          Okundu bilgisi
        </h3>
        <p className="text-sm text-gray-500 dark:text-gray-400">
          Kapalıyken çift tik/okundu bilgisi karşı tarafa gösterilmez.
        </p>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={enabled}
        aria-labelledby="read-receipts-label"
        className={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${
          enabled ? 'bg-blue-600' : 'bg-gray-300 dark:bg-white/20'
        }`}
        onClick={flip}
      >
        <span
          aria-hidden="true"
          className={`absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-all ${
            enabled ? 'left-[22px]' : 'left-0.5'
          }`}
        />
      </button>
    </div>
  );
}

/** "Gizlilik": who sees the last-seen time and the online state, and read receipts. */
export function PrivacySection() {
  useEffect(() => {
    void loadPrivacySettings();
  }, []);
  return (
    <SettingsSection title="Gizlilik">
      <div className="space-y-5">
        <VisibilityChoice
          setting="lastSeenVisibility"
          title="Son görülme"
          explanation="Son aktif olduğun zamanı kimlerin görebileceğini seç."
        />
        <VisibilityChoice
          setting="onlineVisibility"
          title="Çevrimiçi bilgisi"
          explanation="Online olduğunu kimlerin görebileceğini seç."
        />
        <ReadReceiptsSwitch />
      </div>
    </SettingsSection>
  );
}
