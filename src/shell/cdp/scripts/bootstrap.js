// Installed by the host before any page script of every document and frame. On our own
// origin only, it takes the host's binding and defines window.__OSTRA_INTERNALS__, the one
// way the page reaches the host.
(function () {
  if (window.location.origin !== 'https://app.velmora.invalid') return;
  if (window.__OSTRA_INTERNALS__) return;

  // The binding is taken out of the page's reach as soon as it is there.
  var binding = null;
  var takeBinding = function () {
    if (!binding && typeof window.__velmoraHost === 'function') {
      binding = window.__velmoraHost;
      try {
        delete window.__velmoraHost;
      } catch (e) {
        // Still refused to other origins by the host.
      }
    }
    return binding;
  };
  takeBinding();

  // This document's calls: a reply meant for another document never settles one of ours.
  var pageId = crypto.randomUUID();
  var nextCallId = 1;
  var pendingCalls = new Map(); // call id → { resolve, reject }
  var listeners = new Map(); // event name → Set of handlers
  var uploads = new Map(); // call id → function(ok, error) for each acknowledged piece

  // Arguments are at most MAX_CALL characters of JSON text. A received file's content above
  // UPLOAD_FROM travels in pieces of UPLOAD_PART characters (a multiple of 4), at most
  // UPLOAD_WINDOW unacknowledged at a time, so neither side ever holds one huge message.
  var MAX_CALL = 32 * 1024 * 1024;
  var UPLOAD_FROM = 1 << 20;
  var UPLOAD_PART = 1 << 20;
  var UPLOAD_WINDOW = 2;

  var post = function (kind, id, body) {
    var send = takeBinding();
    if (!send) throw new Error('host bridge unavailable');
    send(kind + ' ' + pageId + ' ' + id + '\n' + (body || ''));
  };

  var settle = function (id, ok, payload) {
    var call = pendingCalls.get(id);
    if (!call) return;
    pendingCalls.delete(id);
    if (ok) call.resolve(payload);
    else call.reject(payload);
  };

  // The "base64" text of a "p2p:save-file" call, when it is large enough to be uploaded.
  var uploadedText = function (command, args) {
    if (command !== 'ipc_invoke' || !args || args.channel !== 'p2p:save-file') return null;
    if (!Array.isArray(args.args)) return null;
    var request = args.args[0];
    if (!request || typeof request !== 'object' || Array.isArray(request)) return null;
    if (typeof request.base64 !== 'string' || request.base64.length < UPLOAD_FROM) return null;
    return request.base64;
  };

  var upload = function (id, command, args, text) {
    var request = Object.assign({}, args.args[0]);
    delete request.base64;
    var rest = { channel: args.channel, args: [request].concat(args.args.slice(1)) };
    var next = 0; // offset of the next piece to send
    var unacknowledged = 0;
    var failed = false;
    var pump = function () {
      while (!failed && unacknowledged < UPLOAD_WINDOW && next < text.length) {
        unacknowledged += 1;
        post('part', id, text.slice(next, next + UPLOAD_PART));
        next += UPLOAD_PART;
      }
      if (!failed && unacknowledged === 0 && next >= text.length) {
        uploads.delete(id);
        post('finish', id, String(command) + '\n' + JSON.stringify(rest));
      }
    };
    uploads.set(id, function (ok, error) {
      if (failed) return;
      unacknowledged -= 1;
      if (!ok) {
        failed = true;
        uploads.delete(id);
        post('cancel', id);
        settle(id, false, error);
        return;
      }
      pump();
    });
    post('begin', id);
    pump();
  };

  var sendCall = function (id, command, args) {
    var big = uploadedText(command, args);
    if (big !== null) {
      upload(id, command, args, big);
      return;
    }
    var text;
    try {
      text = JSON.stringify(args === undefined ? null : args);
    } catch (e) {
      settle(id, false, 'invalid args for command `' + command + '`: ' + String(e));
      return;
    }
    if (text === undefined) text = 'null';
    if (text.length > MAX_CALL) {
      settle(id, false, 'payload-too-large');
      return;
    }
    try {
      post('invoke', id, String(command) + '\n' + text);
    } catch (e) {
      settle(id, false, String(e.message || e));
    }
  };

  // The host's only way in: replies, upload acknowledgements and events, in order.
  Object.defineProperty(window, '__velmoraDeliver', {
    value: function (message) {
      if (!message || typeof message !== 'object') return;
      if (message.kind === 'event') {
        var handlers = listeners.get(message.event);
        if (!handlers) return;
        Array.from(handlers).forEach(function (handler) {
          try {
            handler({ event: message.event, payload: message.payload });
          } catch (e) {
            console.error(e);
          }
        });
        return;
      }
      if (message.page !== pageId) return;
      if (message.kind === 'reply') settle(message.id, message.ok, message.value);
      else if (message.kind === 'ack') {
        var acknowledge = uploads.get(message.id);
        if (acknowledge) acknowledge(message.ok, message.value);
      }
    },
    writable: false,
    configurable: false,
    enumerable: false,
  });

  var internals = {
    invoke: function (command, args) {
      return new Promise(function (resolve, reject) {
        var id = nextCallId++;
        pendingCalls.set(id, { resolve: resolve, reject: reject });
        sendCall(id, command, args);
      });
    },
    // The handler receives { event, payload }; the promise gives the unsubscribe function.
    listen: function (event, handler) {
      var name = String(event);
      if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
      if (!listeners.has(name)) listeners.set(name, new Set());
      var wrapped = function (e) {
        handler(e);
      };
      listeners.get(name).add(wrapped);
      return Promise.resolve(function () {
        var handlers = listeners.get(name);
        if (handlers) handlers.delete(wrapped);
      });
    },
  };
  // Files dropped anywhere but on the page's own drop areas never replace the interface.
  window.addEventListener('dragover', function (event) {
    if (event.defaultPrevented) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
  });
  window.addEventListener('drop', function (event) {
    event.preventDefault();
  });

  Object.defineProperty(window, '__OSTRA_INTERNALS__', {
    value: Object.freeze(internals),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
