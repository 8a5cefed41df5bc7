// The page's alert and confirm go to the program's message dialogs. The program admits neither
// command for the service's pages, so there an alert shows nothing and a confirmation gives a
// rejected promise instead of blocking the page.
(function () {
  'use strict';

  function text(message) {
    return message === undefined ? '' : String(message);
  }

  window.alert = function (message) {
    window.__ORVAN_INTERNALS__.invoke('plugin:dialog|message', { message: text(message) });
  };

  window.confirm = function (message) {
    return window.__ORVAN_INTERNALS__.invoke('plugin:dialog|confirm', { message: text(message) });
  };
})();
