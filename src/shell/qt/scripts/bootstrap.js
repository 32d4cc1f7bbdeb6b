// Runs inside the shell's wrapper, next to QWebChannel, on pages of the shell's own origin
// only. Defines window.__OSTRA_INTERNALS__, the one way the page reaches the host.
if (!window.__OSTRA_INTERNALS__ && window.qt && window.qt.webChannelTransport) {
  var nextCallId = 1;
  var pendingCalls = new Map(); // call id → { resolve, reject }
  var queuedCalls = []; // calls made before the channel is ready
  var listeners = new Map(); // event name → Set of handlers
  var uploads = new Map(); // call id → function(ok, error) for each acknowledged piece
  var hostBridge = null;

  // A received file's content above this size travels in pieces of UPLOAD_PART characters
  // (a multiple of 4), at most UPLOAD_WINDOW unacknowledged at a time, so neither side ever
  // holds one huge message.
  var UPLOAD_FROM = 1 << 20;
  var UPLOAD_PART = 1 << 20;
  var UPLOAD_WINDOW = 2;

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
        hostBridge.uploadPart(id, text.slice(next, next + UPLOAD_PART));
        next += UPLOAD_PART;
      }
      if (!failed && unacknowledged === 0 && next >= text.length) {
        uploads.delete(id);
        hostBridge.finishUpload(id, String(command), JSON.stringify(rest));
      }
    };
    uploads.set(id, function (ok, error) {
      if (failed) return;
      unacknowledged -= 1;
      if (!ok) {
        failed = true;
        uploads.delete(id);
        hostBridge.cancelUpload(id);
        settle(id, false, error);
        return;
      }
      pump();
    });
    hostBridge.beginUpload(id);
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
    hostBridge.invoke(id, String(command), text === undefined ? 'null' : text);
  };

  new QWebChannel(window.qt.webChannelTransport, function (channel) {
    hostBridge = channel.objects.velmoraBridge;
    hostBridge.reply.connect(function (id, ok, payload) {
      if (!ok) {
        settle(id, false, payload);
        return;
      }
      var value;
      try {
        value = JSON.parse(payload);
      } catch (e) {
        settle(id, false, String(e));
        return;
      }
      settle(id, true, value);
    });
    hostBridge.uploadAck.connect(function (id, ok, error) {
      var acknowledge = uploads.get(id);
      if (acknowledge) acknowledge(ok, error);
    });
    hostBridge.hostEvent.connect(function (event, payload) {
      var handlers = listeners.get(event);
      if (!handlers) return;
      var value = null;
      try {
        value = JSON.parse(payload);
      } catch (e) {
        return;
      }
      Array.from(handlers).forEach(function (handler) {
        try {
          handler({ event: event, payload: value });
        } catch (e) {
          console.error(e);
        }
      });
    });
    var queued = queuedCalls;
    queuedCalls = null;
    queued.forEach(function (c) {
      sendCall(c.id, c.command, c.args);
    });
  });

  var internals = {
    invoke: function (command, args) {
      return new Promise(function (resolve, reject) {
        var id = nextCallId++;
        pendingCalls.set(id, { resolve: resolve, reject: reject });
        if (queuedCalls) queuedCalls.push({ id: id, command: command, args: args });
        else sendCall(id, command, args);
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
  Object.defineProperty(window, '__OSTRA_INTERNALS__', {
    value: Object.freeze(internals),
    writable: false,
    configurable: false,
    enumerable: false,
  });
}
