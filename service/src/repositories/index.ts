import type { Db } from '../db/database';
import { BridgeSignInsRepository } from './bridge-sign-ins';
import { DevicesRepository } from './devices';
import { DirectMessagesRepository } from './direct-messages';
import { GroupHomeRepository } from './group-home';
import { GroupMessagesRepository } from './group-messages';
import { GroupsRepository } from './groups';
import { PostsRepository } from './posts';
import { RefreshTokensRepository } from './refresh-tokens';
import { RelationshipsRepository } from './relationships';
import { StoriesRepository } from './stories';
import { UploadsRepository } from './uploads';
import { UsersRepository } from './users';

/** Every store the features use; a new feature adds its repository here. */
export interface Repositories {
  db: Db;
  users: UsersRepository;
  refreshTokens: RefreshTokensRepository;
  bridgeSignIns: BridgeSignInsRepository;
  relationships: RelationshipsRepository;
  devices: DevicesRepository;
  directMessages: DirectMessagesRepository;
  groups: GroupsRepository;
  groupMessages: GroupMessagesRepository;
  groupHome: GroupHomeRepository;
  uploads: UploadsRepository;
  posts: PostsRepository;
  stories: StoriesRepository;
}

export function createRepositories(db: Db): Repositories {
  return {
    db,
    users: new UsersRepository(db),
    refreshTokens: new RefreshTokensRepository(db),
    bridgeSignIns: new BridgeSignInsRepository(db),
    relationships: new RelationshipsRepository(db),
    devices: new DevicesRepository(db),
    directMessages: new DirectMessagesRepository(db),
    groups: new GroupsRepository(db),
    groupMessages: new GroupMessagesRepository(db),
    groupHome: new GroupHomeRepository(db),
    uploads: new UploadsRepository(db),
    posts: new PostsRepository(db),
    stories: new StoriesRepository(db),
  };
}
