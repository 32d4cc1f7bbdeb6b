import { NotificationSection } from './NotificationSection';
import { LanguageSection, ThemeSection } from './PreferenceSections';
import { ComingSoon, SettingsSection } from './SettingsSection';
import { StatusSection } from './StatusSection';
import { UpdateSection } from './UpdateSection';

/** The settings page; the privacy and sound sections arrive with their features. */
export function SettingsPage() {
  return (
    <div className="mx-auto w-full max-w-3xl space-y-4 p-6">
      <h1 className="text-2xl font-bold">Ayarlar</h1>
      <UpdateSection />
      <StatusSection />
      <SettingsSection title="Gizlilik">
        <ComingSoon />
      </SettingsSection>
      <ThemeSection />
      <LanguageSection />
      <SettingsSection title="Ses Ayarları">
        <ComingSoon />
      </SettingsSection>
      <NotificationSection />
    </div>
  );
}
