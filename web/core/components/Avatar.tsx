import { useState } from 'react';
import { fetchAnyMediaAsBlobWithAuth, normalizeUploadsFileName } from '../api/media';
import { useAppStore } from '../store';
import { useMediaObjectUrl } from './useMediaObjectUrl';

export interface AvatarProps {
  name?: string | null;
  image?: string | null;
  size?: number;
  className?: string;
}

const IMAGE_BACKGROUND = 'rgba(37, 99, 235, 0.16)';

function AvatarFallback({
  name,
  size,
  className,
}: {
  name?: string | null;
  size: number;
  className?: string;
}) {
  const initial = name?.trim().charAt(0).toUpperCase() || '?';
  return (
    <div
      className={className}
      aria-hidden="true"
      style={{
        width: size,
        height: size,
        borderRadius: '50%',
        background: '#2563EB',
        color: '#ffffff',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        flexShrink: 0,
        fontWeight: 600,
        fontSize: Math.max(12, Math.round(0.42 * size)),
        userSelect: 'none',
      }}
    >
      {initial}
    </div>
  );
}

/** A round user picture, or the first letter of the name while it loads or when it cannot. */
export function Avatar({ name, image, size = 40, className }: AvatarProps) {
  const hasToken = useAppStore((state) => Boolean(state.token));
  const [brokenSrc, setBrokenSrc] = useState<string | null>(null);
  const src = typeof image === 'string' ? image.trim() : '';
  const direct = src.startsWith('http');
  const fetchable = src !== '' && !direct && (normalizeUploadsFileName(src) !== null || hasToken);
  const { url } = useMediaObjectUrl(fetchable ? src : null, fetchAnyMediaAsBlobWithAuth);

  const shown = direct ? src : url;
  if (!shown || brokenSrc === shown) {
    return <AvatarFallback name={name} size={size} className={className} />;
  }
  return (
    <img
      src={shown}
      alt={name ?? ''}
      width={size}
      height={size}
      className={className}
      referrerPolicy={direct ? 'no-referrer' : undefined}
      onError={() => setBrokenSrc(shown)}
      style={{
        width: size,
        height: size,
        borderRadius: '50%',
        objectFit: 'cover',
        flexShrink: 0,
        background: IMAGE_BACKGROUND,
      }}
    />
  );
}
