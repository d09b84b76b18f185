// A fake of the desktop shell's page-side bridge (src/shell/BRIDGE.md),
// injected as an init script so browser tests can exercise shell-only
// features in Chromium. The harness prepends `window.__qvFakeConfig = {...}`:
//
//   platform     value of the OS plug-in's platform (default "linux")
//   answers      { [command]: { result } | { error } } overriding the defaults
//   engineBase   origin of the account service: other commands are run by the
//                real engine behind its /api/engine/{command}, with the
//                signed-in user's token
//
// Tests read `window.__qvFake.calls` (every invocation, arguments as JSON
// would carry them) and call `window.__qvFake.emit(event, payload)`.
(function () {
  "use strict";
  var config = window.__qvFakeConfig || {};
  var callbacks = new Map();
  var listeners = new Map(); // event id -> { event, handler }
  var nextEventId = 1;
  var calls = [];

  var defaults = {
    close_splashscreen: { result: null },
    set_help_context: { result: null },
    set_status_bar_hidden: { result: null },
    save_text_file: { result: true },
    save_binary_file: { result: true },
    "plugin:deep-link|get_current": { result: null },
    "plugin:updater|check": { result: null },
    "plugin:resources|close": { result: null },
  };

  function randomId() {
    var buf = new Uint32Array(1);
    window.crypto.getRandomValues(buf);
    return buf[0];
  }

  function transformCallback(fn, once) {
    var id = randomId();
    while (callbacks.has(id)) id = randomId();
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  }

  function answerFromEngine(cmd, args) {
    if (!config.engineBase) return Promise.reject("Command " + cmd + " not found");
    var headers = { "Content-Type": "application/json" };
    var token = null;
    try {
      token = localStorage.getItem("quorvane.auth.token");
    } catch (e) {
      token = null;
    }
    if (token) headers.Authorization = "Bearer " + token;
    return fetch(config.engineBase + "/api/engine/" + encodeURIComponent(cmd), {
      method: "POST",
      headers: headers,
      body: JSON.stringify(args),
    }).then(function (response) {
      return response.json().then(function (body) {
        if (body && body.error) throw body.error.message;
        return body ? body.data : null;
      });
    });
  }

  function dispatch(cmd, args) {
    var answers = config.answers || {};
    var fixed = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : defaults[cmd];
    if (fixed) return "error" in fixed ? Promise.reject(fixed.error) : Promise.resolve(fixed.result);
    if (cmd === "plugin:event|listen") {
      var id = nextEventId++;
      listeners.set(id, { event: args.event, handler: args.handler });
      return Promise.resolve(id);
    }
    if (cmd === "plugin:event|unlisten") {
      listeners.delete(args.eventId);
      return Promise.resolve(null);
    }
    if (cmd.indexOf("plugin:") === 0) return Promise.reject("Command " + cmd + " not allowed by ACL");
    return answerFromEngine(cmd, args);
  }

  function invoke(cmd, args) {
    var payload = JSON.parse(JSON.stringify(args === undefined ? {} : args));
    calls.push({ cmd: cmd, args: payload });
    return new Promise(function (resolve, reject) {
      // Answers come back through callbacks, as the real shell delivers them.
      var ok = transformCallback(resolve, true);
      var bad = transformCallback(reject, true);
      setTimeout(function () {
        dispatch(cmd, payload).then(
          function (value) {
            unregisterCallback(bad);
            runCallback(ok, value);
          },
          function (error) {
            unregisterCallback(ok);
            runCallback(bad, typeof error === "string" ? error : String(error));
          },
        );
      }, 0);
    });
  }

  window.__QUORVANE_INTERNALS__ = {
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    runCallback: runCallback,
    metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
  };
  window.__QUORVANE_OS_PLUGIN_INTERNALS__ = {
    platform: config.platform || "linux",
    family: "unix",
    arch: "x86_64",
    version: "0",
    eol: "\n",
  };
  window.__qvFake = {
    calls: calls,
    emit: function (event, payload) {
      listeners.forEach(function (l, id) {
        if (l.event === event) runCallback(l.handler, { event: event, id: id, payload: payload });
      });
    },
  };
})();
