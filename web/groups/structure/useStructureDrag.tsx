/**
 * Dropping channels and categories, shared by the channel tree and the "Kanallar" tab: a new
 * position inside the own list, a confirmed move into another section, a category's new index.
 * Failures are silent; the reload shows the server's order either way.
 */
import type { DragEndEvent } from '@dnd-kit/core';
import { useState } from 'react';
import type { GroupChannel } from '../model';
import { useGroupPage } from '../page/groupPage';
import { CATEGORY_PREFIX } from './dnd';
import { MoveChannelDialog } from './MoveChannelDialog';
import { structureApi } from './structureApi';
import {
  TYPE_GROUPS,
  byPosition,
  channelDrop,
  parseListKey,
  type TreeSection,
  type TypeGroup,
} from './tree';

type PendingMove = { channel: GroupChannel; categoryId: string | null } | null;

export function useStructureDrag(sections: TreeSection[], keepText: string) {
  const page = useGroupPage();
  const g = page.group._id;
  const [pendingMove, setPendingMove] = useState<PendingMove>(null);
  const categories = byPosition(page.group.categories);

  const locate = (id: string) => {
    for (const section of sections)
      for (const type of TYPE_GROUPS) {
        const index = section.lists[type].findIndex((c) => c._id === id);
        if (index >= 0) return { section, type, index, channel: section.lists[type][index] };
      }
    return null;
  };

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (!over) return;
    const activeId = String(active.id);
    const overId = String(over.id);
    if (activeId.startsWith(CATEGORY_PREFIX)) {
      const to = categories.findIndex((c) => CATEGORY_PREFIX + c._id === overId);
      const from = categories.findIndex((c) => CATEGORY_PREFIX + c._id === activeId);
      const categoryId = activeId.slice(CATEGORY_PREFIX.length);
      if (to >= 0 && to !== from)
        void page.quietly(() => structureApi.updateCategory(g, categoryId, { position: to }));
      return;
    }
    const from = locate(activeId);
    if (!from) return;
    let to: { categoryId: string; group: TypeGroup; index: number } | null = null;
    const list = parseListKey(overId);
    if (list) {
      const length =
        sections.find((s) => s.categoryId === list.categoryId)?.lists[list.group].length ?? 0;
      // Over the list itself: its end (the own list holds the channel already).
      to = {
        ...list,
        index: list.categoryId === from.section.categoryId ? Math.max(0, length - 1) : length,
      };
    } else {
      const target = locate(overId);
      if (target)
        to = { categoryId: target.section.categoryId, group: target.type, index: target.index };
    }
    if (!to) return;
    const drop = channelDrop(from.channel, from.section.categoryId, from.index, to);
    if (drop.kind === 'reorder')
      void page.quietly(() =>
        structureApi.updateChannel(g, from.channel._id, { position: drop.position }),
      );
    else if (drop.kind === 'move')
      setPendingMove({ channel: from.channel, categoryId: drop.categoryId });
  };

  const dialog = pendingMove && (
    <MoveChannelDialog
      keepText={keepText}
      onCancel={() => setPendingMove(null)}
      onChoose={(sync) => {
        const move = pendingMove;
        setPendingMove(null);
        void page.quietly(() =>
          structureApi.updateChannel(g, move.channel._id, {
            categoryId: move.categoryId,
            syncPermissions: sync,
          }),
        );
      }}
    />
  );
  return { onDragEnd, dialog };
}
