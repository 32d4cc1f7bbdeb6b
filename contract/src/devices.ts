// The devices of a user that direct messages are encrypted for.

/** A registered device of a user; `publicKeyJwk` is the key object exactly as registered. */
export interface UserDeviceAnswer {
  deviceId: string;
  deviceName: string;
  publicKeyJwk: Record<string, unknown>;
  createdAt: string;
  updatedAt: string;
}

/** POST "/api/user/devices": registers (or updates) this installation's public key. */
export interface RegisterDeviceRequest {
  deviceId: string;
  deviceName: string;
  /** A public P-256 key as a JSON Web Key. */
  publicKey: Record<string, unknown>;
}

export interface DeviceAnswer {
  success: true;
  device: UserDeviceAnswer;
}

/** GET "/api/user/devices". */
export interface DevicesAnswer {
  success: true;
  devices: UserDeviceAnswer[];
}
