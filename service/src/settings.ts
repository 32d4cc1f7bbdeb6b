import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { IceServerEntry } from '@velmora/contract';
import { z } from 'zod';

export interface SignInLimits {
  /** Wrong passwords for one account from one address before each further try has to wait. */
  freeFailuresPerAccount: number;
  /** Wrong passwords from one address, over all accounts, before each further try has to wait. */
  freeFailuresPerAddress: number;
  /** Sign-in and registration requests (of any outcome) allowed per client address within the window. */
  maxAttemptsPerAddress: number;
  windowSeconds: number;
  /** The first wait after the free failures; it doubles with every further failure. */
  baseDelaySeconds: number;
  maxDelaySeconds: number;
}

/**
 * What realtime connections may send, each a budget per minute that may be spent at once (token
 * buckets: the kinds per user, events and refusals per connection), and how many connections one
 * user may hold.
 */
export interface RealtimeLimits {
  /** Typing and recording changes relayed (repeats of the same state within a moment are merged first). */
  typingPerMinute: number;
  /** "initiate-call". */
  callsPerMinute: number;
  /** Transfer offers: "p2p:file-offer" and "p2p:group-peers-request". */
  offersPerMinute: number;
  /** Bytes of relayed signalling: call, voice-room and transfer signalling, shares, drawing, control. */
  signalBytesPerMinute: number;
  /** Voice-room joins, moves and disconnections asked for. */
  roomJoinsPerMinute: number;
  /** Every event of the connection, of any kind. */
  eventsPerMinute: number;
  /** Refused events per minute tolerated before the connection is closed. */
  refusalsPerMinute: number;
  /** Connections one user may hold; the oldest beyond it is closed. */
  connectionsPerUser: number;
}

export interface Settings {
  host: string;
  port: number;
  dataDir: string;
  accessTokenTtlSeconds: number;
  refreshTokenTtlSeconds: number;
  /** How long a just-rotated refresh token may be exchanged again. */
  refreshReuseGraceSeconds: number;
  /** How long a realtime connection may stay unauthenticated (new, or after its token ran out). */
  socketAuthGraceSeconds: number;
  /** How long a completed browser sign-in waits for the desktop poll. */
  bridgeTtlSeconds: number;
  googleClientId: string | null;
  jwtSecret: Uint8Array;
  signIn: SignInLimits;
  /** Direct messages (sends and edits) one user may write per minute, in count and in bytes. */
  messagesPerMinute: number;
  messageBytesPerMinute: number;
  /** The most a page of conversation history may weigh (it holds at least one message). */
  historyPageBytes: number;
  /** What GET /api/turn answers; empty means clients use their own fallback. */
  iceServers: IceServerEntry[];
  /** How long an unanswered call rings before both sides get "call-timeout". */
  callRingSeconds: number;
  /** Posts, comments, answers, stories and reports one user may write per minute. */
  postWritesPerMinute: number;
  /** Decoded bytes of post and story media one user may upload per minute. */
  uploadBytesPerMinute: number;
  /** Reactions (given or taken back, direct and group messages) one user may write per minute. */
  reactionsPerMinute: number;
  /** Groups, channels, categories, roles and invitations one user may create per minute. */
  groupCreatesPerMinute: number;
  /** Comments of a group post answered at once with the post, and the most one page holds. */
  commentPageSize: number;
  /** How long a story is shown to others, in seconds. */
  storyTtlSeconds: number;
  /** The loopback port of the torrent tracker the service runs; null: none ("off"). */
  trackerPort: number | null;
  /** Declared bytes of large JSON bodies (Base64 pictures) read at once; more wait for a 503's Retry-After. */
  largeBodyBudget: number;
  /** How long a group upload may wait for a message or post to carry it before it is removed. */
  unusedUploadSeconds: number;
  /** How long after a member's reveal a view-once group file is still served to them. */
  viewOnceFileSeconds: number;
  realtime: RealtimeLimits;
  /** The web build served under "/chat" (VELMORA_WEB_DIR, else the checkout's build/web). */
  webDir: string;
}

export class SettingsError extends Error {}

