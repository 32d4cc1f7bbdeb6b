/** Whether a video element shows frames, and whether a remote track is live and unmuted. */
import { useEffect, useState, type RefObject } from 'react';

const FRAME_CHECK_MS = 600;
const TRACK_CHECK_MS = 500;

export function useVideoHasFrames(
  ref: RefObject<HTMLVideoElement | null>,
  stream: MediaStream | null,
): boolean {
  const [hasFrames, setHasFrames] = useState(false);
  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    const check = () => setHasFrames(video.videoWidth > 0 && video.videoHeight > 0);
    check();
    const events = ['loadeddata', 'resize', 'playing'] as const;
    for (const name of events) video.addEventListener(name, check);
    const timer = setInterval(check, FRAME_CHECK_MS);
    return () => {
      clearInterval(timer);
      for (const name of events) video.removeEventListener(name, check);
    };
  }, [ref, stream]);
  return hasFrames;
}

export function useTrackLive(track: MediaStreamTrack | null): boolean {
  const [live, setLive] = useState(false);
  useEffect(() => {
    if (!track) return;
    const check = () => setLive(track.readyState === 'live' && !track.muted && track.enabled);
    check();
    const events = ['mute', 'unmute', 'ended'] as const;
    for (const name of events) track.addEventListener(name, check);
    const timer = setInterval(check, TRACK_CHECK_MS);
    return () => {
      clearInterval(timer);
      for (const name of events) track.removeEventListener(name, check);
    };
  }, [track]);
  return track !== null && live;
}

/** Plays a stream in a video element (a refused play is ignored). */
export function useStreamOn(
  ref: RefObject<HTMLVideoElement | null>,
  stream: MediaStream | null,
): void {
  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    if (video.srcObject !== stream) video.srcObject = stream;
    if (stream) video.play()?.catch(() => undefined);
  }, [ref, stream]);
}
