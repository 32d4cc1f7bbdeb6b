import { Phone, Video } from 'lucide-react';
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { Avatar } from '../../core/components/Avatar';
import {
  ConfirmModal,
  ContextMenu,
  openUserProfileInApp,
  requestCall,
  type ContextMenuItem,
} from '../../core/shell';
import { useRealtimeConnection } from '../../core/realtime';
import { useAppStore } from '../../core/store';
import { ConversationE2ee } from '../e2ee';
import { MediaPreview } from '../kinds/MediaPreview';
import { MessageComposer } from '../kinds/MessageComposer';
import { P2P_NOT_READY_TEXT, sendFailureText, showSendFailure, useP2P } from '../p2p/p2pContext';
import { ConversationTransfers } from '../p2p/TransferViews';
import { PLAIN_SEND_TITLE } from '../kinds/composerRules';
import { PresenceLine } from './PresenceLine';
import { MessageBubble } from './MessageBubble';
import { ForwardDialog } from './ForwardDialog';
import { canEdit, copyTextOf, forwardBody, pinnedBy, type ForwardBody } from './messageState';
import { idText, messageIdOf, text, type DirectMessage } from './types';
import type { MessagesView } from './useMessagesView';

const REACTION_EMOJI = ['👍', '❤️', '😂', '😮', '😢', '🙏'] as const;

interface MenuState {
  message: DirectMessage;
  x: number;
  y: number;
}

interface ConfirmState {
  messageId: string;
  type: 'me' | 'everyone';
}

function TypingBubble({ name, image }: { name: string; image: string }) {
  return (
    <div className="flex items-end gap-2" data-testid="typing-indicator">
      <Avatar name={name} image={image} size={28} />
      <div className="flex gap-1 rounded-2xl bg-gray-200 px-3 py-3 dark:bg-gray-700">
        {[0, 150, 300].map((delay) => (
          <span
            key={delay}
            className="h-2 w-2 animate-bounce rounded-full bg-gray-500"
            style={{ animationDelay: `${delay}ms` }}
          />
        ))}
      </div>
    </div>
  );
}

