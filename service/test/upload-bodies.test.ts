// Every upload route against malformed, oversized and exactly-full bodies: each answers its own
// status, nothing of a refused body stays on disk, and the same service keeps answering.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startService, type TestService } from './helpers';

const GROUP_LIMIT = 52_428_800;
const IMAGE_LIMIT = 5 * 1024 * 1024;
const VIDEO_LIMIT = 15 * 1024 * 1024;
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const WEBM = [0x1a, 0x45, 0xdf, 0xa3];

let service: TestService;
let token = '';
let receiverId = '';
let groupId = '';

before(async () => {
  service = await startService({ VELMORA_UPLOAD_BYTES_PER_MINUTE: String(2 ** 34) });
  const sender = await service.register('Yükleyen');
  token = sender.token;
  receiverId = (await service.register('Alıcı')).user._id;
  const created = await service.request('POST', '/api/groups', {
    token,
    body: { groupName: 'Dosyalar', groupDescription: '', isOpen: false },
  });
  assert.equal(created.status, 201, JSON.stringify(created.body));
  groupId = created.body.group._id;
});

after(() => service.close());

/** One request with the body exactly as given (its length declared), answered with its status. */
function send(route: string, contentType: string, body: Buffer | string): Promise<number> {
  return new Promise((resolve, reject) => {
    const request = http.request(
      `${service.url}${route}`,
      {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': contentType, 'Content-Length': Buffer.byteLength(body) },
      },
      (answer) => {
        answer.resume();
        answer.on('end', () => resolve(answer.statusCode ?? 0));
      },
    );
    request.on('error', reject);
    request.end(body);
  });
}

const filled = (size: number, magic: number[] = []) => {
  const bytes = Buffer.alloc(size, 7);
  Buffer.from(magic).copy(bytes);
  return bytes;
};

const part = (field: string, content: Buffer | string, boundary = 'GRENZE') =>
  Buffer.concat([
    Buffer.from(
      `--${boundary}\r\nContent-Disposition: form-data; name="${field}"; filename="a.bin"\r\n` +
        'Content-Type: application/octet-stream\r\n\r\n',
    ),
    Buffer.from(content),
    Buffer.from('\r\n'),
  ]);
const closing = (boundary = 'GRENZE') => Buffer.from(`--${boundary}--\r\n`);

interface Route {
  name: string;
  path: () => string;
  contentType: string;
  /** Answer to a body that is whole and at the limit. */
  accepted: number;
  unterminated: () => Buffer | string;
  garbled: () => Buffer | string;
  wrongField: () => Buffer | string;
  twoFiles: () => Buffer | string;
  /** A body carrying one file of `size` bytes. */
  sized: (size: number) => Buffer | string;
  limit: number;
}

const form = 'multipart/form-data; boundary=GRENZE';
const json = 'application/json';

/** A picture route taking `{type, base64, fileName}`. */
const pictureRoute = (name: string, route: string, type: string, magic: number[], limit: number, accepted: number): Route => ({
  name,
  path: () => route,
  contentType: json,
  accepted,
  limit,
  unterminated: () => `{"type":"${type}","base64":"${filled(300_000, magic).toString('base64')}`,
  garbled: () => `{"type":"${type}","base64":iVBORw0KGgo=}`,
  wrongField: () => JSON.stringify({ type, data: filled(100, magic).toString('base64') }),
  twoFiles: () => JSON.stringify({ type, base64: [filled(100, magic).toString('base64'), filled(100, magic).toString('base64')] }),
  sized: (size) => JSON.stringify({ type, base64: filled(size, magic).toString('base64'), fileName: 'a' }),
});

const attachment = (size: number) => ({
  fileName: 'rapor.bin',
  fileSize: size,
  mimeType: 'application/octet-stream',
  messageType: 'file',
  fileData: filled(size).toString('base64'),
});

const routes: Route[] = [
  {
    name: 'group upload',
    path: () => `/api/groups/${groupId}/upload`,
    contentType: form,
    accepted: 201,
    limit: GROUP_LIMIT,
    unterminated: () => Buffer.concat([part('file', filled(100_000)).subarray(0, 50_000)]),
    garbled: () => Buffer.concat([part('file', 'merhaba', 'BASKA'), closing('BASKA')]),
    wrongField: () => Buffer.concat([part('upload', 'merhaba'), closing()]),
    twoFiles: () => Buffer.concat([part('file', 'bir'), part('file', 'iki'), closing()]),
    sized: (size) => Buffer.concat([part('file', filled(size)), closing()]),
  },
  {
    name: 'direct message with files',
    path: () => '/api/directmessages/send',
    contentType: json,
    accepted: 200,
    limit: GROUP_LIMIT,
    // Cut inside a file long enough to go to disk, and inside a short one.
    unterminated: () => JSON.stringify({ receiverId, content: '', messageType: 'file', attachments: [attachment(600_000)] }).slice(0, 500_000),
    garbled: () => `{"receiverId":"${receiverId}","attachments":[{"fileData":"AAAA"}`,
    wrongField: () => {
      const { fileData, ...rest } = attachment(600_000);
      return JSON.stringify({ receiverId, messageType: 'file', attachments: [{ ...rest, data: fileData }] });
    },
    twoFiles: () =>
      JSON.stringify({ receiverId, messageType: 'file', fileData: filled(600_000).toString('base64'), attachments: [attachment(10)] }),
    sized: (size) => JSON.stringify({ receiverId, content: '', messageType: 'file', attachments: [attachment(size)] }),
  },
  pictureRoute('post picture', '/api/posts/media', 'image/png', PNG, IMAGE_LIMIT, 201),
  pictureRoute('story video', '/api/stories/media', 'video/webm', WEBM, VIDEO_LIMIT, 201),
  pictureRoute('profile image', '/api/user/upload-profile-image', 'image/png', PNG, IMAGE_LIMIT, 200),
];

const cases: { name: string; status: (route: Route) => number; body: (route: Route) => Buffer | string }[] = [
  { name: 'unterminated', status: () => 400, body: (route) => route.unterminated() },
  { name: 'garbled', status: () => 400, body: (route) => route.garbled() },
  { name: 'wrong field', status: () => 400, body: (route) => route.wrongField() },
  { name: 'two files', status: () => 400, body: (route) => route.twoFiles() },
  { name: 'over the limit', status: () => 413, body: (route) => route.sized(route.limit + 1) },
  { name: 'exactly at the limit', status: (route) => route.accepted, body: (route) => route.sized(route.limit) },
];

describe('upload bodies', () => {
  for (const route of routes) {
    test(route.name, async () => {
      for (const entry of cases) {
        const status = await send(route.path(), route.contentType, entry.body(route));
        assert.equal(status, entry.status(route), `${route.name}: ${entry.name}`);
        const incoming = path.join(service.settings.dataDir, 'uploads', '.incoming');
        assert.deepEqual(fs.readdirSync(incoming), [], `${route.name}: ${entry.name} left a file behind`);
        const next = await service.request('GET', '/api/user/profile', { token });
        assert.equal(next.status, 200, `${route.name}: after ${entry.name}`);
      }
    });
  }
});
