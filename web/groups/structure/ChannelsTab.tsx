import { DndContext } from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { Settings, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { CHANNEL_FLAGS, type ChannelFlag, type GroupCategory, type GroupChannel } from '../model';
import { useGroupPage } from '../page/groupPage';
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
import { ChannelTypePicker, InlineForm, type NewChannelType } from './InlineForm';
import {
  categoryPermissionsBody,
  channelPermissionsBody,
  channelSwitchesOf,
  nextTriState,
  triStateOf,
  type RoleSwitches,
  type TriState,
} from './permissionBodies';
import { SortableRow } from './SortableRow';
import { structureApi } from './structureApi';
import { byPosition, channelSign, listKey, treeSections, type TypeGroup } from './tree';
import { DroppableList } from './DroppableList';
import { useStructureDrag } from './useStructureDrag';

const TRI_LABEL: Record<TriState, string> = {
  inherit: '— Miras',
  allow: '✓ İzin',
  deny: '✗ Yasak',
};
const TRI_CLASS: Record<TriState, string> = {
  inherit: 'bg-gray-200 text-gray-600 dark:bg-white/10 dark:text-gray-300',
  allow: 'bg-green-600 text-white',
  deny: 'bg-red-600 text-white',
};

export function TriSwitch({
  label,
  state,
  onChange,
}: {
  label: string;
  state: TriState;
  onChange: (s: TriState) => void;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      data-state={state}
      onClick={() => onChange(nextTriState(state))}
      className={`rounded px-2 py-0.5 text-xs ${TRI_CLASS[state]}`}
    >
      {label}: {TRI_LABEL[state]}
    </button>
  );
}

const KIND: Record<GroupChannel['channelType'], string> = {
  text: 'Metin Kanalı',
  announcement: 'Metin Kanalı',
  todo: 'Yapılacaklar Kanalı',
  voice: 'Ses Kanalı',
};

function ListHeading({
  title,
  spaced,
  onAdd,
}: {
  title: string;
  spaced: boolean;
  onAdd: () => void;
}) {
  return (
    <div className={`mb-1 flex items-center justify-between font-semibold ${spaced ? 'mt-4' : ''}`}>
      {title}
      <button type="button" className="text-xs text-blue-500" onClick={onAdd}>
        + Ekle
      </button>
    </div>
  );
}

type Selection = { kind: 'category' | 'channel'; id: string } | null;

/** "Kanallar": categories and channels on the left, the selected one's permissions on the right. */
export function ChannelsTab() {
  const page = useGroupPage();
  const { group } = page;
  const g = group._id;
  const sensors = useGroupSensors();
  const [selection, setSelection] = useState<Selection>(null);
  const [addingCategory, setAddingCategory] = useState(false);
  const [addingChannel, setAddingChannel] = useState(false);
  const [newType, setNewType] = useState<NewChannelType>('text');
  const [newCategory, setNewCategory] = useState('');
  const [channelProps, setChannelProps] = useState<GroupChannel | null>(null);
  const [categoryProps, setCategoryProps] = useState<GroupCategory | null>(null);
  // Announcements are shown only in the tree.
  const sections = treeSections(
    group.channels.filter((c) => c.channelType !== 'announcement'),
    group.categories,
  );
  const drag = useStructureDrag(sections, 'Kanal kendi izinlerini korur');
  const categories = byPosition(group.categories);
  const selectedCategory =
    selection?.kind === 'category'
      ? group.categories.find((c) => c._id === selection.id)
      : undefined;
  const selectedChannel =
    selection?.kind === 'channel' ? group.channels.find((c) => c._id === selection.id) : undefined;

  return (
    <div className="flex gap-4" data-testid="channels-tab">
      <div className="w-72 shrink-0 text-sm">
        <DndContext
          sensors={sensors}
          collisionDetection={collisionByTag}
          onDragEnd={drag.onDragEnd}
          accessibility={dragAccessibility}
        >
          <ListHeading title="Kategoriler" spaced={false} onAdd={() => setAddingCategory(true)} />
          {addingCategory && (
            <InlineForm
              placeholder="Kategori adı"
              submitLabel="Ekle"
              onCancel={() => setAddingCategory(false)}
              onSubmit={(name) => {
                setAddingCategory(false);
                void page.act(
                  () => structureApi.createCategory(g, name),
                  'Kategori oluşturulamadı',
                );
              }}
            />
          )}
          {categories.length === 0 && <p className="text-xs text-gray-500">Henüz kategori yok</p>}
          <SortableContext
            items={categories.map((c) => CATEGORY_PREFIX + c._id)}
            strategy={verticalListSortingStrategy}
          >
            {categories.map((category) => (
              <SortableRow
                key={category._id}
                id={CATEGORY_PREFIX + category._id}
                handle
                data={categoryDragData}
                testId="panel-category"
              >
                <button
                  type="button"
                  onClick={() => setSelection({ kind: 'category', id: category._id })}
                  className={`min-w-0 flex-1 truncate rounded px-1.5 py-1 text-left ${selection?.id === category._id ? 'bg-blue-600/20' : ''}`}
                >
                  {category.categoryName}
                </button>
                <button
                  type="button"
                  title="Kategori Özellikleri"
                  aria-label="Kategori Özellikleri"
                  onClick={() => setCategoryProps(category)}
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
                >
                  <Trash2 size={12} />
                </button>
              </SortableRow>
            ))}
          </SortableContext>
          <ListHeading title="Kanallar" spaced={true} onAdd={() => setAddingChannel(true)} />
          {addingChannel && (
            <InlineForm
              placeholder="Kanal adı"
              submitLabel="Oluştur"
              onCancel={() => setAddingChannel(false)}
              onSubmit={(name) => {
                setAddingChannel(false);
                void page.act(
                  () => structureApi.createChannel(g, name, newType, newCategory || null),
                  'Kanal oluşturulamadı',
                );
              }}
            >
              <ChannelTypePicker
                order={['text', 'todo', 'voice']}
                value={newType}
                onChange={setNewType}
              />
              <select
                aria-label="Kategori"
                value={newCategory}
                onChange={(e) => setNewCategory(e.target.value)}
                className="w-full rounded bg-white px-1 py-0.5 text-xs dark:bg-gray-900"
              >
                <option value="">Kategorisiz</option>
                {categories.map((c) => (
                  <option key={c._id} value={c._id}>
                    {c.categoryName}
                  </option>
                ))}
              </select>
            </InlineForm>
          )}
          {sections.map((section) => {
            const count =
              section.lists.text.length + section.lists.todo.length + section.lists.voice.length;
            if (section.category && count === 0) return null;
            return (
              <div key={section.categoryId} className="mt-2">
                <div className="text-xs font-semibold uppercase text-gray-500">
                  {section.category?.categoryName ?? 'Kategorisiz'}
                </div>
                {(['text', 'todo', 'voice'] as TypeGroup[]).map((type) => (
                  <SortableContext
                    key={type}
                    id={`panel-${listKey(section.categoryId, type)}`}
                    items={section.lists[type].map((c) => c._id)}
                    strategy={verticalListSortingStrategy}
                  >
                    <DroppableList id={listKey(section.categoryId, type)} group={type}>
                      {section.lists[type].map((channel) => (
                        <SortableRow
                          key={channel._id}
                          id={channel._id}
                          handle
                          data={channelDragData(channel)}
                          testId="panel-channel"
                        >
                          <button
                            type="button"
                            onClick={() => setSelection({ kind: 'channel', id: channel._id })}
                            className={`min-w-0 flex-1 truncate rounded px-1.5 py-1 text-left ${selection?.id === channel._id ? 'bg-blue-600/20' : ''}`}
                          >
                            {channelSign(channel.channelType)} {channel.channelName}
                          </button>
                        </SortableRow>
                      ))}
                    </DroppableList>
                  </SortableContext>
                ))}
              </div>
            );
          })}
        </DndContext>
      </div>
      <div className="min-w-0 flex-1 rounded-lg bg-gray-50 p-4 text-sm dark:bg-white/5">
        {selectedCategory ? (
          <CategoryEditor
            key={selectedCategory._id}
            category={selectedCategory}
            onProps={() => setCategoryProps(selectedCategory)}
          />
        ) : selectedChannel ? (
          <ChannelEditor
            key={selectedChannel._id}
            channel={selectedChannel}
            onProps={() => setChannelProps(selectedChannel)}
          />
        ) : (
          <>
            <h3 className="font-semibold">Özellik Düzenleyici</h3>
            <p className="text-gray-500">
              Özelliklerini düzenlemek için soldaki listeden bir kanal veya kategori seçin
            </p>
          </>
        )}
      </div>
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

function CategoryEditor({ category, onProps }: { category: GroupCategory; onProps: () => void }) {
  const page = useGroupPage();
  const roles = byPosition(page.group.roles, 999);
  const channels = page.group.channels.filter((c) => c.categoryId === category._id);
  const [switches, setSwitches] = useState<Record<string, TriState>>(() =>
    Object.fromEntries(
      roles.map((r) => [
        r._id,
        triStateOf(category.permissions.find((p) => p.roleId === r._id)?.canView),
      ]),
    ),
  );
  const [dirty, setDirty] = useState(false);
  return (
    <div data-testid="category-editor">
      <h3 className="text-lg font-semibold">{category.categoryName}</h3>
      <p className="text-xs text-gray-500">Kategori • {channels.length} kanal</p>
      <div className="mt-2 font-medium">Bu kategorideki kanallar</div>
      <ul className="text-gray-500">
        {channels.map((c) => (
          <li key={c._id}>
            {channelSign(c.channelType)} {c.channelName}
          </li>
        ))}
      </ul>
      <div className="mt-2 flex gap-2">
        <button
          type="button"
          className="rounded bg-gray-200 px-2 py-1 dark:bg-white/10"
          onClick={onProps}
        >
          Kategori Özellikleri
        </button>
        <button
          type="button"
          className="rounded bg-red-600 px-2 py-1 text-white"
          onClick={() =>
            void page.act(
              () => structureApi.deleteCategory(page.group._id, category._id),
              'Kategori silinemedi',
            )
          }
        >
          Kategoriyi Sil
        </button>
      </div>
      <h4 className="mt-4 font-semibold">Rol İzinleri</h4>
      <p className="mb-2 text-xs text-gray-500">Gri = rol izninden miras.</p>
      {roles.map((role) => (
        <div
          key={role._id}
          className="flex items-center justify-between py-1"
          data-role={role.roleName}
        >
          <span style={{ color: role.roleColor ?? '#99AAB5' }}>{role.roleName}</span>
          <TriSwitch
            label="Görüntüle"
            state={switches[role._id]}
            onChange={(s) => {
              setSwitches((w) => ({ ...w, [role._id]: s }));
              setDirty(true);
            }}
          />
        </div>
      ))}
      {dirty && (
        <button
          type="button"
          className="mt-3 rounded bg-blue-600 px-3 py-1.5 text-white"
          onClick={() => {
            setDirty(false);
            void page.act(
              () =>
                structureApi.categoryPermissions(
                  page.group._id,
                  category._id,
                  categoryPermissionsBody(switches),
                ),
              'Kategori izinleri güncellenemedi',
            );
          }}
        >
          Kaydet
        </button>
      )}
    </div>
  );
}

function ChannelEditor({ channel, onProps }: { channel: GroupChannel; onProps: () => void }) {
  const page = useGroupPage();
  const roles = byPosition(page.group.roles, 999);
  const flags: [ChannelFlag, string][] = [
    ['canView', 'Görüntüle'],
    ['canWrite', 'Yaz'],
    ['canManageMessages', 'Mesaj Yönet'],
  ];
  if (channel.channelType === 'voice') flags.push(['canConnect', 'Bağlan'], ['canSpeak', 'Konuş']);
  const [switches, setSwitches] = useState<RoleSwitches>(() =>
    channelSwitchesOf(channel.permissions, roles, CHANNEL_FLAGS),
  );
  const [dirty, setDirty] = useState(false);
  const category = page.group.categories.find((c) => c._id === channel.categoryId);
  return (
    <div data-testid="channel-editor">
      <h3 className="text-lg font-semibold">
        {channelSign(channel.channelType)} {channel.channelName}
      </h3>
      <p className="text-xs text-gray-500">
        {KIND[channel.channelType]}
        {category ? ` • ${category.categoryName}` : ' • Kategorisiz'}
      </p>
      <div className="mt-2 flex gap-2">
        <button
          type="button"
          className="rounded bg-gray-200 px-2 py-1 dark:bg-white/10"
          onClick={onProps}
        >
          Kanal Özellikleri
        </button>
        <button
          type="button"
          className="rounded bg-red-600 px-2 py-1 text-white"
          onClick={() =>
            void page.act(
              () => structureApi.deleteChannel(page.group._id, channel._id),
              'Kanal silinemedi',
            )
          }
        >
          Kanalı Sil
        </button>
      </div>
      <h4 className="mt-4 font-semibold">Rol İzinleri</h4>
      <p className="mb-2 text-xs text-gray-500">
        Kanal → Kategori → Rol sıralamasıyla miras alınır. Gri = üst düzeyden miras.
      </p>
      {roles.map((role) => (
        <div
          key={role._id}
          className="flex flex-wrap items-center gap-1 py-1"
          data-role={role.roleName}
        >
          <span className="w-28 truncate" style={{ color: role.roleColor ?? '#99AAB5' }}>
            {role.roleName}
          </span>
          {flags.map(([flag, label]) => (
            <TriSwitch
              key={flag}
              label={label}
              state={switches[role._id]?.[flag] ?? 'inherit'}
              onChange={(s) => {
                setSwitches((w) => ({ ...w, [role._id]: { ...w[role._id], [flag]: s } }));
                setDirty(true);
              }}
            />
          ))}
        </div>
      ))}
      {dirty && (
        <button
          type="button"
          className="mt-3 rounded bg-blue-600 px-3 py-1.5 text-white"
          onClick={() => {
            setDirty(false);
            void page.act(
              () =>
                structureApi.channelPermissions(
                  page.group._id,
                  channel._id,
                  channelPermissionsBody(switches),
                ),
              'Kanal izinleri güncellenemedi',
            );
          }}
        >
          Kaydet
        </button>
      )}
    </div>
  );
}
