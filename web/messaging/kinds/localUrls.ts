/**
 * Local addresses of what this user sent (files, voice clips): both messages views may show the
 * same message, so they live until the session ends rather than with one view.
 */
import { onSignOut } from '../../core/store';

const created = new Set<string>();

export function createLocalUrl(blob: Blob): string {
  const url = URL.createObjectURL(blob);
  created.add(url);
  return url;
}

onSignOut(() => {
  for (const url of created) URL.revokeObjectURL(url);
  created.clear();
});
