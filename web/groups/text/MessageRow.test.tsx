import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../core/api';
import { useAppStore } from '../../core/store';
import { fakeAdapter } from '../../core/testing/fakeHttp';
import { messageOf } from './messages';
import { MessageRow, type MessageRowProps } from './MessageRow';

beforeEach(() => {
  vi.stubGlobal(
    'URL',
    Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:test/1'), revokeObjectURL: vi.fn() }),
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const noop = () => undefined;

function row(raw: Record<string, unknown>, onPreview: MessageRowProps['onPreview'] = noop) {
  return render(
    <MessageRow
      message={messageOf({
        _id: 'm1',
        sender: { _id: 'u2', name: 'Bora' },
        content: '',
        createdAt: '2026-01-01T10:00:00.000Z',
        ...raw,
      })}
      compact={false}
      ownId="u1"
      quoted={null}
      revealed={false}
      onReveal={noop}
      onReact={noop}
      onMenu={noop}
      onProfile={noop}
      onPreview={onPreview}
    />,
  );
}

describe('a timed message', () => {
  afterEach(() => vi.useRealTimers());

  it('shows as expired when its time runs out, with nothing else changing', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-01-01T10:00:00.000Z'));
    row({ content: 'kısa süreli', expiresAt: '2026-01-01T10:00:05.000Z' });
    expect(screen.getByText('kısa süreli')).toBeTruthy();
    expect(screen.getByText('Süreli')).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(6000);
    });
    expect(screen.queryByText('kısa süreli')).toBeNull();
    expect(screen.getByText('Süreli mesaj')).toBeTruthy();
    expect(screen.getByText('Süresi doldu')).toBeTruthy();
  });
});

describe('attachments of a channel message', () => {
  it('plays an audio file in the row, fetched with the token, with the storage note', async () => {
    const service = fakeAdapter(() => ({ status: 200, data: new Blob(['ogg']) }));
    api.defaults.adapter = service.adapter;
    useAppStore.setState({ token: 'tok' });
    const { container } = row({
      messageType: 'audio',
      attachments: [
        {
          fileUrl: 'uploads/groups/ses.ogg',
          fileName: 'ses.ogg',
          mimeType: 'audio/ogg',
          messageType: 'audio',
        },
      ],
    });
    await waitFor(() => expect(container.querySelector('audio')).not.toBeNull());
    const audio = container.querySelector('audio')!;
    expect(audio.getAttribute('src')).toBe('blob:test/1');
    expect(audio.hasAttribute('controls')).toBe(true);
    expect(service.requests[0]?.authorization).toBe('Bearer tok');
    expect(screen.getByText('Serverda saklanır · E2EE değil')).toBeTruthy();
  });
});

describe('opening an attachment', () => {
  it.each([
    ['image', 'foto.png'],
    ['video', 'klip.mp4'],
  ] as const)('a stored %s opens in the preview, with its name as title', (kind, name) => {
    const onPreview = vi.fn();
    row(
      {
        messageType: kind,
        attachments: [{ fileUrl: `uploads/groups/${name}`, fileName: name, messageType: kind }],
      },
      onPreview,
    );
    screen.getByTestId('attachment-media').click();
    expect(onPreview).toHaveBeenCalledWith({ url: `uploads/groups/${name}`, kind, title: name });
  });

  it('another file downloads with the token and opens no preview', async () => {
    const service = fakeAdapter(() => ({ status: 200, data: new Blob(['%PDF']) }));
    api.defaults.adapter = service.adapter;
    useAppStore.setState({ token: 'tok' });
    const onPreview = vi.fn();
    row(
      {
        messageType: 'file',
        attachments: [
          { fileUrl: 'uploads/groups/rapor.pdf', fileName: 'rapor.pdf', messageType: 'file' },
        ],
      },
      onPreview,
    );
    const clicked = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    try {
      screen.getByRole('button', { name: /rapor\.pdf/ }).click();
      await waitFor(() => expect(clicked).toHaveBeenCalled());
      expect((clicked.mock.contexts[0] as HTMLAnchorElement).download).toBe('rapor.pdf');
      expect(service.requests[0]?.authorization).toBe('Bearer tok');
      expect(onPreview).not.toHaveBeenCalled();
    } finally {
      clicked.mockRestore();
    }
  });
});
