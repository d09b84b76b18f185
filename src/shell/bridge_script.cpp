/*
 * Builds the JavaScript that gives a page its `invoke` function and callback registry.
 * bridge_script writes the launch and window values as `var` lines, then appends the fixed body,
 * which reads them by name. In the page, invoke registers its resolve and reject functions as two
 * one-shot callbacks and posts their ids with the command. When the reply arrives, settle looks up
 * the chosen entry and then removes both, so neither id stays in the map. A page without the
 * message handler still gets the global, but its invoke calls reject at once.
 */
#include "shell/bridge_script.hpp"

#include "shell/responder.hpp"

namespace quorvane::shell {

namespace {

// The page half of the bridge. The reply-capable message handler makes
// postMessage return a promise that the shell settles with one envelope string,
// {"ok":<result>} or {"err":<error>}. Arguments travel as JSON text so the
// native reader sees them exactly as written; raw bytes travel as Base64 with
// `raw` set.
constexpr const char* kBridgeBody = R"JS(
  'use strict';
  if (window.__QUORVANE_INTERNALS__) return;
  var post = null;
  try { post = window.webkit.messageHandlers[HANDLER]; } catch (e) { post = null; }
  var callbacks = new Map();
  var nextId = 1;
  function transformCallback(fn, once) {
    var id = nextId;
    nextId = (nextId + 1) >>> 0 || 1;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function runCallback(id, payload) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  }
  function toBase64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 32768) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 32768)));
    }
    return btoa(parts.join(''));
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!post) { reject('The native bridge is unavailable'); return; }
      var raw = false, payload;
      try {
        if (args instanceof ArrayBuffer) { raw = true; payload = toBase64(new Uint8Array(args)); }
        else if (ArrayBuffer.isView(args)) {
          raw = true; payload = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
        } else {
          payload = JSON.stringify(args === undefined ? {} : args);
          if (payload === undefined) payload = 'null';
        }
      } catch (e) { reject(String(e && e.message || e)); return; }
      var callback = transformCallback(resolve, true);
      var error = transformCallback(reject, true);
      function settle(id, value) {
        var entry = callbacks.get(id);
        unregisterCallback(callback);
        unregisterCallback(error);
        if (entry) entry.fn(value);
      }
      post.postMessage({ cmd: String(cmd), payload: payload, raw: raw, callback: callback, error: error, key: KEY })
        .then(function (reply) {
          var answer;
          try { answer = JSON.parse(reply); } catch (e) { settle(error, 'Unreadable answer for ' + cmd); return; }
          if (answer && Object.prototype.hasOwnProperty.call(answer, 'ok')) settle(callback, answer.ok);
          else settle(error, answer ? answer.err : null);
        }, function (e) { settle(error, String(e && e.message || e)); });
    });
  }
  var internals = {
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    runCallback: runCallback,
    accountService: ACCOUNT_SERVICE,
    metadata: Object.freeze({
      currentWindow: Object.freeze({ label: WINDOW }),
      currentWebview: Object.freeze({ windowLabel: WINDOW, label: WEBVIEW })
    })
  };
  Object.defineProperty(internals, 'invokeKey', { value: KEY, enumerable: false, writable: false });
  Object.defineProperty(window, '__QUORVANE_INTERNALS__', {
    value: Object.freeze(internals), enumerable: false, writable: false, configurable: false
  });
)JS";

}  // namespace

std::string bridge_script(const BridgeValues& values) {
  // The body uses an early `return`, which JavaScript allows only inside a function; the wrapper
  // also keeps these variables off `window`.
  std::string out = "(function () {\n";
  // These names must match the ones kBridgeBody reads. HANDLER is read inside a try block, so a
  // mismatch there raises no error but leaves every invoke rejecting; a mismatch in the others
  // stops the script with a ReferenceError.
  out += "  var HANDLER = " + json_quote(kIpcHandlerName) + ";\n";
  out += "  var KEY = " + json_quote(values.invoke_key) + ";\n";
  out += "  var WINDOW = " + json_quote(values.window_label) + ";\n";
  out += "  var WEBVIEW = " + json_quote(values.webview_label) + ";\n";
  // Without an address the line reads `var ACCOUNT_SERVICE = null;`, unquoted, so the page gets
  // the null value and not the text "null".
  out += "  var ACCOUNT_SERVICE = " +
         (values.account_service.empty() ? std::string("null") : json_quote(values.account_service)) + ";\n";
  // Has to follow the variable lines: `var` is hoisted but its value is not, so a body placed
  // first would read undefined.
  out += kBridgeBody;
  out += "})();\n";
  return out;
}

}  // namespace quorvane::shell
