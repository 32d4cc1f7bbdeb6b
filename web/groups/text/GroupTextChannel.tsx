import { Bell, Loader2, Pin, Search, Users } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import type { SendChannelMessageRequest } from '@velmora/contract';
import { Avatar } from '../../core/components/Avatar';
import { ConfirmModal, ContextMenu, showTitledToast, type ContextMenuItem } from '../../core/shell';
import {
  GroupTransfers,
  MediaPreview,
  P2P_NOT_READY_TEXT,
  useOptionalP2P,
  type MediaPreviewTarget,
  type ReplyTarget,
} from '../../messaging';
import { failureText } from '../api';
import type { GroupChannel } from '../model';
import { useGroupPage } from '../page/groupPage';
import { RoleAssignMenuAt } from './RoleAssignMenuAt';
import { useGroupsStore } from '../store';
import { useStableHandler } from '../useStableHandler';
import { ChannelComposer, type UploadProgress } from './ChannelComposer';
import { attachmentType, channelApi, uploadGroupFile, type UploadedFile } from './channelApi';
import { ForwardDialog, InviteElsewhereDialog } from './MessageDialogs';
import { MessageRow } from './MessageRow';
import {
  NOTIFICATION_CHOICES,
  filesTooLarge,
  messagePreview,
  isCompact,
  readChannelLevel,
  writeChannelLevel,
  type ChannelMessage,
} from './messages';
import { useChannelMessages } from './useChannelMessages';

const REACTIONS = ['👍', '❤️', '😂', '🔥', '✅', '🎉'];
const TOP_THRESHOLD = 80;

type Menu = { x: number; y: number; items: ContextMenuItem[] } | null;
type Picker = { x: number; y: number; messageId: string } | null;

export interface GroupTextChannelProps {
  channel: GroupChannel;
  panelOpen: boolean;
  shown: boolean;
}