/** The open conversation: header, messages, typing dots and the composer. */
export function ConversationPane({
  view,
  dockMode = false,
}: {
  view: MessagesView;
  dockMode?: boolean;
}) {
  const open = view.open;
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [picker, setPicker] = useState<{ messageId: string; x: number; y: number } | null>(null);
  const [confirm, setConfirm] = useState<ConfirmState | null>(null);
  const [forwarding, setForwarding] = useState<ForwardBody | null>(null);
  const end = useRef<HTMLDivElement>(null);
  const ownName = useAppStore((state) => state.user?.name ?? '');
  const connected = useRealtimeConnection() !== null;
  const p2p = useP2P();

  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: 'smooth' });
  }, [view.messages, view.peerTyping]);

  if (!open) {
    return (
      <div className="flex h-full items-center justify-center text-gray-500">Bir konuşma seçin</div>
    );
  }

  const call = (isVideoCall: boolean) =>
    requestCall({
      remoteUserId: open.userId,
      remoteName: open.name,
      remoteImage: open.profileImage,
      isVideoCall,
    });

  const menuItems = (message: DirectMessage, x: number, y: number): ContextMenuItem[] => {
    const own = idText(message.senderId) === view.ownId;
    const copy = copyTextOf(message);
    const id = messageIdOf(message);
    const items: ContextMenuItem[] = [
      {
        label: 'Yanıtla',
        onClick: () =>
          view.setReply({
            messageId: id,
            authorName: own ? ownName || 'Sen' : open.name,
            preview: copy.slice(0, 120) || 'Mesaj',
          }),
      },
      {
        label: 'İlet',
        onClick: () =>
          setForwarding(
            forwardBody(message, {
              ownId: view.ownId,
              ownName,
              peerId: open.userId,
              peerName: open.name,
            }),
          ),
      },
    ];
    if (canEdit(message, view.ownId)) {
      items.push({ label: 'Düzenle', onClick: () => view.startEdit(message, copy) });
    }
    items.push(
      { label: 'Tepki ekle', onClick: () => setPicker({ messageId: id, x, y }) },
      {
        label: pinnedBy(message, view.ownId) ? 'Sabitlemeyi kaldır' : 'Sabitle',
        divider: true,
        onClick: () => view.pin(id),
      },
      {
        label: 'Kopyala',
        onClick: () => {
          if (copy) void navigator.clipboard?.writeText(copy).catch(() => undefined);
        },
      },
      {
        label: 'Benden sil',
        danger: true,
        divider: true,
        onClick: () => setConfirm({ messageId: id, type: 'me' }),
      },
    );
    if (own) {
      items.push({
        label: 'Herkes için sil',
        danger: true,
        onClick: () => setConfirm({ messageId: id, type: 'everyone' }),
      });
    }
    return items;
  };

  const openMenu = (message: DirectMessage, event: MouseEvent) => {
    // An echo still on its way has no id the service knows.
    if (messageIdOf(message).startsWith('temp_')) return;
    setMenu({ message, x: event.clientX, y: event.clientY });
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="conversation">
      <div
        data-testid="conversation-header"
        className="flex items-center gap-3 border-b border-gray-200 px-4 py-3 dark:border-white/10"
      >
        <button type="button" title="Profili aç" onClick={() => openUserProfileInApp(open.userId)}>
          <Avatar name={open.name} image={open.profileImage} size={40} />
        </button>
        <div className="min-w-0 flex-1">
          <button
            type="button"
            className="block truncate font-semibold hover:underline"
            onClick={() => openUserProfileInApp(open.userId)}
          >
            {open.name}
          </button>
          <PresenceLine userId={open.userId} />
        </div>
        <ConversationE2ee crypto={view.crypto} peerId={open.userId} peerName={open.name} />
        <button
          type="button"
          title="Sesli Ara"
          aria-label="Sesli Ara"
          onClick={() => call(false)}
          className="rounded-full p-2 hover:bg-gray-100 dark:hover:bg-white/10"
        >
          <Phone size={18} />
        </button>
        <button
          type="button"
          title="Görüntülü Ara"
          aria-label="Görüntülü Ara"
          onClick={() => call(true)}
          className="rounded-full p-2 hover:bg-gray-100 dark:hover:bg-white/10"
        >
          <Video size={18} />
        </button>
      </div>

      <div className="min-h-0 flex-1 space-y-2 overflow-y-auto p-4" data-testid="message-list">
        {view.historyLoading && view.messages.length === 0 ? (
          <div className="flex justify-center p-6" aria-label="Yükleniyor">
            <div className="h-6 w-6 animate-spin rounded-full border-2 border-blue-500 border-t-transparent" />
          </div>
        ) : view.messages.length === 0 ? (
          <p className="p-6 text-center text-sm text-gray-500">
            Henüz mesaj yok. Bir mesaj gönderin!
          </p>
        ) : (
          view.messages.map((message, index) => (
            <MessageBubble
              key={messageIdOf(message) || `m${index}`}
              message={message}
              ownId={view.ownId}
              peerId={open.userId}
              peerName={open.name}
              peerImage={open.profileImage}
              onMenu={openMenu}
              onReaction={view.react}
              media={view.media}
              torrents={view.torrents}
            />
          ))
        )}
        {view.peerTyping && <TypingBubble name={open.name} image={open.profileImage} />}
        <div ref={end} />
      </div>

      <ConversationTransfers peerId={open.userId} />

      {/* Outside the dock, the dock's launcher floats over the lower right corner. */}
      <div className={dockMode ? '' : 'pr-20'}>
        <MessageComposer
          value={view.composerText}
          placeholder={`${open.name} ile mesajlaş...`}
          sending={view.sending}
          reply={view.reply}
          editing={view.edit !== null}
          error={view.sendError}
          onChange={view.changeComposerText}
          onSend={() => void view.send()}
          onSendFiles={view.sendFiles}
          onSendP2P={
            connected
              ? (file) =>
                  void p2p.sendFile(file, open.userId).then((id) => {
                    if (id === null) showSendFailure(sendFailureText(P2P_NOT_READY_TEXT));
                  })
              : undefined
          }
          onSendTorrent={(file) => void view.sendTorrent(file)}
          voice={view.voice}
          viewOnce={view.viewOnce}
          onViewOnceChange={view.setViewOnce}
          expiry={view.expiry}
          onExpiryChange={view.setExpiry}
          timerPanelOpen={view.timerPanelOpen}
          onTimerPanelChange={view.setTimerPanelOpen}
          onCancelReply={() => view.setReply(null)}
          onCancelEdit={view.cancelEdit}
        />
      </div>

      <MediaPreview target={view.media.preview} onClose={view.media.closePreview} />
      <ConfirmModal
        open={view.question !== null}
        title={PLAIN_SEND_TITLE}
        message={view.question?.text ?? ''}
        confirmLabel="Gönder"
        cancelLabel="Vazgeç"
        onConfirm={() => view.question?.answer(true)}
        onCancel={() => view.question?.answer(false)}
      />
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={menuItems(menu.message, menu.x, menu.y)}
          onClose={() => setMenu(null)}
        />
      )}
      {picker && (
        <div
          role="menu"
          data-testid="reaction-picker"
          onMouseLeave={() => setPicker(null)}
          style={{ left: picker.x, top: picker.y }}
          className="fixed z-[1000] flex gap-1 rounded-full border border-gray-200 bg-white p-1 shadow-xl dark:border-gray-700 dark:bg-gray-800"
        >
          {REACTION_EMOJI.map((emoji) => (
            <button
              key={emoji}
              type="button"
              role="menuitem"
              className="rounded-full p-1 text-lg hover:bg-gray-100 dark:hover:bg-white/10"
              onClick={() => {
                view.react(picker.messageId, emoji);
                setPicker(null);
              }}
            >
              {emoji}
            </button>
          ))}
        </div>
      )}
      <ConfirmModal
        open={confirm !== null}
        title={confirm?.type === 'everyone' ? 'Herkes için sil' : 'Benden sil'}
        message={
          confirm?.type === 'everyone'
            ? 'Bu mesajı herkes için silmek istediğinize emin misiniz?'
            : 'Bu mesajı kendi görünümünden silmek istiyor musunuz?'
        }
        danger
        onCancel={() => setConfirm(null)}
        onConfirm={() => {
          if (confirm) void view.remove(confirm.messageId, confirm.type);
          setConfirm(null);
        }}
      />
      {forwarding && (
        <ForwardDialog
          content={text(forwarding.content)}
          entries={view.entries}
          onClose={() => setForwarding(null)}
          onChoose={async (peerId) => {
            if (await view.forward(peerId, forwarding)) setForwarding(null);
          }}
        />
      )}
    </div>
  );
}
