/**
 * The host serves each page with a style nonce in its content security policy, which turns off
 * 'unsafe-inline' for styles. The toast library writes its rules into a <style> element of its
 * own; handing it the page's nonce (read from the first-paint style element) keeps them allowed.
 */
declare global {
  interface Window {
    __nonce__?: string;
  }
}

export function adoptStyleNonce(doc: Document = document): string | undefined {
  const styled = doc.querySelector<HTMLStyleElement>('style[nonce]');
  const nonce = styled?.nonce || styled?.getAttribute('nonce') || undefined;
  if (nonce) window.__nonce__ = nonce;
  return nonce;
}

// Runs on import: the toast library creates its style element while its own module loads, so
// the entry imports this module before anything else.
if (typeof document !== 'undefined') adoptStyleNonce();
