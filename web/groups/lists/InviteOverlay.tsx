import { INVITE_CODE_PATTERN } from '@velmora/contract';
import { useEffect, useState } from 'react';
import { Avatar } from '../../core/components/Avatar';
import { serviceErrorText } from '../../core/api';
import { OpenInDesktopLink } from '../../core/shell';
import { record, text } from '../../core/wire';
import { GroupRequestError, groupRequest, invitePath } from '../api';
import { openGroup, refreshGroupLists } from '../groupActions';
import { groupSummaryOf } from '../groupLists';
import type { GroupSummary } from '../types';

type View =
  | { kind: 'checking' }
  | { kind: 'invited'; group: GroupSummary; joining: boolean; error: string }
  | { kind: 'invalid'; message: string };

function inviteCode(): string {
  return new URLSearchParams(window.location.search).get('invite') ?? '';
}

/** Drops "invite" from the address without reloading, so a reload does not ask again. */
function forgetInvite(): void {
  const url = new URL(window.location.href);
  url.searchParams.delete('invite');
  window.history.replaceState(window.history.state, '', url.toString());
}

function failure(error: unknown, fallback: string): string {
  if (error instanceof GroupRequestError) return error.message || fallback;
  return serviceErrorText(error) || fallback;
}

/** The invitation of the page's "invite" address member: show the group, join or decline. */
export function InviteOverlay() {
  const [code] = useState(inviteCode);
  const malformed = code !== '' && !INVITE_CODE_PATTERN.test(code);
  const [view, setView] = useState<View | null>(
    malformed ? { kind: 'invalid', message: 'Geçersiz davet linki' } : code ? { kind: 'checking' } : null,
  );

  useEffect(() => {
    // A malformed code never goes into a request.
    if (!code || malformed) return;
    let current = true;
    groupRequest('get', invitePath(code))
      .then((answer) => {
        if (!current) return;
        const group = record(answer.group);
        if (!answer.success || !answer.group) {
          setView({ kind: 'invalid', message: text(answer.message) || 'Geçersiz davet linki' });
          return;
        }
        const summary = groupSummaryOf(group);
        if (answer.alreadyMember === true) {
          openGroup(summary._id);
          forgetInvite();
          setView(null);
          return;
        }
        setView({ kind: 'invited', group: summary, joining: false, error: '' });
      })
      .catch((error: unknown) => {
        if (!current) return;
        const invalid = error instanceof GroupRequestError;
        setView({
          kind: 'invalid',
          message: invalid
            ? error.message || 'Geçersiz davet linki'
            : failure(error, 'Davet bilgisi alınamadı'),
        });
      });
    return () => {
      current = false;
    };
  }, [code, malformed]);

  if (!view) return null;
  const close = () => {
    forgetInvite();
    setView(null);
  };
  const join = async (group: GroupSummary) => {
    setView({ kind: 'invited', group, joining: true, error: '' });
    try {
      await groupRequest('post', invitePath(code), {});
    } catch (error) {
      const fallback = error instanceof GroupRequestError ? 'Katılamadı' : 'Bir hata oluştu';
      setView({ kind: 'invited', group, joining: false, error: failure(error, fallback) });
      return;
    }
    await refreshGroupLists();
    openGroup(group._id);
    close();
  };

  return (
    <div
      className="fixed inset-0 z-[850] flex items-center justify-center bg-black/60"
      data-testid="invite-overlay"
    >
      <div className="w-full max-w-sm rounded-xl bg-white p-6 text-center shadow-2xl dark:bg-gray-800">
        {view.kind === 'checking' && <p>Davet kontrol ediliyor...</p>}
        {view.kind === 'invalid' && (
          <>
            <h2 className="mb-2 text-lg font-semibold">Davet Geçersiz</h2>
            <p className="mb-4 text-sm text-gray-500">{view.message}</p>
            <button
              type="button"
              className="rounded-lg bg-blue-600 px-4 py-2 text-white"
              onClick={close}
            >
              Ana Sayfaya Dön
            </button>
          </>
        )}
        {view.kind === 'invited' && (
          <>
            <div className="mb-3 flex justify-center">
              <Avatar name={view.group.groupName} image={view.group.groupImage} size={64} />
            </div>
            <p className="text-sm text-gray-500">Gruba davet edildiniz</p>
            <h2 className="text-lg font-semibold">{view.group.groupName}</h2>
            <p className="text-sm text-gray-500">{view.group.groupDescription}</p>
            <p className="mb-4 text-xs text-gray-500">{view.group.memberCount} üye</p>
            {view.error && (
              <p role="alert" className="mb-3 text-sm text-red-500">
                {view.error}
              </p>
            )}
            <div className="flex justify-center gap-2">
              <button type="button" className="rounded-lg px-4 py-2" onClick={close}>
                Reddet
              </button>
              <button
                type="button"
                disabled={view.joining}
                className="rounded-lg bg-blue-600 px-4 py-2 text-white disabled:opacity-60"
                onClick={() => void join(view.group)}
              >
                {view.joining ? 'Katılıyor...' : 'Gruba Katıl'}
              </button>
            </div>
            <OpenInDesktopLink code={code} className="mt-3" />
          </>
        )}
      </div>
    </div>
  );
}
