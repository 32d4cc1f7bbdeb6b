import http from 'node:http';
import path from 'node:path';
import { createApplication } from './app';
import { openDatabase } from './db/database';
import { startTracker, type RunningTracker } from './p2p/tracker';
import { createRepositories } from './repositories';
import { readSettings, SettingsError } from './settings';

async function main(): Promise<void> {
  let settings;
  try {
    settings = readSettings();
  } catch (error) {
    if (!(error instanceof SettingsError)) throw error;
    console.error(`velmora service: ${error.message}`);
    process.exit(1);
  }
  const db = openDatabase(path.join(settings.dataDir, 'velmora.sqlite'));
  const httpServer = http.createServer();
  const application = createApplication(httpServer, { repositories: createRepositories(db), settings });

  // Started before the service answers, so a client never announces to a tracker not yet there.
  let tracker: RunningTracker | null = null;
  if (settings.trackerPort !== null) {
    try {
      tracker = await startTracker(settings.trackerPort, settings.host);
      console.log(`velmora tracker on ws://${settings.host}:${tracker.port}`);
    } catch (error) {
      console.error(`velmora service: the tracker could not start on port ${settings.trackerPort}: ${(error as Error).message}`);
      process.exit(1);
    }
  }

  httpServer.listen(settings.port, settings.host, () => {
    const address = httpServer.address();
    const port = typeof address === 'object' && address ? address.port : settings.port;
    console.log(`velmora service listening on http://${settings.host}:${port}`);
  });

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    void Promise.all([application.close(), tracker?.close()]).finally(() => {
      db.close();
      process.exit(0);
    });
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

void main();
