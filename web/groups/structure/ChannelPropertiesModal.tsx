import { useState } from 'react';
import { dialogFailure } from '../api';
import type { ChannelFlag, GroupChannel, GroupRole } from '../model';
import { useGroupPage } from '../page/groupPage';
import { DialogFooter, Modal, Switch, Tabs, TextField } from './Modal';
import {
  channelPropertiesPermissions,
  shownChannelFlag,
  type ChannelEdits,
} from './permissionBodies';
import { structureApi } from './structureApi';
import { byPosition, channelSign } from './tree';

const SLOW_MODES: [number, string][] = [
  [0, 'Kapalı'],
  [5, '5 saniye'],
  [10, '10 saniye'],
  [30, '30 saniye'],
  [60, '1 dakika'],
  [300, '5 dakika'],
];

/**
 * A channel's name, description, NSFW flag, slow mode and per-role switches. Saving sends the
 * stored overrides with only the switches the user flipped, so other settings keep their access.
 */
export function ChannelPropertiesModal({
  channel,
  onClose,
}: {
  channel: GroupChannel;
  onClose: () => void;
}) {
  const page = useGroupPage();
  const [tab, setTab] = useState<'general' | 'perms'>('general');
  const [name, setName] = useState(channel.channelName);
  const [description, setDescription] = useState(channel.channelDescription);
  const [nsfw, setNsfw] = useState(channel.isNSFW);
  const [slowMode, setSlowMode] = useState(channel.slowMode);
  const [edits, setEdits] = useState<ChannelEdits>({});
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const isText = channel.channelType === 'text' || channel.channelType === 'announcement';
  const flags: [ChannelFlag, string][] =
    channel.channelType === 'voice'
      ? [
          ['canView', 'Görüntüle'],
          ['canConnect', 'Bağlan'],
          ['canSpeak', 'Konuş'],
        ]
      : [
          ['canView', 'Görüntüle'],
          ['canWrite', 'Mesaj Gönder'],
          ['canManageMessages', 'Mesajları Yönet'],
        ];

  const category = page.group.categories.find((c) => c._id === channel.categoryId);
  const shown = (role: GroupRole, flag: ChannelFlag) =>
    edits[role._id]?.[flag] ??
    shownChannelFlag(
      role,
      channel.permissions.find((o) => o.roleId === role._id),
      category?.permissions.find((o) => o.roleId === role._id),
      flag,
    );

  const save = async () => {
    setSaving(true);
    setError('');
    try {
      await structureApi.updateChannel(page.group._id, channel._id, {
        channelName: name.trim(),
        channelDescription: description.trim(),
        isNSFW: nsfw,
        slowMode,
        permissions: channelPropertiesPermissions(channel.permissions, edits),
      });
    } catch (e) {
      setError(dialogFailure(e));
      setSaving(false);
      return;
    }
    await page.reload();
    onClose();
  };

  return (
    <Modal title={`${channelSign(channel.channelType)} ${channel.channelName}`} onClose={onClose}>
      <Tabs
        tabs={[
          ['general', 'Genel'],
          ['perms', 'Rol İzinleri'],
        ]}
        value={tab}
        onChange={setTab}
      />
      {tab === 'general' ? (
        <div className="space-y-3">
          <TextField label="Kanal Adı" maxLength={50} value={name} onChange={setName} />
          <TextField
            label="Açıklama"
            maxLength={500}
            value={description}
            onChange={setDescription}
            rows={3}
            placeholder="Bu kanal hakkında kısa bir açıklama..."
          />
          {isText && (
            <>
              <Switch
                label="NSFW Kanalı"
                hint="Bu kanalı yetişkin içerik kanalı olarak işaretle"
                checked={nsfw}
                onChange={setNsfw}
              />
              <label className="block text-sm">
                Yavaş Mod
                <select
                  value={slowMode}
                  onChange={(e) => setSlowMode(Number(e.target.value))}
                  className="mt-1 w-full rounded bg-gray-100 px-2 py-1.5 dark:bg-white/5"
                >
                  {SLOW_MODES.map(([value, label]) => (
                    <option key={value} value={value}>
                      {label}
                    </option>
                  ))}
                </select>
              </label>
            </>
          )}
        </div>
      ) : page.group.roles.length === 0 ? (
        <p className="text-sm text-gray-500">Bu grupta henüz rol yok</p>
      ) : (
        <div className="space-y-3">
          {byPosition(page.group.roles).map((role) => (
            <fieldset
              key={role._id}
              className="rounded-lg bg-gray-50 p-2 dark:bg-white/5"
              data-role={role.roleName}
            >
              <legend
                className="text-sm font-medium"
                style={{ color: role.roleColor ?? '#99AAB5' }}
              >
                {role.roleName}
              </legend>
              {flags.map(([flag, label]) => (
                <Switch
                  key={flag}
                  label={label}
                  checked={shown(role, flag)}
                  onChange={(v) =>
                    setEdits((e) => ({ ...e, [role._id]: { ...e[role._id], [flag]: v } }))
                  }
                />
              ))}
            </fieldset>
          ))}
        </div>
      )}
      <DialogFooter
        error={error}
        saving={saving}
        disabled={!name.trim()}
        onCancel={onClose}
        onSave={() => void save()}
      />
    </Modal>
  );
}
