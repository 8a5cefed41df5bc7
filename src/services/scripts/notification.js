// The page's Notification, in place of the web view's own: each call shows a desktop notification
// through the program. The program grants every page the permission, so it reads "granted" as
// soon as this script has run, and no permission prompt is ever shown.
(function () {
  'use strict';

  function invoke(command, args) {
    return window.__ORVAN_INTERNALS__.invoke(command, args);
  }

  var permission = 'default';

  // Called with or without `new`. The options object itself is sent, with the title set on it and
  // frozen, so the same object cannot be passed twice. Nothing comes back to the page: no events
  // and no answer.
  function Notification(title, options) {
    var data = options === undefined || options === null ? {} : options;
    data.title = title;
    Object.freeze(data);
    invoke('plugin:notification|notify', { options: data });
  }

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: function () {
      return permission;
    },
    set: function () {
      throw new Error('Readonly property');
    }
  });

  // Old-style callback arguments are ignored; the promise carries the answer.
  Notification.requestPermission = function () {
    return invoke('plugin:notification|request_permission').then(function (answer) {
      permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
      return answer;
    });
  };

  window.Notification = Notification;

  // The program always grants, so there is nothing to ask at start.
  if (permission === 'default') permission = 'granted';
})();
