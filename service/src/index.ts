import http from 'node:http';
import path from 'node:path';
import { createApplication } from './app';
import { openDatabase } from './db/database';
import { createRepositories } from './repositories';
import { readSettings, SettingsError } from './settings';

function main(): void {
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

  httpServer.listen(settings.port, settings.host, () => {
    const address = httpServer.address();
    const port = typeof address === 'object' && address ? address.port : settings.port;
    console.log(`velmora service listening on http://${settings.host}:${port}`);
  });

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    void application.close().finally(() => {
      db.close();
      process.exit(0);
    });
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main();
