/**
 * The settings page's "Ses Ayarları": its own device choices (not stored), a microphone test that
 * judges the input by itself, listening to oneself, and a speaker test with a steady tone.
 */
import { AlertTriangle, CheckCircle2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { publicAsset } from '../../core/publicAsset';
import { SettingsSection } from '../../core/shell';
import { quietly } from '../sounds';
import { deviceName } from './deviceLists';
import { judgeMicFrames, type MicVerdict } from './micCheck';
import { openMicGraph, type MicGraph } from './micGraph';
import type { StatusLevel } from './panelTests';
import { useDeviceLists } from './useDeviceLists';

interface Status {
  text: string;
  level: StatusLevel;
}

const MIC_UNREACHABLE: Status = { text: 'Mikrofona erişilemedi.', level: 'error' };
const VERDICTS: Record<MicVerdict, Status> = {
  silent: { text: 'Ses algılanamadı. Mikrofonu kontrol edin.', level: 'warn' },
  working: { text: 'Mikrofon çalışıyor.', level: 'ok' },
};

type Capture = MicGraph & { frame?: number; gain?: GainNode };

function release(capture: Capture | null): void {
  if (!capture) return;
  if (capture.frame !== undefined) cancelAnimationFrame(capture.frame);
  capture.release();
}

/** The test tone in a loop at the volume, on the chosen output where possible. */
function playTestTone(existing: HTMLAudioElement | null, volume: number, outputId: string) {
  const audio = existing ?? new Audio(publicAsset('sounds/test-tone.mp3'));
  audio.loop = true;
  audio.volume = volume;
  const sink = audio as HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };
  if (outputId && typeof sink.setSinkId === 'function') quietly(() => sink.setSinkId!(outputId));
  quietly(() => audio.play());
  return audio;
}

const buttonClass =
  'rounded-lg border border-gray-200 px-3 py-1.5 text-sm hover:bg-gray-100 dark:border-white/10 dark:hover:bg-white/5';

