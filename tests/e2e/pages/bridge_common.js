// Shared by the bridge pages: settles a promise into {ok: value} or {error: reason}, and posts
// the page's findings to the service's /report.
function settle(promise) {
  return promise.then(function (value) { return {ok: value}; },
                      function (reason) { return {error: String(reason)}; });
}

function report(url, findings) {
  return fetch(url, {method: "POST", mode: "no-cors", body: JSON.stringify(findings)});
}

// A raw request to the bridge scheme, outside invoke: its status and body, or the failure.
function raw(command, init) {
  var url = window.__ORVAN_INTERNALS__.convertFileSrc(command, "ipc");
  return fetch(url, init).then(function (response) {
    return response.text().then(function (text) {
      return {status: response.status, body: text,
              orvanResponse: response.headers.get("Orvan-Response")};
    });
  }, function (reason) { return {failed: String(reason)}; });
}
