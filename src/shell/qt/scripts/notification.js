// Web notifications stay off: the host's "app:show-notification" channel is the one way a
// notification appears, so a page never shows one behind the host's back.
(function () {
  if (window.location.origin !== 'velmora://app') return;
  function Notification() {
    throw new TypeError('Notifications are not allowed');
  }
  Object.defineProperty(Notification, 'permission', { get: function () { return 'denied'; } });
  Notification.requestPermission = function (callback) {
    if (typeof callback === 'function') callback('denied');
    return Promise.resolve('denied');
  };
  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: true,
    configurable: true,
  });
})();
