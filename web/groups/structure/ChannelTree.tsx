import { DndContext } from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import {
  BellOff,
  CheckSquare,
  ChevronDown,
  ChevronRight,
  FolderPlus,
  Hash,
  Megaphone,
  Plus,
  Settings,
  Trash2,
  Volume2,
} from 'lucide-react';
import { useState, type MouseEvent, type ReactNode } from 'react';
import { ContextMenu, type ContextMenuItem } from '../../core/shell';
import type { GroupChannel, GroupCategory } from '../model';
import { useGroupPage } from '../page/groupPage';
import { VoiceChannelMembers, VoiceCount, voiceDropTarget } from '../voice';
import {
  NOTIFICATION_CHOICES,
  readChannelLevel,
  writeChannelLevel,
  type ChannelNotificationLevel,
} from '../text/messages';
import { CategoryPropertiesModal } from './CategoryPropertiesModal';
import { ChannelPropertiesModal } from './ChannelPropertiesModal';
import {
  CATEGORY_PREFIX,
  categoryDragData,
  channelDragData,
  collisionByTag,
  dragAccessibility,
  useGroupSensors,
} from './dnd';
import { ChannelTypePicker, InlineForm, RenameField, type NewChannelType } from './InlineForm';
import { SortableRow } from './SortableRow';
import { DroppableList } from './DroppableList';
import { useStructureDrag } from './useStructureDrag';
import { structureApi } from './structureApi';
import {
  TYPE_GROUPS,
  byPosition,
  listKey,
  treeSections,
  unreadBadge,
  type TreeSection,
} from './tree';

export function ChannelIcon({
  type,
  size = 14,
}: {
  type: GroupChannel['channelType'];
  size?: number;
}) {
  if (type === 'voice') return <Volume2 size={size} />;
  if (type === 'todo') return <CheckSquare size={size} />;
  if (type === 'announcement') return <Megaphone size={size} />;
  return <Hash size={size} />;
}

type Menu = { x: number; y: number; items: ContextMenuItem[] } | null;
type Renaming = { kind: 'channel' | 'category'; id: string } | null;

