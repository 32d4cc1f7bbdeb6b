/**
 * The torrent tracker that clients announce to before any public one: WebSocket only, on the
 * loopback address, so browsers on this machine find each other without leaving it.
 */
import { Server } from 'bittorrent-tracker';

export interface RunningTracker {
  port: number;
  close(): Promise<void>;
}

// Announcements carry offers with their session descriptions; nothing honest needs more.
const MAX_MESSAGE_BYTES = 256 * 1024;

export function startTracker(port: number, host = '127.0.0.1'): Promise<RunningTracker> {
  const server = new Server({ http: false, udp: false, stats: false, ws: { maxPayload: MAX_MESSAGE_BYTES } });
  return new Promise((resolve, reject) => {
    const failed = (error: Error) => reject(error);
    server.once('error', failed);
    server.listen(port, host, () => {
      server.off('error', failed);
      // A bad client's message is its own problem, never the service's.
      server.on('error', (error: Error) => console.warn(`velmora tracker: ${error.message}`));
      server.on('warning', () => undefined);
      const address = server.http?.address();
      resolve({
        port: typeof address === 'object' && address ? address.port : port,
        close: () =>
          new Promise<void>((done) => {
            server.http?.closeAllConnections();
            server.close(() => done());
          }),
      });
    });
  });
}
