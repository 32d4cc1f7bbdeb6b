// To-do boards shared by several members: moves named by id and target index applied by the
// service in the order it holds, the board sent to the members who have it open, and the group's
// member count sent to its members when someone joins or is removed.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { nextEvent, startService, type TestService } from './helpers';

let service: TestService;
const people: Record<string, { id: string; token: string }> = {};
let groupId = '';

async function ok(method: string, path: string, who: string, body?: unknown, status = 200): Promise<any> {
  const answer = await service.request(method, path, { token: people[who].token, body });
  assert.equal(answer.status, status, `${method} ${path}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

/** A fresh board: columns by title, tasks by title in the first column. */
async function makeBoard(columns: string[], tasks: string[]) {
  const { channel } = await ok('POST', `/api/groups/${groupId}/channels`, 'owner', { channelName: 'pano', channelType: 'todo' }, 201);
  const path = `/api/groups/${groupId}/channels/${channel._id}/todo`;
  const columnIds: Record<string, string> = {};
  for (const title of columns) columnIds[title] = (await ok('POST', path, 'owner', { type: 'category', title }, 201)).category._id;
  const taskIds: Record<string, string> = {};
  for (const title of tasks)
    taskIds[title] = (await ok('POST', path, 'owner', { type: 'item', title, categoryId: columnIds[columns[0]] }, 201)).item._id;
  return { channelId: channel._id as string, path, columnIds, taskIds };
}

/** Task titles per column title, in stored order; checks positions run 0..n-1. */
function columnsOf(board: any): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const column of board.todoCategories) {
    const items = board.todoItems
      .filter((item: any) => item.categoryId === column._id)
      .sort((a: any, b: any) => a.position - b.position);
    assert.deepEqual(items.map((item: any) => item.position), items.map((_: unknown, i: number) => i));
    out[column.title] = items.map((item: any) => item.title);
  }
  return out;
}

type Move = [task: string, column: string, index: number];

/** The same rule the service follows, on titles: out of its column, into the target at the index. */
function apply(board: Record<string, string[]>, [task, column, index]: Move): Record<string, string[]> {
  const next: Record<string, string[]> = {};
  for (const [title, tasks] of Object.entries(board)) next[title] = tasks.filter((t) => t !== task);
  const target = next[column];
  const at = Math.max(0, Math.min(index, target.length));
  next[column] = [...target.slice(0, at), task, ...target.slice(at)];
  return next;
}

before(async () => {
  service = await startService();
  for (const name of ['owner', 'alice', 'bob', 'late']) {
    const answer = await service.register(name);
    people[name] = { id: answer.user._id, token: answer.token };
  }
  const created = await ok('POST', '/api/groups', 'owner', { groupName: 'Pano', isOpen: true }, 201);
  groupId = created.group._id;
  for (const name of ['alice', 'bob']) await ok('POST', `/api/groups/${groupId}/join`, name, {});
});

after(() => service.close());

describe('to-do moves made at once', () => {
  const cases: [string, Move, Move][] = [
    ['two members move the same task to different places', ['a', 'Yapılacak', 3], ['a', 'Bitti', 0]],
    ['two tasks swap ends of one column', ['a', 'Yapılacak', 3], ['d', 'Yapılacak', 0]],
    ['both take the same task to the other column', ['b', 'Bitti', 0], ['b', 'Bitti', 0]],
    ['two tasks into the other column at one index', ['a', 'Bitti', 0], ['c', 'Bitti', 0]],
    ['one moves in, one moves a neighbour within', ['b', 'Bitti', 0], ['c', 'Yapılacak', 0]],
    ['an index past the end is the end', ['a', 'Yapılacak', 99], ['b', 'Bitti', 7]],
  ];
  for (const [what, first, second] of cases) {
    test(what, async () => {
      const board = await makeBoard(['Yapılacak', 'Bitti'], ['a', 'b', 'c', 'd']);
      const before = columnsOf(await ok('GET', board.path, 'owner'));
      const send = ([task, column, index]: Move, who: string) =>
        ok('PATCH', board.path, who, {
          moveItem: { id: board.taskIds[task], categoryId: board.columnIds[column], position: index },
        });
      await Promise.all([send(first, 'alice'), send(second, 'bob')]);
      const after = columnsOf(await ok('GET', board.path, 'owner'));
      assert.deepEqual(Object.values(after).flat().sort(), ['a', 'b', 'c', 'd'], 'every task once');
      const serial = [apply(apply(before, first), second), apply(apply(before, second), first)];
      assert.ok(
        serial.some((order) => JSON.stringify(order) === JSON.stringify(after)),
        `${JSON.stringify(after)} is one of ${JSON.stringify(serial)}`,
      );
    });
  }

  test('columns move by id and index; an entry of another board is not found', async () => {
    const board = await makeBoard(['A', 'B', 'C'], []);
    const other = await makeBoard(['X'], ['x']);
    await Promise.all([
      ok('PATCH', board.path, 'owner', { moveCategory: { id: board.columnIds.A, position: 2 } }),
      ok('PATCH', board.path, 'owner', { moveCategory: { id: board.columnIds.C, position: 0 } }),
    ]);
    const titles = (await ok('GET', board.path, 'owner')).todoCategories
      .sort((a: any, b: any) => a.position - b.position)
      .map((c: any) => c.title);
    assert.ok(['C,B,A', 'B,C,A'].includes(titles.join(',')), titles.join(','));
    const foreign = await service.request('PATCH', board.path, {
      token: people.alice.token,
      body: { moveItem: { id: other.taskIds.x, categoryId: board.columnIds.A, position: 0 } },
    });
    assert.equal(foreign.status, 404);
    const members = await service.request('PATCH', board.path, {
      token: people.alice.token,
      body: { moveCategory: { id: board.columnIds.A, position: 0 } },
    });
    assert.equal(members.status, 403, 'columns are moved by managers only');
  });
});

describe('live boards and counts', () => {
  test('a change reaches the members showing the board, as the service holds it', async () => {
    const board = await makeBoard(['Yapılacak'], ['a']);
    const { socket: open } = await service.signedInSocket(people.alice.token);
    const { socket: elsewhere } = await service.signedInSocket(people.bob.token);
    const joined = await open.timeout(5000).emitWithAck('channel-join', { groupId, channelId: board.channelId });
    assert.deepEqual(joined, { ok: true });
    let strayed = false;
    elsewhere.on('group-todo-board', () => (strayed = true));

    const ticked = nextEvent(open, 'group-todo-board', (p) => p.todoItems.some((i: any) => i.isCompleted));
    await ok('PATCH', board.path, 'bob', { toggleItem: board.taskIds.a });
    const payload = await ticked;
    assert.equal(payload.groupId, groupId);
    assert.equal(payload.channelId, board.channelId);

    const added = nextEvent(open, 'group-todo-board', (p) => p.todoItems.length === 2);
    await ok('POST', board.path, 'owner', { type: 'item', title: 'b', categoryId: board.columnIds.Yapılacak }, 201);
    await added;
    const removed = nextEvent(open, 'group-todo-board', (p) => p.todoItems.length === 1);
    await ok('DELETE', board.path, 'owner', { type: 'item', id: board.taskIds.a });
    assert.deepEqual((await removed).todoItems.map((i: any) => i.title), ['b']);
    assert.equal(strayed, false, 'a member without the board open gets nothing');
    open.disconnect();
    elsewhere.disconnect();
  });

  test('members hear the count when someone joins and when someone is kicked', async () => {
    const { socket } = await service.signedInSocket(people.alice.token);
    const joined = nextEvent(socket, 'group-member-count', (p) => p.groupId === groupId && p.memberCount === 4);
    await ok('POST', `/api/groups/${groupId}/join`, 'late', {});
    await joined;
    const kicked = nextEvent(socket, 'group-member-count', (p) => p.groupId === groupId && p.memberCount === 3);
    await ok('POST', `/api/groups/${groupId}/kick`, 'owner', { targetUserId: people.late.id });
    await kicked;
    socket.disconnect();
  });
});
