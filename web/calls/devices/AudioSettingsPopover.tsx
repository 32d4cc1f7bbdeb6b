/** The "Ses Ayarları" popover of the user panel: devices, levels and the four tests. */
import { ChevronDown } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useAppStore, useShallow } from '../../core/store';
import { deviceName, type DeviceKind, type DeviceLists } from './deviceLists';
import { DeviceOptions } from './DeviceOptions';
import type { TestStatus } from './panelTests';

export type PanelTestName = 'mic' | 'monitor' | 'camera' | 'speaker';

export interface PanelTestsState {
  status: TestStatus | null;
  running: Record<PanelTestName, boolean>;
  cameraStream: MediaStream | null;
  inputGain: number;
  outputVolume: number;
  toggle: (name: PanelTestName) => void;
  setInputGain: (value: number) => void;
  setOutputVolume: (value: number) => void;
}

const STATUS_COLOUR = { ok: 'text-green-500', warn: 'text-amber-500', error: 'text-red-500' };

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section
      aria-label={title}
      className="space-y-2 border-b border-gray-200 pb-3 last:border-0 dark:border-gray-700"
    >
      <h3 className="text-xs font-semibold uppercase tracking-wide text-gray-500">{title}</h3>
      {children}
    </section>
  );
}

function DeviceChoice({
  label,
  defaultName,
  kind,
  devices,
  chosen,
  onChoose,
}: {
  label: string;
  defaultName: string;
  kind: DeviceKind;
  devices: MediaDeviceInfo[];
  chosen: string | null;
  onChoose: (id: string | null) => void;
}) {
  const [open, setOpen] = useState(false);
  const index = devices.findIndex((d) => d.deviceId === chosen);
  const current = index >= 0 ? deviceName(devices[index], index, kind) : defaultName;
  return (
    <div>
      <span className="text-xs text-gray-500">{label}</span>
      <button
        type="button"
        aria-label={label}
        aria-expanded={open}
        className="flex w-full items-center justify-between rounded-md border border-gray-200 px-2 py-1.5 text-left text-sm dark:border-gray-600"
        onClick={() => setOpen(!open)}
      >
        <span className="truncate">{current}</span>
        <ChevronDown size={14} />
      </button>
      {open && (
        <div
          role="listbox"
          aria-label={label}
          className="mt-1 max-h-40 overflow-y-auto rounded-md border border-gray-200 dark:border-gray-600"
        >
          <DeviceOptions
            devices={devices}
            kind={kind}
            chosen={chosen}
            defaultName={defaultName}
            menu={false}
            onChoose={(id) => {
              onChoose(id);
              setOpen(false);
            }}
          />
        </div>
      )}
    </div>
  );
}

function Slider({
  label,
  max,
  value,
  onChange,
}: {
  label: string;
  max: number;
  value: number;
  onChange: (value: number) => void;
}) {
  return (
    <label className="block text-xs text-gray-500">
      <span className="flex justify-between">
        <span>{label}</span>
        <span>%{value}</span>
      </span>
      <input
        type="range"
        min={0}
        max={max}
        value={value}
        aria-label={label}
        className="w-full"
        onChange={(event) => onChange(Number(event.target.value))}
      />
    </label>
  );
}

function TestButton({
  running,
  idle,
  busy,
  onClick,
}: {
  running: boolean;
  idle: string;
  busy: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={`rounded-md px-2.5 py-1 text-xs font-medium ${
        running
          ? 'bg-red-600 text-white hover:bg-red-700'
          : 'bg-gray-200 hover:bg-gray-300 dark:bg-white/10 dark:hover:bg-white/20'
      }`}
      onClick={onClick}
    >
      {running ? busy : idle}
    </button>
  );
}

function CameraPreview({ stream }: { stream: MediaStream }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    if (!video.current) return;
    video.current.srcObject = stream;
    video.current.play()?.catch(() => undefined);
  }, [stream]);
  return (
    <video
      ref={video}
      data-testid="camera-test-preview"
      muted
      autoPlay
      playsInline
      className="w-full rounded-md bg-black"
    />
  );
}

