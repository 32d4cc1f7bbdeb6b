/**
 * The group requests. Every id and code goes into the path encoded; an answer with `success`
 * false counts as a failure carrying its `message`.
 */
import { api, serviceErrorText } from '../core/api';
import { record, text } from '../core/wire';

export class GroupRequestError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
  }
}

export function groupPath(groupId: string, ...rest: string[]): string {
  return ['/api/groups', groupId, ...rest]
    .map((p, i) => (i === 0 ? p : encodeURIComponent(p)))
    .join('/');
}

export const invitePath = (code: string) => `/api/groups/invite/${encodeURIComponent(code)}`;

/** The text to show for a failed action: the service's, else the exception's, else `fallback`. */
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof GroupRequestError) return error.message || fallback;
  return serviceErrorText(error) || (error instanceof Error && error.message) || fallback;
}

function statusOf(error: unknown): number | undefined {
  const response = record(record(error).response);
  return typeof response.status === 'number' ? response.status : undefined;
}

export function errorStatusOf(error: unknown): number | undefined {
  return error instanceof GroupRequestError ? error.status : statusOf(error);
}

type Method = 'get' | 'post' | 'patch' | 'delete' | 'put';

/** One request; resolves with the answer's body, rejects on a refusal or `success` false. */
export async function groupRequest(
  method: Method,
  path: string,
  body?: unknown,
  options: { params?: Record<string, unknown>; signal?: AbortSignal } = {},
): Promise<Record<string, unknown>> {
  const config = { params: options.params, signal: options.signal };
  let data: unknown;
  if (method === 'get') data = (await api.get(path, config)).data;
  else if (method === 'delete')
    data = (await api.delete(path, { ...config, data: body ?? {} })).data;
  else data = (await api[method](path, body ?? {}, config)).data;
  const answer = record(data);
  if (answer.success === false) {
    throw new GroupRequestError(text(answer.message) || text(answer.error));
  }
  return answer;
}

/** A dialog's failure: the service's text or `fallback`; no answer at all: "Bağlantı hatası". */
export function dialogFailure(error: unknown, fallback = 'Kaydedilemedi'): string {
  if (error instanceof GroupRequestError) return error.message || fallback;
  if (record(error).response === undefined) return 'Bağlantı hatası';
  return serviceErrorText(error) || fallback;
}
