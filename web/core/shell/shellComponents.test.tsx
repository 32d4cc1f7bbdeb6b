import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConfirmModal } from './ConfirmModal';
import { ContextMenu } from './ContextMenu';
import { placeContextMenu } from './contextMenuPlacement';

afterEach(cleanup);

describe('context menu placement', () => {
  it.each<[string, number, number, { left: number; top: number }]>([
    ['fits', 100, 100, { left: 100, top: 100 }],
    ['20 px from the right edge opens to the left', 1004, 100, { left: 804, top: 100 }],
    ['near the bottom opens upwards', 100, 700, { left: 100, top: 550 }],
    ['bottom right corner flips both ways', 1004, 700, { left: 804, top: 550 }],
  ])('%s', (_name, x, y, expected) => {
    expect(placeContextMenu(x, y, 200, 150, 1024, 768)).toEqual(expected);
  });
});

describe('ContextMenu', () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      width: 200,
      height: 100,
    } as DOMRect);
    Object.assign(window, { innerWidth: 1024, innerHeight: 768 });
  });

  it('opens to the left of a pointer near the right edge and runs a clicked item once', () => {
    const run = vi.fn();
    const onClose = vi.fn();
    render(
      <ContextMenu
        x={1004}
        y={50}
        onClose={onClose}
        items={[
          { label: 'Mesaj Gönder', onClick: run },
          { label: 'Engelle', onClick: vi.fn(), danger: true, divider: true },
        ]}
      />,
    );
    expect(screen.getByRole('menu').style.left).toBe('804px');
    fireEvent.click(screen.getByText('Mesaj Gönder'));
    expect(run).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape and on a press outside, not on a press inside', () => {
    const onClose = vi.fn();
    render(<ContextMenu x={10} y={10} onClose={onClose} items={[{ label: 'A', onClick() {} }]} />);
    fireEvent.mouseDown(screen.getByText('A'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.body);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('ConfirmModal', () => {
  function open(props: Partial<Parameters<typeof ConfirmModal>[0]> = {}) {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const view = render(
      <ConfirmModal
        open
        title="Gruptan ayrıl"
        message="Deniz grubundan ayrılmak istediğinize emin misiniz?"
        onConfirm={onConfirm}
        onCancel={onCancel}
        {...props}
      />,
    );
    return { onConfirm, onCancel, view };
  }

  it('offers "İptal" and "Evet" by default; Enter confirms and Escape cancels', () => {
    const { onConfirm, onCancel } = open();
    expect(screen.getByRole('button', { name: 'Evet' })).toBeTruthy();
    act(() => void fireEvent.keyDown(window, { key: 'Enter' }));
    act(() => void fireEvent.keyDown(window, { key: 'Escape' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('cancels on the dimmed layer but not on the card, and ignores keys once closed', () => {
    const { onCancel, onConfirm, view } = open({ confirmLabel: 'Ayrıl', danger: true });
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole('dialog').parentElement!);
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Ayrıl' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);

    view.rerender(
      <ConfirmModal open={false} title="" message="" onConfirm={onConfirm} onCancel={onCancel} />,
    );
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
