// The caption of the frameless window: the top 32 CSS pixels of the page move the window and a
// double click there maximises or restores it; three buttons minimise, maximise and close. The
// page's own style sheet places and draws them, keyed on the classes set here.
(function () {
  function send(command) {
    return window.__ORVAN_INTERNALS__.invoke('plugin:window|' + command);
  }

  function mark(root) {
    root.classList.add('titlebar', 'titlebar-win');
  }
  if (document.documentElement) {
    mark(document.documentElement);
  } else {
    var observer = new MutationObserver(function () {
      if (document.documentElement) {
        observer.disconnect();
        mark(document.documentElement);
      }
    });
    observer.observe(document, { childList: true });
  }

  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || event.clientY >= 32) return;
    var target = event.target;
    if (target && target.closest && target.closest('button,a,input,textarea,select,[role=button]')) return;
    event.preventDefault();
    send(event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging');
  }, true);

  var bar = document.createElement('div');
  bar.className = 'winbar';
  [['minimize', '', 'Minimise', '\ue921'],
   ['internal_toggle_maximize', '', 'Maximise', '\ue922'],
   ['close', 'close', 'Close', '\ue8bb']].forEach(function (entry) {
    var button = document.createElement('button');
    button.setAttribute('data-c', entry[0]);
    if (entry[1]) button.className = entry[1];
    button.setAttribute('aria-label', entry[2]);
    button.textContent = entry[3];
    bar.appendChild(button);
  });
  bar.onclick = function (event) {
    var button = event.target && event.target.closest ? event.target.closest('button') : null;
    if (button) send(button.getAttribute('data-c'));
  };

  function updateGlyph() {
    send('is_maximized').then(function (maximized) {
      bar.children[1].textContent = maximized ? '\ue923' : '\ue922';
    });
  }
  window.addEventListener('resize', updateGlyph);

  setInterval(function () {
    if (!bar.isConnected && document.body) {
      document.body.appendChild(bar);
      updateGlyph();
    }
  }, 500);
})();
