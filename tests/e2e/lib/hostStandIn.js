/**
 * A stand-in for the desktop host's injected bridge, for tests that need what only the host
 * gives: protected token storage (so a reload keeps the session). Installed before page scripts.
 * Protected text is "e2e-protected:" + base64; opened URLs are recorded in
 * window.__e2eOpenedUrls and then left to the page's browser fallback.
 */
export function hostStandInScript() {
  const PREFIX = 'e2e-protected:';
  const opened = [];
  window.__e2eOpenedUrls = opened;
  const encode = (text) => btoa(unescape(encodeURIComponent(text)));
  const decode = (text) => decodeURIComponent(escape(atob(text)));
  window.__OSTRA_INTERNALS__ = {
    invoke: async (command, args) => {
      if (command !== 'ipc_invoke') throw new Error(`unsupported command: ${command}`);
      const [value] = args.args ?? [];
      switch (args.channel) {
        case 'safe-storage:encrypt':
          return PREFIX + encode(String(value));
        case 'safe-storage:decrypt':
          if (typeof value !== 'string' || !value.startsWith(PREFIX)) throw new Error('decrypt');
          return decode(value.slice(PREFIX.length));
        case 'shell:open-external':
          opened.push(String(value));
          return { ok: false, reason: 'e2e' };
        default:
          return null;
      }
    },
    listen: async () => () => undefined,
  };
}