/** The channel tree: sections, folding, unread counts, and with `manageChannels` all editing. */
export function ChannelTree({
  selectedChannelId,
  unread,
  onOpenChannel,
}: {
  selectedChannelId: string | null;
  unread: Record<string, number>;
  onOpenChannel: (id: string) => void;
}) {
  const page = useGroupPage();
  const { group } = page;
  const manage = page.perms.manageChannels === true;
  const sensors = useGroupSensors();
  const [folded, setFolded] = useState<Set<string>>(new Set());
  const [menu, setMenu] = useState<Menu>(null);
  const [renaming, setRenaming] = useState<Renaming>(null);
  const [adding, setAdding] = useState<string | null>(null);
  const [addType, setAddType] = useState<NewChannelType>('text');
  const [addingCategory, setAddingCategory] = useState(false);
  const [channelProps, setChannelProps] = useState<GroupChannel | null>(null);
  const [categoryProps, setCategoryProps] = useState<GroupCategory | null>(null);
  const [, setLevels] = useState(0);

  const g = group._id;
  const sections = treeSections(group.channels, group.categories);
  const categories = byPosition(group.categories);
  const drag = useStructureDrag(sections, 'Kanalın kendi izin ayarları değiştirilmez');

  const setLevel = (channelId: string, level: ChannelNotificationLevel) => {
    writeChannelLevel(channelId, level);
    setLevels((n) => n + 1);
  };

  const channelMenu = (channel: GroupChannel, event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const items: ContextMenuItem[] = [
      { label: channel.channelName, onClick: () => undefined },
      ...NOTIFICATION_CHOICES.map(([level, label], i) => ({
        label: `${label}${readChannelLevel(channel._id) === level ? ' ✓' : ''}`,
        divider: i === 0,
        onClick: () => setLevel(channel._id, level),
      })),
    ];
    if (manage)
      items.push(
        {
          label: 'Yeniden Adlandır',
          divider: true,
          onClick: () => setRenaming({ kind: 'channel', id: channel._id }),
        },
        { label: 'Kanal Özellikleri', onClick: () => setChannelProps(channel) },
        {
          label: 'Kanalı Sil',
          danger: true,
          onClick: () =>
            void page.act(() => structureApi.deleteChannel(g, channel._id), 'Kanal silinemedi'),
        },
      );
    setMenu({ x: event.clientX, y: event.clientY, items });
  };

  const categoryMenu = (category: GroupCategory, event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if (!manage) return;
    setMenu({
      x: event.clientX,
      y: event.clientY,
      items: [
        { label: category.categoryName, onClick: () => undefined },
        {
          label: 'Yeniden Adlandır',
          divider: true,
          onClick: () => setRenaming({ kind: 'category', id: category._id }),
        },
        { label: 'Kategori Özellikleri', onClick: () => setCategoryProps(category) },
        {
          label: 'Kategoriyi Sil',
          danger: true,
          onClick: () =>
            void page.act(
              () => structureApi.deleteCategory(g, category._id),
              'Kategori silinemedi',
            ),
        },
      ],
    });
  };

  const emptyMenu = (event: MouseEvent) => {
    if (!manage) return;
    event.preventDefault();
    setMenu({
      x: event.clientX,
      y: event.clientY,
      items: [
        { label: 'Oluştur', onClick: () => undefined },
        { label: 'Kanal Oluştur', divider: true, onClick: () => setAdding('') },
        { label: 'Kategori Oluştur', onClick: () => setAddingCategory(true) },
      ],
    });
  };

  const moderateVoice =
    page.isCreator ||
    page.perms.manageChannels === true ||
    page.perms.manageMembers === true ||
    page.perms.kickMembers === true;
  const voiceModeration = {
    canModerate: moderateVoice,
    openProfile: page.openProfile,
    openDirect: page.openDirect,
  };

  const channelRow = (channel: GroupChannel) => {
    const row = plainChannelRow(channel);
    if (channel.channelType !== 'voice') return row;
    return (
      <div key={channel._id}>
        {row}
        <VoiceChannelMembers groupId={g} channelId={channel._id} moderation={voiceModeration} />
      </div>
    );
  };

  const plainChannelRow = (channel: GroupChannel) => {
    const count = unreadBadge(unread[channel._id] ?? 0);
    const muted = readChannelLevel(channel._id) === 'none';
    const selected = channel._id === selectedChannelId;
    const voice = channel.channelType === 'voice';
    return (
      <SortableRow
        key={channel._id}
        id={channel._id}
        handle={manage}
        testId="channel-row"
        data={channelDragData(channel)}
      >
        {renaming?.kind === 'channel' && renaming.id === channel._id ? (
          <RenameField
            initial={channel.channelName}
            onCancel={() => setRenaming(null)}
            onSave={(name) => {
              setRenaming(null);
              void page.act(
                () => structureApi.updateChannel(g, channel._id, { channelName: name }),
                'Kanal güncellenemedi',
              );
            }}
          />
        ) : (
          <button
            type="button"
            data-channel-id={channel._id}
            aria-current={selected ? 'true' : undefined}
            onClick={() => onOpenChannel(channel._id)}
            onContextMenu={(e) => channelMenu(channel, e)}
            {...(voice ? voiceDropTarget(g, channel._id, moderateVoice) : {})}
            className={`flex min-w-0 flex-1 items-center gap-1.5 rounded px-1.5 py-1 text-left text-sm ${
              selected
                ? 'bg-black/10 font-medium dark:bg-white/10'
                : 'text-gray-600 hover:bg-black/5 dark:text-gray-300 dark:hover:bg-white/5'
            }`}
          >
            <ChannelIcon type={channel.channelType} />
            <span className="min-w-0 flex-1 truncate">{channel.channelName}</span>
            {muted && <BellOff size={12} aria-label="Sessiz" />}
            {voice && <VoiceCount channelId={channel._id} />}
            {count && channel.channelType !== 'voice' && (
              <span
                title="Okunmamış mesaj"
                data-testid="unread-badge"
                className="rounded-full bg-red-500 px-1.5 text-[10px] font-bold text-white"
              >
                {count}
              </span>
            )}
          </button>
        )}
        {manage && (
          <button
            type="button"
            title="Sil"
            aria-label={`${channel.channelName} sil`}
            className="invisible rounded p-0.5 text-gray-400 hover:text-red-500 group-hover/row:visible"
            onClick={() =>
              void page.act(() => structureApi.deleteChannel(g, channel._id), 'Kanal silinemedi')
            }
          >
            <Trash2 size={12} />
          </button>
        )}
      </SortableRow>
    );
  };

  const sectionBody = (section: TreeSection) => (
    <>
      {TYPE_GROUPS.map((type) => (
        <SortableContext
          key={type}
          id={listKey(section.categoryId, type)}
          items={section.lists[type].map((c) => c._id)}
          strategy={verticalListSortingStrategy}
        >
          <DroppableList id={listKey(section.categoryId, type)} group={type}>
            {section.lists[type].map(channelRow)}
          </DroppableList>
        </SortableContext>
      ))}
      {adding === section.categoryId && (
        <InlineForm
          placeholder="Kanal adı"
          submitLabel="Oluştur"
          onCancel={() => setAdding(null)}
          onSubmit={(name) => {
            setAdding(null);
            void page.act(
              () => structureApi.createChannel(g, name, addType, section.categoryId || null),
              'Kanal oluşturulamadı',
            );
          }}
        >
          <ChannelTypePicker
            order={['text', 'voice', 'todo']}
            value={addType}
            onChange={setAddType}
          />
        </InlineForm>
      )}
    </>
  );

  const header = (
    key: string,
    title: ReactNode,
    extra?: ReactNode,
    onContext?: (e: MouseEvent) => void,
  ) => {
    const isFolded = folded.has(key);
    return (
      <div
        className="group/row mt-3 flex items-center gap-1 text-xs font-semibold uppercase text-gray-500"
        onContextMenu={onContext}
      >
        <button
          type="button"
          aria-expanded={!isFolded}
          className="flex min-w-0 flex-1 items-center gap-0.5 hover:text-gray-800 dark:hover:text-gray-200"
          onClick={() =>
            setFolded((set) => {
              const next = new Set(set);
              if (next.has(key)) next.delete(key);
              else next.add(key);
              return next;
            })
          }
        >
          {isFolded ? <ChevronRight size={12} /> : <ChevronDown size={12} />}
          <span className="truncate">{title}</span>
        </button>
        {extra}
        {manage && (
          <button
            type="button"
            title="Kanal Ekle"
            aria-label="Kanal Ekle"
            onClick={() => {
              setAddType('text');
              setAdding(key);
            }}
            className="rounded p-0.5 hover:bg-black/5 dark:hover:bg-white/10"
          >
            <Plus size={12} />
          </button>
        )}
      </div>
    );
  };

  const loose = sections[0];
  const looseCount = TYPE_GROUPS.reduce((n, t) => n + loose.lists[t].length, 0);
  return (
    <div onContextMenu={emptyMenu} className="min-h-full pb-4" data-testid="channel-tree">
      <DndContext
        sensors={sensors}
        collisionDetection={collisionByTag}
        onDragEnd={drag.onDragEnd}
        accessibility={dragAccessibility}
      >
        {(looseCount > 0 || manage) && (
          <section>
            {header('', 'Kanallar')}
            {!folded.has('') && sectionBody(loose)}
          </section>
        )}
        <SortableContext
          items={categories.map((c) => CATEGORY_PREFIX + c._id)}
          strategy={verticalListSortingStrategy}
        >
          {sections.slice(1).map((section) => {
            const category = section.category!;
            return (
              <SortableRow
                key={section.categoryId}
                id={CATEGORY_PREFIX + section.categoryId}
                handle={manage}
                className="!block"
                testId="category-section"
                data={categoryDragData}
              >
                {renaming?.kind === 'category' && renaming.id === category._id ? (
                  <RenameField
                    initial={category.categoryName}
                    onCancel={() => setRenaming(null)}
                    onSave={(name) => {
                      setRenaming(null);
                      void page.act(
                        () => structureApi.updateCategory(g, category._id, { categoryName: name }),
                        'Kategori güncellenemedi',
                      );
                    }}
                  />
                ) : (
                  header(
                    section.categoryId,
                    category.categoryName,
                    manage && (
                      <>
                        <button
                          type="button"
                          title="Kategori Özellikleri"
                          aria-label="Kategori Özellikleri"
                          onClick={() => setCategoryProps(category)}
                          className="invisible rounded p-0.5 group-hover/row:visible"
                        >
                          <Settings size={12} />
                        </button>
                        <button
                          type="button"
                          title="Kategoriyi Sil"
                          aria-label="Kategoriyi Sil"
                          onClick={() =>
                            void page.act(
                              () => structureApi.deleteCategory(g, category._id),
                              'Kategori silinemedi',
                            )
                          }
                          className="invisible rounded p-0.5 hover:text-red-500 group-hover/row:visible"
                        >
                          <Trash2 size={12} />
                        </button>
                      </>
                    ),
                    (e) => categoryMenu(category, e),
                  )
                )}
                {!folded.has(section.categoryId) && sectionBody(section)}
              </SortableRow>
            );
          })}
        </SortableContext>
      </DndContext>
      {manage &&
        (addingCategory ? (
          <div className="mt-3">
            <InlineForm
              placeholder="Kategori adı"
              submitLabel="Oluştur"
              onCancel={() => setAddingCategory(false)}
              onSubmit={(name) => {
                setAddingCategory(false);
                void page.act(
                  () => structureApi.createCategory(g, name),
                  'Kategori oluşturulamadı',
                );
              }}
            />
          </div>
        ) : (
          <button
            type="button"
            onClick={() => setAddingCategory(true)}
            className="mt-3 flex items-center gap-1 px-1 text-xs text-gray-500 hover:text-gray-800 dark:hover:text-gray-200"
          >
            <FolderPlus size={12} /> Kategori Ekle
          </button>
        ))}
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />
      )}
      {drag.dialog}
      {channelProps && (
        <ChannelPropertiesModal channel={channelProps} onClose={() => setChannelProps(null)} />
      )}
      {categoryProps && (
        <CategoryPropertiesModal category={categoryProps} onClose={() => setCategoryProps(null)} />
      )}
    </div>
  );
}
