/**
 * The audio settings popover's tests: listening to the microphone with a level meter, hearing
 * oneself, previewing the camera, and a looping clip on the chosen output. Each reports its
 * state as a status line; every failure ends in one.
 */
import { videoConstraints } from '../media/constraints';
import { BUILT_IN_CLIP } from '../sounds';
import { openMicGraph, type MicGraph } from './micGraph';

export type StatusLevel = 'ok' | 'warn' | 'error';
export interface TestStatus {
  text: string;
  level: StatusLevel;
}
export type Report = (status: TestStatus) => void;

/** A running test. */
export interface RunningTest {
  stop(): void;
}

export const MIC_LEVEL_THRESHOLD = 0.03;

function stopStream(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

/** The highest |sample − 128| / 128 of an analyser's 8-bit time-domain block. */
export function peakLevel(samples: Uint8Array): number {
  let peak = 0;
  for (const sample of samples) peak = Math.max(peak, Math.abs(sample - 128) / 128);
  return peak;
}

/** "Mic Testi": the microphone through a level meter and to the speakers. */
export async function startMicTest(
  micId: string | null,
  report: Report,
  enumerate: () => void,
): Promise<RunningTest | null> {
  report({ text: 'Mikrofon testi acik. Tekrar basinca durur.', level: 'warn' });
  let mic: MicGraph | null = null;
  try {
    mic = await openMicGraph(micId);
    const { context, source, stream } = mic;
    const analyser = context.createAnalyser();
    analyser.fftSize = 512;
    const gain = context.createGain();
    gain.gain.value = 1;
    source.connect(analyser);
    analyser.connect(gain);
    gain.connect(context.destination);
    const track = stream.getAudioTracks()[0];
    console.log('[MicTest] input track info:', {
      label: track?.label,
      enabled: track?.enabled,
      readyState: track?.readyState,
      muted: track?.muted,
      settings: track?.getSettings?.(),
    });
    enumerate();
    const samples = new Uint8Array(analyser.fftSize);
    let peak = 0;
    let shown = '';
    let frame = 0;
    const measure = () => {
      analyser.getByteTimeDomainData(samples);
      peak = Math.max(peak, peakLevel(samples));
      const status: TestStatus =
        peak > MIC_LEVEL_THRESHOLD
          ? { text: 'Mikrofon testi acik: Ses algilaniyor.', level: 'ok' }
          : { text: 'Mikrofon testi acik ama su an ses algilanmiyor.', level: 'error' };
      if (status.text !== shown) {
        shown = status.text;
        report(status);
      }
      frame = requestAnimationFrame(measure);
    };
    frame = requestAnimationFrame(measure);
    const running = mic;
    return {
      stop() {
        cancelAnimationFrame(frame);
        running.release();
        report({ text: 'Mikrofon testi durduruldu.', level: 'warn' });
      },
    };
  } catch (error) {
    console.error('[MicTest] Failed:', error);
    mic?.release();
    report({ text: 'Mikrofon testi basarisiz. Izin/cihaz kontrol edin.', level: 'error' });
    return null;
  }
}

/** "Kendini Dinle": the microphone to the speakers at the input gain; the gain can change live. */
export async function startMicMonitor(
  micId: string | null,
  gainValue: number,
  report: Report,
): Promise<(RunningTest & { setGain(value: number): void }) | null> {
  let mic: MicGraph | null = null;
  try {
    mic = await openMicGraph(micId);
    const gain = mic.context.createGain();
    gain.gain.value = gainValue;
    mic.source.connect(gain);
    gain.connect(mic.context.destination);
    report({ text: 'Mikrofon dinleme acik. Konustugunda kendi sesini duymalisin.', level: 'ok' });
    console.log('[MicMonitor] enabled');
    const running = mic;
    return {
      setGain(value: number) {
        gain.gain.value = value;
      },
      stop() {
        try {
          running.release();
        } catch (error) {
          console.error('[MicMonitor] stop failed:', error);
        }
        report({ text: 'Mikrofon dinleme kapatildi.', level: 'warn' });
      },
    };
  } catch (error) {
    console.error('[MicMonitor] failed:', error);
    mic?.release();
    report({ text: 'Mikrofon dinleme baslatilamadi. Izin/cihaz kontrol et.', level: 'error' });
    return null;
  }
}

/** "Kamera Testi": the chosen camera in a muted preview. */
export async function startCameraTest(
  cameraId: string | null,
  report: Report,
): Promise<(RunningTest & { stream: MediaStream }) | null> {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ video: videoConstraints(cameraId) });
    return { stream, stop: () => stopStream(stream) };
  } catch (error) {
    console.error('[CameraTest] Failed:', error);
    report({ text: 'Kamera testi baslatilamadi. Izin/cihaz kontrol edin.', level: 'error' });
    return null;
  }
}

type SinkAudio = HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };

/** "Hoparlör Testi": the built-in clip in a loop, on the chosen output where that is possible. */
export async function startSpeakerTest(
  outputId: string | null,
  volume: number,
  report: Report,
): Promise<(RunningTest & { setVolume(value: number): void }) | null> {
  try {
    const audio: SinkAudio = new Audio(BUILT_IN_CLIP);
    audio.loop = true;
    audio.volume = volume;
    if (outputId && typeof audio.setSinkId === 'function') await audio.setSinkId(outputId);
    await audio.play();
    return {
      setVolume(value: number) {
        audio.volume = value;
      },
      stop() {
        audio.pause();
      },
    };
  } catch (error) {
    console.error('[SpeakerTest] Failed:', error);
    report({ text: 'Hoparlor/Kulaklik testi baslatilamadi.', level: 'error' });
    return null;
  }
}
