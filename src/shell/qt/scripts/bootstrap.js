// Runs inside the shell's wrapper, next to QWebChannel, on pages of the shell's own origin
// only. Defines window.__OSTRA_INTERNALS__, the one way the page reaches the host.
if (!window.__OSTRA_INTERNALS__ && window.qt && window.qt.webChannelTransport) {
  var nextCallId = 1;
  var pendingCalls = new Map(); // call id → { resolve, reject }
  var queuedCalls = []; // calls made before the channel is ready
  var listeners = new Map(); // event name → Set of handlers
  var hostBridge = null;

  var sendCall = function (id, command, args) {
    var text;
    try {
      text = JSON.stringify(args === undefined ? null : args);
    } catch (e) {
      var call = pendingCalls.get(id);
      pendingCalls.delete(id);
      call.reject('invalid args for command `' + command + '`: ' + String(e));
      return;
    }
    hostBridge.invoke(id, String(command), text === undefined ? 'null' : text);
  };

  new QWebChannel(window.qt.webChannelTransport, function (channel) {
    hostBridge = channel.objects.velmoraBridge;
    hostBridge.reply.connect(function (id, ok, payload) {
      var call = pendingCalls.get(id);
      if (!call) return;
      pendingCalls.delete(id);
      if (!ok) {
        call.reject(payload);
        return;
      }
      try {
        call.resolve(JSON.parse(payload));
      } catch (e) {
        call.reject(String(e));
      }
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
