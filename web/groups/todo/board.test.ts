import { describe, expect, it } from 'vitest';
import { boardOf, moveColumn, moveTask, tasksOf } from './board';

const board = boardOf({
  todoCategories: [
    { _id: 'A', title: 'A', position: 0 },
    { _id: 'B', title: 'B', position: 1 },
    { _id: 'C', title: 'C', position: 2 },
  ],
  todoItems: [
    { _id: 'a1', title: 'a1', categoryId: 'A', position: 0 },
    { _id: 'a2', title: 'a2', categoryId: 'A', position: 1 },
    { _id: 'a3', title: 'a3', categoryId: 'A', position: 2 },
    { _id: 'b1', title: 'b1', categoryId: 'B', position: 0 },
  ],
});

describe('to-do moves', () => {
  it('a column moved renumbers every column and names only itself', () => {
    const moved = moveColumn(board, 'C', 0);
    expect(moved?.board.columns.map((c) => [c._id, c.position])).toEqual([
      ['C', 0],
      ['A', 1],
      ['B', 2],
    ]);
    expect(moved?.body).toEqual({ moveCategory: { id: 'C', position: 0 } });
  });

  it.each([
    ['within its column', 'a3', 'A', 0, 0, { A: ['a3', 'a1', 'a2'], B: ['b1'] }],
    ['to another column', 'a1', 'B', 0, 0, { A: ['a2', 'a3'], B: ['a1', 'b1'] }],
    ['into an empty column past its end', 'b1', 'C', 5, 0, { A: ['a1', 'a2', 'a3'], B: [], C: ['b1'] }],
  ])('a task moved %s', (_name, task, column, index, position, columns) => {
    const moved = moveTask(board, task, column, index);
    expect(moved?.body).toEqual({ moveItem: { id: task, categoryId: column, position } });
    for (const [columnId, tasks] of Object.entries(columns)) {
      const shown = tasksOf(moved!.board, columnId);
      expect(shown.map((t) => t._id)).toEqual(tasks);
      expect(shown.map((t) => t.position)).toEqual(tasks.map((_, i) => i));
    }
  });

  it('refuses unknown tasks and columns', () => {
    expect(moveTask(board, 'nope', 'A', 0)).toBeNull();
    expect(moveTask(board, 'a1', 'nope', 0)).toBeNull();
  });
});
