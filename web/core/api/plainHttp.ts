import axios from 'axios';

/**
 * HTTP client without the session interceptors: used for the token refresh and the sign-out
 * notice, which must never trigger a refresh themselves.
 */
export const plainHttp = axios.create();

export function trimTrailingSlash(url: string): string {
  return url.replace(/\/+$/, '');
}