export function AudioSettingsSection() {
  const { lists } = useDeviceLists(false);
  const [micId, setMicId] = useState('');
  const [outputId, setOutputId] = useState('');
  const [inputGain, setInputGain] = useState(100);
  const [outputVolume, setOutputVolume] = useState(100);
  const [status, setStatus] = useState<Status | null>(null);
  const [testing, setTesting] = useState(false);
  const [monitoring, setMonitoring] = useState(false);
  const [playing, setPlaying] = useState(false);
  const test = useRef<Capture | null>(null);
  const monitor = useRef<Capture | null>(null);
  const tone = useRef<HTMLAudioElement | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      release(test.current);
      release(monitor.current);
      tone.current?.pause();
    };
  }, []);

  const capture = async (): Promise<Capture | null> => {
    try {
      const mic = await openMicGraph(micId || null);
      if (!live.current) {
        mic.release();
        return null;
      }
      return mic;
    } catch {
      if (live.current) setStatus(MIC_UNREACHABLE);
      return null;
    }
  };

  const stopTest = (clearStatus: boolean) => {
    release(test.current);
    test.current = null;
    setTesting(false);
    if (clearStatus) setStatus(null);
  };

  const startTest = async () => {
    const running = await capture();
    if (!running) return;
    test.current = running;
    setTesting(true);
    setStatus(null);
    const { source } = running;
    const analyser = running.context.createAnalyser();
    analyser.fftSize = 256;
    const silence = running.context.createGain();
    silence.gain.value = 0;
    source.connect(analyser);
    analyser.connect(silence);
    silence.connect(running.context.destination);
    const bins = new Uint8Array(analyser.frequencyBinCount);
    const means: number[] = [];
    const measure = () => {
      analyser.getByteFrequencyData(bins);
      means.push(bins.reduce((sum, v) => sum + v, 0) / bins.length);
      const verdict = judgeMicFrames(means);
      if (verdict) {
        stopTest(false);
        setStatus(VERDICTS[verdict]);
        return;
      }
      running.frame = requestAnimationFrame(measure);
    };
    running.frame = requestAnimationFrame(measure);
  };

  const toggleMonitor = async () => {
    if (monitor.current) {
      release(monitor.current);
      monitor.current = null;
      setMonitoring(false);
      return;
    }
    const running = await capture();
    if (!running) return;
    const gain = running.context.createGain();
    gain.gain.value = inputGain / 100;
    running.source.connect(gain);
    gain.connect(running.context.destination);
    running.gain = gain;
    monitor.current = running;
    setMonitoring(true);
  };

  const toggleTone = () => {
    if (playing && tone.current) {
      tone.current.pause();
      tone.current.currentTime = 0;
      setPlaying(false);
      return;
    }
    tone.current = playTestTone(tone.current, outputVolume / 100, outputId);
    setPlaying(true);
  };

  const select =
    'w-full rounded-lg border border-gray-200 bg-transparent px-3 py-2 text-sm dark:border-white/10';
  return (
    <SettingsSection title="Ses Ayarları">
      <div className="space-y-5">
        <div className="space-y-3">
          <h3 className="font-medium">Mikrofon</h3>
          <label className="block text-sm">
            <span className="text-gray-500">Giriş Aygıtı</span>
            <select className={select} value={micId} onChange={(e) => setMicId(e.target.value)}>
              <option value="">Varsayılan Mikrofon</option>
              {lists.audioinput.map((device, index) => (
                <option key={device.deviceId} value={device.deviceId}>
                  {deviceName(device, index, 'audioinput')}
                </option>
              ))}
            </select>
          </label>
          <label className="block text-sm">
            <span className="text-gray-500">Giriş Sesi: %{inputGain}</span>
            <input
              type="range"
              min={0}
              max={200}
              value={inputGain}
              className="w-full"
              onChange={(e) => {
                const value = Number(e.target.value);
                setInputGain(value);
                if (monitor.current?.gain) monitor.current.gain.gain.value = value / 100;
              }}
            />
          </label>
          <div className="flex flex-wrap gap-2">
            <button
              type="button"
              className={buttonClass}
              onClick={() => (testing ? stopTest(true) : void startTest())}
            >
              {testing ? 'Testi Durdur' : 'Mikrofon Testi'}
            </button>
            <button type="button" className={buttonClass} onClick={() => void toggleMonitor()}>
              {monitoring ? 'İzlemeyi Durdur' : 'Kendini Dinle'}
            </button>
          </div>
          {status && (
            <p
              role="status"
              data-testid="settings-audio-status"
              className="flex items-center gap-2 text-sm"
            >
              {status.level === 'ok' ? (
                <CheckCircle2 size={16} className="text-green-500" aria-hidden="true" />
              ) : (
                <AlertTriangle
                  size={16}
                  className={status.level === 'error' ? 'text-red-500' : 'text-amber-500'}
                  aria-hidden="true"
                />
              )}
              {status.text}
            </p>
          )}
        </div>
        <div className="space-y-3">
          <h3 className="font-medium">Ses Çıkışı</h3>
          <label className="block text-sm">
            <span className="text-gray-500">Çıkış Aygıtı</span>
            <select
              className={select}
              value={outputId}
              onChange={(e) => setOutputId(e.target.value)}
            >
              <option value="">Varsayılan Çıkış</option>
              {lists.audiooutput.map((device, index) => (
                <option key={device.deviceId} value={device.deviceId}>
                  {deviceName(device, index, 'audiooutput')}
                </option>
              ))}
            </select>
          </label>
          <label className="block text-sm">
            <span className="text-gray-500">Çıkış Sesi: %{outputVolume}</span>
            <input
              type="range"
              min={0}
              max={100}
              value={outputVolume}
              className="w-full"
              onChange={(e) => {
                const value = Number(e.target.value);
                setOutputVolume(value);
                if (tone.current) tone.current.volume = value / 100;
              }}
            />
          </label>
          <button type="button" className={buttonClass} onClick={toggleTone}>
            {playing ? 'Testi Durdur' : 'Hoparlör Testi'}
          </button>
        </div>
      </div>
    </SettingsSection>
  );
}
