import { Send, X } from 'lucide-react';
import type { ReplyTarget } from './types';

export interface MessageComposerProps {
  value: string;
  placeholder: string;
  sending: boolean;
  reply: ReplyTarget | null;
  editing: boolean;
  error: string | null;
  onChange(value: string): void;
  onSend(): void;
  onCancelReply(): void;
  onCancelEdit(): void;
}

/** The text composer: Enter sends, Shift+Enter breaks the line. */
export function MessageComposer(props: MessageComposerProps) {
  const { value, placeholder, sending, reply, editing, error } = props;
  return (
    <div className="border-t border-gray-200 p-3 dark:border-white/10" data-testid="composer">
      {reply && (
        <div className="mb-2 flex items-start justify-between gap-2 rounded-lg bg-gray-100 px-3 py-2 text-xs dark:bg-white/5">
          <div className="min-w-0">
            <div className="font-semibold">Yanıt</div>
            <div className="font-medium">{reply.authorName}</div>
            <div className="truncate text-gray-500">{reply.preview}</div>
          </div>
          <button
            type="button"
            title="Yanıtı iptal et"
            aria-label="Yanıtı iptal et"
            onClick={props.onCancelReply}
          >
            <X size={14} />
          </button>
        </div>
      )}
      {editing && (
        <div className="mb-2 flex items-center justify-between rounded-lg bg-yellow-100 px-3 py-1 text-xs dark:bg-yellow-900/30">
          <span>Düzenleniyor</span>
          <button type="button" title="İptal" aria-label="İptal" onClick={props.onCancelEdit}>
            <X size={14} />
          </button>
        </div>
      )}
      {error && (
        <p role="alert" data-testid="send-error" className="mb-2 text-xs text-red-500">
          {error}
        </p>
      )}
      <div className="flex items-end gap-2">
        <textarea
          rows={1}
          value={value}
          placeholder={placeholder}
          onChange={(event) => props.onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.shiftKey) {
              event.preventDefault();
              props.onSend();
            }
          }}
          className="max-h-40 min-h-[40px] flex-1 resize-none rounded-xl bg-gray-100 px-3 py-2 text-sm outline-none dark:bg-white/5"
        />
        <button
          type="button"
          title="Gönder"
          aria-label="Gönder"
          disabled={sending || value.trim() === ''}
          onClick={props.onSend}
          className="rounded-xl bg-blue-600 p-2.5 text-white disabled:opacity-50"
        >
          <Send size={16} />
        </button>
      </div>
    </div>
  );
}