/** A text or announcement channel: history with paging back, live updates and the composer. */
export function GroupTextChannel({ channel, panelOpen, shown }: GroupTextChannelProps) {
  const page = useGroupPage();
  const { group, ownId, perms } = page;
  const calls = useMemo(() => channelApi(group._id, channel._id), [group._id, channel._id]);
  const p2p = useOptionalP2P();
  const onScreen = useRef(shown && !panelOpen);
  useEffect(() => {
    onScreen.current = shown && !panelOpen;
  });
  const state = useChannelMessages(group._id, channel._id, ownId, () => onScreen.current);
  const { messages } = state;
  const scroller = useRef<HTMLDivElement>(null);
  const restore = useRef<{ height: number; top: number } | null>(null);

  const [draft, setDraft] = useState('');
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [reply, setReply] = useState<ReplyTarget | null>(null);
  const [editing, setEditing] = useState<ChannelMessage | null>(null);
  const [viewOnce, setViewOnce] = useState(false);
  const [preview, setPreview] = useState<MediaPreviewTarget | null>(null);
  const [expiry, setExpiry] = useState<number | null>(null);
  const [revealed, setRevealed] = useState<Set<string>>(new Set());
  const [searchOpen, setSearchOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [pinnedOpen, setPinnedOpen] = useState(false);
  const [notifOpen, setNotifOpen] = useState(false);
  const [level, setLevel] = useState(() => readChannelLevel(channel._id));
  const [menu, setMenu] = useState<Menu>(null);
  const [picker, setPicker] = useState<Picker>(null);
  const [deleting, setDeleting] = useState<ChannelMessage | null>(null);
  const [forwarding, setForwarding] = useState<ChannelMessage | null>(null);
  const [inviting, setInviting] = useState<ChannelMessage | null>(null);
  const [rolesFor, setRolesFor] = useState<{ x: number; y: number; userId: string } | null>(null);
  const [pendingFiles, setPendingFiles] = useState<File[] | null>(null);
  const [uploads, setUploads] = useState<UploadProgress[]>([]);
  const uploadSeq = useRef(0);

  const isMember = group.members.some((m) => m.memberID._id === ownId);
  const canWrite = isMember && perms.sendMessages === true && channel.myAccess.canWrite;
  const canReact = perms.addReactions !== false;

  // The dock shows the open channel's title and last message.
  useEffect(() => {
    if (!page.embeddedInDock) return;
    useGroupsStore.getState().setDockGroupChat({
      groupId: group._id,
      channelId: channel._id,
      channelName: channel.channelName,
      groupName: group.groupName,
      groupImage: group.groupImage,
      messages: messages.map((m) => m.raw),
    });
  }, [page.embeddedInDock, group, channel, messages]);
  useEffect(() => {
    if (!page.embeddedInDock) return;
    return () => useGroupsStore.getState().setDockGroupChat(null);
  }, [page.embeddedInDock]);

  // Older page: keep the view where it was. Append: follow down to the newest.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || !restore.current) return;
    el.scrollTop = el.scrollHeight - restore.current.height + restore.current.top;
    restore.current = null;
  }, [messages]);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [state.appendTick]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el || el.scrollTop > TOP_THRESHOLD || !state.hasMore || state.loadingOlder || query)
      return;
    restore.current = { height: el.scrollHeight, top: el.scrollTop };
    void state.loadOlder().then((grew) => {
      if (!grew) restore.current = null;
    });
  };

  const byId = useMemo(() => new Map(messages.map((m) => [m._id, m])), [messages]);
  const needle = query.trim().toLocaleLowerCase('tr');
  const shownMessages = needle
    ? messages.filter((m) =>
        (m.raw.isSingleUse === true
          ? 'tek görünümlük mesaj'
          : m.content.toLocaleLowerCase('tr')
        ).includes(needle),
      )
    : messages;

  const resetComposer = () => {
    setViewOnce(false);
    setExpiry(null);
  };

  const send = async () => {
    const content = draft.trim();
    if (!content || sending) return;
    setSending(true);
    setSendError(null);
    if (editing) {
      try {
        const updated = await calls.edit(editing._id, content);
        state.put(updated, false);
        setEditing(null);
        setDraft('');
      } catch (error) {
        showTitledToast('Düzenle', failureText(error, 'Mesaj düzenlenemedi'), { kind: 'error' });
      } finally {
        setSending(false);
      }
      return;
    }
    const body: SendChannelMessageRequest = {
      content,
      replyTo: reply?.messageId ?? null,
      isSingleUse: viewOnce,
      expiresAt: expiry ? new Date(Date.now() + expiry * 1000).toISOString() : null,
      clientMessageId: `c-${Date.now()}-${Math.random().toString(36).slice(2)}`,
    };
    const keptReply = reply;
    setDraft('');
    setReply(null);
    try {
      state.put(await calls.send(body));
      resetComposer();
    } catch (error) {
      // A refused send must not lose what was typed.
      setDraft((d) => (d ? d : content));
      setReply(keptReply);
      setSendError(failureText(error, 'Mesaj gönderilemedi'));
    } finally {
      setSending(false);
    }
  };

  const chooseFiles = (files: File[]) => {
    if (filesTooLarge(files.map((f) => f.size))) {
      showTitledToast(
        'Dosya çok büyük',
        'Normal gönderim için limit 50MB. Bu dosyayı serversız/gizli göndermek için P2P kullan.',
        { kind: 'error' },
      );
      return;
    }
    setPendingFiles(files);
  };

  const sendFiles = async (files: File[]) => {
    const uploaded: UploadedFile[] = [];
    for (const file of files) {
      const id = ++uploadSeq.current;
      const controller = new AbortController();
      setUploads((u) => [
        ...u,
        { id, name: file.name, fraction: 0, cancel: () => controller.abort() },
      ]);
      try {
        uploaded.push(
          await uploadGroupFile(
            group._id,
            file,
            (fraction) => setUploads((u) => u.map((x) => (x.id === id ? { ...x, fraction } : x))),
            controller.signal,
          ),
        );
      } catch (error) {
        setUploads((u) => u.filter((x) => x.id !== id));
        if (!controller.signal.aborted) setSendError(failureText(error, 'Yükleme hatası'));
        return;
      }
      setUploads((u) => u.filter((x) => x.id !== id));
    }
    const attachments = uploaded.map((f) => ({ ...f, messageType: attachmentType(f.mimeType) }));
    const first = attachments[0];
    const caption = draft.trim();
    try {
      state.put(
        await calls.send({
          content: caption,
          messageType: first?.messageType ?? 'file',
          fileUrl: first?.fileUrl,
          fileName: first?.fileName,
          fileSize: first?.fileSize,
          mimeType: first?.mimeType,
          attachments,
          isSingleUse: viewOnce,
          expiresAt: expiry ? new Date(Date.now() + expiry * 1000).toISOString() : null,
        }),
      );
      if (caption) setDraft('');
      resetComposer();
    } catch (error) {
      setSendError(failureText(error, 'Mesaj gönderilemedi'));
    }
  };

  const reveal = async (message: ChannelMessage) => {
    try {
      const data = await calls.reveal(message._id);
      state.put({ ...data, raw: { ...data.raw, viewedAt: new Date().toISOString() } }, false);
      setRevealed((s) => new Set(s).add(message._id));
    } catch (error) {
      showTitledToast('Tek görünümlük mesaj', failureText(error, 'Mesaj açılamadı'), {
        kind: 'error',
      });
    }
  };

  const react = async (messageId: string, emoji: string) => {
    try {
      const reactions = await calls.react(messageId, emoji);
      const current = messages.find((m) => m._id === messageId);
      if (current) state.put({ ...current, raw: { ...current.raw, reactions } }, false);
    } catch (error) {
      console.error('[channel reaction]', error);
    }
  };

  const remove = async (message: ChannelMessage) => {
    try {
      await calls.remove(message._id);
      state.drop(message._id);
    } catch (error) {
      console.error('[Group message delete]', error);
    }
  };

  const messageMenu = (message: ChannelMessage, event: MouseEvent) => {
    event.preventDefault();
    const own = message.senderId === ownId;
    const viewOnceMsg = message.raw.isSingleUse === true;
    const items: ContextMenuItem[] = [
      {
        label: 'Yanıtla',
        onClick: () =>
          setReply({
            messageId: message._id,
            authorName: message.senderName || 'Mesaj',
            preview: messagePreview(message, 120),
          }),
      },
      { label: 'İlet', onClick: () => setForwarding(message) },
    ];
    if (own && !viewOnceMsg && message.messageType === 'text' && message.content)
      items.push({
        label: 'Düzenle',
        onClick: () => {
          setEditing(message);
          setDraft(message.content);
        },
      });
    if (canReact)
      items.push({
        label: 'Tepki ekle',
        onClick: () =>
          setPicker({
            x: Math.min(event.clientX, window.innerWidth - 200),
            y: Math.min(event.clientY, window.innerHeight - 56),
            messageId: message._id,
          }),
      });
    items.push({
      label: 'Kanalda ara',
      onClick: () => {
        setSearchOpen(true);
        setQuery(message.content.slice(0, 200));
      },
    });
    if (!own)
      items.push(
        {
          label: 'Özelden yaz',
          onClick: () => page.openDirect(message.senderId, message.senderName, message.senderImage),
        },
        { label: 'Başka gruba davet et', onClick: () => setInviting(message) },
      );
    items.push({
      label: 'Kopyala',
      onClick: () => {
        const copy = viewOnceMsg
          ? 'Tek görünümlük mesaj'
          : message.content.trim() || `📎 ${String(message.raw.fileName ?? '')}`;
        void navigator.clipboard?.writeText(copy).catch(() => undefined);
      },
    });
    if (perms.manageRoles)
      items.push({
        label: 'Rolleri Yönet',
        onClick: () =>
          setRolesFor({ x: event.clientX, y: event.clientY, userId: message.senderId }),
      });
    items.push({ label: 'Sabitle', onClick: () => undefined });
    if (own || channel.myAccess.canManageMessages)
      items.push({ label: 'Mesajı Sil', danger: true, onClick: () => setDeleting(message) });
    setMenu({ x: event.clientX, y: event.clientY, items });
  };

  // One function per handler for every row, so memoised rows skip re-rendering.
  const onRowReveal = useStableHandler((message: ChannelMessage) => void reveal(message));
  const onRowReact = useStableHandler(
    (message: ChannelMessage, emoji: string) => void react(message._id, emoji),
  );
  const onRowMenu = useStableHandler(messageMenu);
  const onRowProfile = useStableHandler((senderId: string) => page.openProfile(senderId));

  const sign = channel.channelType === 'announcement' ? '📢' : '#';
  const pinned = messages.filter((m) => m.raw.isPinned === true);

  return (
    <div
      className="flex h-full min-h-0 flex-col"
      data-testid="text-channel"
      data-channel-id={channel._id}
    >
      <header className="flex items-center gap-2 border-b border-gray-200 px-4 py-2 dark:border-white/10">
        <span className="text-lg">{sign}</span>
        <span className="font-semibold" data-testid="channel-title">
          {channel.channelName}
        </span>
        {channel.channelDescription && (
          <span className="truncate text-sm text-gray-500" data-testid="channel-description">
            {channel.channelDescription}
          </span>
        )}
        <span className="ml-auto flex items-center gap-1">
          <button
            type="button"
            title="Sabitlenmiş Mesajlar"
            aria-label="Sabitlenmiş Mesajlar"
            onClick={() => setPinnedOpen((v) => !v)}
            className="rounded p-1.5 hover:bg-black/5 dark:hover:bg-white/10"
          >
            <Pin size={16} />
          </button>
          <span className="relative">
            <button
              type="button"
              title="Bildirim Ayarları"
              aria-label="Bildirim Ayarları"
              onClick={() => setNotifOpen((v) => !v)}
              className="relative rounded p-1.5 hover:bg-black/5 dark:hover:bg-white/10"
            >
              <Bell size={16} />
              {level === 'none' && (
                <span className="absolute right-1 top-1 h-1.5 w-1.5 rounded-full bg-red-500" />
              )}
            </button>
            {notifOpen && (
              <div
                className="absolute right-0 z-20 mt-1 w-56 rounded-lg bg-white p-1 text-sm shadow-xl dark:bg-gray-800"
                role="menu"
              >
                <div className="px-2 py-1 font-semibold">Bildirim Ayarları</div>
                {NOTIFICATION_CHOICES.map(([value, label, hint]) => (
                  <button
                    key={value}
                    type="button"
                    role="menuitemradio"
                    aria-checked={level === value}
                    onClick={() => {
                      writeChannelLevel(channel._id, value);
                      setLevel(value);
                      setNotifOpen(false);
                    }}
                    className="block w-full rounded px-2 py-1 text-left hover:bg-black/5 dark:hover:bg-white/10"
                  >
                    <span className="block">{label}</span>
                    <span className="block text-xs text-gray-500">{hint}</span>
                  </button>
                ))}
              </div>
            )}
          </span>
          <button
            type="button"
            title="Ara"
            aria-label="Ara"
            onClick={() => setSearchOpen((v) => !v)}
            className="rounded p-1.5 hover:bg-black/5 dark:hover:bg-white/10"
          >
            <Search size={16} />
          </button>
          <button
            type="button"
            title="Üyeler"
            aria-label="Üyeler"
            onClick={() => {
              if (!page.embeddedInDock) page.toggleMembers();
            }}
            className="rounded p-1.5 hover:bg-black/5 dark:hover:bg-white/10"
          >
            <Users size={16} />
          </button>
        </span>
      </header>
      {searchOpen && (
        <div className="border-b border-gray-200 px-4 py-2 dark:border-white/10">
          <input
            autoFocus
            value={query}
            placeholder="Mesajlarda ara..."
            onChange={(e) => setQuery(e.target.value)}
            className="w-full rounded bg-gray-100 px-2 py-1 text-sm dark:bg-white/5"
          />
          {needle &&
            (shownMessages.length ? (
              <p className="text-xs text-gray-500">{shownMessages.length} sonuç</p>
            ) : (
              <p className="text-xs text-gray-500">Sonuç bulunamadı · "{query}" için eşleşme yok</p>
            ))}
        </div>
      )}
      {pinnedOpen && (
        <div className="max-h-48 overflow-y-auto border-b border-gray-200 px-4 py-2 text-sm dark:border-white/10">
          <div className="font-semibold">Sabitlenmiş Mesajlar</div>
          {pinned.length === 0 ? (
            <p className="text-gray-500">Sabitlenmiş mesaj yok</p>
          ) : (
            pinned.map((m) => (
              <div key={m._id} className="flex items-start gap-2 py-1" data-testid="pinned-message">
                <Avatar name={m.senderName || '?'} image={m.senderImage} size={20} />
                <span className="min-w-0">
                  <span className="font-medium">{m.senderName || 'Bilinmeyen'}</span>:{' '}
                  {m.raw.isSingleUse === true ? 'Tek görünümlük mesaj' : m.content}
                </span>
              </div>
            ))
          )}
        </div>
      )}
      <div
        ref={scroller}
        onScroll={onScroll}
        className="min-h-0 flex-1 overflow-y-auto py-2"
        data-testid="message-scroller"
      >
        {state.loadingOlder && (
          <div className="flex justify-center py-2">
            <Loader2 size={16} className="animate-spin" aria-label="Eski mesajlar yükleniyor" />
          </div>
        )}
        {state.loading ? (
          <div className="flex justify-center py-8">
            <Loader2 className="animate-spin" aria-label="Yükleniyor" />
          </div>
        ) : messages.length === 0 ? (
          <div className="px-4 py-8">
            <div className="text-4xl">#</div>
            <h3 className="text-xl font-bold">{channel.channelName} kanalının başlangıcı</h3>
            <p className="text-gray-500">İlk mesajı gönder!</p>
          </div>
        ) : (
          shownMessages.map((message, i) => (
            <MessageRow
              key={message._id}
              message={message}
              compact={!needle && isCompact(shownMessages[i - 1], message)}
              ownId={ownId}
              quoted={
                typeof message.raw.replyTo === 'string' ? byId.get(message.raw.replyTo) : null
              }
              revealed={revealed.has(message._id)}
              onReveal={onRowReveal}
              onReact={onRowReact}
              onMenu={onRowMenu}
              onProfile={onRowProfile}
              onPreview={setPreview}
            />
          ))
        )}
      </div>
      {p2p && <GroupTransfers groupId={group._id} />}
      {canWrite && (
        <ChannelComposer
          channelName={channel.channelName}
          value={draft}
          onChange={(v) => {
            setDraft(v);
            if (sendError) setSendError(null);
          }}
          sending={sending}
          error={sendError}
          reply={reply}
          onCancelReply={() => setReply(null)}
          editing={editing !== null}
          onCancelEdit={() => {
            setEditing(null);
            setDraft('');
          }}
          viewOnce={viewOnce}
          setViewOnce={setViewOnce}
          expiry={expiry}
          setExpiry={setExpiry}
          canAttach={perms.attachFiles === true}
          onFiles={chooseFiles}
          uploads={uploads}
          onSend={() => void send()}
          onSendP2P={
            p2p && perms.attachFiles === true
              ? (file) =>
                  void p2p.sendFileToGroup(file, group._id, channel._id).then((id) => {
                    if (id === null) showTitledToast('Doğrudan gönderim', P2P_NOT_READY_TEXT, { kind: 'error' });
                  })
              : undefined
          }
        />
      )}
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />
      )}
      {picker && (
        <div
          className="fixed z-[700] flex gap-1 rounded-lg bg-white p-2 shadow-xl dark:bg-gray-800"
          style={{ left: picker.x, top: picker.y }}
          role="menu"
          onMouseLeave={() => setPicker(null)}
        >
          {REACTIONS.map((emoji) => (
            <button
              key={emoji}
              type="button"
              aria-label={emoji}
              className="text-xl"
              onClick={() => {
                setPicker(null);
                void react(picker.messageId, emoji);
              }}
            >
              {emoji}
            </button>
          ))}
        </div>
      )}
      <ConfirmModal
        open={deleting !== null}
        title="Mesajı Sil"
        message="Bu mesajı silmek istediğinize emin misiniz?"
        confirmLabel="Sil"
        danger
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          const m = deleting;
          setDeleting(null);
          if (m) void remove(m);
        }}
      />
      <ConfirmModal
        open={pendingFiles !== null}
        title="Dosya gönder"
        message="Grup dosyaları serverda saklanır ve şu anda uçtan uca şifreli değildir. Serversız/gizli göndermek için P2P kullanabilirsin. Normal gönderilsin mi?"
        confirmLabel="Gönder"
        onCancel={() => setPendingFiles(null)}
        onConfirm={() => {
          const files = pendingFiles;
          setPendingFiles(null);
          if (files) void sendFiles(files);
        }}
      />
      {forwarding && (
        <ForwardDialog message={forwarding} channel={channel} onClose={() => setForwarding(null)} />
      )}
      {inviting && <InviteElsewhereDialog message={inviting} onClose={() => setInviting(null)} />}
      {rolesFor && <RoleAssignMenuAt {...rolesFor} onClose={() => setRolesFor(null)} />}
      <MediaPreview target={preview} onClose={() => setPreview(null)} />
    </div>
  );
}
