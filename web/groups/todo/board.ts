/** A to-do board: columns and tasks, renumbered on screen after a drag. */
import { list, record, text } from '../../core/wire';
import { refId } from '../model';

export interface TodoColumn {
  _id: string;
  title: string;
  position: number;
}

export interface TodoTask {
  _id: string;
  title: string;
  categoryId: string;
  position: number;
  isCompleted: boolean;
}

export interface Board {
  columns: TodoColumn[];
  tasks: TodoTask[];
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function columnOf(value: unknown): TodoColumn {
  const c = record(value);
  return { _id: refId(c), title: text(c.title), position: num(c.position) };
}

export function taskOf(value: unknown): TodoTask {
  const t = record(value);
  return {
    _id: refId(t),
    title: text(t.title),
    categoryId: refId(t.categoryId),
    position: num(t.position),
    isCompleted: t.isCompleted === true,
  };
}

export function boardOf(body: unknown): Board {
  const b = record(body);
  return {
    columns: list(b.todoCategories).map(columnOf),
    tasks: list(b.todoItems).map(taskOf),
  };
}

export const sortedColumns = (board: Board) =>
  [...board.columns].sort((a, b) => a.position - b.position);

export const tasksOf = (board: Board, columnId: string) =>
  board.tasks.filter((t) => t.categoryId === columnId).sort((a, b) => a.position - b.position);

function moveInList<T>(items: readonly T[], from: number, to: number): T[] {
  const next = [...items];
  const [item] = next.splice(from, 1);
  next.splice(Math.max(0, Math.min(to, next.length)), 0, item);
  return next;
}

/**
 * A column moved: all columns renumbered 0..n−1 on screen; the service is told only which column
 * goes where, and places it in the order it holds (another member may have moved one meanwhile).
 */
export function moveColumn(board: Board, columnId: string, toIndex: number) {
  const ordered = sortedColumns(board);
  const from = ordered.findIndex((c) => c._id === columnId);
  if (from < 0) return null;
  const columns = moveInList(ordered, from, toIndex).map((c, position) => ({ ...c, position }));
  const position = columns.findIndex((c) => c._id === columnId);
  return {
    board: { ...board, columns },
    body: { moveCategory: { id: columnId, position } },
  };
}

/**
 * A task moved within its column or to another one: the columns it touched are renumbered on
 * screen (the task taking the new column); the service is told the task, its column and its index.
 */
export function moveTask(board: Board, taskId: string, toColumnId: string, toIndex: number) {
  const task = board.tasks.find((t) => t._id === taskId);
  if (!task || !board.columns.some((c) => c._id === toColumnId)) return null;
  const fromColumnId = task.categoryId;
  const source = tasksOf(board, fromColumnId).filter((t) => t._id !== taskId);
  const target = fromColumnId === toColumnId ? source : tasksOf(board, toColumnId);
  const placed = [...target];
  placed.splice(Math.max(0, Math.min(toIndex, placed.length)), 0, {
    ...task,
    categoryId: toColumnId,
  });
  const renumbered = new Map<string, TodoTask>();
  placed.forEach((t, position) =>
    renumbered.set(t._id, { ...t, categoryId: toColumnId, position }),
  );
  if (fromColumnId !== toColumnId) {
    source.forEach((t, position) => renumbered.set(t._id, { ...t, position }));
  }
  const tasks = board.tasks.map((t) => renumbered.get(t._id) ?? t);
  const position = renumbered.get(taskId)?.position ?? 0;
  return {
    board: { ...board, tasks },
    body: { moveItem: { id: taskId, categoryId: toColumnId, position } },
  };
}
