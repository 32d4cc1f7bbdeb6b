/**
 * The service's refusals on the realtime connection: a dropped event is only noted (screens that
 * wait for an answer get their own refusal), a closed connection is told to the user, since it
 * stays closed until the page is opened again.
 */
import type { RealtimeHandler } from './connection';
import { showTitledToast } from '../shell/toasts';

const CLOSED_TITLE = 'Bağlantı kapandı';
const CLOSED_FALLBACK = 'Sunucu bu bağlantıyı kapattı; sayfayı yeniden açın.';

export const handleRealtimeError: RealtimeHandler<'realtime-error'> = (payload) => {
  const message = typeof payload.message === 'string' && payload.message ? payload.message : '';
  if (payload.code === 'RATE_LIMITED') {
    console.warn('[realtime] refused', payload.event, message);
    return;
  }
  showTitledToast(CLOSED_TITLE, message || CLOSED_FALLBACK, { kind: 'info', id: 'realtime-closed' });
};
