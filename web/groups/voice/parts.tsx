/** Small pieces shared by the room view, the minimised bar and the channel tree. */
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

export function Avatar({
  name,
  image,
  size,
}: {
  name: string;
  image: string | null;
  size: number;
}) {
  const style = { width: size, height: size };
  if (image) return <img src={image} alt="" style={style} className="rounded-full object-cover" />;
  return (
    <span
      style={{ ...style, fontSize: Math.max(8, size / 2.5) }}
      className="flex items-center justify-center rounded-full bg-indigo-600 font-semibold text-white"
    >
      {(name || '?').slice(0, 1).toUpperCase()}
    </span>
  );
}
