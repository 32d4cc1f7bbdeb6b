import { Avatar } from '../../core/components/Avatar';
import type { ConversationEntry } from './types';

export interface ForwardDialogProps {
  content: string;
  entries: ConversationEntry[];
  onChoose(peerId: string): void;
  onClose(): void;
}

/** "Mesajı İlet": picks the conversation a message goes to. */
export function ForwardDialog({ content, entries, onChoose, onClose }: ForwardDialogProps) {
  return (
    <div
      className="fixed inset-0 z-[900] flex items-center justify-center bg-black/60"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Mesajı İlet"
        className="w-full max-w-sm rounded-xl bg-white p-4 shadow-2xl dark:bg-gray-800"
      >
        <div className="mb-2 flex items-center justify-between">
          <h2 className="font-semibold">Mesajı İlet</h2>
          <button type="button" onClick={onClose} className="text-sm text-gray-500">
            Kapat
          </button>
        </div>
        <p className="mb-3 line-clamp-2 rounded bg-gray-100 p-2 text-sm dark:bg-white/5">
          {content}
        </p>
        <div className="max-h-72 overflow-y-auto">
          {entries.length === 0 ? (
            <p className="text-sm text-gray-500">İletebileceğin konuşma yok.</p>
          ) : (
            entries.map((entry) => (
              <button
                key={entry.userId}
                type="button"
                onClick={() => onChoose(entry.userId)}
                className="flex w-full items-center gap-3 rounded-lg p-2 text-left hover:bg-gray-100 dark:hover:bg-white/5"
              >
                <Avatar name={entry.name} image={entry.profileImage} size={32} />
                <span className="truncate text-sm">{entry.name}</span>
              </button>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
