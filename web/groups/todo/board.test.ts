import { describe, expect, it } from 'vitest';
import { boardOf, moveColumn, moveTask } from './board';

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

describe('to-do renumbering', () => {
  it('a column moved renumbers every column', () => {
    expect(moveColumn(board, 'C', 0)?.body).toEqual({
      categories: [
        { _id: 'C', position: 0 },
        { _id: 'A', position: 1 },
        { _id: 'B', position: 2 },
      ],
    });
  });

  it.each([
    [
      'within its column: that column only',
      'a3',
      'A',
      0,
      [
        { _id: 'a3', position: 0, categoryId: 'A' },
        { _id: 'a1', position: 1, categoryId: 'A' },
        { _id: 'a2', position: 2, categoryId: 'A' },
      ],
    ],
    [
      'to another column: both columns in one list',
      'a1',
      'B',
      0,
      [
        { _id: 'a1', position: 0, categoryId: 'B' },
        { _id: 'b1', position: 1, categoryId: 'B' },
        { _id: 'a2', position: 0, categoryId: 'A' },
        { _id: 'a3', position: 1, categoryId: 'A' },
      ],
    ],
    ['into an empty column', 'b1', 'C', 5, [{ _id: 'b1', position: 0, categoryId: 'C' }]],
  ])('a task moved %s', (_name, task, column, index, items) => {
    const moved = moveTask(board, task, column, index);
    expect(moved?.body.items).toEqual(items);
    expect(moved?.board.tasks.find((t) => t._id === task)?.categoryId).toBe(column);
  });

  it('refuses unknown tasks and columns', () => {
    expect(moveTask(board, 'nope', 'A', 0)).toBeNull();
    expect(moveTask(board, 'a1', 'nope', 0)).toBeNull();
  });
});
