/**
 * "Hikaye Oluştur": one picture or video and/or a text, and who sees it. Every failure keeps the
 * dialog and says why.
 */
import { useRef, useState } from 'react';
import { STORY_LIMITS } from '@velmora/contract';
import { toast } from '../core/shell';
import { STORY_AUDIENCE_CHOICES } from './audiences';
import { AudiencePicker, FilePreview } from './CreatePostDialog';
import { Dialog, PRIMARY, SECONDARY, TEXT_AREA, UploadProgress } from './Dialog';
import type { Progress } from './postsApi';
import { publishStory, type PublishResult, type StoryDraft } from './publish';
import type { PostAudience } from './types';
import { useChosenFiles } from './useChosenFiles';

export interface CreateStoryDialogProps {
  onClose: () => void;
  onCreated: () => void;
  /** Where the story goes; the signed-in user's own stories by default. */
  publish?: (draft: StoryDraft, onProgress: Progress) => Promise<PublishResult>;
}

export function CreateStoryDialog({
  onClose,
  onCreated,
  publish = publishStory,
}: CreateStoryDialogProps) {
  const { chosen, add, remove } = useChosenFiles(1);
  const [storyText, setStoryText] = useState('');
  const [whoCanSee, setWhoCanSee] = useState<PostAudience>('public');
  const [sending, setSending] = useState(false);
  const [progress, setProgress] = useState(0);
  const picker = useRef<HTMLInputElement>(null);
  const file = chosen[0]?.file ?? null;
  const ready = file !== null || storyText.trim() !== '';

  const send = async () => {
    if (sending || !ready) return;
    setSending(true);
    setProgress(0);
    const result = await publish({ storyText, file, whoCanSee }, setProgress);
    setSending(false);
    if (result.ok) onCreated();
    else toast.error(result.message);
  };

  return (
    <Dialog title="Hikaye Oluştur" busy={sending} onClose={onClose} width="max-w-md">
      <div className="space-y-4">
        {chosen[0] ? (
          <FilePreview {...chosen[0]} onRemove={() => remove(0)} />
        ) : (
          <button
            type="button"
            className="flex h-28 w-full items-center justify-center rounded-lg border-2 border-dashed border-gray-300 text-sm text-gray-500 hover:bg-gray-50 dark:border-white/20 dark:hover:bg-white/5"
            onClick={() => picker.current?.click()}
          >
            Fotoğraf veya video yükle (opsiyonel)
          </button>
        )}
        <input
          ref={picker}
          type="file"
          accept="image/*,video/*"
          hidden
          data-testid="story-media-input"
          onChange={(event) => {
            const picked = event.target.files?.[0];
            event.target.value = '';
            if (picked) add([picked]);
          }}
        />
        <textarea
          rows={3}
          value={storyText}
          placeholder="Hikayene metin ekle... (opsiyonel)"
          maxLength={STORY_LIMITS.textMax}
          className={TEXT_AREA}
          onChange={(event) => setStoryText(event.target.value)}
        />
        <div className="space-y-2">
          <p className="text-sm font-medium">Kim görsün?</p>
          <AudiencePicker
            choices={STORY_AUDIENCE_CHOICES}
            value={whoCanSee}
            onChange={setWhoCanSee}
            withLabels
          />
        </div>
        <div className="flex items-center justify-end gap-2">
          {sending && <UploadProgress value={progress} />}
          <button type="button" className={SECONDARY} disabled={sending} onClick={onClose}>
            İptal
          </button>
          <button
            type="button"
            className={PRIMARY}
            disabled={sending || !ready}
            onClick={() => void send()}
          >
            {sending ? 'Paylaşılıyor...' : 'Paylaş'}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
