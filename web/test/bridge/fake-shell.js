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
//   computer     a scripted dive computer set (see `diveComputers` below):
//                { devices: [{ address, name, rssi, vendor, manifest,
//                  remaining, files: [{ manifestId, pairs } | null |
//                  { error }], dives: { "r0,r1,r2,r3": dive document },
//                  downloadErrors: { "r0,…": [texts the next downloads of
//                  that dive reject with, one per download] },
//                  garminDives: { "r0,…": [imported dives] }, connectError,
//                  unlisted (not found by a scan) }], scanError,
//                  fit: [imported dives] or { error } }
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

  // The dive computers: a scan, connections, manifests, Garmin sync sessions
  // that hand out their files one by one, downloads and FIT imports.
  var garminSession = null;
  var connected = new Set();
  function diveComputers(cmd, args) {
    var c = config.computer;
    var devices = c.devices || [];
    var device = function () {
      var address = args && args.address;
      for (var i = 0; i < devices.length; i++) if (devices[i].address === address) return devices[i];
      return null;
    };
    var d = device();
    var key = args && Array.isArray(args.recordAddress) ? args.recordAddress.join(",") : "";
    switch (cmd) {
      case "scan_all_computers":
        garminSession = null;
        if (c.scanError) return Promise.reject(c.scanError);
        return Promise.resolve(
          devices
            .filter(function (x) { return !x.unlisted; })
            .map(function (x) {
              return { address: x.address, name: x.name === undefined ? null : x.name, rssi: x.rssi === undefined ? null : x.rssi, vendor: x.vendor || "shearwater" };
            }),
        );
      case "connect_device":
      case "connect_garmin":
        if (!d) return Promise.reject("Device " + args.address + " not found");
        if (d.connectError) return Promise.reject(d.connectError);
        connected.add(d.address);
        return Promise.resolve(null);
      case "connection_status":
        return Promise.resolve(connected.has(args.address));
      case "get_manifest":
        return d ? Promise.resolve(d.manifest || []) : Promise.reject("Not connected");
      case "garmin_start_sync": {
        if (!d) return Promise.reject("Not connected");
        var files = (d.files || []).slice();
        garminSession = { files: files };
        return Promise.resolve({ manifest: d.manifest || [], remaining: d.remaining === undefined ? files.length : d.remaining });
      }
      case "garmin_download_next": {
        if (!garminSession) return Promise.reject("No active Garmin sync");
        if (garminSession.files.length === 0) return Promise.resolve(null);
        var file = garminSession.files.shift();
        if (file && file.error) return Promise.reject(file.error);
        return Promise.resolve(file);
      }
      case "garmin_finish_sync":
        garminSession = null;
        return Promise.resolve(null);
      case "download_dive": {
        var failures = d && d.downloadErrors && d.downloadErrors[key];
        if (failures && failures.length > 0) return Promise.reject(failures.shift());
        if (d && d.dives && d.dives[key]) return Promise.resolve(d.dives[key]);
        return Promise.reject("Dive download timed out after 120 s");
      }
      case "download_garmin_dive":
        return Promise.resolve((d && d.garminDives && d.garminDives[key]) || []);
      case "import_garmin_fit_data":
        if (c.fit && c.fit.error) return Promise.reject(c.fit.error);
        return Promise.resolve(c.fit || []);
      default:
        return null;
    }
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
    if (config.computer) {
      var played = diveComputers(cmd, args);
      if (played) return played;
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
