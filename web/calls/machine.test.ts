import { describe, expect, it } from 'vitest';
import { callTransition, shownView, type CallEffect, type CallEvent } from './machine';
import { EMPTY_SLOTS, type CallSlots } from './types';

const ME = { id: 'me', name: 'Deniz', image: 'uploads/me.png' };
const ayla = { callerId: 'ayla', callerName: 'Ayla', callerImage: 'a.png', isVideoCall: true };
const cem = { callerId: 'cem', callerName: 'Cem', isVideoCall: false };
const toBora = {
  remoteUserId: 'bora',
  remoteName: 'Bora',
  remoteImage: 'b.png',
  isVideoCall: true,
};

const tone = (t: 'incoming' | 'outgoing', play: boolean): CallEffect => ({
  type: 'tone',
  tone: t,
  play,
});
const OFF = [tone('incoming', false), tone('outgoing', false)];

/** Runs events from a start and records the slots and effects after each. */
function run(start: CallSlots, events: CallEvent[]) {
  let slots = start;
  return events.map((event) => {
    const next = callTransition(slots, event);
    slots = next.slots;
    return next;
  });
}

const ringingIn: CallSlots = { ...EMPTY_SLOTS, incoming: ayla };
const ringingOut: CallSlots = { ...EMPTY_SLOTS, outgoing: toBora };
const inCallAsCallee: CallSlots = {
  ...EMPTY_SLOTS,
  active: {
    isCaller: false,
    remoteUserId: 'ayla',
    remoteName: 'Ayla',
    remoteImage: 'a.png',
    isVideoCall: true,
  },
  minimised: true,
};
const inCallAsCaller: CallSlots = {
  ...EMPTY_SLOTS,
  active: {
    isCaller: true,
    remoteUserId: 'bora',
    remoteName: 'Bora',
    remoteImage: 'b.png',
    isVideoCall: true,
  },
};

