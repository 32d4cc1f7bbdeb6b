import { useState } from 'react';
import {
  checkUpdateFromSettings,
  INSTALL_STARTING,
  installButtonLabel,
  installUpdateFromSettings,
  type UpdateCheckReply,
  type UpdateMessage,
} from '../update';
import { SettingsSection } from './SettingsSection';

const MESSAGE_COLOURS: Record<UpdateMessage['type'], string> = {
  ok: 'text-green-600 dark:text-green-400',
  warn: 'text-yellow-600 dark:text-yellow-400',
  error: 'text-red-600 dark:text-red-400',
};

export function UpdateSection() {
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [lastReply, setLastReply] = useState<UpdateCheckReply | null>(null);
  const [message, setMessage] = useState<UpdateMessage | null>(null);

  const check = async () => {
    setChecking(true);
    setMessage(null);
    setLastReply(null);
    const outcome = await checkUpdateFromSettings();
    setLastReply(outcome.reply);
    setMessage(outcome.message);
    setChecking(false);
  };

  const install = async () => {
    setInstalling(true);
    setMessage(INSTALL_STARTING);
    const outcome = await installUpdateFromSettings(lastReply);
    setMessage(outcome.message);
    // After a started install the program ends shortly; the button stays busy until then.
    if (!outcome.started) setInstalling(false);
  };

  const button =
    'rounded-lg px-4 py-2 text-sm font-medium text-white disabled:cursor-not-allowed disabled:opacity-50';
  return (
    <SettingsSection
      title="Desktop Güncelleme"
      description="Yeni Ostra desktop sürümünü uygulama içinden kontrol edip arka planda sessizce kurabilirsin. Kurulum bittiğinde uygulama otomatik yeniden açılır."
    >
      <div className="flex flex-wrap gap-2">
        <button
          type="button"
          className={`${button} bg-gray-600 hover:bg-gray-700`}
          disabled={checking || installing}
          onClick={() => void check()}
        >
          {checking ? 'Kontrol Ediliyor...' : 'Güncellemeyi Kontrol Et'}
        </button>
        <button
          type="button"
          className={`${button} bg-blue-600 hover:bg-blue-700`}
          disabled={installing || (lastReply !== null && lastReply.hasUpdate !== true)}
          onClick={() => void install()}
        >
          {installButtonLabel(installing, lastReply)}
        </button>
      </div>
      {message && (
        <p role="status" className={`mt-3 text-sm ${MESSAGE_COLOURS[message.type]}`}>
          {message.text}
        </p>
      )}
    </SettingsSection>
  );
}
