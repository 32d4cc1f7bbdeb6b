import { NotificationSection } from './NotificationSection';
import { LanguageSection, ThemeSection } from './PreferenceSections';
import { PrivacySection } from './PrivacySection';
import type { ReactNode } from 'react';
import { StatusSection } from './StatusSection';
import { UpdateSection } from './UpdateSection';

/** The settings page; the sound section comes from the calls feature. */
export function SettingsPage({ audioSection }: { audioSection?: ReactNode }) {
  return (
    <div className="mx-auto w-full max-w-3xl space-y-4 p-6">
      <h1 className="text-2xl font-bold">Ayarlar</h1>
      <UpdateSection />
      <StatusSection />
      <PrivacySection />
      <ThemeSection />
      <LanguageSection />
      {audioSection}
      <NotificationSection />
    </div>
  );
}
