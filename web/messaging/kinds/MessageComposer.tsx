/**
 * The composer of a conversation (direct messages, and group text channels through the
 * messaging feature's index): text with Enter to send, file selection with a caption, direct
 * (peer-to-peer) and torrent sending, view-once and timed text, hold-to-record voice.
 */
import {
  Clock,
  Eye,
  Loader2,
  Magnet,
  Mic,
  Paperclip,
  Pause,
  Play,
  Send,
  Share2,
  Square,
  Trash2,
  X,
} from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import {
  DEFAULT_PLACEHOLDER,
  expiryLabel,
  FILE_ACCEPT,
  RECORDING_TEXT,
  recordingClock,
  TIMER_DURATIONS,
  VOICE_BAR_HEIGHTS,
} from './composerRules';
import { MediaPreview, type MediaPreviewTarget } from './MediaPreview';
import type { VoiceRecorder } from './useVoiceRecorder';

export interface ComposerReply {
  authorName: string;
  preview: string;
}

export interface MessageComposerProps {
  value: string;
  onChange(value: string): void;
  onSend(): void;
  /**
   * Called with the selected files and the trimmed text as caption; a promise of false gives
   * the files back to the selection (nothing was sent). Without it there is no file selection.
   */
  onSendFiles?(files: File[], caption: string): Promise<boolean> | void;
  sending: boolean;
  placeholder?: string;
  /** Direct sending: shown only when given (a conversation is open and the connection is up). */
  onSendP2P?(file: File): void;
  onSendTorrent?(file: File): void;
  /** Voice messages: shown only when given. */
  voice?: VoiceRecorder;
  voiceDisabled?: boolean;
  /** View-once and timed sending: each shown only when its change handler is given. */
  viewOnce?: boolean;
  onViewOnceChange?(on: boolean): void;
  /** Seconds, or null for no expiry. */
  expiry?: number | null;
  onExpiryChange?(seconds: number | null): void;
  timerPanelOpen?: boolean;
  onTimerPanelChange?(open: boolean): void;
  reply?: ComposerReply | null;
  onCancelReply?(): void;
  editing?: boolean;
  onCancelEdit?(): void;
  error?: string | null;
}

const ACTION = 'rounded-lg p-2 hover:bg-gray-100 disabled:opacity-40 dark:hover:bg-white/10';

function isPreviewable(file: File): boolean {
  return file.type.startsWith('image/') || file.type.startsWith('video/');
}

function SingleFilePicker({
  title,
  icon,
  onPick,
}: {
  title: string;
  icon: ReactNode;
  onPick(file: File): void;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button
        type="button"
        title={title}
        aria-label={title}
        className={ACTION}
        onClick={() => input.current?.click()}
      >
        {icon}
      </button>
      <input
        ref={input}
        type="file"
        hidden
        data-testid={title.startsWith('P2P') ? 'p2p-file-input' : 'torrent-file-input'}
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = '';
          if (file) onPick(file);
        }}
      />
    </>
  );
}

function RecordingBar({ voice }: { voice: VoiceRecorder }) {
  return (
    <div
      className="mb-2 flex items-center gap-3 rounded-lg bg-red-600 px-3 py-2 text-sm text-white"
      data-testid="recording-bar"
    >
      <span className="h-2 w-2 animate-pulse rounded-full bg-white" aria-hidden="true" />
      <span className="flex-1">
        {'Kayıt yapılıyor... '}
        {recordingClock(voice.seconds)}
      </span>
      <button type="button" className="flex items-center gap-1" onClick={voice.stop}>
        <Square size={14} aria-hidden="true" /> Durdur
      </button>
      <button
        type="button"
        title="Kaydı iptal et"
        aria-label="Kaydı iptal et"
        onClick={voice.cancel}
      >
        <X size={16} />
      </button>
    </div>
  );
}

