/**
 * The audio part of the sidebar's user panel: microphone and headphone switches with their quick
 * device pickers, and the "Ses Ayarları" popover with its tests. Tests keep running while the
 * popover is closed and stop when the panel goes away.
 */
import { ChevronUp, Headphones, HeadphoneOff, Mic, MicOff, Settings2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { UserPanelMenus } from '../../core/shell';
import { useAppStore, useShallow } from '../../core/store';
import {
  AudioSettingsPopover,
  type PanelTestName,
  type PanelTestsState,
} from './AudioSettingsPopover';
import type { DeviceKind } from './deviceLists';
import { DeviceOptions } from './DeviceOptions';
import {
  startCameraTest,
  startMicMonitor,
  startMicTest,
  startSpeakerTest,
  type RunningTest,
  type TestStatus,
} from './panelTests';
import { toggleHeadphones, toggleMicrophone } from './switches';
import { useDeviceLists } from './useDeviceLists';

const iconButton = 'rounded-md p-1.5 hover:bg-gray-200 dark:hover:bg-white/10';

function QuickPicker({
  title,
  heading,
  devices,
  kind,
  chosen,
  open,
  onToggle,
  onChoose,
}: {
  title: string;
  heading: string;
  devices: MediaDeviceInfo[];
  kind: DeviceKind;
  chosen: string | null;
  open: boolean;
  onToggle: () => void;
  onChoose: (id: string | null) => void;
}) {
  return (
    <>
      <button
        type="button"
        title={title}
        aria-label={title}
        aria-expanded={open}
        className="rounded-md px-0.5 py-1.5 hover:bg-gray-200 dark:hover:bg-white/10"
        onClick={onToggle}
      >
        <ChevronUp size={12} />
      </button>
      {open && (
        <div
          role="menu"
          aria-label={heading}
          className="absolute bottom-full left-2 right-2 z-[1000] mb-2 rounded-lg border border-gray-200 bg-white py-1 text-sm shadow-xl dark:border-gray-700 dark:bg-gray-800"
        >
          <p className="px-3 py-1 text-xs font-semibold uppercase text-gray-500">{heading}</p>
          <DeviceOptions
            devices={devices}
            kind={kind}
            chosen={chosen}
            defaultName="Varsayılan"
            menu
            onChoose={onChoose}
          />
        </div>
      )}
    </>
  );
}

type TestName = PanelTestName;

/** A running test, with the live controls some of them have. */
interface Handle extends RunningTest {
  setGain?(value: number): void;
  setVolume?(value: number): void;
}

/** The popover's tests and their status line. */
function usePanelTests(refreshDevices: () => void) {
  const [status, setStatus] = useState<TestStatus | null>(null);
  const [running, setRunning] = useState<Record<TestName, boolean>>({
    mic: false,
    monitor: false,
    camera: false,
    speaker: false,
  });
  const [cameraStream, setCameraStream] = useState<MediaStream | null>(null);
  const [inputGain, setInputGain] = useState(100);
  const [outputVolume, setOutputVolume] = useState(90);
  const tests = useRef<Partial<Record<TestName, Handle>>>({});
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    const current = tests.current;
    return () => {
      live.current = false;
      for (const test of Object.values(current)) test?.stop();
    };
  }, []);

  const report = (next: TestStatus) => {
    if (live.current) setStatus(next);
  };
  const mark = (name: TestName, on: boolean) => setRunning((r) => ({ ...r, [name]: on }));
  const keep = (name: TestName, test: Handle | null) => {
    if (!test) return;
    // The panel went away while the device was opening.
    if (!live.current) {
      test.stop();
      return;
    }
    tests.current[name] = test;
    mark(name, true);
  };

  const toggle = async (name: TestName) => {
    const runningTest = tests.current[name];
    if (runningTest) {
      delete tests.current[name];
      runningTest.stop();
      mark(name, false);
      if (name === 'camera') setCameraStream(null);
      return;
    }
    const prefs = useAppStore.getState();
    if (name === 'mic') {
      keep('mic', await startMicTest(prefs.selectedMicDeviceId, report, refreshDevices));
    } else if (name === 'monitor') {
      keep('monitor', await startMicMonitor(prefs.selectedMicDeviceId, inputGain / 100, report));
    } else if (name === 'camera') {
      const test = await startCameraTest(prefs.selectedCameraDeviceId, report);
      keep('camera', test);
      if (test && live.current) setCameraStream(test.stream);
    } else {
      keep(
        'speaker',
        await startSpeakerTest(prefs.selectedAudioOutputDeviceId, outputVolume / 100, report),
      );
    }
  };

  const state: PanelTestsState = {
    status,
    running,
    cameraStream,
    inputGain,
    outputVolume,
    toggle: (name) => void toggle(name),
    setInputGain: (value) => {
      setInputGain(value);
      tests.current.monitor?.setGain?.(value / 100);
    },
    setOutputVolume: (value) => {
      setOutputVolume(value);
      tests.current.speaker?.setVolume?.(value / 100);
    },
  };
  return state;
}

