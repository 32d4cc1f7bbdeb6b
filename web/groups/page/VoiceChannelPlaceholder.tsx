import { Volume2 } from 'lucide-react';
import type { GroupChannel } from '../model';

/** A voice channel until voice rooms arrive: its name and a note. */
export function VoiceChannelPlaceholder({ channel }: { channel: GroupChannel }) {
  return (
    <div
      className="flex h-full flex-col items-center justify-center gap-2 text-gray-500"
      data-testid="voice-placeholder"
    >
      <Volume2 size={32} />
      <p className="font-semibold">{channel.channelName}</p>
      <p className="text-sm">Sesli odalar yakında.</p>
    </div>
  );
}
