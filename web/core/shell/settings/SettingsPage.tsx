import { NotificationSection } from './NotificationSection';
import { LanguageSection, ThemeSection } from './PreferenceSections';
import { PrivacySection } from './PrivacySection';
import { ComingSoon, SettingsSection } from './SettingsSection';
import { StatusSection } from './StatusSection';
import { UpdateSection } from './UpdateSection';

/** The settings page; the sound section arrives with its feature. */
export function SettingsPage() {
  return (
    <div className="mx-auto w-full max-w-3xl space-y-4 p-6">
      <h1 className="text-2xl font-bold">Ayarlar</h1>
      <UpdateSection />
      <StatusSection />
      <PrivacySection />
      <ThemeSection />
      <LanguageSection />
      <SettingsSection title="Ses Ayarları">
        <ComingSoon />
      </SettingsSection>
      <NotificationSection />
    </div>
  );
}
