/** The messages view against a fake service and a fake realtime connection. */
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../core/api';
import { realtime } from '../../core/realtime';
import { useAppStore } from '../../core/store';
import { fakeAdapter, type Reply } from '../../core/testing/fakeHttp';
import { messageIdOf } from './types';
import { SEND_FAILED_TEXT, useMessagesView } from './useMessagesView';

let sendReply: Reply;
/** The service kept the message sent from `openedView`. */
const STORED_REPLY: Reply = {
  status: 200,
  data: {
    success: true,
    message: { _id: 'm1', senderId: 'me', receiverId: 'peer/1', content: 'kaybolmasın' },
  },
};
/** What the service lists as the user's conversations. */
let conversations: { userId: string; userName: string; lastMessage: string }[] = [];

function installService() {
  const service = fakeAdapter((request) => {
    if (request.url.endsWith('/api/directmessages/all')) {
      return { status: 200, data: { success: true, conversations } };
    }
    if (request.url.includes('/api/directmessages/send')) return sendReply;
    return { status: 200, data: { success: true } };
  });
  api.defaults.adapter = service.adapter;
  return service;
}

async function openedView() {
  const hook = renderHook(() => useMessagesView());
  act(() => useAppStore.getState().setSelectedFriend({ id: 'peer/1', name: 'Ayla', email: '' }));
  await waitFor(() => expect(hook.result.current.open?.userId).toBe('peer/1'));
  act(() => hook.result.current.changeComposerText('  kaybolmasın  '));
  return hook;
}

beforeEach(() => {
  conversations = [];
  localStorage.clear();
  useAppStore.getState().login({ _id: 'me', name: 'Ben' }, 'tok');
});
afterEach(cleanup);

describe('sending from the conversation view', () => {
  it.each([
    ['a 2xx answer without the stored message', { status: 200, data: { success: true } }],
    ['an error answer', { status: 500, data: { success: false, error: 'internal error' } }],
  ])('%s: the echo goes and the text returns to the composer', async (_name, reply) => {
    sendReply = reply;
    const service = installService();
    const { result } = await openedView();
    await act(() => result.current.send());
    expect(result.current.messages).toEqual([]);
    expect(result.current.composerText).toBe('  kaybolmasın  ');
    expect(result.current.sendError).toBe(SEND_FAILED_TEXT);
    expect(result.current.sending).toBe(false);
    const sent = service.requests.find((r) => r.url.includes('/send'));
    expect(sent?.body).toMatchObject({
      receiverId: 'peer/1',
      content: 'kaybolmasın',
      isE2EE: false,
    });
    expect(service.requests.some((r) => r.url.endsWith('/mark-read'))).toBe(true);
  });

  it.each([
    ['a 2xx answer without the stored message', { status: 200, data: { success: true } }],
    ['a refusal of the files', { status: 413, data: { success: false, error: 'Dosya çok büyük' } }],
  ])('%s for a file send: the echo goes and the caption returns', async (_name, reply) => {
    sendReply = reply;
    const service = installService();
    const { result } = await openedView();
    let sent!: Promise<boolean>;
    act(() => {
      sent = result.current.sendFiles([new File(['x'], 'a.txt', { type: 'text/plain' })], '');
    });
    // Without encryption set up, the plain form waits for the user's yes.
    await waitFor(() => expect(result.current.question).not.toBeNull());
    act(() => result.current.question!.answer(true));
    let outcome: boolean | undefined;
    await act(async () => {
      outcome = await sent;
    });
    expect(outcome).toBe(false);
    expect(result.current.messages).toEqual([]);
    expect(result.current.composerText).toBe('  kaybolmasın  ');
    expect(result.current.sending).toBe(false);
    const request = service.requests.find((r) => r.url.includes('/send'));
    expect(request?.body).toMatchObject({
      content: 'kaybolmasın',
      attachments: [
        { fileName: 'a.txt', fileSize: 1, mimeType: 'text/plain', fileData: 'eA==', isE2EE: false },
      ],
    });
  });

  it('a stored answer replaces the echo and clears the composer', async () => {
    sendReply = STORED_REPLY;
    installService();
    const { result } = await openedView();
    await act(() => result.current.send());
    expect(result.current.messages.map(messageIdOf)).toEqual(['m1']);
    expect(result.current.composerText).toBe('');
    expect(result.current.sendError).toBeNull();
  });
});

/** Enough of a Socket.IO client for the view's handlers. */
class FakeSocket {
  connected = true;
  readonly emitted: Array<[string, unknown]> = [];
  readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  on(event: string, handler: (payload: unknown) => void) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(handler);
    return this;
  }
  off(event: string, handler: (payload: unknown) => void) {
    this.listeners.get(event)?.delete(handler);
    return this;
  }
  emit(event: string, payload: unknown) {
    this.emitted.push([event, payload]);
    return this;
  }
  removeAllListeners() {
    this.listeners.clear();
    return this;
  }
  disconnect() {
    this.connected = false;
  }
  fire(event: string, payload: unknown) {
    for (const handler of this.listeners.get(event) ?? []) handler(payload);
  }
  count(event: string) {
    return this.listeners.get(event)?.size ?? 0;
  }
}

/** A fake realtime connection, opened before each case of the calling block and closed after. */
function useFakeSocket(): { current: FakeSocket } {
  const socket = { current: new FakeSocket() };
  beforeEach(async () => {
    socket.current = new FakeSocket();
    realtime.useSocketFactory(() => socket.current as never);
    await realtime.open(() => true);
  });
  afterEach(() => {
    realtime.close();
    vi.useRealTimers();
  });
  return socket;
}

