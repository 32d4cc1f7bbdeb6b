import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { IceServerEntry } from '@velmora/contract';
import { z } from 'zod';

export interface SignInLimits {
  /** Failed password checks allowed per account within the window. */
  maxFailuresPerAccount: number;
  /** Sign-in requests (of any outcome) allowed per client address within the window. */
  maxAttemptsPerAddress: number;
  windowSeconds: number;
}

export interface Settings {
  host: string;
  port: number;
  dataDir: string;
  accessTokenTtlSeconds: number;
  refreshTokenTtlSeconds: number;
  /** How long a completed browser sign-in waits for the desktop poll. */
  bridgeTtlSeconds: number;
  googleClientId: string | null;
  jwtSecret: Uint8Array;
  signIn: SignInLimits;
  /** What GET /api/turn answers; empty means clients use their own fallback. */
  iceServers: IceServerEntry[];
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
    bridgeTtlSeconds: 300,
    googleClientId: googleClientId === '' ? null : googleClientId,
    jwtSecret: loadJwtSecret(env, dataDir),
    signIn: {
      maxFailuresPerAccount: integer(env, 'VELMORA_SIGNIN_MAX_FAILURES', 5, 1, 1_000_000),
      maxAttemptsPerAddress: integer(env, 'VELMORA_SIGNIN_MAX_ATTEMPTS', 300, 1, 1_000_000),
      windowSeconds: integer(env, 'VELMORA_SIGNIN_WINDOW', 900, 1, 24 * 3600),
    },
    iceServers: iceServers(env),
  };
}