export function UserPanelAudio({ openMenu, setOpenMenu }: UserPanelMenus) {
  const s = useAppStore(
    useShallow((state) => ({
      micEnabled: state.micEnabled,
      audioOutputEnabled: state.audioOutputEnabled,
      selectedMicDeviceId: state.selectedMicDeviceId,
      selectedAudioOutputDeviceId: state.selectedAudioOutputDeviceId,
    })),
  );
  const { lists, refresh } = useDeviceLists();
  const tests = usePanelTests(refresh);
  const toggleMenu = (id: string) => setOpenMenu(openMenu === id ? null : id);

  return (
    <>
      <button
        type="button"
        className={iconButton}
        title={s.micEnabled ? 'Mikrofonu Kapat' : 'Mikrofonu Aç'}
        aria-label={s.micEnabled ? 'Mikrofonu Kapat' : 'Mikrofonu Aç'}
        onClick={toggleMicrophone}
      >
        {s.micEnabled ? <Mic size={16} /> : <MicOff size={16} className="text-red-500" />}
      </button>
      <QuickPicker
        title="Giriş cihazı seç"
        heading="Giriş Cihazı"
        devices={lists.audioinput}
        kind="audioinput"
        chosen={s.selectedMicDeviceId}
        open={openMenu === 'input'}
        onToggle={() => toggleMenu('input')}
        onChoose={(id) => {
          useAppStore.getState().setSelectedMicDeviceId(id);
          setOpenMenu(null);
        }}
      />
      <button
        type="button"
        className={iconButton}
        title={s.audioOutputEnabled ? 'Kulaklığı Kapat' : 'Kulaklığı Aç'}
        aria-label={s.audioOutputEnabled ? 'Kulaklığı Kapat' : 'Kulaklığı Aç'}
        onClick={toggleHeadphones}
      >
        {s.audioOutputEnabled ? (
          <Headphones size={16} />
        ) : (
          <HeadphoneOff size={16} className="text-red-500" />
        )}
      </button>
      <QuickPicker
        title="Çıkış cihazı seç"
        heading="Çıkış Cihazı"
        devices={lists.audiooutput}
        kind="audiooutput"
        chosen={s.selectedAudioOutputDeviceId}
        open={openMenu === 'output'}
        onToggle={() => toggleMenu('output')}
        onChoose={(id) => {
          useAppStore.getState().setSelectedAudioOutputDeviceId(id);
          setOpenMenu(null);
        }}
      />
      <button
        type="button"
        className={iconButton}
        title="Ses Ayarları"
        aria-label="Ses Ayarları"
        aria-expanded={openMenu === 'audio-settings'}
        onClick={() => toggleMenu('audio-settings')}
      >
        <Settings2 size={16} />
      </button>
      {openMenu === 'audio-settings' && <AudioSettingsPopover lists={lists} tests={tests} />}
    </>
  );
}
