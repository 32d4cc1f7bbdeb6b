import {
  act,
  cleanup,
  fireEvent,
  render,
  renderHook,
  screen,
  waitFor,
} from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConversationE2ee } from './ConversationE2ee';
import { MemoryStorage } from './deviceIdentity';
import { E2eeBadge } from './E2eeBadge';
import { FakeDeviceService, Installation } from './fakeDeviceService';
import { KEYS_CHANGED_TEXT, SafetyVerificationDialog } from './SafetyVerificationDialog';
import { useDMCrypto } from './useDMCrypto';
import type { SafetyCodeSource } from './usePeerVerification';
import { verifiedMarkKey } from './verification';

afterEach(cleanup);

const MY_CODE = '1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111';
const PEER_CODE = 'aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa';
const NEW_CODE = 'bbbb bbbb bbbb bbbb bbbb bbbb bbbb bbbb bbbb bbbb bbbb bbbb bbbb bbbb bbbb bbbb';

describe('E2eeBadge', () => {
  it.each([
    ['verified', 'E2EE doğrulandı', 'text-emerald-500'],
    ['active', 'E2EE aktif', 'text-emerald-500'],
    ['pending', 'E2EE hazırlanıyor', 'text-yellow-500'],
  ] as const)('%s shows "%s"', (level, text, color) => {
    const onClick = vi.fn();
    render(<E2eeBadge level={level} onClick={onClick} />);
    const badge = screen.getByTitle('Güvenlik kodlarını göster');
    expect(badge.textContent).toBe(text);
    expect(badge.className).toContain(color);
    fireEvent.click(badge);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('SafetyVerificationDialog', () => {
  function show(props: Partial<Parameters<typeof SafetyVerificationDialog>[0]> = {}) {
    const handlers = { onMarkVerified: vi.fn(), onRemoveVerification: vi.fn(), onClose: vi.fn() };
    render(
      <SafetyVerificationDialog
        open
        peerName="Ayşe"
        myCode={MY_CODE}
        peerCodes={[PEER_CODE]}
        status="unverified"
        {...handlers}
        {...props}
      />,
    );
    return handlers;
  }

  it('shows both codes under their labels and marks on click', () => {
    const handlers = show();
    expect(screen.getByRole('heading').textContent).toBe('Güvenlik Doğrulaması');
    expect(screen.getByText('Ayşe ile güvenlik kodlarını karşılaştırın.')).toBeTruthy();
    expect(screen.getByText('Sizin anahtarınız').nextSibling?.textContent).toBe(MY_CODE);
    expect(screen.getByText('Ayşe anahtarı').nextSibling?.textContent).toBe(PEER_CODE);
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByText('Doğrulandı olarak işaretle'));
    expect(handlers.onMarkVerified).toHaveBeenCalledTimes(1);
  });

  it.each<[string, string | null, string[]]>([
    ['own code missing', null, [PEER_CODE]],
    ['peer code missing', MY_CODE, []],
  ])('%s: "Anahtar bulunamadı" and a disabled button', (_name, myCode, peerCodes) => {
    show({ myCode, peerCodes });
    expect(screen.getByText('Anahtar bulunamadı')).toBeTruthy();
    expect((screen.getByText('Doğrulandı olarak işaretle') as HTMLButtonElement).disabled).toBe(
      true,
    );
  });

  it('a verified peer offers removal', () => {
    const handlers = show({ status: 'verified' });
    expect(screen.queryByText('Doğrulandı olarak işaretle')).toBeNull();
    fireEvent.click(screen.getByText('Doğrulamayı kaldır'));
    expect(handlers.onRemoveVerification).toHaveBeenCalledTimes(1);
  });

  it('says when the keys changed since the verification, and lists every device code', () => {
    show({ status: 'keys-changed', peerCodes: [PEER_CODE, NEW_CODE] });
    expect(screen.getByRole('alert').textContent).toBe(KEYS_CHANGED_TEXT);
    expect(screen.getByText(NEW_CODE)).toBeTruthy();
    expect(screen.getByText('Doğrulandı olarak işaretle')).toBeTruthy();
  });

  it('closes on the x button and on the backdrop, not on the dialog itself', () => {
    const handlers = show();
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(handlers.onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId('e2ee-dialog-backdrop'));
    fireEvent.click(screen.getByLabelText('Kapat'));
    expect(handlers.onClose).toHaveBeenCalledTimes(2);
  });

  it('renders nothing while closed', () => {
    const { container } = render(
      <SafetyVerificationDialog
        open={false}
        peerName="Ayşe"
        myCode={MY_CODE}
        peerCodes={[PEER_CODE]}
        status="unverified"
        onMarkVerified={vi.fn()}
        onRemoveVerification={vi.fn()}
        onClose={vi.fn()}
      />,
    );
    expect(container.innerHTML).toBe('');
  });
});

/** A code source whose peer devices the test changes. */
function codeSource(initial: Record<string, string[]>) {
  const codes = { ...initial };
  const source: SafetyCodeSource = {
    ready: true,
    getMyFingerprint: () => Promise.resolve(MY_CODE),
    getPeerSafetyCodes: (peerId) => Promise.resolve(codes[peerId] ?? []),
  };
  return { source, codes };
}

const badge = () => screen.getByTitle('Güvenlik kodlarını göster');

describe('ConversationE2ee', () => {
  it('verified, then a device added: badge drops to active and the dialog says the keys changed', async () => {
    const storage = new MemoryStorage();
    const { source, codes } = codeSource({ ayse: [PEER_CODE] });
    render(<ConversationE2ee crypto={source} peerId="ayse" peerName="Ayşe" storage={storage} />);
    await waitFor(() => expect(badge().textContent).toBe('E2EE aktif'));

    fireEvent.click(badge());
    await waitFor(() =>
      expect(screen.getByText('Ayşe anahtarı').nextSibling?.textContent).toBe(PEER_CODE),
    );
    fireEvent.click(screen.getByText('Doğrulandı olarak işaretle'));
    await waitFor(() => expect(badge().textContent).toBe('E2EE doğrulandı'));
    expect(storage.getItem(verifiedMarkKey('ayse'))).toBe('true');

    codes.ayse = [PEER_CODE, NEW_CODE];
    fireEvent.click(screen.getByLabelText('Kapat'));
    fireEvent.click(badge());
    await waitFor(() => expect(badge().textContent).toBe('E2EE aktif'));
    expect(screen.getByRole('alert').textContent).toBe(KEYS_CHANGED_TEXT);

    fireEvent.click(screen.getByText('Doğrulandı olarak işaretle'));
    await waitFor(() => expect(badge().textContent).toBe('E2EE doğrulandı'));
    fireEvent.click(screen.getByText('Doğrulamayı kaldır'));
    await waitFor(() => expect(badge().textContent).toBe('E2EE aktif'));
    expect(storage.getItem(verifiedMarkKey('ayse'))).toBeNull();
  });

  it('drops codes that arrive after the conversation changed', async () => {
    let releaseFirst!: (codes: string[]) => void;
    const source: SafetyCodeSource = {
      ready: true,
      getMyFingerprint: () => Promise.resolve(MY_CODE),
      getPeerSafetyCodes: (peerId) =>
        peerId === 'first'
          ? new Promise((resolve) => (releaseFirst = resolve))
          : Promise.resolve([NEW_CODE]),
    };
    const storage = new MemoryStorage();
    const view = render(
      <ConversationE2ee crypto={source} peerId="first" peerName="Bir" storage={storage} />,
    );
    view.rerender(
      <ConversationE2ee crypto={source} peerId="second" peerName="İki" storage={storage} />,
    );
    await waitFor(() => expect(badge().textContent).toBe('E2EE aktif'));
    await act(async () => releaseFirst([PEER_CODE]));
    // The late answer for the first peer must not replace the second peer's codes.
    expect(badge().textContent).toBe('E2EE aktif');
    fireEvent.click(badge());
    await waitFor(() =>
      expect(screen.getByText('İki anahtarı').nextSibling?.textContent).toBe(NEW_CODE),
    );
  });

  it('stays pending while the service is not ready and the peer has no device', async () => {
    const { source } = codeSource({});
    render(
      <ConversationE2ee
        crypto={{ ...source, ready: false }}
        peerId="x"
        peerName="X"
        storage={new MemoryStorage()}
      />,
    );
    await waitFor(() => expect(badge().textContent).toBe('E2EE hazırlanıyor'));
  });
});

describe('useDMCrypto', () => {
  it('becomes ready after registering, and registers again when the token changes', async () => {
    const service = new FakeDeviceService();
    const deps = new Installation(service).deps('me');
    const { result, rerender } = renderHook(({ token }) => useDMCrypto(token, 'me', deps), {
      initialProps: { token: null as string | null },
    });
    expect(result.current.ready).toBe(false);
    expect(service.calls).toHaveLength(0);

    rerender({ token: 'one' });
    await waitFor(() => expect(result.current.ready).toBe(true));
    expect(result.current.deviceId).toBe(service.listOf('me')[0].deviceId);
    rerender({ token: 'two' });
    await waitFor(() => expect(service.calls.filter((c) => c.method === 'POST')).toHaveLength(2));
    expect(result.current.ready).toBe(true);
    expect(await result.current.getMyFingerprint()).toMatch(/^[0-9a-f]{4}( [0-9a-f]{4}){15}$/);
  });

  it('is not ready for another user until that user has registered too', async () => {
    const service = new FakeDeviceService();
    const installation = new Installation(service);
    const depsOf = { a: installation.deps('a'), b: installation.deps('b') };
    const { result, rerender } = renderHook(
      ({ user }: { user: 'a' | 'b' }) => useDMCrypto('token', user, depsOf[user]),
      { initialProps: { user: 'a' } },
    );
    await waitFor(() => expect(result.current.ready).toBe(true));
    rerender({ user: 'b' });
    expect(result.current.ready).toBe(false);
    await waitFor(() => expect(result.current.ready).toBe(true));
    expect(service.listOf('b').map((d) => d.deviceId)).toEqual([result.current.deviceId]);
  });
});
