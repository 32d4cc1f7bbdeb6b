import { useDroppable } from '@dnd-kit/core';
import type { ReactNode } from 'react';
import type { TypeGroup } from './tree';

/** A section's type list as a drop target, so an empty list can receive a channel. */
export function DroppableList({
  id,
  group,
  children,
}: {
  id: string;
  group: TypeGroup;
  children: ReactNode;
}) {
  const { setNodeRef, isOver } = useDroppable({ id, data: { tag: `list:${group}` } });
  return (
    <div
      ref={setNodeRef}
      data-list={id}
      className={`min-h-[4px] rounded ${isOver ? 'bg-blue-500/10' : ''}`}
    >
      {children}
    </div>
  );
}
