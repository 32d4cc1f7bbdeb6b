import type { Db } from '../db/database';
import { BridgeSignInsRepository } from './bridge-sign-ins';
import { RefreshTokensRepository } from './refresh-tokens';
import { UsersRepository } from './users';

/** Every store the features use; a new feature adds its repository here. */
export interface Repositories {
  db: Db;
  users: UsersRepository;
  refreshTokens: RefreshTokensRepository;
  bridgeSignIns: BridgeSignInsRepository;
}

export function createRepositories(db: Db): Repositories {
  return {
    db,
    users: new UsersRepository(db),
    refreshTokens: new RefreshTokensRepository(db),
    bridgeSignIns: new BridgeSignInsRepository(db),
  };
}
