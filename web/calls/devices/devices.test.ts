import { beforeEach, describe, expect, it, vi } from 'vitest';
import { registerGroupVoiceToggles, useAppStore } from '../../core/store';
import { deviceName, splitDevices, vanishedChoices } from './deviceLists';
import { judgeMicFrames } from './micCheck';
import { peakLevel } from './panelTests';
import { toggleHeadphones, toggleMicrophone } from './switches';

const device = (kind: MediaDeviceKind, deviceId: string, label = '') =>
  ({ kind, deviceId, label, groupId: '' }) as MediaDeviceInfo;

describe('device lists', () => {
  const lists = splitDevices([
    device('audioinput', 'mic-1', 'USB Mikrofon'),
    device('audioinput', 'mic-2'),
    device('videoinput', 'cam-1'),
    device('audiooutput', 'out-1', 'Kulaklık'),
  ]);

  it('names a device by its label, else by kind and position', () => {
    expect(lists.audioinput.map((d, i) => deviceName(d, i, 'audioinput'))).toEqual([
      'USB Mikrofon',
      'Mikrofon 2',
    ]);
    expect(deviceName(lists.videoinput[0], 0, 'videoinput')).toBe('Kamera 1');
  });

  it('resets exactly the stored choices whose device has gone', () => {
    expect(
      vanishedChoices(lists, {
        selectedMicDeviceId: 'mic-unplugged',
        selectedCameraDeviceId: 'cam-1',
        selectedAudioOutputDeviceId: null,
      }),
    ).toEqual(['selectedMicDeviceId']);
    expect(
      vanishedChoices(splitDevices([]), {
        selectedMicDeviceId: null,
        selectedCameraDeviceId: 'cam-1',
        selectedAudioOutputDeviceId: 'out-1',
      }),
    ).toEqual(['selectedCameraDeviceId', 'selectedAudioOutputDeviceId']);
  });
});

describe('microphone and headphone switches', () => {
  beforeEach(() => {
    vi.stubGlobal(
      'Audio',
      class {
        play = () => Promise.resolve();
      },
    );
    useAppStore.setState({ micEnabled: true, audioOutputEnabled: true });
  });
  const switches = () => {
    const { micEnabled, audioOutputEnabled } = useAppStore.getState();
    return { micEnabled, audioOutputEnabled };
  };

  it('headphones off then microphone on: both on again', () => {
    toggleHeadphones();
    expect(switches()).toEqual({ micEnabled: false, audioOutputEnabled: false });
    toggleMicrophone();
    expect(switches()).toEqual({ micEnabled: true, audioOutputEnabled: true });
  });

  it('headphones off then on: the microphone returns to its state before', () => {
    toggleMicrophone();
    toggleHeadphones();
    toggleHeadphones();
    expect(switches()).toEqual({ micEnabled: false, audioOutputEnabled: true });
  });
});

describe('the sidebar switches while in a voice room', () => {
  it.each([
    // [deafened, button, room switch called]
    [false, 'microphone', 'mute'],
    [true, 'microphone', 'deafen'],
    [false, 'headphones', 'deafen'],
    [true, 'headphones', 'deafen'],
  ] as const)(
    'deafened=%s: the %s button calls the room’s %s switch',
    (deafened, button, expected) => {
      const calls: string[] = [];
      registerGroupVoiceToggles(
        () => calls.push('mute'),
        () => calls.push('deafen'),
      );
      useAppStore.setState({
        voiceSessionDeafened: deafened,
        micEnabled: true,
        audioOutputEnabled: true,
      });
      try {
        (button === 'microphone' ? toggleMicrophone : toggleHeadphones)();
      } finally {
        registerGroupVoiceToggles(null, null);
      }
      expect(calls).toEqual([expected]);
      // The stored switches are the room's to change.
      expect(useAppStore.getState().micEnabled).toBe(true);
      expect(useAppStore.getState().audioOutputEnabled).toBe(true);
    },
  );
});

describe('microphone tests', () => {
  it('the popover measures the highest deviation from silence', () => {
    expect(peakLevel(new Uint8Array([128, 128, 131, 125]))).toBeCloseTo(3 / 128);
    expect(peakLevel(new Uint8Array([128, 0]))).toBe(1);
  });

  it('the settings page decides after more than 90 frames, silent when over 9 in 10 were', () => {
    expect(judgeMicFrames(Array(90).fill(0))).toBeNull();
    expect(judgeMicFrames([...Array(84).fill(0), ...Array(7).fill(20)])).toBe('silent');
    expect(judgeMicFrames([...Array(81).fill(0), ...Array(10).fill(20)])).toBe('working');
  });
});
