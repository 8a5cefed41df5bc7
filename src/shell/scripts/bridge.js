// The page bridge: window.__ORVAN_INTERNALS__ with invoke, and window.ipc. The shell calls this
// function with the run's invoke key, the labels of the window and web view that hold the page,
// the name of the request scheme and the name of the message handler; it runs at the start of
// every document, before any other script.
//
// The invoke key lives only in this closure. Everything the bridge calls is taken now, while no
// script of the page has run, and every object that holds the key on its way out has no
// prototype, so a page that later replaces a built-in (fetch, JSON, Object.prototype getters,
// Array iterators, ...) never sees the key or a call that carries it.
(function (invokeKey, windowLabel, webviewLabel, ipcScheme, messageHandlerName) {
  'use strict';

  var apply = Reflect.apply;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var create = Object.create;
  var ownKeys = Object.keys;
  var fromEntries = Object.fromEntries;
  var isArray = Array.isArray;
  var arrayFrom = Array.from;
  var isView = ArrayBuffer.isView;
  var NativeArrayBuffer = ArrayBuffer;
  var NativeUint8Array = Uint8Array;
  var NativeUint32Array = Uint32Array;
  var NativeMap = Map;
  var NativePromise = Promise;
  var mapGet = Map.prototype.get;
  var mapSet = Map.prototype.set;
  var mapHas = Map.prototype.has;
  var mapDelete = Map.prototype.delete;
  var promiseThen = Promise.prototype.then;
  var arrayPush = Array.prototype.push;
  var stringIndexOf = String.prototype.indexOf;
  var stringSlice = String.prototype.slice;
  var headersGet = Headers.prototype.get;
  var responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  var responseJson = Response.prototype.json;
  var responseText = Response.prototype.text;
  var responseArrayBuffer = Response.prototype.arrayBuffer;
  var stringify = JSON.stringify;
  var encodeComponent = encodeURIComponent;
  var toText = String;
  var nativeFetch = window.fetch;
  var setTimer = window.setTimeout;
  var nativeConsole = window.console;
  var consoleWarn = nativeConsole.warn;
  var nativeCrypto = window.crypto;
  var getRandomValues = nativeCrypto.getRandomValues;
  // The page's own Location: its members cannot be replaced by the page, so what it reads at
  // any time is the address of the document that sends the call.
  var pageLocation = window.location;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers ? handlers[messageHandlerName] : undefined;
  var handlerPost = handler ? handler.postMessage : undefined;

  function warn(text) {
    apply(consoleWarn, nativeConsole, [text]);
  }

  function define(target, name, value) {
    defineProperty(target, name, {value: value, writable: false, enumerable: true, configurable: false});
  }

  // ---- callbacks ----

  var callbacks = new NativeMap();

  // Callback ids come from the Web Crypto source, drawn a batch at a time: every call takes two,
  // and one draw for many calls keeps the engine's random source off each call's path.
  var ID_BATCH = 64;
  var idBatch = new NativeUint32Array(ID_BATCH);
  var idsUsed = ID_BATCH;

  function newCallbackId() {
    var id;
    do {
      if (idsUsed === ID_BATCH) {
        apply(getRandomValues, nativeCrypto, [idBatch]);
        idsUsed = 0;
      }
      id = idBatch[idsUsed++];
    } while (apply(mapHas, callbacks, [id]));
    return id;
  }

  function transformCallback(callback, once) {
    var id = newCallbackId();
    var call = once
      ? function (data) {
          apply(mapDelete, callbacks, [id]);
          return callback && callback(data);
        }
      : callback;
    apply(mapSet, callbacks, [id, call]);
    return id;
  }

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  }

  function runCallback(id, data) {
    var callback = apply(mapGet, callbacks, [id]);
    if (callback) {
      callback(data);
    } else {
      warn('[bridge] no callback is registered under the id ' + id + '; the data is dropped');
    }
  }

  // ---- argument encoding ----

  function isRaw(value) {
    return value instanceof NativeArrayBuffer || isView(value) || isArray(value);
  }

  function rawBytes(value) {
    if (value instanceof NativeArrayBuffer) return new NativeUint8Array(value);
    if (isView(value)) return new NativeUint8Array(value.buffer, value.byteOffset, value.byteLength);
    return new NativeUint8Array(value);
  }

  function replacer(key, value) {
    if (value instanceof NativeMap) return fromEntries(value);
    if (value instanceof NativeUint8Array) return arrayFrom(value);
    if (value instanceof NativeArrayBuffer) return arrayFrom(new NativeUint8Array(value));
    if (value !== null && typeof value === 'object' && typeof value.__ORVAN_TO_IPC_KEY__ === 'function') {
      return value.__ORVAN_TO_IPC_KEY__();
    }
    return value;
  }

  // The arguments of a call that gives none: an empty object that nothing of the page can reach
  // or change, whose text is known.
  var NO_ARGUMENTS = freeze(create(null));

  function jsonText(value) {
    if (value === NO_ARGUMENTS) return '{}';
    var text = stringify(value, replacer);
    return text === undefined ? 'null' : text;
  }

  // ---- transports ----

  var requestTransportFailed = false;

  function convertFileSrc(path, protocol) {
    return (protocol || 'asset') + '://localhost/' + encodeComponent(path);
  }

  // The request address of the command called last: a page calls the same few commands over
  // and over, so the address is written once for each run of calls to one command.
  var lastCommand = null;
  var lastCommandUrl = '';

  function commandUrl(cmd) {
    if (cmd !== lastCommand) {
      lastCommandUrl = convertFileSrc(cmd, ipcScheme);
      lastCommand = cmd;
    }
    return lastCommandUrl;
  }

  var NO_HEADERS = freeze(create(null));

  // The extra request headers of a call's options, as texts.
  function headersOf(options) {
    var extra = options ? options.headers : undefined;
    if (!extra) return NO_HEADERS;
    var headers = create(null);
    var names = ownKeys(extra);
    for (var i = 0; i < names.length; i++) headers[names[i]] = toText(extra[names[i]]);
    return headers;
  }

  // Everything a call message carries, read once from the page's object before the key is
  // added anywhere.
  function readCall(message) {
    var headers = headersOf(message.options);
    return {
      cmd: toText(message.cmd),
      callback: toText(message.callback),
      error: toText(message.error),
      payload: message.payload,
      headers: headers,
    };
  }

  function sendRequest(call) {
    var raw = isRaw(call.payload);
    var headers = create(null);
    if (call.headers !== NO_HEADERS) {
      var names = ownKeys(call.headers);
      for (var i = 0; i < names.length; i++) headers[names[i]] = call.headers[names[i]];
    }
    headers['Content-Type'] = raw ? 'application/octet-stream' : 'application/json';
    headers['Orvan-Callback'] = call.callback;
    headers['Orvan-Error'] = call.error;
    var body = raw ? rawBytes(call.payload) : jsonText(call.payload);
    headers['Orvan-Invoke-Key'] = invokeKey;
    var init = create(null);
    init.method = 'POST';
    init.headers = headers;
    init.body = body;
    apply(promiseThen, nativeFetch(commandUrl(call.cmd), init), [
      function (response) {
        readResponse(call, response);
      },
      function (reason) {
        warn('[bridge] the request to the ipc scheme failed (' + reason + '); ' +
             'calls go through the message handler from now on');
        requestTransportFailed = true;
        sendMessage(call);
      },
    ]);
  }

  function readResponse(call, response) {
    var headers = apply(responseHeaders, response, []);
    var id = apply(headersGet, headers, ['Orvan-Response']) === 'ok' ? call.callback : call.error;
    var type = apply(headersGet, headers, ['Content-Type']) || '';
    var comma = apply(stringIndexOf, type, [',']);
    if (comma >= 0) type = apply(stringSlice, type, [0, comma]);
    var reader = type === 'application/json' ? responseJson : type === 'text/plain' ? responseText : responseArrayBuffer;
    apply(promiseThen, apply(reader, response, []), [
      function (data) {
        runCallback(+id, data);
      },
      function (reason) {
        runCallback(+call.error, toText(reason));
      },
    ]);
  }

  // The message carries the address of the document that sends it, so that the program can
  // tell a call of the page its web view shows from one of a pop-up that the engine gave the
  // same message handler.
  function sendMessage(call) {
    if (!handlerPost) {
      warn('[bridge] the web view has no message handler; the call to ' + call.cmd + ' is dropped');
      return;
    }
    var payload = isRaw(call.payload) ? stringify(arrayFrom(rawBytes(call.payload))) : jsonText(call.payload);
    var options = '{"headers":' + stringify(call.headers) +
                  ',"customProtocolIpcBlocked":' + (requestTransportFailed ? 'true' : 'false') + '}';
    var text = '{"cmd":' + stringify(call.cmd) + ',"callback":' + (+call.callback) +
               ',"error":' + (+call.error) + ',"payload":' + payload + ',"options":' + options +
               ',"__ORVAN_DOCUMENT_URL__":' + stringify(toText(pageLocation.href)) +
               ',"__ORVAN_INVOKE_KEY__":' + stringify(invokeKey) + '}';
    apply(handlerPost, handler, [text]);
  }

  function sendCall(call) {
    if (requestTransportFailed) {
      sendMessage(call);
    } else {
      sendRequest(call);
    }
  }

  function postMessage(message) {
    sendCall(readCall(message));
  }

  // The `ipc` member (the pattern "brownfield" hands every call message to postMessage).
  function ipc(message) {
    postMessage(message);
  }

  // ---- the globals ----

  var internals = window.__ORVAN_INTERNALS__;
  if (!internals) {
    internals = {plugins: {}};
    define(window, '__ORVAN_INTERNALS__', internals);
  }

  var queued = [];

  function flushQueue() {
    if (typeof internals.ipc !== 'function') {
      setTimer(flushQueue, 50);
      return;
    }
    var waiting = queued;
    queued = [];
    for (var i = 0; i < waiting.length; i++) internals.ipc(waiting[i]);
  }

  function register(callback) {
    var id = newCallbackId();
    apply(mapSet, callbacks, [id, callback]);
    return id;
  }

  function invoke(cmd, args, options) {
    if (args === undefined) args = NO_ARGUMENTS;
    return new NativePromise(function (resolve, reject) {
      // Two one-shot callbacks: whichever runs first forgets both.
      var callback = register(function (result) {
        unregisterCallback(callback);
        unregisterCallback(error);
        resolve(result);
      });
      var error = register(function (failure) {
        unregisterCallback(callback);
        unregisterCallback(error);
        reject(failure);
      });
      if (internals.ipc === ipc) {
        // The call message would go straight to postMessage, so the call is read from the
        // arguments as readCall would read it from the message.
        var headers = headersOf(options);
        sendCall({cmd: toText(cmd), callback: toText(callback), error: toText(error), payload: args, headers: headers});
        return;
      }
      var message = {cmd: cmd, callback: callback, error: error, payload: args, options: options};
      if (typeof internals.ipc === 'function') {
        internals.ipc(message);
      } else {
        apply(arrayPush, queued, [message]);
        if (queued.length === 1) setTimer(flushQueue, 50);
      }
    });
  }

  define(window, 'isOrvan', true);
  define(internals, 'metadata', freeze({
    currentWindow: freeze({label: windowLabel}),
    currentWebview: freeze({label: webviewLabel}),
  }));
  define(internals, '__ORVAN_PATTERN__', freeze({pattern: 'brownfield'}));
  define(internals, 'postMessage', postMessage);
  define(internals, 'ipc', ipc);
  define(internals, 'convertFileSrc', convertFileSrc);
  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);
  define(internals, 'invoke', invoke);
  define(window, 'ipc', freeze({
    postMessage: function (text) {
      if (handlerPost) apply(handlerPost, handler, [toText(text)]);
    },
  }));
})
