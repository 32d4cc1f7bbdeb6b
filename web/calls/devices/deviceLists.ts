/** The capture and output devices as the panels list them, and choices that no longer exist. */

export type DeviceKind = 'audioinput' | 'videoinput' | 'audiooutput';

export interface DeviceLists {
  audioinput: MediaDeviceInfo[];
  videoinput: MediaDeviceInfo[];
  audiooutput: MediaDeviceInfo[];
}

export const EMPTY_LISTS: DeviceLists = { audioinput: [], videoinput: [], audiooutput: [] };

const WORD: Record<DeviceKind, string> = {
  audioinput: 'Mikrofon',
  videoinput: 'Kamera',
  audiooutput: 'Çıkış',
};

/** The label, or the kind word and the 1-based position in the list of that kind. */
export function deviceName(
  device: Pick<MediaDeviceInfo, 'label'>,
  index: number,
  kind: DeviceKind,
): string {
  return device.label || `${WORD[kind]} ${index + 1}`;
}

export function splitDevices(devices: readonly MediaDeviceInfo[]): DeviceLists {
  const lists: DeviceLists = { audioinput: [], videoinput: [], audiooutput: [] };
  for (const device of devices) {
    if (device.kind in lists) lists[device.kind as DeviceKind].push(device);
  }
  return lists;
}

export interface DeviceChoices {
  selectedMicDeviceId: string | null;
  selectedCameraDeviceId: string | null;
  selectedAudioOutputDeviceId: string | null;
}

const CHOICE_OF: Record<DeviceKind, keyof DeviceChoices> = {
  audioinput: 'selectedMicDeviceId',
  videoinput: 'selectedCameraDeviceId',
  audiooutput: 'selectedAudioOutputDeviceId',
};

/** The stored choices whose device has gone, each to be reset to the default (null). */
export function vanishedChoices(
  lists: DeviceLists,
  choices: DeviceChoices,
): (keyof DeviceChoices)[] {
  return (Object.keys(CHOICE_OF) as DeviceKind[])
    .filter((kind) => {
      const chosen = choices[CHOICE_OF[kind]];
      return chosen !== null && !lists[kind].some((device) => device.deviceId === chosen);
    })
    .map((kind) => CHOICE_OF[kind]);
}
