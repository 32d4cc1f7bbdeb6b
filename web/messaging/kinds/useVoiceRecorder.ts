/**
 * Hold-to-record voice clips: the microphone is asked for on press, the recorder gathers
 * "audio/webm" pieces until release (or " Durdur"), then the clip waits in a preview until it is
 * sent or discarded. Every reset (cancel, discard, send, another conversation, the view going
 * away) frees the microphone, the counter, the clip's address and the preview player.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

export const VOICE_MIME_TYPE = 'audio/webm';

export interface VoiceRecorder {
  /** From the press until the clip is made (also while the microphone is being granted). */
  recording: boolean;
  seconds: number;
  clip: Blob | null;
  clipUrl: string | null;
  playing: boolean;
  pressStart(): void;
  pressEnd(): void;
  stop(): void;
  cancel(): void;
  togglePlay(): void;
  /** Hands the clip to `onSend` and resets at once. */
  send(): void;
  reset(): void;
}

export interface VoiceRecorderOptions {
  /** Told when a recording starts and when it ends. */
  onRecordingChange(isRecording: boolean): void;
  onSend(clip: Blob): void;
  getMedia?: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  createRecorder?: (stream: MediaStream) => MediaRecorder;
}

function stopTracks(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

export function useVoiceRecorder(options: VoiceRecorderOptions): VoiceRecorder {
  const [recording, setRecording] = useState(false);
  const [seconds, setSeconds] = useState(0);
  const [clip, setClip] = useState<{ blob: Blob; url: string } | null>(null);
  const [playing, setPlaying] = useState(false);

  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });

  // Raised by every reset: a grant or a recorder of an older generation is thrown away.
  const generation = useRef(0);
  const starting = useRef(false);
  const stopWhenStarted = useRef(false);
  const recorder = useRef<MediaRecorder | null>(null);
  const stream = useRef<MediaStream | null>(null);
  const counter = useRef<ReturnType<typeof setInterval> | null>(null);
  const clipRef = useRef<{ blob: Blob; url: string } | null>(null);
  const player = useRef<HTMLAudioElement | null>(null);

  const stopCounter = () => {
    if (counter.current !== null) clearInterval(counter.current);
    counter.current = null;
  };

  const releasePlayer = () => {
    player.current?.pause();
    player.current = null;
    setPlaying(false);
  };

  const replaceClip = (next: { blob: Blob; url: string } | null) => {
    if (clipRef.current) URL.revokeObjectURL(clipRef.current.url);
    clipRef.current = next;
    setClip(next);
  };

  const reset = useCallback(() => {
    generation.current += 1;
    starting.current = false;
    stopWhenStarted.current = false;
    const running = recorder.current;
    recorder.current = null;
    if (running) {
      // Stopped without producing a clip: its stop handler belongs to an old generation.
      try {
        if (running.state !== 'inactive') running.stop();
      } catch {
        // already stopped
      }
      latest.current.onRecordingChange(false);
    }
    stopTracks(stream.current);
    stream.current = null;
    stopCounter();
    releasePlayer();
    replaceClip(null);
    setRecording(false);
    setSeconds(0);
  }, []);

  const pressStart = useCallback(() => {
    if (starting.current || recorder.current || clipRef.current) return;
    starting.current = true;
    stopWhenStarted.current = false;
    const mine = generation.current;
    setRecording(true);
    setSeconds(0);
    const getMedia =
      latest.current.getMedia ??
      ((constraints: MediaStreamConstraints) => navigator.mediaDevices.getUserMedia(constraints));
    void getMedia({ audio: true, video: false })
      .then((granted) => {
        if (mine !== generation.current) {
          stopTracks(granted);
          return;
        }
        starting.current = false;
        stream.current = granted;
        const made =
          latest.current.createRecorder?.(granted) ??
          new MediaRecorder(granted, { mimeType: VOICE_MIME_TYPE });
        const pieces: Blob[] = [];
        made.ondataavailable = (event) => {
          if (event.data && event.data.size > 0) pieces.push(event.data);
        };
        made.onstop = () => {
          if (mine !== generation.current) return;
          recorder.current = null;
          stopTracks(stream.current);
          stream.current = null;
          const blob = new Blob(pieces, { type: VOICE_MIME_TYPE });
          replaceClip({ blob, url: URL.createObjectURL(blob) });
          stopCounter();
          setRecording(false);
          latest.current.onRecordingChange(false);
        };
        recorder.current = made;
        made.start();
        counter.current = setInterval(() => setSeconds((s) => s + 1), 1000);
        latest.current.onRecordingChange(true);
        if (stopWhenStarted.current) made.stop();
      })
      .catch((error) => {
        if (mine !== generation.current) return;
        console.error('Mic error:', error);
        starting.current = false;
        setRecording(false);
      });
  }, []);

  /** Ends a running recording; before the grant it keeps going (release is not " Durdur"). */
  const pressEnd = useCallback(() => {
    const running = recorder.current;
    if (running && running.state === 'recording') running.stop();
  }, []);

  const stop = useCallback(() => {
    if (starting.current) {
      stopWhenStarted.current = true;
      return;
    }
    pressEnd();
  }, [pressEnd]);

  const togglePlay = useCallback(() => {
    const current = clipRef.current;
    if (!current) return;
    if (player.current && !player.current.paused) {
      player.current.pause();
      setPlaying(false);
      return;
    }
    let audio = player.current;
    if (!audio) {
      audio = new Audio(current.url);
      audio.addEventListener('ended', () => setPlaying(false));
      player.current = audio;
    }
    void audio.play().then(
      () => setPlaying(true),
      () => setPlaying(false),
    );
  }, []);

  const send = useCallback(() => {
    const current = clipRef.current;
    if (!current) return;
    const blob = current.blob;
    reset();
    latest.current.onSend(blob);
  }, [reset]);

  // A view that goes away leaves no microphone, counter or address behind.
  useEffect(() => reset, [reset]);

  return useMemo(
    () => ({
      recording,
      seconds,
      clip: clip?.blob ?? null,
      clipUrl: clip?.url ?? null,
      playing,
      pressStart,
      pressEnd,
      stop,
      cancel: reset,
      togglePlay,
      send,
      reset,
    }),
    [recording, seconds, clip, playing, pressStart, pressEnd, stop, togglePlay, send, reset],
  );
}
