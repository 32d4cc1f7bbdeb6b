import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { initialFields, useAppStore } from '../../core/store';
import { groupOf } from '../model';
import { GroupMemberSidebar } from './GroupMemberSidebar';
import { fakeGroupPage } from './fakeGroupPage';
import { GroupPageContext } from './groupPage';

const MEMBERS = 500;

const group = groupOf({
  _id: 'g1',
  groupName: 'Kalabalık',
  creatorId: 'u0',
  members: Array.from({ length: MEMBERS }, (_, i) => ({
    _id: `m${i}`,
    memberID: { _id: `u${i}`, name: `Üye ${String(i).padStart(3, '0')}` },
    roles: [],
  })),
  roles: [],
  channels: [],
  categories: [],
});

const page = fakeGroupPage(group, { ownId: 'u0', isCreator: true });

// The test document lays nothing out, so scroll positions are kept per element here.
const scrolled = new WeakMap<Element, number>();
const scrollTop = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTop')!;
beforeEach(() => {
  useAppStore.setState({ ...initialFields(), user: { _id: 'u0', name: 'Üye 000' }, token: 'tok' });
  Object.defineProperty(Element.prototype, 'scrollTop', {
    configurable: true,
    get(this: Element) {
      return scrolled.get(this) ?? 0;
    },
    set(this: Element, value: number) {
      scrolled.set(this, value);
    },
  });
});
afterEach(() => {
  cleanup();
  Object.defineProperty(Element.prototype, 'scrollTop', scrollTop);
});

// A row reads the avatar's letter, then the name.
const nameOf = (row: Element | null) => row?.textContent?.match(/Üye \d{3}/)?.[0];
const rowNames = () => screen.getAllByTestId('member-row').map(nameOf);

describe('a large member list', () => {
  it('counts every member but renders only the rows in sight', () => {
    render(
      <GroupPageContext.Provider value={page}>
        <GroupMemberSidebar />
      </GroupPageContext.Provider>,
    );
    expect(screen.getByTestId('member-count').textContent).toBe(`— ${MEMBERS}`);
    const shown = rowNames();
    expect(shown[0]).toBe('Üye 000');
    expect(shown.length).toBeGreaterThan(10);
    expect(shown.length).toBeLessThan(MEMBERS / 5);
  });

  it('reaches any member by keyboard, rendering and focusing it', () => {
    render(
      <GroupPageContext.Provider value={page}>
        <GroupMemberSidebar />
      </GroupPageContext.Provider>,
    );
    const first = screen.getAllByTestId('member-row')[0]!;
    first.focus();
    fireEvent.keyDown(first, { key: 'End' });
    expect(nameOf(document.activeElement)).toBe('Üye 499');
    expect(rowNames()).not.toContain('Üye 000');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(nameOf(document.activeElement)).toBe('Üye 498');
    fireEvent.keyDown(document.activeElement!, { key: 'Home' });
    expect(nameOf(document.activeElement)).toBe('Üye 000');
  });

  it('shows the rows where the list is scrolled to', () => {
    render(
      <GroupPageContext.Provider value={page}>
        <GroupMemberSidebar />
      </GroupPageContext.Provider>,
    );
    const list = screen.getByTestId('member-list');
    list.scrollTop = 250 * 44;
    fireEvent.scroll(list);
    expect(rowNames()).toContain('Üye 250');
    expect(rowNames()).not.toContain('Üye 000');
  });
});
