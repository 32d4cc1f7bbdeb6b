import { Clock, Eye, Paperclip, X } from 'lucide-react';
import { useRef, useState } from 'react';
import { MessageComposer, type ReplyTarget } from '../../messaging';
import { EXPIRY_CHOICES, expiryLabel } from './messages';

export interface UploadProgress {
  id: number;
  name: string;
  fraction: number;
  cancel: () => void;
}

export interface ChannelComposerProps {
  channelName: string;
  value: string;
  onChange: (v: string) => void;
  sending: boolean;
  error: string | null;
  reply: ReplyTarget | null;
  onCancelReply: () => void;
  editing: boolean;
  onCancelEdit: () => void;
  viewOnce: boolean;
  setViewOnce: (v: boolean) => void;
  expiry: number | null;
  setExpiry: (v: number | null) => void;
  canAttach: boolean;
  onFiles: (files: File[]) => void;
  uploads: UploadProgress[];
  onSend: () => void;
  /** Offers a file directly to the group's online members; absent where that is not possible. */
  onSendP2P?: (file: File) => void;
}

/** The channel's composer: text, reply, view-once, expiry, files with their upload progress. */
export function ChannelComposer(props: ChannelComposerProps) {
  const [timerOpen, setTimerOpen] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const placeholder = props.viewOnce
    ? 'Tek görünümlük mesaj...'
    : props.expiry
      ? 'Süreli mesaj...'
      : `#${props.channelName} — mesaj gönder`;
  return (
    <div>
      {props.uploads.length > 0 && (
        <ul className="space-y-1 px-3 pt-2 text-xs" data-testid="upload-progress">
          {props.uploads.map((u) => (
            <li key={u.id} className="flex items-center gap-2">
              <span className="min-w-0 flex-1 truncate">{u.name}</span>
              <progress max={1} value={u.fraction} className="h-1.5 w-32" />
              <span className="w-10 text-right">%{Math.round(u.fraction * 100)}</span>
              <button
                type="button"
                title="İptal"
                aria-label={`${u.name} yüklemesini iptal et`}
                onClick={u.cancel}
              >
                <X size={12} />
              </button>
            </li>
          ))}
        </ul>
      )}
      {(props.viewOnce || props.expiry || timerOpen) && (
        <div className="flex flex-wrap items-center gap-1 px-3 pt-2 text-xs">
          {props.viewOnce && (
            <span className="rounded-full bg-purple-600/20 px-2 py-0.5">
              Tek Görünüm{' '}
              <button
                type="button"
                aria-label="Tek görünümü kapat"
                onClick={() => props.setViewOnce(false)}
              >
                ×
              </button>
            </span>
          )}
          {props.expiry && (
            <span className="rounded-full bg-orange-500/20 px-2 py-0.5">
              {expiryLabel(props.expiry)}{' '}
              <button
                type="button"
                aria-label="Süreyi kaldır"
                onClick={() => props.setExpiry(null)}
              >
                ×
              </button>
            </span>
          )}
          {timerOpen && (
            <span className="flex items-center gap-1">
              <span className="text-gray-500">Mesaj silinme süresi</span>
              {EXPIRY_CHOICES.map(([seconds, label]) => (
                <button
                  key={seconds}
                  type="button"
                  aria-pressed={props.expiry === seconds}
                  onClick={() => {
                    props.setExpiry(props.expiry === seconds ? null : seconds);
                    setTimerOpen(false);
                  }}
                  className={`rounded px-1.5 ${props.expiry === seconds ? 'bg-orange-500 text-white' : 'bg-black/5 dark:bg-white/10'}`}
                >
                  {label}
                </button>
              ))}
            </span>
          )}
        </div>
      )}
      <div className="flex items-end">
        <div className="flex gap-1 pb-4 pl-3">
          {props.canAttach && (
            <button
              type="button"
              title="Dosya ekle"
              aria-label="Dosya ekle"
              onClick={() => fileInput.current?.click()}
              className="rounded p-1.5 hover:bg-black/5 dark:hover:bg-white/10"
            >
              <Paperclip size={16} />
            </button>
          )}
          <button
            type="button"
            title="Tek Görünüm"
            aria-label="Tek Görünüm"
            aria-pressed={props.viewOnce}
            onClick={() => props.setViewOnce(!props.viewOnce)}
            className={`rounded p-1.5 ${props.viewOnce ? 'text-purple-500' : ''}`}
          >
            <Eye size={16} />
          </button>
          <button
            type="button"
            title="Mesaj silinme süresi"
            aria-label="Mesaj silinme süresi"
            onClick={() => setTimerOpen((v) => !v)}
            className={`rounded p-1.5 ${props.expiry ? 'text-orange-500' : ''}`}
          >
            <Clock size={16} />
          </button>
        </div>
        <div className="min-w-0 flex-1">
          <MessageComposer
            value={props.value}
            placeholder={placeholder}
            sending={props.sending}
            reply={props.reply}
            editing={props.editing}
            error={props.error}
            onChange={props.onChange}
            onSend={props.onSend}
            onCancelReply={props.onCancelReply}
            onCancelEdit={props.onCancelEdit}
            onSendP2P={props.onSendP2P}
          />
        </div>
      </div>
      <input
        ref={fileInput}
        type="file"
        multiple
        hidden
        data-testid="channel-file-input"
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          e.target.value = '';
          if (files.length) props.onFiles(files);
        }}
      />
    </div>
  );
}
