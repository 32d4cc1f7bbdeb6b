/**
 * A desktop-host stand-in that records every bridge call and, unlike this client's real host,
 * lists one screen source, so screen sharing, drawing and remote control run end to end.
 * Recorded calls are in `window.__e2eBridgeCalls` as {channel, args}.
 */
export function recordingHostScript() {
  const calls = [];
  window.__e2eBridgeCalls = calls;
  window.__OSTRA_INTERNALS__ = {
    invoke: async (command, args) => {
      if (command !== 'ipc_invoke') throw new Error(`unsupported command: ${command}`);
      const list = args.args ?? [];
      calls.push({ channel: args.channel, args: list });
      switch (args.channel) {
        case 'safe-storage:encrypt':
          return `e2e-protected:${btoa(unescape(encodeURIComponent(String(list[0]))))}`;
        case 'safe-storage:decrypt':
          return decodeURIComponent(escape(atob(String(list[0]).slice('e2e-protected:'.length))));
        case 'screen:get-sources':
          return [{ id: 'screen:0:0', name: 'Ekran 1' }];
        default:
          return null;
      }
    },
    listen: async () => () => undefined,
  };
}

/** The recorded bridge calls whose channel starts with `prefix`. */
export function bridgeCalls(page, prefix) {
  return page.evaluate((p) => window.__e2eBridgeCalls.filter((c) => c.channel.startsWith(p)), prefix);
}