describe('realtime events of the open conversation', () => {
  const fake = useFakeSocket();

  it('applies messages of this conversation once, marks them read, and ignores others', async () => {
    const service = installService();
    const hook = await openedView();
    const markReads = () => service.requests.filter((r) => r.url.endsWith('/mark-read')).length;
    await waitFor(() => expect(markReads()).toBe(1));
    const fromPeer = { _id: 'm1', senderId: 'peer/1', receiverId: 'me', content: 'selam' };
    await act(async () => {
      fake.current.fire('receiveMessage', { _id: 'x1', senderId: 'third', receiverId: 'me' });
      fake.current.fire('receiveMessage', fromPeer);
      fake.current.fire('messageSent', fromPeer);
    });
    await waitFor(() => expect(hook.result.current.messages.map(messageIdOf)).toEqual(['m1']));
    await waitFor(() => expect(markReads()).toBeGreaterThan(1));
    hook.unmount();
    expect(fake.current.count('receiveMessage')).toBe(0);
    expect(fake.current.count('userTyping')).toBe(0);
  });

  it('typing dots follow the peer and vanish 5 s after the last signal', async () => {
    installService();
    const { result } = await openedView();
    expect(fake.current.emitted).toContainEqual([
      'userTyping',
      { receiverId: 'peer/1', userId: 'me', isTyping: true },
    ]);
    vi.useFakeTimers();
    act(() => fake.current.fire('userTyping', { userId: 'someone-else', isTyping: true }));
    expect(result.current.peerTyping).toBe(false);
    act(() => fake.current.fire('user-typing', { userId: 'peer/1', isTyping: true }));
    act(() => vi.advanceTimersByTime(4000));
    act(() => fake.current.fire('userTyping', { userId: 'peer/1', isTyping: true }));
    act(() => vi.advanceTimersByTime(4999));
    expect(result.current.peerTyping).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.peerTyping).toBe(false);
  });
});

describe('a conversation that begins while the list is shown', () => {
  const fake = useFakeSocket();

  const listLoads = (service: ReturnType<typeof installService>) =>
    service.requests.filter((r) => r.url.endsWith('/api/directmessages/all')).length;
  const listed = (hook: { result: { current: { entries: { userId: string }[] } } }) =>
    hook.result.current.entries.map((entry) => entry.userId);

  it.each([
    ['a message from a new user', 'receiveMessage', { senderId: 'new/2', receiverId: 'me' }],
    [
      'own message to a new user from another device',
      'messageSent',
      { senderId: 'me', receiverId: 'new/2' },
    ],
  ])('%s: the list loads again and shows it', async (_name, event, ends) => {
    conversations = [{ userId: 'old/1', userName: 'Eski', lastMessage: 'dün' }];
    const service = installService();
    const hook = renderHook(() => useMessagesView());
    await waitFor(() => expect(listed(hook)).toEqual(['old/1']));
    const loads = listLoads(service);

    // A message of a listed conversation reloads nothing.
    act(() =>
      fake.current.fire('receiveMessage', { _id: 'm0', senderId: 'old/1', receiverId: 'me' }),
    );
    conversations = [
      { userId: 'new/2', userName: 'Yeni', lastMessage: 'merhaba' },
      ...conversations,
    ];
    act(() => {
      fake.current.fire(event, { _id: 'm1', content: 'merhaba', ...ends });
      fake.current.fire(event, { _id: 'm2', content: 'orada mısın', ...ends });
    });
    await waitFor(() => expect(listed(hook)).toEqual(['new/2', 'old/1']));
    // Both new messages came before the answer: one load took them in, none came for m0.
    expect(listLoads(service)).toBe(loads + 1);
  });

  it('an older list answer that comes last does not undo the newer one', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let answeredHeld!: () => void;
    const heldAnswered = new Promise<void>((resolve) => (answeredHeld = resolve));
    let first = true;
    const service = fakeAdapter(async (request) => {
      if (!request.url.endsWith('/api/directmessages/all'))
        return { status: 200, data: { success: true } };
      const snapshot = conversations;
      if (first) {
        first = false;
        await held;
        answeredHeld();
      }
      return { status: 200, data: { success: true, conversations: snapshot } };
    });
    api.defaults.adapter = service.adapter;
    const hook = renderHook(() => useMessagesView());
    await waitFor(() => expect(listLoads(service)).toBe(1));

    conversations = [{ userId: 'new/2', userName: 'Yeni', lastMessage: 'merhaba' }];
    act(() =>
      fake.current.fire('receiveMessage', { _id: 'm1', senderId: 'new/2', receiverId: 'me' }),
    );
    await waitFor(() => expect(listed(hook)).toEqual(['new/2']));

    release();
    await act(async () => {
      await heldAnswered;
      // Lets the held answer run to its end (no time is measured).
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(listed(hook)).toEqual(['new/2']);
  });

  it('the first message sent from this view to a new user brings its entry', async () => {
    sendReply = STORED_REPLY;
    installService();
    const hook = await openedView();
    expect(listed(hook)).toEqual([]);
    conversations = [{ userId: 'peer/1', userName: 'Ayla', lastMessage: 'kaybolmasın' }];
    await act(() => hook.result.current.send());
    await waitFor(() => expect(listed(hook)).toEqual(['peer/1']));
  });
});
