import { Volume2 } from 'lucide-react';
import type { GroupChannel } from '../model';
import { useGroupPage } from './groupPage';
import { voiceRoom } from '../voice';

/** A voice channel the user is not in: its name and a way in. */
export function VoiceChannelPlaceholder({ channel }: { channel: GroupChannel }) {
  const { group } = useGroupPage();
  return (
    <div
      className="flex h-full flex-col items-center justify-center gap-2 text-gray-500"
      data-testid="voice-placeholder"
    >
      <Volume2 size={32} />
      <p className="font-semibold">{channel.channelName}</p>
      <button
        type="button"
        className="rounded-lg bg-green-600 px-4 py-2 text-sm text-white"
        onClick={() =>
          void voiceRoom.join({
            groupId: group._id,
            channelId: channel._id,
            channelName: channel.channelName,
          })
        }
      >
        Odaya katıl
      </button>
    </div>
  );
}
