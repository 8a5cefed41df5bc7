// Links meant for a new window (target _blank, or clicked with Ctrl or Shift) to web, mail and
// telephone addresses go to the desktop's default programs. The handler sits on the window and
// so runs after the page's own handlers; a click one of them cancelled is left alone, as is a
// click with another button or with Alt or Meta held.
(function () {
  'use strict';

  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    var target = event.target;
    var link = target && target.closest ? target.closest('a[href]') : null;
    if (!link || typeof link.href !== 'string') return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(link.href);
    } catch (error) {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    window.__ORVAN_INTERNALS__.invoke('plugin:opener|open_url', { url: url.href });
  });
})();
