import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { GripVertical } from 'lucide-react';
import type { ReactNode } from 'react';
import type { DragData } from './dnd';

export interface SortableRowProps {
  id: string;
  /** Without a handle the row cannot be dragged (no permission, or the "everyone" role). */
  handle: boolean;
  children: ReactNode;
  className?: string;
  testId?: string;
  data?: DragData;
}

/**
 * A row dragged by its "Taşı" handle: the pointer drags it, and from the keyboard Space or Enter
 * lifts it, the arrows move it, Space or Enter drops it and Escape puts it back.
 */
export function SortableRow({
  id,
  handle,
  children,
  className = '',
  testId,
  data,
}: SortableRowProps) {
  const {
    attributes,
    listeners,
    setNodeRef,
    setActivatorNodeRef,
    transform,
    transition,
    isDragging,
  } = useSortable({ id, disabled: !handle, data });
  return (
    <div
      ref={setNodeRef}
      data-testid={testId}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      className={`group/row flex items-center ${isDragging ? 'z-10 opacity-60' : ''} ${className}`}
    >
      {handle && (
        <button
          type="button"
          ref={setActivatorNodeRef}
          title="Taşı"
          aria-label="Taşı"
          className="cursor-grab rounded p-0.5 text-gray-400 hover:text-gray-200 focus:text-gray-200 focus:outline focus:outline-1 focus:outline-blue-400"
          {...attributes}
          {...listeners}
        >
          <GripVertical size={12} />
        </button>
      )}
      {children}
    </div>
  );
}