export function AudioSettingsPopover({
  lists,
  tests,
}: {
  lists: DeviceLists;
  tests: PanelTestsState;
}) {
  const s = useAppStore(
    useShallow((state) => ({
      mic: state.selectedMicDeviceId,
      camera: state.selectedCameraDeviceId,
      output: state.selectedAudioOutputDeviceId,
      cameraEnabled: state.cameraEnabled,
    })),
  );
  const store = useAppStore.getState;
  return (
    <div
      role="dialog"
      aria-label="Ses Ayarları"
      className="absolute bottom-full left-2 z-[1000] mb-2 max-h-[75vh] w-72 space-y-3 overflow-y-auto rounded-lg border border-gray-200 bg-white p-3 text-sm shadow-xl dark:border-gray-700 dark:bg-gray-800"
    >
      <Section title="Mikrofon">
        <DeviceChoice
          label="Giriş Aygıtı"
          defaultName="Varsayılan Mikrofon"
          kind="audioinput"
          devices={lists.audioinput}
          chosen={s.mic}
          onChoose={(id) => store().setSelectedMicDeviceId(id)}
        />
        <Slider
          label="Giriş Sesi"
          max={200}
          value={tests.inputGain}
          onChange={tests.setInputGain}
        />
        <div className="flex gap-2">
          <TestButton
            running={tests.running.mic}
            idle="Mic Testi"
            busy="Durdur"
            onClick={() => tests.toggle('mic')}
          />
          <TestButton
            running={tests.running.monitor}
            idle="Kendini Dinle"
            busy="Durdur"
            onClick={() => tests.toggle('monitor')}
          />
        </div>
      </Section>
      <Section title="Kamera">
        <DeviceChoice
          label="Kamera Aygıtı"
          defaultName="Varsayılan Kamera"
          kind="videoinput"
          devices={lists.videoinput}
          chosen={s.camera}
          onChoose={(id) => store().setSelectedCameraDeviceId(id)}
        />
        <div className="flex gap-2">
          <button
            type="button"
            aria-pressed={s.cameraEnabled}
            className="rounded-md bg-gray-200 px-2.5 py-1 text-xs font-medium hover:bg-gray-300 dark:bg-white/10 dark:hover:bg-white/20"
            onClick={() => store().setCameraEnabled(!s.cameraEnabled)}
          >
            {s.cameraEnabled ? 'Kamera Açık' : 'Kamera Kapalı'}
          </button>
          <TestButton
            running={tests.running.camera}
            idle="Kamera Testi"
            busy="Durdur"
            onClick={() => tests.toggle('camera')}
          />
        </div>
        {tests.cameraStream && <CameraPreview stream={tests.cameraStream} />}
      </Section>
      <Section title="Ses Çıkışı">
        <DeviceChoice
          label="Çıkış Aygıtı"
          defaultName="Varsayılan Çıkış"
          kind="audiooutput"
          devices={lists.audiooutput}
          chosen={s.output}
          onChoose={(id) => store().setSelectedAudioOutputDeviceId(id)}
        />
        <Slider
          label="Çıkış Sesi"
          max={100}
          value={tests.outputVolume}
          onChange={tests.setOutputVolume}
        />
        <TestButton
          running={tests.running.speaker}
          idle="Hoparlör Testi"
          busy="Hoparlör Testini Durdur"
          onClick={() => tests.toggle('speaker')}
        />
      </Section>
      {/* Kept in sight at the foot of the popover, which scrolls in a low window. */}
      {tests.status && (
        <p
          role="status"
          data-testid="audio-test-status"
          data-level={tests.status.level}
          className={`sticky -bottom-3 -mx-3 -mb-3 border-t border-gray-200 bg-white px-3 py-2 text-xs dark:border-gray-700 dark:bg-gray-800 ${STATUS_COLOUR[tests.status.level]}`}
        >
          {tests.status.text}
        </p>
      )}
    </div>
  );
}