function VoicePreviewBar({ voice, sending }: { voice: VoiceRecorder; sending: boolean }) {
  return (
    <div
      className="mb-2 flex items-center gap-3 rounded-lg bg-gray-100 px-3 py-2 text-sm dark:bg-white/5"
      data-testid="voice-preview"
    >
      <span className="text-xs font-semibold">Ses kaydı önizleme</span>
      <button
        type="button"
        title={voice.playing ? 'Duraklat' : 'Oynat'}
        aria-label={voice.playing ? 'Duraklat' : 'Oynat'}
        onClick={voice.togglePlay}
      >
        {voice.playing ? <Pause size={16} /> : <Play size={16} />}
      </button>
      <div className="flex flex-1 items-center gap-[2px]" aria-hidden="true">
        {VOICE_BAR_HEIGHTS.map((height, i) => (
          <span key={i} className="w-1 rounded bg-blue-500" style={{ height: `${height}px` }} />
        ))}
      </div>
      <button type="button" title="Kaydı sil" aria-label="Kaydı sil" onClick={voice.cancel}>
        <Trash2 size={16} />
      </button>
      <button
        type="button"
        title="Ses kaydını gönder"
        aria-label="Ses kaydını gönder"
        disabled={sending}
        onClick={voice.send}
        className="rounded-lg bg-blue-600 p-2 text-white disabled:opacity-50"
      >
        {sending ? <Loader2 size={16} className="animate-spin" /> : <Send size={16} />}
      </button>
    </div>
  );
}

