/**
 * Showing toasts; the toast area itself is AppToaster. Screens import the toast functions from
 * here rather than from the library.
 */
import { createElement } from 'react';
import { toast, type ToastOptions } from 'react-hot-toast';

export { toast };

export type ToastKind = 'plain' | 'info' | 'success' | 'error';

export const KIND_ACCENT: Record<ToastKind, string> = {
  plain: '#4b5563',
  info: '#2563eb',
  success: '#16a34a',
  error: '#dc2626',
};

/** A toast with a bold title line over the text. */
export function showTitledToast(
  title: string,
  text: string,
  options: { kind?: ToastKind; duration?: number; id?: string } = {},
): string {
  const { kind = 'plain', duration, id } = options;
  const toastOptions: ToastOptions = {
    duration,
    id,
    style: { borderLeft: `4px solid ${KIND_ACCENT[kind]}` },
  };
  if (kind === 'info') toastOptions.icon = 'ℹ️';
  const content = createElement(
    'div',
    { className: 'min-w-0' },
    createElement('div', { className: 'font-semibold' }, title),
    createElement('div', { className: 'break-words text-sm opacity-90' }, text),
  );
  if (kind === 'success') return toast.success(content, toastOptions);
  if (kind === 'error') return toast.error(content, toastOptions);
  return toast(content, toastOptions);
}
