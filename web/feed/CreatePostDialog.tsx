/**
 * "Post Oluştur": text, pictures, audience and the two like switches. A failure keeps the dialog
 * and everything in it, and says why in a toast.
 */
import { ImagePlus, X } from 'lucide-react';
import { useRef, useState } from 'react';
import { POST_LIMITS } from '@velmora/contract';
import { toast } from '../core/shell';
import { Dialog, PRIMARY, SECONDARY, TEXT_AREA, UploadProgress } from './Dialog';
import { publishPost, type PostDraft, type PublishResult } from './publish';
import type { Progress } from './postsApi';
import type { PostAudience } from './types';
import { POST_AUDIENCE_CHOICES, type AudienceChoice } from './audiences';
import { useChosenFiles, type ChosenFile } from './useChosenFiles';

export function FilePreview({ file, url, onRemove }: ChosenFile & { onRemove: () => void }) {
  return (
    <div className="relative overflow-hidden rounded-lg bg-gray-900" data-testid="file-preview">
      {file.type.startsWith('video/') ? (
        <video src={url} className="h-28 w-full object-cover" muted />
      ) : (
        <img src={url} alt={file.name} className="h-28 w-full object-cover" />
      )}
      <button
        type="button"
        aria-label="Kaldır"
        className="absolute right-1 top-1 rounded-full bg-black/70 p-1 text-white"
        onClick={onRemove}
      >
        <X size={14} />
      </button>
    </div>
  );
}

export function AudiencePicker({
  choices,
  value,
  onChange,
  withLabels = false,
}: {
  choices: readonly AudienceChoice[];
  value: PostAudience;
  onChange: (value: PostAudience) => void;
  withLabels?: boolean;
}) {
  return (
    <div className="flex gap-2" role="radiogroup" aria-label="Kim görsün?">
      {choices.map((choice) => (
        <button
          key={choice.value}
          type="button"
          role="radio"
          title={choice.label}
          aria-label={choice.label}
          aria-checked={value === choice.value}
          className={`rounded-lg border px-3 py-1.5 text-sm ${
            value === choice.value
              ? 'border-blue-600 bg-blue-600/10 text-blue-700 dark:text-blue-300'
              : 'border-gray-200 hover:bg-gray-100 dark:border-white/10 dark:hover:bg-white/5'
          }`}
          onClick={() => onChange(choice.value)}
        >
          <choice.icon size={16} aria-hidden="true" className="inline-block align-[-3px]" />
          {withLabels && ` ${choice.label}`}
        </button>
      ))}
    </div>
  );
}

export interface CreatePostDialogProps {
  onClose: () => void;
  /** After the post exists: the list it belongs to reloads. */
  onCreated: () => void;
  /** Where the post goes; the signed-in user's own posts by default. */
  publish?: (draft: PostDraft, onProgress: Progress) => Promise<PublishResult>;
}

export function CreatePostDialog({
  onClose,
  onCreated,
  publish = publishPost,
}: CreatePostDialogProps) {
  const [postText, setPostText] = useState('');
  const { chosen, add, remove, files } = useChosenFiles(POST_LIMITS.mediaPerPost);
  const [whoCanSee, setWhoCanSee] = useState<PostAudience>('public');
  const [showLikeCount, setShowLikeCount] = useState(true);
  const [showLikedUsers, setShowLikedUsers] = useState(true);
  const [sending, setSending] = useState(false);
  const [progress, setProgress] = useState(0);
  const picker = useRef<HTMLInputElement>(null);

  const choose = (picked: FileList | null) => {
    if (add(Array.from(picked ?? [])) > 0) {
      toast.error(`En fazla ${POST_LIMITS.mediaPerPost} medya eklenebilir`);
    }
  };

  const send = async () => {
    if (sending || !postText.trim()) return;
    setSending(true);
    setProgress(0);
    const result = await publish(
      { postText, files, whoCanSee, showLikeCount, showLikedUsers },
      setProgress,
    );
    setSending(false);
    if (result.ok) onCreated();
    else toast.error(result.message);
  };

  return (
    <Dialog title="Post Oluştur" busy={sending} onClose={onClose}>
      <div className="space-y-4">
        <textarea
          autoFocus
          rows={4}
          value={postText}
          placeholder="Ne düşünüyorsun?"
          maxLength={POST_LIMITS.textMax}
          className={TEXT_AREA}
          onChange={(event) => setPostText(event.target.value)}
        />
        {chosen.length > 0 && (
          <div className="grid grid-cols-3 gap-2">
            {chosen.map((entry, i) => (
              <FilePreview key={entry.url} {...entry} onRemove={() => remove(i)} />
            ))}
          </div>
        )}
        <div className="flex flex-wrap items-center justify-between gap-3">
          <button
            type="button"
            className="flex items-center gap-1.5 rounded-lg border border-gray-200 px-3 py-1.5 text-sm hover:bg-gray-100 dark:border-white/10 dark:hover:bg-white/5"
            onClick={() => picker.current?.click()}
          >
            <ImagePlus size={16} aria-hidden="true" />
            Medya
          </button>
          <input
            ref={picker}
            type="file"
            accept="image/*"
            multiple
            hidden
            data-testid="post-media-input"
            onChange={(event) => {
              choose(event.target.files);
              event.target.value = '';
            }}
          />
          <AudiencePicker
            choices={POST_AUDIENCE_CHOICES}
            value={whoCanSee}
            onChange={setWhoCanSee}
          />
        </div>
        <div className="space-y-1 text-sm">
          <label className="flex items-center gap-2">
            <input
              type="checkbox"
              checked={showLikeCount}
              onChange={(event) => setShowLikeCount(event.target.checked)}
            />
            Beğeni sayısını göster
          </label>
          <label className="flex items-center gap-2">
            <input
              type="checkbox"
              checked={showLikedUsers}
              onChange={(event) => setShowLikedUsers(event.target.checked)}
            />
            Beğenenleri göster
          </label>
        </div>
        <div className="flex items-center justify-end gap-2">
          {sending && <UploadProgress value={progress} />}
          <button type="button" className={SECONDARY} disabled={sending} onClick={onClose}>
            İptal
          </button>
          <button
            type="button"
            className={PRIMARY}
            disabled={sending || !postText.trim()}
            onClick={() => void send()}
          >
            {sending ? 'Paylaşılıyor...' : 'Paylaş'}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
