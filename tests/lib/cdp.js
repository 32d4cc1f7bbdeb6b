// A small Chrome DevTools Protocol client for one page target, over the page's own
// WebSocket of the remote-debugging port (test builds of the host open one).
import WebSocket from 'ws';

export class CdpSession {
  #ws;
  #nextId = 1;
  #pending = new Map();
  #listeners = new Set();

  static async connect(url) {
    const ws = new WebSocket(url, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    });
    return new CdpSession(ws);
  }

  constructor(ws) {
    this.#ws = ws;
    ws.on('message', (data) => {
      const msg = JSON.parse(data.toString());
      if (msg.id !== undefined) {
        const call = this.#pending.get(msg.id);
        if (!call) return;
        this.#pending.delete(msg.id);
        if (msg.error) call.reject(new Error(`${call.method}: ${msg.error.message}`));
        else call.resolve(msg.result);
      } else {
        for (const listener of this.#listeners) listener(msg);
      }
    });
    ws.on('close', () => {
      for (const call of this.#pending.values()) call.reject(new Error('CDP connection closed'));
      this.#pending.clear();
    });
  }

  send(method, params = {}) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject, method });
      this.#ws.send(JSON.stringify({ id, method, params }));
    });
  }

  // Resolves with the first event `method` whose params satisfy `predicate`.
  waitForEvent(method, predicate = () => true, timeoutMs = 20000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.#listeners.delete(listener);
        reject(new Error(`no ${method} event within ${timeoutMs} ms`));
      }, timeoutMs);
      const listener = (msg) => {
        if (msg.method !== method || !predicate(msg.params)) return;
        clearTimeout(timer);
        this.#listeners.delete(listener);
        resolve(msg.params);
      };
      this.#listeners.add(listener);
    });
  }

  onEvent(listener) {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  // Evaluates an expression in the page (awaiting a promise) and returns its value.
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (result.exceptionDetails) {
      const ex = result.exceptionDetails.exception;
      throw new Error(`page threw: ${ex?.description ?? ex?.value ?? result.exceptionDetails.text}`);
    }
    return result.result.value;
  }

  close() {
    this.#ws.close();
  }
}
