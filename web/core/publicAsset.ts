/**
 * URL of a file from web/public. Loaded from a file URL the pages need a relative path; served
 * from an origin (the host's private scheme or a web server) the root path is right from every
 * page, nested ones included.
 */
export function publicAsset(path: string, protocol: string = window.location.protocol): string {
  const bare = path.replace(/^\/+/, '');
  return protocol === 'file:' ? `./${bare}` : `/${bare}`;
}
