// The page's standard Notification object, shown through the host's notification service
// (the same freedesktop path as "app:show-notification"). Only the title and the body
// reach the desktop; clicks are not reported back.
(function () {
  if (window.location.origin !== 'https://app.velmora.invalid') return;

  var call = function (command, args) {
    var internals = window.__OSTRA_INTERNALS__;
    if (!internals) return Promise.reject('notifications unavailable');
    return internals.invoke(command, args);
  };

  // "default" until the host has answered; the host grants our own pages.
  var permission = 'default';
  var settlePermission = function (granted) {
    permission = granted ? 'granted' : 'denied';
    return permission;
  };
  call('plugin:notification|is_permission_granted', {}).then(
    function (granted) {
      if (permission === 'default') settlePermission(granted === true);
    },
    function () {},
  );

  var fire = function (target, type) {
    var event = new Event(type);
    var handler = target['on' + type];
    if (typeof handler === 'function') {
      try {
        handler.call(target, event);
      } catch (e) {
        console.error(e);
      }
    }
    target.dispatchEvent(event);
  };

  var text = function (value) {
    return value === undefined || value === null ? '' : String(value);
  };

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length < 1) {
        throw new TypeError(
          "Failed to construct 'Notification': 1 argument required, but only 0 present.",
        );
      }
      var o = options || {};
      this.title = String(title);
      this.body = text(o.body);
      this.tag = text(o.tag);
      this.icon = text(o.icon);
      this.lang = text(o.lang);
      this.dir = o.dir || 'auto';
      this.silent = Boolean(o.silent);
      this.requireInteraction = Boolean(o.requireInteraction);
      this.data = o.data === undefined ? null : o.data;
      this.onclick = null;
      this.onshow = null;
      this.onerror = null;
      this.onclose = null;
      var self = this;
      if (permission === 'denied') {
        Promise.resolve().then(function () {
          fire(self, 'error');
        });
        return;
      }
      call('plugin:notification|notify', { title: this.title, body: this.body }).then(
        function () {
          fire(self, 'show');
        },
        function (e) {
          console.error('notification failed:', e);
          fire(self, 'error');
        },
      );
    }

    close() {
      if (this._closed) return;
      Object.defineProperty(this, '_closed', { value: true });
      fire(this, 'close');
    }

    static get permission() {
      return permission;
    }

    static get maxActions() {
      return 0;
    }

    static requestPermission(callback) {
      var asked = call('plugin:notification|request_permission', {}).then(
        function (answer) {
          return settlePermission(answer === 'granted');
        },
        function () {
          return settlePermission(false);
        },
      );
      if (typeof callback === 'function') asked.then(callback);
      return asked;
    }
  }

  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: true,
    configurable: true,
  });
})();
