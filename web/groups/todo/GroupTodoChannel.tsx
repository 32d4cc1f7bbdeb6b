import { DndContext, useDroppable, type DragEndEvent } from '@dnd-kit/core';
import {
  SortableContext,
  horizontalListSortingStrategy,
  verticalListSortingStrategy,
} from '@dnd-kit/sortable';
import { CheckSquare, Loader2, Plus } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { realtime, useRealtimeEvent } from '../../core/realtime';
import { idText } from '../../core/wire';
import { errorStatusOf, failureText, groupPath, groupRequest } from '../api';
import type { GroupChannel } from '../model';
import { useGroupPage } from '../page/groupPage';
import { collisionByTag, dragAccessibility, useGroupSensors } from '../structure/dnd';
import { RenameField } from '../structure/InlineForm';
import { SortableRow } from '../structure/SortableRow';
import {
  boardOf,
  columnOf,
  moveColumn,
  moveTask,
  sortedColumns,
  taskOf,
  tasksOf,
  type Board,
} from './board';

const COL = 'col:';
const LIST = 'tasks:';
const columnDrag = { tag: 'column', accepts: ['column'] };
const taskDrag = { tag: 'task', accepts: ['task', 'tasklist'] };

function TaskList({ columnId, children }: { columnId: string; children: ReactNode }) {
  const { setNodeRef, isOver } = useDroppable({ id: LIST + columnId, data: { tag: 'tasklist' } });
  return (
    <div
      ref={setNodeRef}
      data-over={isOver || undefined}
      className={`min-h-[2rem] space-y-1 rounded ${isOver ? 'bg-blue-500/10' : ''}`}
    >
      {children}
    </div>
  );
}

type Editing = { kind: 'column' | 'task'; id: string } | null;

