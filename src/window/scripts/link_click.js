// Opens links to other hosts, and links with the target "_blank", through a new-window request,
// which the program hands to the desktop's default programs. Download links are left alone.
document.addEventListener('click', function (event) {
  var target = event.target;
  var link = target && target.closest ? target.closest('a[href]') : null;
  if (!link || link.hasAttribute('download')) return;
  var url = new URL(link.href, location.href);
  if (link.target === '_blank' || url.host !== location.host) {
    event.preventDefault();
    window.open(url.href, '_blank');
  }
}, true);
