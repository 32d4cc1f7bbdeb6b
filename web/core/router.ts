/** Which of the five static pages a pathname stands for. */
export type Route =
  | { page: 'home' }
  | { page: 'messages' }
  | { page: 'conversation'; friendId: string }
  | { page: 'notFound' };

const TEMPLATE_SEGMENT = '[friendId]';

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

/**
 * The host serves unknown paths with the start page, so one shell handles every URL. File URLs
 * carry the whole folder path, hence matching on the tail of the path.
 */
export function resolveRoute(pathname: string, protocol = 'http:'): Route {
  const segments = pathname
    .split('/')
    .filter((s) => s.length > 0)
    .map(decodeSegment);
  const last = segments[segments.length - 1]?.replace(/\.html$/, '') ?? '';
  const parent = segments[segments.length - 2] ?? '';

  // The service serves the start page at "/chat", where invitation links lead.
  if (segments.length === 1 && last === 'chat') return { page: 'home' };
  if (segments.length === 0 || last === 'index' || last === 'home') {
    return segments.length <= 1 || protocol === 'file:' ? { page: 'home' } : { page: 'notFound' };
  }
  if (last === '404') return { page: 'notFound' };
  if (last === 'messages') return { page: 'messages' };
  if (parent === 'messages') {
    const friendId = last.trim();
    if (friendId === '' || friendId === TEMPLATE_SEGMENT) return { page: 'messages' };
    return { page: 'conversation', friendId };
  }
  return protocol === 'file:' ? { page: 'home' } : { page: 'notFound' };
}
