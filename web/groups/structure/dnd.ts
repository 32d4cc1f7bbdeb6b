/**
 * Sensors and rules shared by every sortable list of the group page. Each draggable names the
 * tags it may land on and each drop target its tag, so a channel can only reach lists of its own
 * type group, a column only columns, and so on, by pointer and by keyboard alike.
 */
import {
  closestCenter,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type Announcements,
  type CollisionDetection,
  type DroppableContainer,
  type KeyboardCoordinateGetter,
} from '@dnd-kit/core';
import { sortableKeyboardCoordinates } from '@dnd-kit/sortable';
import type { GroupChannel } from '../model';
import { typeGroupOf } from './tree';

export interface DragData {
  tag: string;
  /** Tags this item may be dropped on (draggables only). */
  accepts?: readonly string[];
}

function accepted(activeData: unknown, container: DroppableContainer): boolean {
  const accepts = (activeData as DragData | undefined)?.accepts;
  const tag = (container.data.current as DragData | undefined)?.tag;
  return !accepts || (tag !== undefined && accepts.includes(tag));
}

export const collisionByTag: CollisionDetection = (args) =>
  closestCenter({
    ...args,
    droppableContainers: args.droppableContainers.filter((c) =>
      accepted(args.active.data.current, c),
    ),
  });

const keyboardByTag: KeyboardCoordinateGetter = (event, args) => {
  const { context } = args;
  const activeData = context.active?.data.current;
  const all = context.droppableContainers;
  // A view of the map, not a copy: the map's own methods need the real map as `this`.
  const filtered = {
    get: (id) => all.get(id),
    getNodeFor: (id) => all.getNodeFor(id),
    toArray: () => all.toArray(),
    getEnabled: () => all.getEnabled().filter((c) => accepted(activeData, c)),
  } as Pick<typeof all, 'get' | 'getNodeFor' | 'toArray' | 'getEnabled'> as typeof all;
  return sortableKeyboardCoordinates(event, {
    ...args,
    context: { ...context, droppableContainers: filtered },
  });
};

export function useGroupSensors() {
  return useSensors(
    // A short move first, so a click on the handle is not a drag.
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: keyboardByTag }),
  );
}

export const dragAnnouncements: Announcements = {
  onDragStart: () =>
    'Taşınıyor. Yön tuşlarıyla taşıyın, Boşluk veya Enter ile bırakın, Escape ile vazgeçin.',
  onDragOver: () => undefined,
  onDragEnd: ({ over }) => (over ? 'Bırakıldı.' : 'Taşıma iptal edildi.'),
  onDragCancel: () => 'Taşıma iptal edildi.',
};

export const dragAccessibility = {
  announcements: dragAnnouncements,
  screenReaderInstructions: { draggable: 'Taşımak için Boşluk veya Enter tuşuna basın.' },
};

export const CATEGORY_PREFIX = 'cat:';

export const categoryDragData: DragData = { tag: 'category', accepts: ['category'] };

export function channelDragData(channel: GroupChannel): DragData {
  const group = typeGroupOf(channel.channelType);
  return { tag: `channel:${group}`, accepts: [`channel:${group}`, `list:${group}`] };
}
