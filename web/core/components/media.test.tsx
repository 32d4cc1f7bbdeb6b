import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api/httpClient';
import { useAppStore } from '../store';
import { fakeAdapter } from '../testing/fakeHttp';
import { Avatar } from './Avatar';
import { ProtectedImage } from './ProtectedImage';

beforeEach(() => {
  useAppStore.setState({ token: null });
  let next = 0;
  vi.stubGlobal(
    'URL',
    Object.assign(URL, {
      createObjectURL: vi.fn(() => `blob:test/${++next}`),
      revokeObjectURL: vi.fn(),
    }),
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('Avatar', () => {
  it('shows an absolute image directly without a referrer', () => {
    const { container } = render(<Avatar name="Ada" image="https://cdn.example.com/a.png" />);
    const img = container.querySelector('img');
    expect(img?.getAttribute('src')).toBe('https://cdn.example.com/a.png');
    expect(img?.getAttribute('referrerpolicy')).toBe('no-referrer');
  });

  it.each([
    ['avatar1.png', 'ada', 40, 'A', '17px'],
    [null, '', 20, '?', '12px'],
    ['', 'zeynep', 100, 'Z', '42px'],
  ])('image %j without a token shows the initial', (image, name, size, letter, fontSize) => {
    const { container } = render(<Avatar name={name} image={image} size={size} />);
    expect(container.querySelector('img')).toBeNull();
    const fallback = container.firstElementChild as HTMLElement;
    expect(fallback.textContent).toBe(letter);
    expect(fallback.style.fontSize).toBe(fontSize);
    expect(fallback.style.width).toBe(`${size}px`);
  });

  it('loads a stored upload with the token and shows it through an object URL', async () => {
    const service = fakeAdapter(() => ({ status: 200, data: new Blob(['png']) }));
    api.defaults.adapter = service.adapter;
    useAppStore.setState({ token: 'tok' });
    const { container, unmount } = render(<Avatar name="Ada" image="uploads/ada.png" />);
    await waitFor(() => expect(container.querySelector('img')).not.toBeNull());
    expect(container.querySelector('img')?.getAttribute('src')).toMatch(/^blob:test\//);
    unmount();
    expect(URL.revokeObjectURL).toHaveBeenCalled();
  });
});

describe('ProtectedImage', () => {
  it.each([[''], ['text-only'], [null]])('shows only the placeholder for %j', (src) => {
    render(<ProtectedImage src={src} alt="medya" />);
    const placeholder = screen.getByRole('img', { name: 'medya' });
    expect(placeholder.tagName).toBe('DIV');
    expect(placeholder.style.minHeight).toBe('8rem');
  });

  it('shows a stored .WEBM upload as an inline video with controls', async () => {
    const service = fakeAdapter(() => ({ status: 200, data: new Blob(['vid']) }));
    api.defaults.adapter = service.adapter;
    useAppStore.setState({ token: 'tok' });
    const { container } = render(<ProtectedImage src="uploads/clip.WEBM" />);
    await waitFor(() => expect(container.querySelector('video')).not.toBeNull());
    const video = container.querySelector('video')!;
    expect(video.hasAttribute('controls')).toBe(true);
    expect(video.hasAttribute('playsinline')).toBe(true);
  });

  it('keeps the placeholder when the media cannot be fetched', async () => {
    const service = fakeAdapter(() => ({ status: 404, data: { error: 'yok' } }));
    api.defaults.adapter = service.adapter;
    useAppStore.setState({ token: 'tok' });
    const { container } = render(<ProtectedImage src="uploads/gone.png" alt="x" />);
    await waitFor(() => expect(service.requests).toHaveLength(1));
    expect(container.querySelector('img')).toBeNull();
  });
});
