import { describe, expect, it } from 'vitest';
import {
  appendArrived,
  applyExpired,
  applyReadUpdate,
  applyStatusUpdate,
  deliveryMark,
  expireDue,
  fillReplyQuotes,
  forwardBody,
  nextExpiry,
  optimisticEntry,
  removeById,
  restoredComposerText,
  sentMessageOf,
  settleEcho,
} from './messageState';
import { messageIdOf, type DirectMessage } from './types';

const ME = 'me';
const PEER = 'peer';

function echo(text = 'merhaba', now = 1000): DirectMessage {
  return optimisticEntry({
    text,
    ownId: ME,
    peerId: PEER,
    reply: null,
    isSingleUse: false,
    expirySeconds: null,
    now,
  });
}

function stored(id: string, text = 'merhaba'): DirectMessage {
  return { _id: id, id, senderId: ME, receiverId: PEER, content: text, status: 'sent' };
}

const ids = (list: DirectMessage[]) => list.map(messageIdOf);

describe('sending with a local echo', () => {
  it.each([
    ['success without the message', { success: true }],
    ['message without an id', { success: true, message: { content: 'x' } }],
    ['message that is not a record', { success: true, message: 'ok' }],
    ['empty body', ''],
  ])('a 2xx answer counts as a failure: %s', (_name, body) => {
    expect(sentMessageOf(body)).toBeNull();
  });

  it('takes the stored message from an answer that carries one', () => {
    expect(messageIdOf(sentMessageOf({ success: true, message: stored('m1') }))).toBe('m1');
  });

  it('a failed send removes the echo and gives the text back without losing newer typing', () => {
    const temp = echo();
    const list = removeById([stored('m0'), temp], messageIdOf(temp));
    expect(ids(list)).toEqual(['m0']);
    expect(restoredComposerText('merhaba', '')).toBe('merhaba');
    expect(restoredComposerText('merhaba', 'sonra yazılan')).toBe('merhaba\nsonra yazılan');
  });

  it.each([
    ['answer first, then the echo over the connection', ['answer', 'event']],
    ['"messageSent" before the answer', ['event', 'answer']],
  ])('leaves exactly one bubble: %s', (_name, order) => {
    const temp = echo();
    let list: DirectMessage[] = [stored('m0', 'önceki'), temp];
    for (const step of order) {
      list =
        step === 'answer'
          ? settleEcho(list, messageIdOf(temp), stored('m1'))
          : appendArrived(list, stored('m1'), ME);
    }
    expect(ids(list)).toEqual(['m0', 'm1']);
  });

  it('"messageSent" for another text leaves the echo waiting for its own answer', () => {
    const temp = echo('ilk');
    const list = appendArrived([temp], stored('m9', 'başka cihazdan'), ME);
    expect(ids(list)).toEqual([messageIdOf(temp), 'm9']);
    expect(ids(settleEcho(list, messageIdOf(temp), stored('m1', 'ilk')))).toEqual(['m1', 'm9']);
  });

  it('the echo has a temporary id and the fields of a sent text', () => {
    const temp = optimisticEntry({
      text: 'selam',
      ownId: ME,
      peerId: PEER,
      reply: { messageId: 'm0', authorName: 'Ayla', preview: 'önceki' },
      isSingleUse: false,
      expirySeconds: 60,
      now: 5000,
    });
    expect(temp).toMatchObject({
      id: 'temp_5000',
      senderId: ME,
      receiverId: PEER,
      content: 'selam',
      messageType: 'text',
      status: 'sent',
      expiresAt: new Date(65000).toISOString(),
      replyTo: { messageId: 'm0', contents: 'önceki', senderName: 'Ayla', messageType: 'text' },
    });
  });
});

