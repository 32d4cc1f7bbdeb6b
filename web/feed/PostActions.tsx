/**
 * Saving, sharing and reporting, the same on every card and in the viewer. Each button takes the
 * post and a way to change it where it is listed.
 */
import { Bookmark, Flag, Share2 } from 'lucide-react';
import { useState } from 'react';
import { POST_LIMITS } from '@velmora/contract';
import { Dialog, PRIMARY, SECONDARY, TEXT_AREA } from './Dialog';
import { savedOf, toggleSavePost } from './postsApi';
import { ReportText, submitReport } from './reporting';
import { sharePost } from './share';
import type { PostRef } from './types';

export type PostChange<P> = (change: (post: P) => P) => void;

const ACTION =
  'flex items-center gap-1.5 rounded-lg px-2 py-1 text-sm text-gray-600 hover:bg-gray-100 disabled:opacity-50 dark:text-gray-300 dark:hover:bg-white/10';

/** "Kaydet" / "Kaydedildi": flips at once, shows the service's answer, flips back on failure. */
export function SaveButton<P extends PostRef & { isSavedByMe?: boolean }>({
  post,
  update,
}: {
  post: P;
  update: PostChange<P>;
}) {
  const [busy, setBusy] = useState(false);
  const saved = post.isSavedByMe === true;

  const toggle = async () => {
    if (busy) return;
    setBusy(true);
    update((p) => ({ ...p, isSavedByMe: !saved }));
    try {
      const answer = savedOf(await toggleSavePost(post));
      update((p) => ({ ...p, isSavedByMe: answer ?? !saved }));
    } catch {
      update((p) => ({ ...p, isSavedByMe: saved }));
    } finally {
      setBusy(false);
    }
  };

  return (
    <button
      type="button"
      className={ACTION}
      aria-pressed={saved}
      disabled={busy}
      onClick={() => void toggle()}
    >
      <Bookmark size={16} aria-hidden="true" fill={saved ? 'currentColor' : 'none'} />
      {saved ? 'Kaydedildi' : 'Kaydet'}
    </button>
  );
}

export function ShareButton({ post }: { post: PostRef }) {
  return (
    <button type="button" className={ACTION} onClick={() => void sharePost(post)}>
      <Share2 size={16} aria-hidden="true" />
      Paylaş
    </button>
  );
}

/** The reason prompt: one field; a reason of only spaces closes it without sending. */
export function ReportDialog({ post, onClose }: { post: PostRef; onClose: () => void }) {
  const [reason, setReason] = useState('');
  const [sending, setSending] = useState(false);

  const send = async () => {
    if (sending) return;
    if (reason.trim()) {
      setSending(true);
      await submitReport(post, reason);
      setSending(false);
    }
    onClose();
  };

  return (
    <Dialog title="Bildir" busy={sending} onClose={onClose} width="max-w-sm">
      <form
        className="space-y-3"
        onSubmit={(event) => {
          event.preventDefault();
          void send();
        }}
      >
        <label htmlFor="report-reason" className="block text-sm font-medium">
          {ReportText.prompt}
        </label>
        <textarea
          id="report-reason"
          autoFocus
          rows={3}
          value={reason}
          maxLength={POST_LIMITS.reportReasonMax}
          className={TEXT_AREA}
          onChange={(event) => setReason(event.target.value)}
        />
        <div className="flex justify-end gap-2">
          <button type="button" className={SECONDARY} onClick={onClose}>
            İptal
          </button>
          <button type="submit" disabled={sending} className={PRIMARY}>
            Gönder
          </button>
        </div>
      </form>
    </Dialog>
  );
}

export function ReportButton({ post }: { post: PostRef }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className={ACTION} onClick={() => setOpen(true)}>
        <Flag size={16} aria-hidden="true" />
        Bildir
      </button>
      {open && <ReportDialog post={post} onClose={() => setOpen(false)} />}
    </>
  );
}
