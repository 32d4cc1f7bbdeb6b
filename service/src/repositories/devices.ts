import { statement, type Db } from '../db/database';
import type { UserDeviceAnswer } from '@velmora/contract';

interface DeviceRow {
  user_id: string;
  device_id: string;
  device_name: string;
  public_key_jwk: string;
  created_at: string;
  updated_at: string;
}

function toDevice(row: DeviceRow): UserDeviceAnswer {
  return {
    deviceId: row.device_id,
    deviceName: row.device_name,
    // Kept as the exact text registered, so the key's members come back in the
    // order the client sent them (safety codes hash that text).
    publicKeyJwk: JSON.parse(row.public_key_jwk) as Record<string, unknown>,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export class DevicesRepository {
  constructor(private readonly db: Db) {}

  count(userId: string): number {
    return (statement(this.db, 'SELECT count(*) AS n FROM user_devices WHERE user_id = ?').get(userId) as { n: number })
      .n;
  }

  has(userId: string, deviceId: string): boolean {
    return (
      statement(this.db, 'SELECT 1 FROM user_devices WHERE user_id = ? AND device_id = ?').get(userId, deviceId) !==
      undefined
    );
  }

  /** Registers a device, or renews its name and key when it is registered already. */
  register(userId: string, deviceId: string, deviceName: string, publicKeyJson: string): UserDeviceAnswer {
    const now = new Date().toISOString();
    statement(
      this.db,
      `INSERT INTO user_devices (user_id, device_id, device_name, public_key_jwk, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?)
         ON CONFLICT (user_id, device_id)
         DO UPDATE SET device_name = excluded.device_name, public_key_jwk = excluded.public_key_jwk,
                       updated_at = excluded.updated_at`,
    ).run(userId, deviceId, deviceName, publicKeyJson, now, now);
    const row = statement(this.db, 'SELECT * FROM user_devices WHERE user_id = ? AND device_id = ?').get(
      userId,
      deviceId,
    ) as DeviceRow;
    return toDevice(row);
  }

  list(userId: string): UserDeviceAnswer[] {
    const rows = statement(this.db, 'SELECT * FROM user_devices WHERE user_id = ? ORDER BY created_at, device_id').all(
      userId,
    ) as DeviceRow[];
    return rows.map(toDevice);
  }
}