type Env = Record<string, string | undefined>;

function integer(env: Env, name: string, fallback: number, min: number, max: number): number {
  const raw = env[name];
  if (raw === undefined || raw.trim() === '') return fallback;
  if (!/^\d+$/.test(raw.trim())) throw new SettingsError(`${name} must be a whole number`);
  const value = Number(raw.trim());
  if (value < min || value > max) throw new SettingsError(`${name} must be between ${min} and ${max}`);
  return value;
}

const iceServerSchema = z.strictObject({
  urls: z.union([z.string().min(1), z.array(z.string().min(1)).min(1)]),
  username: z.string().optional(),
  credential: z.string().optional(),
});

/**
 * STUN and relay servers handed to signed-in clients, as a JSON array of
 * {urls, username?, credential?}. Relay credentials belong here, never in the code.
 */
function iceServers(env: Env): IceServerEntry[] {
  const raw = env.VELMORA_ICE_SERVERS?.trim();
  if (!raw) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    throw new SettingsError('VELMORA_ICE_SERVERS must be a JSON array');
  }
  const result = z.array(iceServerSchema).safeParse(parsed);
  if (!result.success) {
    throw new SettingsError('VELMORA_ICE_SERVERS must be an array of {urls, username?, credential?}');
  }
  return result.data;
}

const SECRET_FILE = 'jwt-secret';

/**
 * The signing secret comes from the environment or from a file in the data
 * folder that only the owner can read; there is deliberately no built-in one.
 */
function loadJwtSecret(env: Env, dataDir: string): Uint8Array {
  const fromEnv = env.VELMORA_JWT_SECRET;
  if (fromEnv !== undefined && fromEnv !== '') {
    if (Buffer.byteLength(fromEnv) < 32) throw new SettingsError('VELMORA_JWT_SECRET must be at least 32 bytes');
    return new TextEncoder().encode(fromEnv);
  }
  const file = path.join(dataDir, SECRET_FILE);
  try {
    fs.writeFileSync(file, randomBytes(48).toString('base64url'), { flag: 'wx', mode: 0o600 });
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== 'EEXIST') throw error;
  }
  const secret = fs.readFileSync(file, 'utf8').trim();
  if (Buffer.byteLength(secret) < 32) throw new SettingsError(`${file} holds a secret shorter than 32 bytes`);
  return new TextEncoder().encode(secret);
}

const CHECKOUT_WEB_BUILD = fileURLToPath(new URL('../../build/web', import.meta.url));

