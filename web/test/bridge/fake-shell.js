// A fake of the desktop shell's page-side bridge (src/shell/BRIDGE.md),
// injected as an init script so browser tests can exercise shell-only
// features in Chromium. The harness prepends `window.__qvFakeConfig = {...}`:
//
//   platform     value of the OS plug-in's platform (default "linux")
//   answers      { [command]: { result } | { error } | { pending: true } }
//                overriding the defaults; a pending command never answers
//   update       the updater's offer: { metadata: { version, body, ... },
//                contentLength (null: unknown), chunks: [chunk lengths],
//                hold (wait for __qvFake.finishUpdate() before "Finished"),
//                fail: "download" | "install" | "restart" }; without it
//                "plugin:updater|check" answers null
//   engineBase   origin of the account service: other commands are run by the
//                real engine behind its /api/engine/{command}, with the
//                signed-in user's token
//
// Tests read `window.__qvFake.calls` (every invocation, arguments as JSON
// would carry them) and call `window.__qvFake.emit(event, payload)` and
// `window.__qvFake.finishUpdate()`.
(function () {
  "use strict";
  var config = window.__qvFakeConfig || {};
  var callbacks = new Map();
  var listeners = new Map(); // event id -> { event, handler }
  var nextEventId = 1;
  var calls = [];
  var resources = new Map(); // rid -> the offered update
  var nextRid = 1;
  var heldUpdate = null;

  var defaults = {
    close_splashscreen: { result: null },
    set_help_context: { result: null },
    set_status_bar_hidden: { result: null },
    save_text_file: { result: true },
    save_binary_file: { result: true },
    "plugin:deep-link|get_current": { result: null },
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

  // The updater plug-in as BRIDGE.md describes it, playing `config.update`.
  function updater(cmd, args) {
    var offer = config.update;
    if (cmd === "plugin:updater|check") {
      if (!offer) return Promise.resolve(null);
      var rid = nextRid++;
      resources.set(rid, offer);
      var m = offer.metadata || {};
      return Promise.resolve({
        rid: rid,
        currentVersion: m.currentVersion || "0.2.0",
        version: m.version || "0.3.0",
        date: m.date === undefined ? null : m.date,
        body: m.body === undefined ? null : m.body,
        rawJson: m,
      });
    }
    if (cmd === "plugin:resources|close") {
      if (!resources.delete(args.rid)) return Promise.reject("Resource id " + args.rid + " is invalid");
      return Promise.resolve(null);
    }
    if (cmd === "plugin:process|restart") {
      return offer && offer.fail === "restart" ? Promise.reject("could not restart") : new Promise(function () {});
    }
    // plugin:updater|download_and_install
    var update = resources.get(args.rid);
    if (!update) return Promise.reject("Resource id " + args.rid + " is invalid");
    var channel = args.onEvent && args.onEvent.__qvChannel;
    var send = function (message) {
      runCallback(channel, message);
    };
    send({ event: "Started", data: { contentLength: update.contentLength === undefined ? null : update.contentLength } });
    (update.chunks || []).forEach(function (length) {
      send({ event: "Progress", data: { chunkLength: length } });
    });
    var finish = function () {
      if (update.fail === "download") throw "the download failed";
      send({ event: "Finished" });
      if (update.fail === "install") throw "the update could not be installed";
      return null;
    };
    if (!update.hold) return new Promise(function (resolve) { resolve(finish()); });
    return new Promise(function (resolve) {
      heldUpdate = resolve;
    }).then(finish);
  }

  function dispatch(cmd, args) {
    var answers = config.answers || {};
    var fixed = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : defaults[cmd];
    if (fixed && fixed.pending) return new Promise(function () {});
    if (fixed) return "error" in fixed ? Promise.reject(fixed.error) : Promise.resolve(fixed.result);
    if (cmd.indexOf("plugin:updater|") === 0 || cmd === "plugin:resources|close" || cmd === "plugin:process|restart") {
      return updater(cmd, args);
    }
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
    finishUpdate: function () {
      if (heldUpdate) heldUpdate();
      heldUpdate = null;
    },
    emit: function (event, payload) {
      listeners.forEach(function (l, id) {
        if (l.event === event) runCallback(l.handler, { event: event, id: id, payload: payload });
      });
    },
  };
})();
