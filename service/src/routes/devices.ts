import { Router } from 'express';
import type { DeviceAnswer, DevicesAnswer } from '@velmora/contract';
import type { ServiceContext } from '../context';
import { ErrorText, FieldError, HttpError } from '../http/errors';
import { currentUser, jsonBody, refuseForgedSender, requireUser } from '../http/middleware';
import { z } from 'zod';
import { body, displayNameField, parse, schemaMessage, textField } from '../http/schemas';

export const MAX_DEVICES_PER_USER = 50;
export const DEVICE_ID = /^[A-Za-z0-9._:-]{1,128}$/;

const BASE64URL_COORDINATE = /^[A-Za-z0-9_-]{43}$/;
const JWK_MEMBERS = new Set(['kty', 'crv', 'x', 'y', 'ext', 'key_ops', 'alg', 'use', 'kid']);

/**
 * A public P-256 key as Web Crypto exports it. Anything carrying a private part
 * ("d") or other members is refused, so the service never holds a private key.
 */
export function publicKeyJson(value: unknown): string {
  const invalid = new HttpError(400, ErrorText.invalidPublicKey);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw invalid;
  const key = value as Record<string, unknown>;
  if (!Object.keys(key).every((name) => JWK_MEMBERS.has(name))) throw invalid;
  if (key.kty !== 'EC' || key.crv !== 'P-256') throw invalid;
  if (typeof key.x !== 'string' || !BASE64URL_COORDINATE.test(key.x)) throw invalid;
  if (typeof key.y !== 'string' || !BASE64URL_COORDINATE.test(key.y)) throw invalid;
  if (key.ext !== undefined && typeof key.ext !== 'boolean') throw invalid;
  if (key.key_ops !== undefined) {
    const ops = key.key_ops;
    if (!Array.isArray(ops) || ops.length > 8 || !ops.every((op) => typeof op === 'string' && op.length <= 20)) throw invalid;
  }
  for (const name of ['alg', 'use', 'kid']) {
    if (key[name] !== undefined && (typeof key[name] !== 'string' || (key[name] as string).length > 100)) throw invalid;
  }
  return JSON.stringify(key);
}

const registerBody = body({
  deviceId: textField('deviceId', { max: 128, trim: false }).pipe(
    z.string().regex(DEVICE_ID, schemaMessage(FieldError.invalidFormat('deviceId'))),
  ),
  deviceName: displayNameField('deviceName', { max: 100 }),
  publicKey: z.unknown().transform((value) => publicKeyJson(value)),
});

export function deviceRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const { devices } = ctx.repositories;
  const auth = requireUser(ctx);

  router.post('/api/user/devices', auth, jsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res);
    const { deviceId, deviceName, publicKey: key } = parse(registerBody, req.body);
    if (!devices.has(me.id, deviceId) && devices.count(me.id) >= MAX_DEVICES_PER_USER) {
      throw new HttpError(409, ErrorText.tooManyDevices);
    }
    const answer: DeviceAnswer = { success: true, device: devices.register(me.id, deviceId, deviceName, key) };
    res.json(answer);
  });

  router.get('/api/user/devices', auth, (_req, res) => {
    const answer: DevicesAnswer = { success: true, devices: devices.list(currentUser(res).id) };
    res.json(answer);
  });

  return router;
}