describe('call transitions', () => {
  const scripts: {
    name: string;
    start: CallSlots;
    events: CallEvent[];
    after: Partial<CallSlots>[];
    effects: CallEffect[][];
  }[] = [
    {
      name: 'placing a call rings out and asks the service',
      start: EMPTY_SLOTS,
      events: [{ type: 'request', request: toBora, self: { id: 'me', name: '' } }],
      after: [{ outgoing: toBora }],
      effects: [
        [
          tone('outgoing', true),
          {
            type: 'emit',
            event: 'initiate-call',
            payload: {
              receiverId: 'bora',
              callerId: 'me',
              isVideoCall: true,
              callerName: 'Kullanıcı',
              callerImage: undefined,
            },
          },
          { type: 'clear-pending-request' },
        ],
      ],
    },
    {
      name: 'a second incoming call keeps the first caller and restarts the tone',
      start: EMPTY_SLOTS,
      events: [
        { type: 'incoming-call', call: ayla },
        { type: 'incoming-call', call: cem },
      ],
      after: [{ incoming: ayla }, { incoming: ayla }],
      effects: [[tone('incoming', true)], [tone('incoming', true)]],
    },
    {
      name: 'accepting opens the call screen full-window as callee',
      start: { ...ringingIn, minimised: true },
      events: [
        { type: 'accept', self: ME },
        { type: 'accept', self: ME },
      ],
      after: [
        { incoming: null, active: inCallAsCallee.active, minimised: false },
        { active: inCallAsCallee.active },
      ],
      effects: [
        [
          tone('incoming', false),
          {
            type: 'emit',
            event: 'accept-call',
            payload: { callerId: 'ayla', recipientName: 'Deniz' },
          },
        ],
        [],
      ],
    },
    {
      name: 'rejecting tells the caller once',
      start: ringingIn,
      events: [{ type: 'reject' }, { type: 'reject' }],
      after: [{ incoming: null }, { incoming: null }],
      effects: [
        [
          { type: 'emit', event: 'reject-call', payload: { callerId: 'ayla' } },
          tone('incoming', false),
        ],
        [],
      ],
    },
    {
      name: 'cancelling an outgoing call ends it at the service',
      start: ringingOut,
      events: [{ type: 'cancel-outgoing' }],
      after: [{ outgoing: null }],
      effects: [
        [
          { type: 'emit', event: 'end-call', payload: { targetUserId: 'bora' } },
          tone('outgoing', false),
        ],
      ],
    },
    {
      name: '"call-accepted" from the callee opens the call as caller, once',
      start: { ...ringingOut, incoming: cem },
      events: [
        { type: 'call-accepted', recipientId: 'bora', recipientName: '' },
        { type: 'call-accepted', recipientId: 'bora', recipientName: 'Bora 2' },
      ],
      after: [
        { outgoing: null, incoming: null, active: inCallAsCaller.active },
        { active: inCallAsCaller.active },
      ],
      effects: [OFF, []],
    },
    {
      name: '"call-accepted" without an outgoing call opens nothing',
      start: ringingIn,
      events: [{ type: 'call-accepted', recipientId: 'ayla', recipientName: 'Ayla' }],
      after: [{ incoming: ayla, active: null }],
      effects: [[]],
    },
    {
      name: '"call-accepted" naming another user than the one called opens nothing',
      start: ringingOut,
      events: [{ type: 'call-accepted', recipientId: 'mallory', recipientName: 'Bora' }],
      after: [{ outgoing: toBora, active: null }],
      effects: [[]],
    },
    {
      name: '"call-rejected" dismisses only the outgoing view',
      start: { ...ringingOut, incoming: ayla },
      events: [{ type: 'call-rejected' }],
      after: [{ outgoing: null, incoming: ayla }],
      effects: [OFF],
    },
    {
      name: '"call-timeout" dismisses both ringing views',
      start: { ...ringingOut, incoming: ayla },
      events: [{ type: 'call-timeout' }],
      after: [{ outgoing: null, incoming: null }],
      effects: [OFF],
    },
    {
      name: '"call-timeout" of another caller leaves the pending call ringing',
      start: { ...ringingOut, incoming: ayla },
      events: [
        { type: 'call-timeout', peerId: 'cem' },
        { type: 'call-timeout', peerId: 'ayla' },
      ],
      after: [
        { outgoing: toBora, incoming: ayla },
        { outgoing: toBora, incoming: null },
      ],
      effects: [[], [tone('incoming', false)]],
    },
    {
      name: '"call-ended" closes the outgoing view and the call screen and leaves I, silent',
      start: { ...inCallAsCaller, incoming: ayla, outgoing: toBora, minimised: true },
      events: [{ type: 'call-ended' }],
      after: [{ outgoing: null, active: null, incoming: ayla, minimised: false }],
      effects: [OFF],
    },
    {
      name: '"call-ended" naming someone else leaves the open call alone',
      start: inCallAsCaller,
      events: [{ type: 'call-ended', peerId: 'ayla' }],
      after: [{ active: inCallAsCaller.active }],
      effects: [[]],
    },
    {
      name: 'answered elsewhere with the own connection id changes nothing',
      start: ringingIn,
      events: [
        {
          type: 'call-answered-elsewhere',
          callerId: 'ayla',
          acceptedSocketId: 's1',
          ownSocketId: 's1',
        },
      ],
      after: [{ incoming: ayla }],
      effects: [[]],
    },
    {
      name: 'answered elsewhere with another id stops the matching incoming view',
      start: ringingIn,
      events: [
        {
          type: 'call-answered-elsewhere',
          callerId: 'cem',
          acceptedSocketId: 's2',
          ownSocketId: 's1',
        },
        {
          type: 'call-answered-elsewhere',
          callerId: 'ayla',
          acceptedSocketId: 's2',
          ownSocketId: 's1',
        },
      ],
      after: [{ incoming: ayla }, { incoming: null }],
      effects: [[], OFF],
    },
    {
      name: 'answered elsewhere closes a callee call screen, never a caller one',
      start: inCallAsCallee,
      events: [
        {
          type: 'call-answered-elsewhere',
          callerId: 'ayla',
          acceptedSocketId: 's2',
          ownSocketId: 's1',
        },
      ],
      after: [{ active: null, minimised: false }],
      effects: [OFF],
    },
    {
      name: 'answered elsewhere leaves a caller call screen with the same user',
      start: { ...inCallAsCaller, active: { ...inCallAsCaller.active!, remoteUserId: 'ayla' } },
      events: [
        {
          type: 'call-answered-elsewhere',
          callerId: 'ayla',
          acceptedSocketId: 's2',
          ownSocketId: 's1',
        },
      ],
      after: [{ active: { ...inCallAsCaller.active!, remoteUserId: 'ayla' } }],
      effects: [[]],
    },
    {
      name: 'an incoming call during an open call rings, and shows once the screen closes',
      start: inCallAsCaller,
      events: [{ type: 'incoming-call', call: ayla }, { type: 'screen-ended' }],
      after: [
        { incoming: ayla, active: inCallAsCaller.active },
        { incoming: ayla, active: null },
      ],
      effects: [[tone('incoming', true)], []],
    },
    {
      name: 'leaving the call ends it at the service once',
      start: inCallAsCallee,
      events: [{ type: 'leave' }, { type: 'leave' }],
      after: [{ active: null, minimised: false }, { active: null }],
      effects: [[{ type: 'emit', event: 'end-call', payload: { targetUserId: 'ayla' } }], []],
    },
  ];

  it.each(scripts)('$name', ({ start, events, after, effects }) => {
    const steps = run(start, events);
    steps.forEach((step, index) => {
      expect(step.slots).toMatchObject(after[index]);
      expect(step.effects).toEqual(effects[index]);
    });
  });

  it('shows the call screen over a ringing view, and a ringing view once it closes', () => {
    expect(shownView({ ...inCallAsCaller, incoming: ayla })).toBe('call');
    expect(shownView({ ...ringingOut, incoming: ayla })).toBe('incoming');
    expect(shownView(ringingOut)).toBe('outgoing');
    expect(shownView(EMPTY_SLOTS)).toBeNull();
  });
});
