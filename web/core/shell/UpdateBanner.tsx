import { Download, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { getDesktopIpc, invokeHost } from '../ipc';
import { useAppStore } from '../store';
import { notifyWithFallback } from './notify';
import {
  askHostForUpdate,
  bannerFromReply,
  DEFAULT_INSTALLER_URL,
  updateNoticeFor,
  type UpdateBannerState,
} from './update';

export const UPDATE_CHECK_INTERVAL_MS = 1_800_000;

function versionOf(payload: unknown): string {
  const version = (payload as { version?: unknown } | null)?.version;
  return typeof version === 'string' || typeof version === 'number' ? String(version) : '';
}

/** Checks for a newer version now and every half hour, and offers it in a corner card. */
export function UpdateBanner() {
  const [banner, setBanner] = useState<UpdateBannerState | null>(null);

  useEffect(() => {
    const ipc = getDesktopIpc();
    if (!ipc) return;
    return ipc.on('update:downloaded', (payload) => {
      setBanner({ version: versionOf(payload), status: 'downloaded' });
    });
  }, []);

  useEffect(() => {
    let live = true;
    const check = async (notify: boolean) => {
      try {
        const offered = bannerFromReply(await askHostForUpdate());
        if (!live || !offered) return;
        setBanner(offered);
        if (notify) await notifyWithFallback(updateNoticeFor(offered.version));
      } catch {
        // The next check tries again.
      }
    };
    void check(true);
    const timer = setInterval(() => void check(false), UPDATE_CHECK_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  if (!banner) return null;

  const act = async () => {
    const current = banner;
    if (current.status === 'downloaded') {
      void invokeHost('app:install-update').catch(() => undefined);
      return;
    }
    setBanner(null);
    let reply: unknown = null;
    try {
      reply = await invokeHost('app:install-update', current.downloadUrl || DEFAULT_INSTALLER_URL);
    } catch {
      reply = null;
    }
    if ((reply as { success?: unknown } | null)?.success !== true) {
      useAppStore.getState().setActivePage('settings');
    }
  };

  const available = banner.status === 'available';
  return (
    <div
      role="status"
      data-testid="update-banner"
      className="fixed bottom-4 right-4 z-[800] w-80 rounded-xl border border-blue-500/40 bg-white p-4 shadow-2xl dark:bg-gray-800"
    >
      <button
        type="button"
        aria-label="Kapat"
        className="absolute right-2 top-2 rounded p-1 text-gray-400 hover:bg-gray-100 hover:text-gray-700 dark:hover:bg-white/10 dark:hover:text-white"
        onClick={() => setBanner(null)}
      >
        <X size={16} />
      </button>
      <div className="flex items-center gap-2 font-semibold">
        <Download size={18} className="text-blue-500" aria-hidden="true" />
        {available ? 'Yeni Sürüm Var' : 'Güncelleme Hazır'}
      </div>
      <p className="mt-2 text-sm text-gray-600 dark:text-gray-300">
        {available
          ? 'Yeni Velmora Desktop sürümü hazır. Güncelle butonuna bas, uygulama arka planda kurulur ve otomatik yeniden açılır.'
          : `v${banner.version} indirildi. Uygulamayı kapatınca kurulacak.`}
      </p>
      <button
        type="button"
        className="mt-3 w-full rounded-lg bg-blue-600 px-3 py-2 text-sm font-medium text-white hover:bg-blue-700"
        onClick={() => void act()}
      >
        {available ? 'Güncelle' : 'Şimdi Yeniden Başlat'}
      </button>
    </div>
  );
}
