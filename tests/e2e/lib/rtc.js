/**
 * The tests' own view of WebRTC in a page: an init script that wraps RTCPeerConnection so every
 * connection the page makes is listed with its offers and the answers applied to them, and
 * helpers that read byte counts and audio energy through getStats.
 */

/** Installed before page scripts: `window.__e2ePeers` lists every connection with its record. */
export function rtcRecorderScript() {
  const Native = window.RTCPeerConnection;
  if (!Native || Native.__e2eWrapped) return;
  const peers = [];
  window.__e2ePeers = peers;
  class Recorded extends Native {
    constructor(...args) {
      super(...args);
      // offers: {answers, rolledBack, superseded}; the last one is the current local offer.
      // channels: {channel, received: [data]} for every data channel, made or received.
      this.__e2e = { offers: [], errors: [], channels: [] };
      this.addEventListener('datachannel', (event) => this.__recordChannel(event.channel));
      peers.push(this);
    }
    __recordChannel(channel) {
      const entry = { channel, received: [] };
      channel.addEventListener('message', (event) => entry.received.push(event.data));
      this.__e2e.channels.push(entry);
    }
    createDataChannel(...args) {
      const channel = super.createDataChannel(...args);
      this.__recordChannel(channel);
      return channel;
    }
    async setLocalDescription(description) {
      const type = description?.type;
      const before = this.signalingState;
      await super.setLocalDescription(description);
      const offers = this.__e2e.offers;
      const current = offers[offers.length - 1];
      if (type === 'rollback') {
        if (current) current.rolledBack = true;
      } else if (this.localDescription?.type === 'offer') {
        if (current && before === 'have-local-offer') current.superseded = true;
        offers.push({ answers: 0, rolledBack: false, superseded: false });
      }
    }
    async setRemoteDescription(description) {
      await super.setRemoteDescription(description);
      if (description?.type === 'answer') {
        const offers = this.__e2e.offers;
        const current = offers[offers.length - 1];
        if (current) current.answers += 1;
        else this.__e2e.errors.push('answer without an offer');
      }
    }
  }
  Recorded.__e2eWrapped = true;
  window.RTCPeerConnection = Recorded;

  // Every captured stream, to tell afterwards whether a track was left running.
  const streams = [];
  window.__e2eStreams = streams;
  const media = navigator.mediaDevices;
  if (!media) return;
  for (const name of ['getUserMedia', 'getDisplayMedia']) {
    const original = media[name]?.bind(media);
    if (!original) continue;
    media[name] = async (...args) => {
      const stream = await original(...args);
      streams.push(stream);
      return stream;
    };
  }
}

/** Tracks of captured streams still running in the page. */
export function liveTracks(page) {
  return page.evaluate(() =>
    (window.__e2eStreams ?? []).flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').map((t) => t.kind),
  );
}

/**
 * Per open connection of the page (in creation order): bytes sent and received by kind, video
 * frames decoded, received audio energy, and the offer record.
 */
export function peerStats(page) {
  return page.evaluate(async () => {
    const out = [];
    for (const pc of window.__e2ePeers ?? []) {
      if (pc.connectionState === 'closed') continue;
      const entry = {
        state: pc.connectionState,
        audio: { sent: 0, received: 0, energy: 0 },
        video: { sent: 0, received: 0, framesDecoded: 0, inbound: 0 },
        offers: pc.__e2e.offers,
        errors: pc.__e2e.errors,
      };
      const report = await pc.getStats();
      report.forEach((s) => {
        const kind = s.kind ?? s.mediaType;
        if (kind !== 'audio' && kind !== 'video') return;
        if (s.type === 'outbound-rtp') entry[kind].sent += s.bytesSent ?? 0;
        if (s.type === 'inbound-rtp') {
          entry[kind].received += s.bytesReceived ?? 0;
          if (kind === 'audio') entry.audio.energy += s.totalAudioEnergy ?? 0;
          if (kind === 'video') {
            entry.video.framesDecoded += s.framesDecoded ?? 0;
            if ((s.bytesReceived ?? 0) > 0) entry.video.inbound += 1;
          }
        }
      });
      out.push(entry);
    }
    return out;
  });
}

/** Polls `read()` until `done(value)` holds; fails with the last value after the time limit. */
export async function until(read, done, what, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await read();
    if (done(last)) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last: ${JSON.stringify(last)}`);
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
}

/** The page's one open connection. */
export async function onePeer(page) {
  const peers = await peerStats(page);
  if (peers.length !== 1) throw new Error(`expected one open peer connection, found ${peers.length}`);
  return peers[0];
}

/**
 * Waits until the page's connection receives more `kind` bytes than in `from` by `by`; with
 * `sending` also sends more. Returns the new figures.
 */
export async function mediaGrows(page, from, { kinds = ['audio', 'video'], by = 2000 } = {}) {
  return until(
    () => onePeer(page),
    (now) => kinds.every((kind) => now[kind].received > from[kind].received + by && now[kind].sent > from[kind].sent + by),
    `${kinds.join(' and ')} bytes to grow both ways`,
  );
}

/** Every offer got exactly one answer, unless it was withdrawn or replaced before one came. */
export function oneAnswerPerOffer(offers) {
  return offers.every((o) => (o.rolledBack || o.superseded ? o.answers <= 1 : o.answers === 1));
}
