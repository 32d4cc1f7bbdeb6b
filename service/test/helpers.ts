// Starts the real service on a free port with an empty data folder, and
// gives tests HTTP and Socket.IO clients for it.

import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import type { AddressInfo } from 'node:net';
import { io as connectSocket, type Socket } from 'socket.io-client';
import { createApplication, type Application } from '../src/app';
import type { SignInAnswer } from '@velmora/contract';
import { openDatabase, type Db } from '../src/db/database';
import type { Feature } from '../src/feature';
import { createRepositories } from '../src/repositories';
import { readSettings, type Settings } from '../src/settings';

export interface Answer {
  status: number;
  body: any;
  headers: Headers;
}

export interface RequestOptions {
  body?: unknown;
  /** Sent as is instead of JSON. */
  rawBody?: string;
  contentType?: string;
  token?: string;
  headers?: Record<string, string>;
  /** Sends from this loopback address (127.0.0.2, ...) instead of 127.0.0.1: another client. */
  localAddress?: string;
}

export interface TestService {
  url: string;
  settings: Settings;
  db: Db;
  application: Application;
  request(method: string, path: string, options?: RequestOptions): Promise<Answer>;
  register(name?: string, password?: string): Promise<SignInAnswer & { password: string }>;
  connect(): Socket;
  /** A connection authenticated with the token, after its "onlineUsers". */
  signedInSocket(token: string): Promise<{ socket: Socket; online: { userId: string }[] }>;
  /** Every row of every table, to show that a refused request changed nothing. */
  snapshot(): string;
  close(): Promise<void>;
}

let counter = 0;

export async function startService(
  env: Record<string, string> = {},
  extraFeatures: Feature[] = [],
): Promise<TestService> {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-service-test-'));
  const settings = readSettings({ VELMORA_SERVICE_DATA: dataDir, VELMORA_SERVICE_PORT: '0', ...env });
  const db = openDatabase(path.join(dataDir, 'velmora.sqlite'));
  const httpServer = http.createServer();
  const application = createApplication(httpServer, { repositories: createRepositories(db), settings, extraFeatures });
  await new Promise<void>((resolve) => httpServer.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${(httpServer.address() as AddressInfo).port}`;
  const sockets: Socket[] = [];

  const request = async (method: string, route: string, options: RequestOptions = {}): Promise<Answer> => {
    const headers: Record<string, string> = { ...options.headers };
    if (options.token) headers.Authorization = `Bearer ${options.token}`;
    let body: string | undefined;
    if (options.rawBody !== undefined) {
      body = options.rawBody;
      headers['Content-Type'] = options.contentType ?? 'application/json';
    } else if (options.body !== undefined) {
      body = JSON.stringify(options.body);
      headers['Content-Type'] = 'application/json';
    }
    const response = options.localAddress
      ? await requestFrom(options.localAddress, url + route, method, headers, body)
      : await fetch(url + route, { method, headers, body, redirect: 'manual' });
    const text = await response.text();
    let parsed: unknown = text;
    if ((response.headers.get('content-type') ?? '').includes('application/json')) parsed = JSON.parse(text);
    return { status: response.status, body: parsed, headers: response.headers };
  };

  const connect = () => {
    const socket = connectSocket(url, { transports: ['websocket'], forceNew: true, reconnection: false });
    sockets.push(socket);
    return socket;
  };

  return {
    url,
    settings,
    db,
    application,
    request,
    async register(name = 'Test User', password = 'correct horse battery') {
      counter += 1;
      const email = `user${counter}-${Date.now()}@example.com`;
      const answer = await request('POST', '/api/auth/register', { body: { name, email, password } });
      if (answer.status !== 201) throw new Error(`register failed: ${answer.status} ${JSON.stringify(answer.body)}`);
      return { ...(answer.body as SignInAnswer), password };
    },
    connect,
    async signedInSocket(token: string) {
      const socket = connect();
      const online = nextEvent<{ userId: string }[]>(socket, 'onlineUsers');
      socket.on('connect', () => socket.emit('authenticate', { token }));
      return { socket, online: await online };
    },
    snapshot() {
      const tables = db
        .prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")
        .all() as { name: string }[];
      const rows = tables.map((t) => [t.name, db.prepare(`SELECT * FROM "${t.name}" ORDER BY rowid`).all()]);
      const uploads = fs.readdirSync(path.join(dataDir, 'uploads'), { recursive: true }).sort();
      return JSON.stringify({ rows, uploads });
    },
    async close() {
      for (const socket of sockets) socket.disconnect();
      await application.close();
      db.close();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** One HTTP request from a chosen local address, answered as a fetch Response. */
function requestFrom(
  localAddress: string,
  target: string,
  method: string,
  headers: Record<string, string>,
  body: string | undefined,
): Promise<Response> {
  return new Promise((resolve, reject) => {
    const request = http.request(target, { method, headers, localAddress }, (answer) => {
      const chunks: Buffer[] = [];
      answer.on('data', (chunk: Buffer) => chunks.push(chunk));
      answer.on('end', () => {
        const responseHeaders = new Headers();
        for (const [name, value] of Object.entries(answer.headers)) {
          if (typeof value === 'string') responseHeaders.set(name, value);
        }
        resolve(new Response(Buffer.concat(chunks), { status: answer.statusCode, headers: responseHeaders }));
      });
    });
    request.on('error', reject);
    request.end(body);
  });
}

/** The next occurrence of an event (matching the predicate), failing after a generous bound. */
export function nextEvent<T = any>(
  socket: Socket,
  event: string,
  predicate: (payload: T) => boolean = () => true,
  timeoutMs = 10_000,
): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.off(event, listener);
      reject(new Error(`no "${event}" event arrived`));
    }, timeoutMs);
    const listener = (payload: T) => {
      if (!predicate(payload)) return;
      clearTimeout(timer);
      socket.off(event, listener);
      resolve(payload);
    };
    socket.on(event, listener);
  });
}

/** Collects every occurrence of an event, to check later that none (or some) arrived. */
export function recordEvents<T = any>(socket: Socket, event: string): T[] {
  const seen: T[] = [];
  socket.on(event, (payload: T) => seen.push(payload));
  return seen;
}

/** Waits until the condition holds, polling; fails after a generous bound. */
export async function waitUntil(condition: () => Promise<boolean> | boolean, what: string, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Sends a ping and waits for its pong: every event sent before it has then been handled. */
export async function roundTrip(socket: Socket): Promise<void> {
  const timestamp = Date.now() + Math.random();
  const pong = nextEvent<{ timestamp: number }>(socket, 'pong-response', (p) => p.timestamp === timestamp);
  socket.emit('ping-request', { timestamp });
  await pong;
}

/** A 1x1 PNG. */
export const TINY_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

interface Account {
  token: string;
  user: { _id: string };
}

/** Makes two users friends through the real request and accept calls. */
export async function befriend(service: TestService, a: Account, b: Account): Promise<void> {
  const sent = await service.request('POST', '/api/friends/add', { token: a.token, body: { userId: b.user._id } });
  if (sent.status !== 200) throw new Error(`add failed: ${sent.status} ${JSON.stringify(sent.body)}`);
  const accepted = await service.request('POST', '/api/friends/accept', { token: b.token, body: { userId: a.user._id } });
  if (accepted.status !== 200) throw new Error(`accept failed: ${accepted.status} ${JSON.stringify(accepted.body)}`);
}