/** A to-do board: columns and tasks. Toggles and drags stay applied even when their request fails. */
export function GroupTodoChannel({ channel }: { channel: GroupChannel }) {
  const page = useGroupPage();
  const path = groupPath(page.group._id, 'channels', channel._id, 'todo');
  const manage = page.perms.manageChannels !== false;
  const sensors = useGroupSensors();
  const [board, setBoard] = useState<Board | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [addingTo, setAddingTo] = useState<string | null>(null);
  const [addingColumn, setAddingColumn] = useState(false);
  const [title, setTitle] = useState('');
  const [editing, setEditing] = useState<Editing>(null);

  const load = useCallback(
    () =>
      groupRequest('get', path).then(
        (body) => {
          setBoard(boardOf(body));
          setError(null);
          setLoading(false);
        },
        (e: unknown) => {
          setError(
            errorStatusOf(e) === 404
              ? 'Bu grupta “Yapılacaklar” özelliği aktif değil veya bu kanalın yapılacak verisi bulunamadı (404).'
              : failureText(e, 'Yapılacaklar yüklenemedi'),
          );
          setLoading(false);
        },
      ),
    [path],
  );
  useEffect(() => {
    void load();
  }, [load]);

  // Everyone's changes arrive as the service's whole board while this one is open.
  const groupId = page.group._id;
  useEffect(() => {
    const room = { groupId, channelId: channel._id };
    realtime.emit('channel-join', room);
    return () => {
      realtime.emit('channel-leave', room);
    };
  }, [groupId, channel._id]);
  useRealtimeEvent('group-todo-board', (payload) => {
    if (idText(payload.groupId) !== groupId || idText(payload.channelId) !== channel._id) return;
    setBoard(boardOf(payload));
    setError(null);
    setLoading(false);
  });

  const patch = (body: unknown) => groupRequest('patch', path, body).catch(() => undefined);

  if (loading && !board)
    return (
      <div className="flex h-full items-center justify-center">
        <Loader2 className="animate-spin" aria-label="Yükleniyor" />
      </div>
    );
  if (error || !board)
    return (
      <div className="p-6" data-testid="todo-error">
        <h3 className="text-lg font-semibold">Yapılacaklar yüklenemedi</h3>
        <p className="text-sm text-gray-500">{error}</p>
        <button
          type="button"
          className="mt-2 rounded bg-blue-600 px-3 py-1.5 text-sm text-white"
          onClick={() => {
            setLoading(true);
            setError(null);
            void load();
          }}
        >
          Tekrar dene
        </button>
      </div>
    );

  const columns = sortedColumns(board);

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (!over || active.id === over.id) return;
    const activeId = String(active.id);
    const overId = String(over.id);
    if (activeId.startsWith(COL)) {
      const to = columns.findIndex((c) => COL + c._id === overId);
      const moved = to >= 0 ? moveColumn(board, activeId.slice(COL.length), to) : null;
      if (moved) {
        setBoard(moved.board);
        void patch(moved.body);
      }
      return;
    }
    let columnId: string;
    let index: number;
    if (overId.startsWith(LIST)) {
      columnId = overId.slice(LIST.length);
      index = tasksOf(board, columnId).filter((t) => t._id !== activeId).length;
    } else {
      const target = board.tasks.find((t) => t._id === overId);
      if (!target) return;
      columnId = target.categoryId;
      index = tasksOf(board, columnId).findIndex((t) => t._id === overId);
    }
    const moved = moveTask(board, activeId, columnId, index);
    if (moved) {
      setBoard(moved.board);
      void patch(moved.body);
    }
  };

  const toggle = (taskId: string) => {
    setBoard(
      (b) =>
        b && {
          ...b,
          tasks: b.tasks.map((t) => (t._id === taskId ? { ...t, isCompleted: !t.isCompleted } : t)),
        },
    );
    void patch({ toggleItem: taskId });
  };

  const create = async (
    body: { type: 'category'; title: string } | { type: 'item'; title: string; categoryId: string },
  ) => {
    try {
      const answer = await groupRequest('post', path, body);
      setBoard((b) => {
        if (!b) return b;
        if (body.type === 'category')
          return { ...b, columns: [...b.columns, columnOf(answer.category)] };
        return { ...b, tasks: [...b.tasks, taskOf(answer.item)] };
      });
    } catch {
      // Nothing is shown that the server did not store.
    }
  };

  const rename = async (kind: 'column' | 'task', id: string, newTitle: string) => {
    try {
      await groupRequest(
        'patch',
        path,
        kind === 'column'
          ? { renameCategory: { id, title: newTitle } }
          : { editItem: { id, title: newTitle } },
      );
      setBoard(
        (b) =>
          b &&
          (kind === 'column'
            ? {
                ...b,
                columns: b.columns.map((c) => (c._id === id ? { ...c, title: newTitle } : c)),
              }
            : { ...b, tasks: b.tasks.map((t) => (t._id === id ? { ...t, title: newTitle } : t)) }),
      );
    } catch {
      // The old title stays.
    }
  };

  const remove = async (type: 'category' | 'item', id: string) => {
    try {
      await groupRequest('delete', path, { type, id });
      setBoard(
        (b) =>
          b &&
          (type === 'category'
            ? {
                columns: b.columns.filter((c) => c._id !== id),
                tasks: b.tasks.filter((t) => t.categoryId !== id),
              }
            : { ...b, tasks: b.tasks.filter((t) => t._id !== id) }),
      );
    } catch {
      // Still there on the server, so still shown.
    }
  };

  const addForm = (
    placeholder: string,
    submit: string,
    onSubmit: (t: string) => void,
    onCancel: () => void,
  ) => (
    <div className="space-y-1">
      <input
        autoFocus
        value={title}
        placeholder={placeholder}
        maxLength={200}
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && title.trim()) {
            onSubmit(title.trim());
            setTitle('');
          }
          if (e.key === 'Escape') {
            onCancel();
            setTitle('');
          }
        }}
        className="w-full rounded bg-white px-2 py-1 text-sm dark:bg-gray-900"
      />
      <div className="flex gap-1 text-xs">
        <button
          type="button"
          className="rounded bg-blue-600 px-2 py-0.5 text-white"
          onClick={() => {
            if (title.trim()) {
              onSubmit(title.trim());
              setTitle('');
            }
          }}
        >
          {submit}
        </button>
        <button
          type="button"
          className="rounded px-2 py-0.5"
          onClick={() => {
            onCancel();
            setTitle('');
          }}
        >
          İptal
        </button>
      </div>
    </div>
  );

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="todo-channel">
      <header className="flex items-center gap-2 border-b border-gray-200 px-4 py-2 dark:border-white/10">
        <CheckSquare size={18} />
        <span className="font-semibold">{channel.channelName}</span>
        {channel.channelDescription && (
          <span className="text-sm text-gray-500">{channel.channelDescription}</span>
        )}
      </header>
      <div className="flex min-h-0 flex-1 gap-3 overflow-x-auto p-4">
        <DndContext
          sensors={sensors}
          collisionDetection={collisionByTag}
          onDragEnd={onDragEnd}
          accessibility={dragAccessibility}
        >
          <SortableContext
            items={columns.map((c) => COL + c._id)}
            strategy={horizontalListSortingStrategy}
          >
            {columns.map((column) => {
              const tasks = tasksOf(board, column._id);
              return (
                <SortableRow
                  key={column._id}
                  id={COL + column._id}
                  handle={manage}
                  data={columnDrag}
                  className="!items-start"
                  testId="todo-column"
                >
                  <section
                    className="w-64 shrink-0 rounded-lg bg-gray-100 p-2 dark:bg-white/5"
                    data-column-title={column.title}
                  >
                    <div className="mb-2 flex items-center gap-1">
                      {editing?.kind === 'column' && editing.id === column._id ? (
                        <RenameField
                          initial={column.title}
                          onCancel={() => setEditing(null)}
                          onSave={(t) => {
                            setEditing(null);
                            void rename('column', column._id, t);
                          }}
                        />
                      ) : (
                        <h3
                          className="min-w-0 flex-1 truncate font-semibold"
                          onDoubleClick={() =>
                            manage && setEditing({ kind: 'column', id: column._id })
                          }
                        >
                          {column.title}
                        </h3>
                      )}
                      <span className="text-xs text-gray-500">{tasks.length}</span>
                      {manage && (
                        <button
                          type="button"
                          title="Sütunu sil"
                          aria-label="Sütunu sil"
                          onClick={() => void remove('category', column._id)}
                        >
                          ✕
                        </button>
                      )}
                    </div>
                    <SortableContext
                      items={tasks.map((t) => t._id)}
                      strategy={verticalListSortingStrategy}
                    >
                      <TaskList columnId={column._id}>
                        {tasks.map((task) => (
                          <SortableRow
                            key={task._id}
                            id={task._id}
                            handle
                            data={taskDrag}
                            className="rounded bg-white p-1.5 dark:bg-gray-900"
                            testId="todo-task"
                          >
                            <input
                              type="checkbox"
                              aria-label={task.title}
                              checked={task.isCompleted}
                              onChange={() => toggle(task._id)}
                              className="mx-1"
                            />
                            {editing?.kind === 'task' && editing.id === task._id ? (
                              <RenameField
                                initial={task.title}
                                onCancel={() => setEditing(null)}
                                onSave={(t) => {
                                  setEditing(null);
                                  void rename('task', task._id, t);
                                }}
                              />
                            ) : (
                              <span
                                className={`min-w-0 flex-1 break-words text-sm ${task.isCompleted ? 'text-gray-400 line-through' : ''}`}
                                onDoubleClick={() =>
                                  manage && setEditing({ kind: 'task', id: task._id })
                                }
                              >
                                {task.title}
                              </span>
                            )}
                            {manage && (
                              <button
                                type="button"
                                title="Görevi sil"
                                aria-label="Görevi sil"
                                className="text-xs"
                                onClick={() => void remove('item', task._id)}
                              >
                                ✕
                              </button>
                            )}
                          </SortableRow>
                        ))}
                      </TaskList>
                    </SortableContext>
                    {manage &&
                      (addingTo === column._id ? (
                        addForm(
                          'Görev başlığı…',
                          'Ekle',
                          (t) => void create({ type: 'item', title: t, categoryId: column._id }),
                          () => setAddingTo(null),
                        )
                      ) : (
                        <button
                          type="button"
                          className="mt-2 flex items-center gap-1 text-sm text-gray-500"
                          onClick={() => {
                            setAddingColumn(false);
                            setAddingTo(column._id);
                          }}
                        >
                          <Plus size={14} /> Görev ekle
                        </button>
                      ))}
                  </section>
                </SortableRow>
              );
            })}
          </SortableContext>
        </DndContext>
        {manage && (
          <div className="w-64 shrink-0">
            {addingColumn ? (
              addForm(
                'Sütun adı…',
                'Sütun ekle',
                (t) => void create({ type: 'category', title: t }),
                () => setAddingColumn(false),
              )
            ) : (
              <button
                type="button"
                className="flex items-center gap-1 rounded-lg bg-gray-100 p-2 text-sm text-gray-500 dark:bg-white/5"
                onClick={() => {
                  setAddingTo(null);
                  setAddingColumn(true);
                }}
              >
                <Plus size={14} /> Sütun ekle
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
