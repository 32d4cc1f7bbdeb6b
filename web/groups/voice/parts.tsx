/** Small pieces shared by the room view, the minimised bar and the channel tree. */
export { Avatar } from '../../core/components/Avatar';
import { useEffect, useRef, useState } from 'react';

/** Re-renders every second while mounted (the times in the room). */
export function useSecondTick(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/** A video element bound to a stream. */
export function StreamVideo({
  stream,
  className = '',
  muted = true,
  testId,
  onDoubleClick,
  title,
}: {
  stream: MediaStream;
  className?: string;
  muted?: boolean;
  testId?: string;
  onDoubleClick?: () => void;
  title?: string;
}) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    video.srcObject = stream;
    video.play().catch(() => undefined);
  }, [stream]);
  return (
    <video
      ref={ref}
      autoPlay
      playsInline
      muted={muted}
      className={className}
      data-testid={testId}
      onDoubleClick={onDoubleClick}
      title={title}
    />
  );
}
