import type { CSSProperties } from 'react';
import { fetchAnyMediaAsBlobWithAuth, isVideoSource } from '../api/media';
import { useMediaObjectUrl } from './useMediaObjectUrl';

export interface ProtectedImageProps {
  src?: string | null;
  alt?: string;
  className?: string;
  style?: CSSProperties;
}

const PLACEHOLDER: CSSProperties = { background: '#111827', minHeight: '8rem' };

/** Post, story and message media: fetched with the token unless it is an absolute address. */
export function ProtectedImage({ src, alt = '', className, style }: ProtectedImageProps) {
  const value = typeof src === 'string' ? src.trim() : '';
  const empty = value === '' || value === 'text-only';
  const direct = /^https?:\/\//i.test(value);
  const { url } = useMediaObjectUrl(empty || direct ? null : value, fetchAnyMediaAsBlobWithAuth);

  const shown = empty ? null : direct ? value : url;
  if (!shown) {
    return (
      <div className={className} role="img" aria-label={alt} style={{ ...PLACEHOLDER, ...style }} />
    );
  }
  if (isVideoSource(value)) {
    return <video src={shown} className={className} style={style} controls playsInline />;
  }
  return <img src={shown} alt={alt} className={className} style={style} />;
}
