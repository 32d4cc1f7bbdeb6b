// Links meant for a new window (target "_blank", or Ctrl/Shift held) open in the user's
// browser instead of replacing the interface.
(function () {
  if (window.location.origin !== 'https://app.velmora.invalid') return;
  var OPENABLE = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    var node = event.target;
    while (node && !(node instanceof HTMLAnchorElement || node instanceof SVGAElement)) {
      node = node.parentNode;
    }
    if (!node) return;
    var href = node instanceof SVGAElement ? node.href.animVal : node.href;
    if (!href) return;
    var target = node instanceof SVGAElement ? node.target.animVal : node.target;
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(href, document.baseURI);
    } catch (e) {
      return;
    }
    if (OPENABLE.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var internals = window.__OSTRA_INTERNALS__;
    if (internals) {
      internals.invoke('plugin:opener|open_url', { url: url.href }).catch(function (e) {
        console.error('open_url failed:', e);
      });
    }
  });
})();
