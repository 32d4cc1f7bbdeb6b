import { chooseStatusInSettings, SETTINGS_STATUS_CHOICES } from '../../presence';
import { useAppStore } from '../../store';
import { ChoiceButton, SettingsSection } from './SettingsSection';

export function StatusSection() {
  const userStatus = useAppStore((state) => state.userStatus);
  return (
    <SettingsSection title="Durum">
      <div className="flex flex-wrap gap-2">
        {SETTINGS_STATUS_CHOICES.map((choice) => (
          <ChoiceButton
            key={choice.value}
            selected={userStatus === choice.value}
            onClick={() => void chooseStatusInSettings(choice.value)}
          >
            <span aria-hidden="true">{choice.icon}</span>
            {choice.label}
          </ChoiceButton>
        ))}
      </div>
    </SettingsSection>
  );
}
