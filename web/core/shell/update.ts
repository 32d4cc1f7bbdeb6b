/**
 * The web side of the self-update: asking the host for a newer version, starting the silent
 * install, and the texts the settings section and the banner show for the outcomes.
 */
import { SERVICE_ORIGIN } from '../config';
import { invokeHost } from '../ipc';
import { openLink } from './openLink';
import { nonEmptyText } from '../wire';

export const UPDATE_MANIFEST_URL = `${SERVICE_ORIGIN}/downloads/ostra/latest.json`;
export const DEFAULT_INSTALLER_URL = `${SERVICE_ORIGIN}/downloads/ostra/velmora-setup.sh`;

export interface UpdateCheckReply {
  hasUpdate?: unknown;
  version?: unknown;
  currentVersion?: unknown;
  url?: unknown;
  notes?: unknown;
  error?: unknown;
}

export interface UpdateMessage {
  type: 'ok' | 'warn' | 'error';
  text: string;
}

function asReply(value: unknown): UpdateCheckReply {
  return typeof value === 'object' && value !== null ? (value as UpdateCheckReply) : {};
}

export function askHostForUpdate(): Promise<unknown> {
  return invokeHost('app:check-update', UPDATE_MANIFEST_URL);
}

/** Settings "Güncellemeyi Kontrol Et": the reply to keep (null without a host) and the message. */
export async function checkUpdateFromSettings(): Promise<{
  reply: UpdateCheckReply | null;
  message: UpdateMessage;
}> {
  try {
    const raw = await askHostForUpdate();
    if (raw === null || raw === undefined) {
      const head = await fetch(DEFAULT_INSTALLER_URL, { method: 'HEAD', cache: 'no-store' });
      if (!head.ok) throw new Error(`installer HEAD ${head.status}`);
      return {
        reply: null,
        message: { type: 'ok', text: 'Son desktop installer hazır (manuel indirme).' },
      };
    }
    const reply = asReply(raw);
    if (reply.error !== undefined && reply.error !== null) {
      return {
        reply,
        message: { type: 'error', text: `Güncelleme kontrolü başarısız: ${String(reply.error)}` },
      };
    }
    if (reply.hasUpdate === true) {
      const current = nonEmptyText(reply.currentVersion) ?? '?';
      return {
        reply,
        message: {
          type: 'ok',
          text: `Yeni sürüm mevcut: ${String(reply.version ?? '')} (mevcut: ${current})`,
        },
      };
    }
    const shown = nonEmptyText(reply.currentVersion) ?? nonEmptyText(reply.version) ?? '';
    return { reply, message: { type: 'ok', text: `En son sürümdesin: ${shown}` } };
  } catch {
    return { reply: null, message: { type: 'error', text: 'Güncelleme sunucusuna ulaşılamadı.' } };
  }
}

export function installerUrlOf(reply: UpdateCheckReply | null): string {
  return nonEmptyText(reply?.url) ?? DEFAULT_INSTALLER_URL;
}

export const INSTALL_STARTING: UpdateMessage = {
  type: 'ok',
  text: 'İndiriliyor ve sessiz kuruluyor… Uygulama kısa süre içinde kapanacak.',
};

/** Settings "Şimdi Güncelle": the silent install, else the installer link in the browser. */
export async function installUpdateFromSettings(
  reply: UpdateCheckReply | null,
): Promise<{ message: UpdateMessage; started: boolean }> {
  const url = installerUrlOf(reply);
  let result: { success?: unknown; reason?: unknown } = {};
  try {
    result = asReply(await invokeHost('app:install-update', url)) as typeof result;
  } catch (error) {
    result = { reason: error instanceof Error ? error.message : nonEmptyText(error) };
  }
  if (result.success === true) {
    return {
      started: true,
      message: { type: 'ok', text: 'Kurulum başlatıldı. Uygulama otomatik yeniden açılacak.' },
    };
  }
  if (await openLink(url)) {
    return {
      started: false,
      message: {
        type: 'warn',
        text: 'Sessiz kurulum başarısız oldu. Installer indirme linki açıldı.',
      },
    };
  }
  const reason = nonEmptyText(result.reason);
  return {
    started: false,
    message: { type: 'error', text: `Güncelleme başlatılamadı${reason ? `: ${reason}` : ''}.` },
  };
}

export function installButtonLabel(installing: boolean, reply: UpdateCheckReply | null): string {
  if (installing) return 'Kuruluyor...';
  if (reply?.hasUpdate === true) return `Şimdi Güncelle (v${String(reply.version ?? '')})`;
  return 'Şimdi Güncelle';
}

export interface UpdateBannerState {
  version: string;
  status: 'available' | 'downloaded';
  downloadUrl?: string;
}

/** The banner for a check reply, or null when it offers nothing. */
export function bannerFromReply(raw: unknown): UpdateBannerState | null {
  if (raw === null || raw === undefined) return null;
  const reply = asReply(raw);
  if (reply.hasUpdate !== true) return null;
  return {
    version: nonEmptyText(reply.version) ?? 'latest',
    status: 'available',
    downloadUrl: installerUrlOf(reply),
  };
}

export function updateNoticeFor(version: string) {
  return {
    title: 'Velmora güncellemesi hazır',
    body: `v${version} mevcut. Güncelleme bildirimine tıkla, sessizce kurulur.`,
    silent: false,
  };
}
