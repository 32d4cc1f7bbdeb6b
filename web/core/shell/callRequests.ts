/**
 * A call asked for by any screen (a friend row, a profile, a conversation). The call layer picks
 * it up by listening here, so the screens that offer calls need not know it.
 */
import { createEmitter, type Unsubscribe } from '../events';
import type { CallRequest } from '../types';

const calls = createEmitter<{ 'call-requested': CallRequest }>('calls');

export function requestCall(request: CallRequest): void {
  calls.emit('call-requested', request);
}

export function onCallRequested(listener: (request: CallRequest) => void): Unsubscribe {
  return calls.on('call-requested', listener);
}