export function readSettings(env: Env = process.env): Settings {
  const dataDir = path.resolve(env.VELMORA_SERVICE_DATA || './data');
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const googleClientId = (env.VELMORA_GOOGLE_CLIENT_ID ?? '').trim();
  return {
    host: '127.0.0.1',
    port: integer(env, 'VELMORA_SERVICE_PORT', 5050, 0, 65535),
    dataDir,
    // A restarted desktop client runs on its stored access token alone (the refresh token is
    // kept in memory only), so the token must outlast a few days of the program being closed.
    accessTokenTtlSeconds: integer(env, 'VELMORA_ACCESS_TOKEN_TTL', 7 * 24 * 3600, 1, 90 * 24 * 3600),
    refreshTokenTtlSeconds: integer(env, 'VELMORA_REFRESH_TOKEN_TTL', 30 * 24 * 3600, 60, 365 * 24 * 3600),
    refreshReuseGraceSeconds: integer(env, 'VELMORA_REFRESH_REUSE_GRACE', 30, 0, 600),
    socketAuthGraceSeconds: integer(env, 'VELMORA_SOCKET_AUTH_GRACE', 15, 1, 600),
    bridgeTtlSeconds: 300,
    googleClientId: googleClientId === '' ? null : googleClientId,
    jwtSecret: loadJwtSecret(env, dataDir),
    signIn: {
      freeFailuresPerAccount: integer(env, 'VELMORA_SIGNIN_MAX_FAILURES', 5, 1, 1_000_000),
      freeFailuresPerAddress: integer(env, 'VELMORA_SIGNIN_MAX_ADDRESS_FAILURES', 20, 1, 1_000_000),
      maxAttemptsPerAddress: integer(env, 'VELMORA_SIGNIN_MAX_ATTEMPTS', 300, 1, 1_000_000),
      windowSeconds: integer(env, 'VELMORA_SIGNIN_WINDOW', 900, 1, 24 * 3600),
      baseDelaySeconds: integer(env, 'VELMORA_SIGNIN_DELAY', 1, 1, 3600),
      maxDelaySeconds: integer(env, 'VELMORA_SIGNIN_MAX_DELAY', 900, 1, 24 * 3600),
    },
    messagesPerMinute: integer(env, 'VELMORA_MESSAGES_PER_MINUTE', 60, 1, 1_000_000),
    messageBytesPerMinute: integer(env, 'VELMORA_MESSAGE_BYTES_PER_MINUTE', 16 * 1024 * 1024, 1024, 2 ** 40),
    historyPageBytes: integer(env, 'VELMORA_HISTORY_PAGE_BYTES', 2 * 1024 * 1024, 1024, 2 ** 40),
    iceServers: iceServers(env),
    callRingSeconds: integer(env, 'VELMORA_CALL_RING_SECONDS', 45, 1, 600),
    postWritesPerMinute: integer(env, 'VELMORA_POST_WRITES_PER_MINUTE', 30, 1, 1_000_000),
    uploadBytesPerMinute: integer(env, 'VELMORA_UPLOAD_BYTES_PER_MINUTE', 100 * 1024 * 1024, 1024 * 1024, 2 ** 40),
    reactionsPerMinute: integer(env, 'VELMORA_REACTIONS_PER_MINUTE', 60, 1, 1_000_000),
    groupCreatesPerMinute: integer(env, 'VELMORA_GROUP_CREATES_PER_MINUTE', 20, 1, 1_000_000),
    commentPageSize: integer(env, 'VELMORA_COMMENT_PAGE_SIZE', 20, 1, 200),
    storyTtlSeconds: integer(env, 'VELMORA_STORY_TTL', 86_400, 1, 365 * 24 * 3600),
    trackerPort:
      env.VELMORA_TRACKER_PORT?.trim().toLowerCase() === 'off'
        ? null
        : integer(env, 'VELMORA_TRACKER_PORT', 3002, 0, 65535),
    largeBodyBudget: integer(env, 'VELMORA_LARGE_BODY_BUDGET', 64 * 1024 * 1024, 32 * 1024 * 1024, 2 ** 40),
    unusedUploadSeconds: integer(env, 'VELMORA_UNUSED_UPLOAD_TTL', 3600, 1, 30 * 24 * 3600),
    viewOnceFileSeconds: integer(env, 'VELMORA_VIEW_ONCE_FILE_SECONDS', 120, 1, 3600),
    realtime: {
      typingPerMinute: integer(env, 'VELMORA_RT_TYPING_PER_MINUTE', 120, 1, 1_000_000),
      callsPerMinute: integer(env, 'VELMORA_RT_CALLS_PER_MINUTE', 10, 1, 1_000_000),
      offersPerMinute: integer(env, 'VELMORA_RT_OFFERS_PER_MINUTE', 60, 1, 1_000_000),
      signalBytesPerMinute: integer(env, 'VELMORA_RT_SIGNAL_BYTES_PER_MINUTE', 4 * 1024 * 1024, 64 * 1024, 2 ** 40),
      roomJoinsPerMinute: integer(env, 'VELMORA_RT_ROOM_JOINS_PER_MINUTE', 30, 1, 1_000_000),
      eventsPerMinute: integer(env, 'VELMORA_RT_EVENTS_PER_MINUTE', 6000, 60, 10_000_000),
      refusalsPerMinute: integer(env, 'VELMORA_RT_REFUSALS_PER_MINUTE', 600, 1, 10_000_000),
      connectionsPerUser: integer(env, 'VELMORA_RT_CONNECTIONS_PER_USER', 8, 1, 1000),
    },
    webDir: path.resolve(env.VELMORA_WEB_DIR?.trim() || CHECKOUT_WEB_BUILD),
  };
}
