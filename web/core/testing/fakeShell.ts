import { vi } from 'vitest';
import type { OstraInternals } from '../ipc';

/**
 * A stand-in for the desktop shell's injected object whose protected storage wraps the text as
 * "protected(<text>)".
 */
export function installFakeShell(): { invoke: ReturnType<typeof vi.fn> } {
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
    if (command !== 'ipc_invoke') return null;
    const [value] = args.args as unknown[];
    if (args.channel === 'safe-storage:encrypt') return `protected(${String(value)})`;
    if (args.channel === 'safe-storage:decrypt') {
      const match = /^protected\((.*)\)$/.exec(String(value));
      if (!match) throw new Error('decrypt failed');
      return match[1];
    }
    return null;
  });
  const shell: OstraInternals = { invoke, listen: async () => () => undefined };
  window.__OSTRA_INTERNALS__ = shell;
  return { invoke };
}

export function removeShell(): void {
  for (const key of ['ipc', '__VELMORA_IPC__', '__OSTRA_INTERNALS__'] as const) {
    Reflect.deleteProperty(window, key);
  }
}