describe('arrivals and marks', () => {
  it('does not add a message whose id is already shown, under either id name', () => {
    const list = [stored('m1')];
    expect(appendArrived(list, { _id: 'm1', senderId: PEER, receiverId: ME }, ME)).toBe(list);
    expect(appendArrived(list, { id: 'm1', senderId: PEER, receiverId: ME }, ME)).toBe(list);
    expect(ids(appendArrived(list, { _id: 'm2', senderId: PEER }, ME))).toEqual(['m1', 'm2']);
  });

  it('a read update marks only the messages of that sender to that receiver', () => {
    const list: DirectMessage[] = [
      stored('a'),
      { _id: 'b', senderId: PEER, receiverId: ME, status: 'sent' },
    ];
    const next = applyReadUpdate(list, { senderId: ME, receiverId: PEER, readAt: 'T' });
    expect(next.map(deliveryMark)).toEqual(['read', 'sent']);
    expect(next[0].readAt).toBe('T');
  });

  it('a status update needs both id and status and keeps a missing delivery time', () => {
    const list = [stored('a')];
    expect(applyStatusUpdate(list, { messageId: 'a' })).toBe(list);
    const next = applyStatusUpdate(list, { messageId: 'a', status: 'delivered' });
    expect(deliveryMark(next[0])).toBe('delivered');
    expect(next[0].deliveredAt).toBeUndefined();
  });

  it.each([
    [{ status: 'read' }, 'read'],
    [{ read: true }, 'read'],
    [{ viewedAt: 'T' }, 'read'],
    [{ status: 'delivered' }, 'delivered'],
    [{ deliveredAt: 'T' }, 'delivered'],
    [{ status: 'sent' }, 'sent'],
    [{}, 'sent'],
  ])('delivery mark of %j is %s', (fields, mark) => {
    expect(deliveryMark(fields as DirectMessage)).toBe(mark);
  });

  it('reply quotes follow the quoted message shown in the view', () => {
    const list: DirectMessage[] = [
      { _id: 'q', content: 'çözülmüş metin' },
      { _id: 'r', content: 'yanıt', replyTo: { messageId: 'q', contents: '' } },
      { _id: 's', content: 'yanıt', replyTo: { messageId: 'gone', contents: 'eski' } },
    ];
    const next = fillReplyQuotes(list);
    expect(next[1].replyTo).toMatchObject({
      contents: 'çözülmüş metin',
      previewText: 'çözülmüş metin',
    });
    expect(next[2].replyTo).toEqual({ messageId: 'gone', contents: 'eski' });
  });
});

describe('forwarding', () => {
  it('forwards the decrypted text in plain form with its origin', () => {
    const decrypted: DirectMessage = {
      _id: 'm5',
      senderId: PEER,
      receiverId: ME,
      content: 'çözülmüş',
      message: 'çözülmüş',
      isE2EE: true,
      encryptedPayloads: [{ deviceId: 'd' }],
      createdAt: 'T',
    };
    const body = forwardBody(decrypted, { ownId: ME, ownName: '', peerId: PEER, peerName: 'Ayla' });
    expect(body).toMatchObject({
      content: 'çözülmüş',
      messageType: 'text',
      forwardedFrom: {
        sourceType: 'dm',
        messageId: 'm5',
        authorId: PEER,
        authorName: 'Ayla',
        contextId: PEER,
        contextName: 'Ayla',
        previewText: 'çözülmüş',
      },
    });
    expect(body).not.toHaveProperty('isE2EE');
    expect(body).not.toHaveProperty('encryptedPayloads');
  });
});

describe('timed messages running out', () => {
  const at = (ms: number) => new Date(ms).toISOString();
  const timed = (id: string, expiresAt: number): DirectMessage => ({
    id,
    senderId: PEER,
    content: `gizli ${id}`,
    message: `gizli ${id}`,
    attachments: [{ fileUrl: 'uploads/messages/x' }],
    expiresAt: at(expiresAt),
  });
  const list = [timed('a', 5000), timed('b', 9000), { id: 'c', content: 'kalıcı' }];
  const shownTexts = (l: DirectMessage[]) => l.map((m) => m.content);

  it('shows a due message as loaded expired, keeps the others, and names the next expiry', () => {
    expect(nextExpiry(list)).toBe(5000);
    expect(expireDue(list, 4999)).toBe(list);
    const after = expireDue(list, 5000);
    expect(shownTexts(after)).toEqual(['', 'gizli b', 'kalıcı']);
    expect(after[0]).toMatchObject({ message: '', attachments: [], isExpired: true });
    expect(nextExpiry(after)).toBe(9000);
    expect(expireDue(after, 5000)).toBe(after);
  });

  it('applies the service event to the named message only, once', () => {
    const update = { messageId: 'b', expiredContentDeletedAt: at(8000) };
    const after = applyExpired(list, update);
    expect(shownTexts(after)).toEqual(['gizli a', '', 'kalıcı']);
    expect(after[1].expiredContentDeletedAt).toBe(at(8000));
    expect(applyExpired(after, update)).toBe(after);
    expect(applyExpired(list, { messageId: 'nope' })).toBe(list);
  });
});
