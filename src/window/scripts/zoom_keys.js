// Ctrl with "=", "+", "-" or "0" asks the program to zoom the page, through a private address
// that the program catches and never loads.
document.addEventListener('keydown', function (event) {
  if (!event.ctrlKey || event.altKey || event.metaKey) return;
  var action;
  switch (event.key) {
    case '=': case '+': action = 'in'; break;
    case '-': action = 'out'; break;
    case '0': action = 'reset'; break;
    default: return;
  }
  event.preventDefault();
  location.href = 'velko:zoom-' + action;
}, true);
