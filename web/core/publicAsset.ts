/**
 * URL of a file from web/public. Loaded from a file URL the pages need a relative path; served
 * from an origin (the host's private scheme, a web server, or the service under "/chat/") the
 * page's base path is right from every page, nested ones included.
 */
export function publicAsset(path: string, protocol: string = window.location.protocol): string {
  const bare = path.replace(/^\/+/, '');
  return protocol === 'file:' ? `./${bare}` : `${basePath()}${bare}`;
}

/** The path of the page's <base> ("/" from the host, "/chat/" from the service). */
function basePath(): string {
  const href = typeof document === 'undefined' ? null : document.querySelector('base')?.getAttribute('href');
  return href && /^\/[A-Za-z0-9/_-]*$/.test(href) && href.endsWith('/') ? href : '/';
}
