/**
 * What the voice room needs on every page: the remote voices played once (silent while
 * deafened, at each member's volume), the minimised bar, and the question asked before ending a
 * call or another room.
 */
import { useEffect, useRef } from 'react';
import { ConfirmModal } from '../../core/shell';
import { useAppStore } from '../../core/store';
import { MinimizedGroupVoiceBar } from './MinimizedGroupVoiceBar';
import { playbackVolume, useVoiceStore } from './voiceStore';

function RemoteVoice({ userId, stream }: { userId: string; stream: MediaStream }) {
  const ref = useRef<HTMLAudioElement>(null);
  const deafened = useVoiceStore((s) => s.deafened);
  const volume = useVoiceStore((s) => s.volumes[userId]);
  const sinkId = useAppStore((s) => s.selectedAudioOutputDeviceId);
  useEffect(() => {
    const audio = ref.current;
    if (!audio) return;
    audio.srcObject = stream;
    audio.play().catch(() => undefined);
  }, [stream]);
  useEffect(() => {
    const audio = ref.current;
    if (!audio) return;
    audio.volume = playbackVolume(volume);
    audio.muted = deafened;
  }, [volume, deafened]);
  useEffect(() => {
    const audio = ref.current as
      (HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> }) | null;
    if (!audio?.setSinkId || !sinkId) return;
    audio.setSinkId(sinkId).catch(() => undefined);
  }, [sinkId]);
  return <audio ref={ref} autoPlay data-testid="voice-remote-audio" data-user-id={userId} />;
}

export function VoiceRoomLayer() {
  const remote = useVoiceStore((s) => s.remoteVoice);
  const confirm = useVoiceStore((s) => s.confirm);
  return (
    <>
      <div hidden>
        {Object.entries(remote).map(([userId, stream]) => (
          <RemoteVoice key={`${userId}:${stream.id}`} userId={userId} stream={stream} />
        ))}
      </div>
      <MinimizedGroupVoiceBar />
      <ConfirmModal
        open={confirm !== null}
        title="Emin misiniz?"
        message={
          'Zaten başka bir sesli konuşma / aramadasın.\n\nDevam edersen mevcut konuşma sonlandırılıp yeni odaya bağlanılacak.'
        }
        confirmLabel="Devam Et"
        cancelLabel="Vazgeç"
        onConfirm={() => confirm?.(true)}
        onCancel={() => confirm?.(false)}
      />
    </>
  );
}
