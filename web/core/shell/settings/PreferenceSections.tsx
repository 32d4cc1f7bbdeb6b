import { useAppStore } from '../../store';
import { ChoiceButton, SettingsSection } from './SettingsSection';

export function ThemeSection() {
  const theme = useAppStore((state) => state.theme);
  const setTheme = useAppStore((state) => state.setTheme);
  return (
    <SettingsSection title="Tema">
      <div className="flex flex-wrap gap-2">
        <ChoiceButton selected={theme === 'dark'} onClick={() => setTheme('dark')}>
          <span aria-hidden="true">🌙</span>
          Koyu
        </ChoiceButton>
        <ChoiceButton selected={theme === 'light'} onClick={() => setTheme('light')}>
          <span aria-hidden="true">☀️</span>
          Açık
        </ChoiceButton>
      </div>
    </SettingsSection>
  );
}

export function LanguageSection() {
  const language = useAppStore((state) => state.language);
  const setLanguage = useAppStore((state) => state.setLanguage);
  return (
    <SettingsSection title="Dil">
      <div className="flex flex-wrap gap-2">
        <ChoiceButton selected={language === 'tr'} onClick={() => setLanguage('tr')}>
          <span aria-hidden="true">🇹🇷</span>
          Türkçe
        </ChoiceButton>
        <ChoiceButton selected={language === 'en'} onClick={() => setLanguage('en')}>
          <span aria-hidden="true">🇬🇧</span>
          English
        </ChoiceButton>
      </div>
    </SettingsSection>
  );
}
