// The desktop's say in a page's visibility: document.hidden and visibilityState also count the
// host's view (a window covered, minimised, or the screen locked), and the page hears
// "visibilitychange" when it changes. The host calls the function it names (__VISIBILITY__).
//
// A fragment of desktop-internals.js (its __HOST_VISIBILITY__).
/* global __VISIBILITY__ -- the name of the host's function */
(function () {
  if (typeof Document === 'undefined' || typeof document === 'undefined') return;
  var hostHidden = false;
  var proto = Document.prototype;
  var ownHidden = Object.getOwnPropertyDescriptor(proto, 'hidden');
  var ownState = Object.getOwnPropertyDescriptor(proto, 'visibilityState');
  if (!ownHidden || !ownState) return;
  Object.defineProperty(document, 'hidden', {
    get: function () { return hostHidden || ownHidden.get.call(document); }, configurable: false
  });
  Object.defineProperty(document, 'visibilityState', {
    get: function () { return hostHidden ? 'hidden' : ownState.get.call(document); }, configurable: false
  });
  Object.defineProperty(window, __VISIBILITY__, {
    value: function (hidden) {
      hidden = hidden === true;
      if (hidden === hostHidden) return;
      var before = document.hidden;
      hostHidden = hidden;
      if (document.hidden !== before) document.dispatchEvent(new Event('visibilitychange'));
    },
    enumerable: false, writable: false, configurable: false
  });
})();