export function MessageComposer(props: MessageComposerProps) {
  const { value, sending, voice } = props;
  const viewOnce = props.viewOnce === true;
  const expiry = props.expiry ?? null;
  const timerPanelOpen = props.timerPanelOpen === true && props.onExpiryChange !== undefined;
  // Each selected file with a local address when it is a picture or video (for its thumbnail).
  const [selection, setSelection] = useState<{ file: File; thumbnail: string | null }[]>([]);
  const files = selection.map((entry) => entry.file);
  const [preview, setPreview] = useState<MediaPreviewTarget | null>(null);
  const attach = useRef<HTMLInputElement>(null);
  const recording = voice?.recording === true;

  const thumbnails = selection.map((entry) => entry.thumbnail);
  // Addresses are released with the entries they belong to, and all of them at the end.
  const live = useRef(selection);
  useEffect(() => {
    live.current = selection;
  });
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      for (const entry of live.current) if (entry.thumbnail) URL.revokeObjectURL(entry.thumbnail);
    };
  }, []);
  const release = (entries: { thumbnail: string | null }[]) => {
    for (const entry of entries) if (entry.thumbnail) URL.revokeObjectURL(entry.thumbnail);
  };

  const canSend = (value.trim() !== '' || files.length > 0) && !sending && !recording;
  const send = () => {
    if (!canSend) return;
    if (files.length > 0 && props.onSendFiles) {
      const chosen = selection;
      setSelection([]);
      const outcome = props.onSendFiles(files, value.trim());
      void Promise.resolve(outcome).then((sent) => {
        if (sent === false && mounted.current) setSelection((list) => [...chosen, ...list]);
        else release(chosen);
      });
      return;
    }
    props.onSend();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      send();
    }
  };

  const voiceBlocked =
    props.voiceDisabled === true || sending || voice?.clip != null || value.trim() !== '';
  const border = viewOnce
    ? 'border-purple-500'
    : expiry !== null
      ? 'border-orange-500'
      : 'border-transparent';

  return (
    <div
      className="border-t border-gray-200 p-3 dark:border-white/10"
      data-testid="composer"
      data-keep-clear=""
    >
      {(viewOnce || expiry !== null) && (
        <div className="mb-2 flex flex-wrap gap-2 text-xs" data-testid="composer-chips">
          {viewOnce && (
            <span className="flex items-center gap-1 rounded-full bg-purple-600 px-2 py-0.5 text-white">
              <Eye size={12} aria-hidden="true" /> Tek görünümlük
              <button
                type="button"
                aria-label="Tek görünümlük kaldır"
                onClick={() => props.onViewOnceChange?.(false)}
              >
                <X size={12} />
              </button>
            </span>
          )}
          {expiry !== null && (
            <span className="flex items-center gap-1 rounded-full bg-orange-500 px-2 py-0.5 text-white">
              <Clock size={12} aria-hidden="true" />
              {expiryLabel(expiry)}
              <button
                type="button"
                aria-label="Süreyi kaldır"
                onClick={() => props.onExpiryChange?.(null)}
              >
                <X size={12} />
              </button>
            </span>
          )}
        </div>
      )}
      {timerPanelOpen && (
        <div
          className="mb-2 rounded-lg border border-gray-200 p-2 dark:border-white/10"
          data-testid="timer-panel"
        >
          <div className="mb-2 flex items-center justify-between text-xs font-semibold">
            <span>Mesaj silinme süresi</span>
            <button
              type="button"
              aria-label="Kapat"
              title="Kapat"
              onClick={() => props.onTimerPanelChange?.(false)}
            >
              <X size={14} />
            </button>
          </div>
          <div className="grid grid-cols-3 gap-1">
            {TIMER_DURATIONS.map((duration) => (
              <button
                key={duration.seconds}
                type="button"
                aria-pressed={expiry === duration.seconds}
                className={`rounded px-2 py-1 text-xs ${
                  expiry === duration.seconds
                    ? 'bg-orange-500 text-white'
                    : 'bg-gray-100 dark:bg-white/5'
                }`}
                onClick={() => {
                  props.onExpiryChange?.(expiry === duration.seconds ? null : duration.seconds);
                  props.onTimerPanelChange?.(false);
                }}
              >
                {duration.label}
              </button>
            ))}
          </div>
        </div>
      )}
      {voice && recording && <RecordingBar voice={voice} />}
      {voice && !recording && voice.clipUrl && <VoicePreviewBar voice={voice} sending={sending} />}
      {props.reply && (
        <div className="mb-2 flex items-start justify-between gap-2 rounded-lg bg-gray-100 px-3 py-2 text-xs dark:bg-white/5">
          <div className="min-w-0">
            <div className="font-semibold">Yanıt</div>
            <div className="font-medium">{props.reply.authorName}</div>
            <div className="truncate text-gray-500">{props.reply.preview}</div>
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
      {props.editing && (
        <div className="mb-2 flex items-center justify-between rounded-lg bg-yellow-100 px-3 py-1 text-xs dark:bg-yellow-900/30">
          <span>Düzenleniyor</span>
          <button type="button" title="İptal" aria-label="İptal" onClick={props.onCancelEdit}>
            <X size={14} />
          </button>
        </div>
      )}
      {files.length > 0 && (
        <div
          className="mb-2 rounded-lg bg-gray-100 p-2 text-xs dark:bg-white/5"
          data-testid="selected-files"
        >
          <div className="mb-1 font-medium">
            {files.length} dosya seçildi · yazı ekleyip tek mesaj olarak gönder
          </div>
          <ul className="space-y-1">
            {files.map((file, index) => (
              <li key={`${file.name}-${index}`} className="flex items-center gap-2">
                {thumbnails[index] ? (
                  <button
                    type="button"
                    title={file.name}
                    onClick={() =>
                      setPreview({
                        url: thumbnails[index]!,
                        kind: file.type.startsWith('video/') ? 'video' : 'image',
                        title: file.name,
                      })
                    }
                  >
                    {file.type.startsWith('video/') ? (
                      <video
                        src={thumbnails[index]!}
                        muted
                        className="h-10 w-10 rounded object-cover"
                      />
                    ) : (
                      <img
                        src={thumbnails[index]!}
                        alt=""
                        className="h-10 w-10 rounded object-cover"
                      />
                    )}
                  </button>
                ) : (
                  <Paperclip size={14} aria-hidden="true" />
                )}
                <span className="min-w-0 flex-1 truncate">{file.name}</span>
                <button
                  type="button"
                  aria-label={`${file.name} dosyasını kaldır`}
                  title={`${file.name} dosyasını kaldır`}
                  onClick={() => {
                    release([selection[index]]);
                    setSelection((list) => list.filter((_, i) => i !== index));
                  }}
                >
                  <X size={14} />
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      {props.error && (
        <p role="alert" data-testid="send-error" className="mb-2 text-xs text-red-500">
          {props.error}
        </p>
      )}
      <div className="flex items-end gap-1">
        {props.onSendFiles && (
          <>
            <button
              type="button"
              title="Dosya ekle"
              aria-label="Dosya ekle"
              className={ACTION}
              disabled={sending || recording}
              onClick={() => attach.current?.click()}
            >
              {sending || recording ? (
                <Loader2 size={18} className="animate-spin" />
              ) : (
                <Paperclip size={18} />
              )}
            </button>
            <input
              ref={attach}
              type="file"
              multiple
              hidden
              accept={FILE_ACCEPT}
              data-testid="attach-input"
              onChange={(event) => {
                const chosen = [...(event.target.files ?? [])];
                event.target.value = '';
                if (chosen.length === 0) return;
                const added = chosen.map((file) => ({
                  file,
                  thumbnail: isPreviewable(file) ? URL.createObjectURL(file) : null,
                }));
                setSelection((list) => [...list, ...added]);
              }}
            />
          </>
        )}
        {props.onSendP2P && (
          <SingleFilePicker
            title="P2P dosya gönder (doğrudan, şifreli)"
            icon={<Share2 size={18} />}
            onPick={props.onSendP2P}
          />
        )}
        {props.onSendTorrent && (
          <SingleFilePicker
            title="Torrent ile gönder (magnet link)"
            icon={<Magnet size={18} />}
            onPick={props.onSendTorrent}
          />
        )}
        {props.onViewOnceChange && (
          <button
            type="button"
            title="Tek görünümlük mesaj"
            aria-label="Tek görünümlük mesaj"
            aria-pressed={viewOnce}
            className={`${ACTION} ${viewOnce ? 'bg-purple-600 text-white hover:bg-purple-700' : ''}`}
            onClick={() => props.onViewOnceChange?.(!viewOnce)}
          >
            <Eye size={18} />
          </button>
        )}
        {props.onExpiryChange && (
          <button
            type="button"
            title="Süreli mesaj"
            aria-label="Süreli mesaj"
            aria-expanded={timerPanelOpen}
            className={`${ACTION} ${expiry !== null ? 'bg-orange-500 text-white hover:bg-orange-600' : ''}`}
            onClick={() => props.onTimerPanelChange?.(!timerPanelOpen)}
          >
            <Clock size={18} />
          </button>
        )}
        {voice && (
          <button
            type="button"
            title="Sesli mesaj (basılı tut)"
            aria-label="Sesli mesaj (basılı tut)"
            className={`${ACTION} ${recording ? 'bg-red-600 text-white' : ''}`}
            disabled={voiceBlocked && !recording}
            onMouseDown={(event) => {
              event.preventDefault();
              voice.pressStart();
            }}
            onMouseUp={voice.pressEnd}
            onTouchStart={(event) => {
              event.preventDefault();
              voice.pressStart();
            }}
            onTouchEnd={voice.pressEnd}
            onKeyDown={(event) => {
              if ((event.key === ' ' || event.key === 'Enter') && !event.repeat) {
                event.preventDefault();
                voice.pressStart();
              }
            }}
            onKeyUp={(event) => {
              if (event.key === ' ' || event.key === 'Enter') voice.pressEnd();
            }}
          >
            <Mic size={18} />
          </button>
        )}
        <textarea
          rows={1}
          value={value}
          placeholder={recording ? RECORDING_TEXT : (props.placeholder ?? DEFAULT_PLACEHOLDER)}
          onChange={(event) => props.onChange(event.target.value)}
          onKeyDown={onKeyDown}
          className={`max-h-40 min-h-[40px] flex-1 resize-none rounded-xl border-2 bg-gray-100 px-3 py-2 text-sm outline-none dark:bg-white/5 ${border}`}
        />
        <button
          type="button"
          title="Gönder"
          aria-label="Gönder"
          disabled={!canSend}
          onClick={send}
          className="rounded-xl bg-blue-600 p-2.5 text-white disabled:opacity-50"
        >
          <Send size={16} />
        </button>
      </div>
      <MediaPreview target={preview} onClose={() => setPreview(null)} />
    </div>
  );
}
