#!/usr/bin/env python3
"""End-to-end tests of the desktop shell, driven through WebKitWebDriver.

Runs inside `dbus-run-session -- xvfb-run -a` (see tests.cmake), with
XDG_DATA_HOME and XDG_CONFIG_HOME pointing into the artefact folder. Speaks
the W3C WebDriver protocol with the standard library only. Every wait is
bounded. Exit code 0 when every case passed; screenshots of the splash, the
revealed main window and the pages are kept in the artefact folder.
"""
import argparse
import glob
import http.server
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import traceback
import urllib.error
import urllib.parse
import urllib.request
import zlib

import x11
from app_processes import children, descendants, process_name, stat_fields, web_processes

# The single-instance name on the session bus (the application identifier).
BUS_NAME = "app.quorvane.desktop"

class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, binary, log_path, cwd=None):
        self.port = free_port()
        self.log = open(log_path, "wb")
        # The app inherits the working directory, where its save dialog opens.
        self.proc = subprocess.Popen([binary, f"--port={self.port}"], stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=cwd)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + 20
        while True:
            try:
                if self.request("GET", "/status", timeout=2).get("ready") is not None:
                    return
            except (OSError, WebDriverError):
                pass
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise WebDriverError("WebKitWebDriver did not come up")
            time.sleep(0.1)

    def request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            payload = e.read()
            try:
                value = json.loads(payload).get("value", {})
                raise WebDriverError(f"{value.get('error')}: {value.get('message')}") from None
            except ValueError:
                raise WebDriverError(f"HTTP {e.code}: {payload[:200]!r}") from None

    def new_session(self, app_binary, args=()):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": app_binary,
                                                                               "args": list(args)}}}}
        try:
            value = self.request("POST", "/session", caps, timeout=60)
        except (OSError, WebDriverError):
            self.report_processes()
            raise
        return Session(self, value["sessionId"])

    def report_processes(self):
        """What the app was doing when a start failed: its processes, where
        each thread waits, the main threads' stacks (when gdb is there) and
        the last lines the app printed. Only CI's output outlives a run."""
        print(f"-- the processes under WebKitWebDriver ({self.proc.pid}):", flush=True)
        for pid in descendants(self.proc.pid)[1:]:
            try:
                state = stat_fields(pid)[0]
                waits = {}
                for task in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{task}/wchan") as f:
                        where = f.read().strip() or "running"
                    waits[where] = waits.get(where, 0) + 1
            except OSError:
                continue
            print(f"   {pid} {process_name(pid)} state {state}, threads waiting in {waits}", flush=True)
            if shutil.which("gdb"):
                stack = subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", "thread apply 1 bt 25"],
                                       capture_output=True, text=True, timeout=60).stdout
                print("\n".join("      " + line for line in stack.splitlines() if line.startswith("#")), flush=True)
        self.log.flush()
        print("-- the last lines the driver and the app printed:", flush=True)
        for line in read_lines(self.log.name)[-40:]:
            print("   " + line[:300], flush=True)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()


class Session:
    def __init__(self, driver, sid):
        self.driver = driver
        self.sid = sid
        self.request("POST", "/timeouts", {"script": 15000})

    def request(self, method, path, body=None, timeout=30):
        return self.driver.request(method, f"/session/{self.sid}{path}", body, timeout)

    def execute(self, script, *args):
        return self.request("POST", "/execute/sync", {"script": script, "args": list(args)})

    def set_window_size(self, width, height):
        """Resizes the window. The driver answers "unknown error" when the
        window takes longer to reach the size than it waits (a busy machine,
        no window manager): the size is then waited for, and asked once more."""
        for attempt in (1, 2):
            try:
                self.request("POST", "/window/rect", {"width": width, "height": height})
                return
            except WebDriverError:
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline:
                    rect = self.request("GET", "/window/rect")
                    if (rect["width"], rect["height"]) == (width, height):
                        return
                    time.sleep(0.25)
                if attempt == 2:
                    raise

    def execute_async(self, script, *args):
        return self.request("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, cmd, args=None):
        """Calls the bridge's invoke; returns ("ok", value) or ("err", error)."""
        script = """
            const [cmd, args, done] = arguments;
            window.__QUORVANE_INTERNALS__.invoke(cmd, args === null ? undefined : args)
              .then((v) => done({ ok: v === undefined ? '<undefined>' : v }),
                    (e) => done({ err: e }));
        """
        answer = self.execute_async(script, cmd, args)
        return ("ok", answer["ok"]) if "ok" in answer else ("err", answer["err"])

    def find(self, css):
        value = self.request("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def type_into(self, css, text):
        self.request("POST", f"/element/{self.find(css)}/value", {"text": text})

    def click(self, css):
        self.request("POST", f"/element/{self.find(css)}/click", {})

    def click_button(self, text, timeout=15):
        """Clicks the first enabled button labelled `text`, once there is one."""
        xpath = f"//button[normalize-space()='{text}' and not(@disabled)]"
        self.wait_for(f"return !!document.evaluate({json.dumps(xpath)}, document, null, "
                      "XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;", f"the button {text!r}", timeout)
        value = self.request("POST", "/element", {"using": "xpath", "value": xpath})
        self.request("POST", f"/element/{next(iter(value.values()))}/click", {})

    def wait_for(self, script, what, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if self.execute(script):
                    return
            except WebDriverError:
                pass
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}")

    def handles(self):
        return self.request("GET", "/window/handles")

    def current_handle(self):
        return self.request("GET", "/window")

    def switch_to(self, handle):
        self.request("POST", "/window", {"handle": handle})

    def screenshot(self, path):
        import base64
        png = base64.b64decode(self.request("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)
        return png

    def delete(self):
        self.request("DELETE", "", timeout=30)


class CorsHandler(http.server.BaseHTTPRequestHandler):
    """A loopback server that allows the app origin, as a back end would."""

    def _cors(self):
        self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin", "*"))
        self.send_header("Access-Control-Allow-Headers", "content-type")
        self.send_header("Access-Control-Allow-Methods", "POST, OPTIONS")

    def do_OPTIONS(self):
        self.send_response(204)
        self._cors()
        self.end_headers()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        reply = json.dumps({"origin": self.headers.get("Origin"), "echo": json.loads(body or b"null")}).encode()
        self.send_response(200)
        self._cors()
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def expect_eq(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


def png_size(png):
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        raise AssertionError("the screenshot is not a PNG")
    return struct.unpack(">II", png[16:24])


def png_distinct_bytes(png):
    """Distinct byte values in the image data: a blank or single-colour
    window gives a handful, a rendered page with text many more."""
    pos, data = 8, b""
    while pos + 8 <= len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        if kind == b"IDAT":
            data += png[pos + 8:pos + 8 + length]
        pos += 12 + length
    return len(set(zlib.decompress(data)))


def screen_shot(path, box, timeout=10):
    """Keeps a screenshot of the whole display once the region `box` (left,
    top, right, bottom) shows more than one colour (a window just shown
    paints a moment later); False when it never did."""
    deadline = time.monotonic() + timeout
    while True:
        shot = x11.capture()
        painted = shot.distinct_colours(*box) > 1
        if painted or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    with open(path, "wb") as f:
        f.write(shot.png())
    return painted


def wait_bus_name_free(timeout=20):
    """A session's app is killed when the session ends; the next start must
    not find the old copy still holding the single-instance name."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                              "--object-path", "/org/freedesktop/DBus",
                              "--method", "org.freedesktop.DBus.NameHasOwner", BUS_NAME],
                             capture_output=True, text=True, timeout=10).stdout
        if "false" in out:
            return
        time.sleep(0.1)
    raise RuntimeError(f"{BUS_NAME} is still owned by an earlier copy of the app")


def install_url_recorder(artifacts):
    """Makes a stand-in browser the desktop's handler of https links: it
    writes each link it is given to a file, which the help case reads."""
    opened = os.path.join(artifacts, "opened-urls.txt")
    os.environ["QV_E2E_OPENED"] = opened
    here = os.path.dirname(os.path.abspath(__file__))
    applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "qv-e2e-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                f"Exec=\"{os.path.join(here, 'record_url.sh')}\" %u\n"
                "MimeType=x-scheme-handler/https;\n")
    config = os.environ["XDG_CONFIG_HOME"]
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=qv-e2e-browser.desktop\n")
    return opened


REPO_ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The desktop build's built-in address of the account service (the front end's
# default); run.sh gives this suite a network namespace of its own, so the port
# is free for the service started here.
SERVICE_URL = "http://127.0.0.1:8787"


class AccountService:
    """The repository's account service with its test control plug-in, on a
    throw-away data folder, at the address the desktop build calls."""

    def __init__(self, artifacts):
        import tempfile
        self.data = tempfile.mkdtemp(prefix="qv-e2e-service-")
        self.log = open(os.path.join(artifacts, "service.log"), "wb")
        env = dict(os.environ, QV_PORT="8787", QV_DATA_DIR=self.data, QV_TEST_CONTROL="1", QV_LOG_LEVEL="warn",
                   QV_ENGINE_WORKERS="1")
        self.proc = subprocess.Popen(["node", "--import", "tsx", "test-support/main.ts"], cwd=os.path.join(REPO_ROOT, "server"),
                                     env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while True:
            try:
                with urllib.request.urlopen(SERVICE_URL + "/api/health", timeout=2) as resp:
                    if resp.status == 200:
                        return
            except OSError:
                pass
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the account service did not start (see service.log)")
            time.sleep(0.2)

    def control(self, name, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"{SERVICE_URL}/_test/{name}", data=data, method="GET" if body is None else "POST",
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=15) as resp:
            return json.loads(resp.read()).get("data")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()
        shutil.rmtree(self.data, ignore_errors=True)


def answer_save_dialog(main_window, key, timeout=15):
    """Waits for the native save dialog to open over the main window (top
    left, no window manager) and answers it with a key: Return saves under
    the offered name in the app's working directory, Escape cancels.

    A chooser that has only just been mapped may drop its first keys (a busy
    machine stretches that moment), so the key goes again, to the chooser
    only, until the chooser has closed."""
    deadline = time.monotonic() + timeout
    while x11.window_at(200, 200) == main_window:
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for the save dialog")
        time.sleep(0.1)
    dialog = x11.window_at(200, 200)
    deadline = time.monotonic() + 15
    while x11.press_key(key, 200, 200, only_on=dialog):
        if time.monotonic() > deadline:
            raise AssertionError("the save dialog did not take its key")
        # Room for the chooser to close on this key before the next one.
        answered_by = time.monotonic() + 1
        while x11.window_at(200, 200) == dialog and time.monotonic() < answered_by:
            time.sleep(0.05)


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def current_terms_version():
    """The version of the terms this build's front end carries, read as the page reads it."""
    with open(os.path.join(REPO_ROOT, "web", "kit", "session", "terms.md"), encoding="utf-8") as f:
        found = re.search(r"\*\*Version\*\*\s*:?\s*([0-9][0-9A-Za-z.-]*)", f.read())
    if not found:
        raise RuntimeError("the terms carry no version")
    return found.group(1)


PAGE_READY = "return document.readyState === 'complete' && !!window.__fixture && window.__fixture.moduleLoaded;"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--driver", default="WebKitWebDriver")
    parser.add_argument("--artifacts", required=True)
    opts = parser.parse_args()
    opts.artifacts = os.path.abspath(opts.artifacts)
    os.makedirs(opts.artifacts, exist_ok=True)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), CorsHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    loopback = f"http://127.0.0.1:{server.server_address[1]}/ping"

    results = []
    spike = {}
    opened_urls = install_url_recorder(opts.artifacts)
    log_file = os.path.join(os.environ["XDG_DATA_HOME"], BUS_NAME, "logs", "Quorvane.log")

    def update_checks_failed():
        return sum("[updater] check failed" in line for line in read_lines(log_file))

    def case(name, fn, session):
        try:
            fn(session)
            results.append((name, None))
            print(f"PASS {name}", flush=True)
        except Exception as e:  # noqa: BLE001 - every failure is reported, the run goes on
            results.append((name, e))
            print(f"FAIL {name}: {e}", flush=True)
            if not isinstance(e, AssertionError):
                traceback.print_exc()

    # --- the cases -------------------------------------------------------
    def web_process_ends(s):
        # WebDriver reaches no page once its web process is gone: the window
        # and the app's log are read instead.
        apps = [pid for pid in children(driver.proc.pid) if process_name(pid).startswith("quorvane")]
        webs = [web for app in apps for web in web_processes(app)]
        assert webs, "no web process below the app"
        log = os.path.join(opts.artifacts, "webdriver.log")
        for pid in webs:
            os.kill(pid, 9)
        deadline = time.monotonic() + 15
        while not any("the page's web process ended: it crashed" in line for line in read_lines(log)):
            assert time.monotonic() < deadline, "the app's log does not say the web process ended"
            time.sleep(0.2)
        # Where the notice's heading stands a blank page is one colour. (The
        # window may also keep the page's last frame a while: the log above
        # is what tells the notice came; the screenshot is kept for the eye.)
        assert screen_shot(os.path.join(opts.artifacts, "web-process-ended.png"), (20, 40, 600, 160)), \
            "the window is blank once its web process ended"

    def splash_then_main_window(s):
        main_handle = s.current_handle()
        others = [h for h in s.handles() if h != main_handle]
        expect_eq(len(others), 1, "windows besides the main window")
        s.switch_to(others[0])
        page = s.execute("return { href: location.href, exit: typeof window.__quorvaneExit, "
                         "width: innerWidth, height: innerHeight };")
        s.switch_to(main_handle)
        expect_eq(page, {"href": "app://localhost/splashscreen.html", "exit": "function", "width": 520,
                         "height": 360}, "the splash window")
        expect_eq(s.execute("return document.visibilityState;"), "hidden", "the main window behind the splash")
        # The splash is centred on the 1280 x 800 screen.
        if not screen_shot(os.path.join(opts.artifacts, "splash.png"), (380, 220, 900, 580)):
            raise AssertionError("the splash shows nothing")
        # The front end's call: the splash has been up for more than 2 s by
        # now, so the main window shows at once and the splash closes after
        # its 380 ms fade.
        started = time.monotonic()
        expect_eq(s.invoke("close_splashscreen"), ("ok", None), "close_splashscreen")
        if time.monotonic() - started < 0.38:
            raise AssertionError("close_splashscreen answered before the splash had faded")
        expect_eq(s.execute("return document.visibilityState;"), "visible", "the main window after the splash")
        expect_eq(s.handles(), [main_handle], "windows after the splash closed")
        # Without a window manager the main window sits at the top left,
        # 1000 x 600 with the menu bar; below that is the page.
        if not screen_shot(os.path.join(opts.artifacts, "main-revealed.png"), (0, 40, 1000, 600)):
            raise AssertionError("the revealed main window shows no page")
        expect_eq(s.invoke("close_splashscreen"), ("ok", None), "a second close_splashscreen")
        if any("frontend never reported ready" in line for line in read_lines(log_file)):
            raise AssertionError("the fallback closed the splash, not the call")

    def help_context(s):
        def f1_opens(url, count):
            # A real key through the X server: the menu's accelerator belongs
            # to the window, which WebDriver's keys never reach. Without a
            # window manager the key goes to the window under the pointer,
            # the main window at the top left of the screen.
            x11.press_key(x11.XK_F1, 200, 200)
            deadline = time.monotonic() + 15
            while len(read_lines(opened_urls)) < count and time.monotonic() < deadline:
                time.sleep(0.1)
            expect_eq(read_lines(opened_urls)[-1:], [url], "the page F1 opened")

        expect_eq(s.invoke("set_help_context", {"path": "/start/interface"}), ("ok", None), "set_help_context")
        f1_opens("https://handbook.quorvane.app/start/interface", 1)
        kind, err = s.invoke("set_help_context", {"path": 7})
        expect_eq(kind, "err", "a path that is a number")
        f1_opens("https://handbook.quorvane.app/start/interface", 2)
        expect_eq(s.invoke("set_help_context", {"path": "  "}), ("ok", None), "a blank path")
        f1_opens("https://handbook.quorvane.app", 3)

    def save_dialog(s):
        # The native save dialog opens over the main window (top left, no
        # window manager), in the app's working directory, the artefacts.
        main_window = x11.window_at(200, 200)

        def save(command, args, key):
            s.execute("""
                const [command, args] = arguments;
                window.__saved = null;
                window.__QUORVANE_INTERNALS__.invoke(command, args)
                  .then((v) => { window.__saved = { ok: v }; }, (e) => { window.__saved = { err: e }; });
                return null;
            """, command, args)
            answer_save_dialog(main_window, key)
            s.wait_for("return window.__saved !== null;", f"the answer of {command}")
            return s.execute("return window.__saved;")

        target = os.path.join(opts.artifacts, "saved-plan.bin")
        expect_eq(save("save_text_file", {"defaultName": "saved-codes.txt", "contents": "A1 B2"}, x11.XK_ESCAPE),
                  {"ok": False}, "a cancelled save")
        if os.path.exists(os.path.join(opts.artifacts, "saved-codes.txt")):
            raise AssertionError("a cancelled save wrote a file")
        expect_eq(save("save_binary_file", {"defaultName": "saved-plan.bin", "contentsBase64": "QUJD"}, x11.XK_RETURN),
                  {"ok": True}, "a confirmed save")
        with open(target, "rb") as f:
            expect_eq(f.read(), b"ABC", "the saved file")

    def second_launch(s):
        s.execute_async("""
            const done = arguments[0];
            const i = window.__QUORVANE_INTERNALS__;
            window.__links = [];
            const handler = i.transformCallback((e) => window.__links.push(e.payload));
            i.invoke('plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler })
              .then(done, done);
        """)

        def launch(*args, env=None):
            proc = subprocess.run([opts.app, *args], capture_output=True, timeout=90, env=env)
            expect_eq(proc.returncode, 0, f"exit code of a second launch with {list(args)}")

        def environment_without(*names):
            return {k: v for k, v in os.environ.items() if k not in names}

        launch("quorvane://open/plans")
        s.wait_for("return window.__links.length >= 1;", "the deep link of a second launch")
        expect_eq(s.invoke("plugin:deep-link|get_current"), ("ok", ["quorvane://open/plans"]), "get_current")
        launch("QUORVANE://open/plans")
        s.wait_for("return window.__links.length >= 2;", "the upper-case deep link")
        # Only the first copy needs a display: a later one hands over without.
        launch("quorvane://open/dives", env=environment_without("DISPLAY", "WAYLAND_DISPLAY"))
        s.wait_for("return window.__links.length >= 3;", "the deep link of a launch without a display")
        # The desktop's road: xdg-open in its generic mode (no desktop it
        # knows, as under Chromium or a bare window manager) starts the
        # handler entry the app registered at its start.
        proc = subprocess.run(["xdg-open", "quorvane://open/reviews"], capture_output=True, timeout=90,
                              env=environment_without("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                                      "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                                      "LXQT_SESSION_CONFIG", "DESKTOP", "BROWSER"))
        expect_eq((proc.returncode, proc.stderr.decode(errors="replace")), (0, ""), "xdg-open of a deep link")
        s.wait_for("return window.__links.length >= 4;", "the deep link opened with xdg-open")
        for args in (("https://x",), ("quorvane://open/dives", "extra"), ()):
            launch(*args)
        # A round trip after the launches: an event they sent would be here.
        s.invoke("set_status_bar_hidden", {"hidden": False})
        time.sleep(0.3)
        expect_eq(s.execute("return window.__links;"),
                  [["quorvane://open/plans"], ["quorvane://open/plans"], ["quorvane://open/dives"],
                   ["quorvane://open/reviews"]], "deep-link events")
        expect_eq(s.invoke("plugin:deep-link|get_current"), ("ok", ["quorvane://open/reviews"]),
                  "get_current after launches without a link")

    def bridge_globals(s):
        info = s.execute("""
            const i = window.__QUORVANE_INTERNALS__;
            const os = window.__QUORVANE_OS_PLUGIN_INTERNALS__;
            return { invoke: typeof i.invoke, label: i.metadata.currentWindow.label,
                     platform: os.platform, keyLength: i.invokeKey.length,
                     frozen: Object.isFrozen(i), href: location.href, service: i.accountService };
        """)
        expect_eq(info["invoke"], "function", "invoke")
        expect_eq(info["label"], "main", "window label")
        expect_eq(info["platform"], "linux", "platform")
        expect_eq(info["keyLength"], 20, "invoke key length (Z85 of 16 bytes)")
        expect_eq(info["frozen"], True, "internals frozen")
        expect_eq(info["href"], "app://localhost/", "page address")
        # Started without --account-service: the page keeps its built-in address.
        expect_eq(info["service"], None, "account service of the launch")

    def own_command(s):
        expect_eq(s.invoke("set_status_bar_hidden", {"hidden": True}), ("ok", None), "set_status_bar_hidden")
        kind, err = s.invoke("set_status_bar_hidden", {"hidden": "yes"})
        expect_eq(kind, "err", "hidden as a string")
        if "invalid args `hidden` for command `set_status_bar_hidden`" not in err or "a boolean" not in err:
            raise AssertionError(f"unexpected argument error {err!r}")

    def engine_command(s):
        # The gas tools answer through the same road as soon as their module is
        # in the build; until then the dispatcher says so.
        kind, err = s.invoke("analyze_gas", {})
        expect_eq(kind, "err", "analyze_gas without input")
        if err not in ("invalid args `input` for command `analyze_gas`: command analyze_gas missing required key input",
                       "Command analyze_gas is not available in this build"):
            raise AssertionError(f"analyze_gas answered {err!r}")

    def unknown_command(s):
        expect_eq(s.invoke("nope"), ("err", "Command nope not found"), "unknown command")
        expect_eq(s.invoke("Plan_dive", {}), ("err", "Command Plan_dive not found"), "case-sensitive name")

    def acl(s):
        expect_eq(s.invoke("plugin:os|hostname"), ("err", "Command plugin:os|hostname not allowed by ACL"),
                  "os hostname")
        expect_eq(s.invoke("plugin:process|exit", {"code": 0}),
                  ("err", "Command plugin:process|exit not allowed by ACL"), "process exit")
        expect_eq(s.invoke("plugin:dialog|confirm", {"message": "x"}),
                  ("err", "Command plugin:dialog|confirm not allowed by ACL"), "dialog confirm")

    def invoke_key(s):
        script = """
            const [key, done] = arguments;
            const msg = { cmd: 'set_status_bar_hidden', payload: '{"hidden":true}', raw: false,
                          callback: 1, error: 2 };
            if (key !== null) msg.key = key;
            window.webkit.messageHandlers.quorvaneIpc.postMessage(msg)
              .then((r) => done(JSON.parse(r)), (e) => done({ thrown: String(e) }));
        """
        expect_eq(s.execute_async(script, None), {"err": "Invalid invoke key"}, "no key")
        expect_eq(s.execute_async(script, "0" * 20), {"err": "Invalid invoke key"}, "wrong key")

    def events(s):
        s.execute_async("""
            const done = arguments[0];
            const i = window.__QUORVANE_INTERNALS__;
            window.__got = [];
            const handler = i.transformCallback((e) => window.__got.push(e));
            i.invoke('plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler })
              .then((id) => { window.__eventId = id; done(id); }, (e) => done(e));
        """)
        expect_eq(s.invoke("plugin:event|emit", {"event": "deep-link://new-url",
                                                 "payload": ["quorvane://open/plans"]}), ("ok", None), "emit")
        s.wait_for("return window.__got.length > 0;", "the deep-link event")
        got = s.execute("return window.__got;")
        expect_eq(len(got), 1, "events received")
        expect_eq(got[0]["event"], "deep-link://new-url", "event name")
        expect_eq(got[0]["payload"], ["quorvane://open/plans"], "event payload")
        event_id = s.execute("return window.__eventId;")
        expect_eq(s.invoke("plugin:event|unlisten", {"event": "deep-link://new-url", "eventId": event_id}),
                  ("ok", None), "unlisten")
        s.invoke("plugin:event|emit", {"event": "deep-link://new-url", "payload": ["quorvane://open/dives"]})
        # A round trip through the bridge after the emit: any delivery would
        # have been queued before this answer.
        s.invoke("set_status_bar_hidden", {"hidden": False})
        time.sleep(0.3)
        expect_eq(len(s.execute("return window.__got;")), 1, "events after unlisten")

    def opener(s):
        expect_eq(s.invoke("plugin:opener|open_url", {"url": "ftp://x"}),
                  ("err", "Not allowed to open url ftp://x"), "ftp url")
        expect_eq(s.invoke("plugin:opener|open_url", {"url": "file:///etc/passwd"}),
                  ("err", "Not allowed to open url file:///etc/passwd"), "file url")

    def dialogs(s):
        expect_eq(s.execute("return window.confirm('Delete everything?');"), False, "confirm()")

    def plugins(s):
        expect_eq(s.invoke("plugin:deep-link|get_current"), ("ok", None), "get_current without a link")
        expect_eq(s.invoke("plugin:os|platform"), ("ok", "linux"), "os platform")
        expect_eq(s.invoke("plugin:log|log", {"level": 3, "message": "[e2e] hello from the page"}),
                  ("ok", None), "page log")
        logs = glob.glob(os.path.join(os.environ.get("XDG_DATA_HOME", "/nonexistent"), "*", "logs", "Quorvane.log"))
        if len(logs) != 1:
            raise AssertionError(f"expected one log file under the data home, found {logs}")
        with open(logs[0], encoding="utf-8") as f:
            lines = [line for line in f if line.endswith("[webview][INFO] [e2e] hello from the page\n")]
        if len(lines) != 1 or not re.match(r"^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]", lines[0]):
            raise AssertionError(f"the page's record is not in the log file as one dated line: {lines}")
        expect_eq(s.invoke("plugin:resources|close", {"rid": 99}), ("err", "Resource id 99 is invalid"),
                  "closing an unknown resource")
        expect_eq(s.invoke("plugin:window|title"),
                  ("err", "Command plugin:window|title is not supported by this shell"), "granted core command")
        # The updater is wired in; a check would go to the real update host,
        # so only calls that stop before the network are made here.
        expect_eq(s.invoke("plugin:updater|download_and_install", {"rid": 99, "onEvent": {"__qvChannel": 1}}),
                  ("err", "Resource id 99 is invalid"), "installing an unknown update")
        expect_eq(s.invoke("plugin:updater|install", {"rid": "x"}),
                  ("err", "invalid args `rid` for command `plugin:updater|install`: expected an unsigned 32-bit integer"),
                  "updater arguments")

    def asset_scheme(s):
        answer = s.execute_async("""
            const done = arguments[0];
            const get = (p) => fetch(p).then(async (r) => [r.status, r.headers.get('content-type'), await r.text()]);
            Promise.all([get('/plans/abc'), get('/main.js'), get('/')]).then(done, (e) => done(String(e)));
        """)
        route, script, root = answer
        expect_eq(route[0], 200, "a client route")
        if "Quorvane fixture" not in route[2] or not route[1].startswith("text/html"):
            raise AssertionError(f"a client route is not answered with the main page: {route[:2]}")
        if "javascript" not in script[1] or "moduleLoaded" not in script[2]:
            raise AssertionError(f"main.js served as {script[1]}")
        expect_eq(root[2], route[2], "the root and a route give the same page")

    def navigation(s):
        # Leaving the app origin is refused; the page stays where it is.
        s.execute("location.href = 'https://example.invalid/'; return null;")
        time.sleep(0.5)
        expect_eq(s.execute("return location.href;"), "app://localhost/", "page after navigation")

    def spike_probes(s):
        for name, arg in (("moduleWorker", None), ("compressionStream", None), ("cryptoSubtle", None),
                          ("fetchLoopback", loopback)):
            answer = s.execute_async("""
                const [name, arg, done] = arguments;
                Promise.resolve().then(() => window.__fixture.probes[name](arg))
                  .then((v) => { window.__fixture.mark(name); done({ ok: v }); },
                        (e) => done({ err: String(e && e.message || e) }));
            """, name, arg)
            spike[name] = answer
        expect_eq(spike["moduleWorker"], {"ok": "module worker: 42"}, "module worker")
        expect_eq(spike["compressionStream"].get("ok", "").split("->")[-1], "2000", "compression round trip")
        expect_eq(spike["cryptoSubtle"], {"ok": "ba7816bf"}, "SHA-256 of abc")
        ok = spike["fetchLoopback"].get("ok", "")
        if not ok.startswith("200 ") or json.loads(ok[4:]) != {"origin": "app://localhost", "echo": {"q": 1}}:
            raise AssertionError(f"loopback fetch: {spike['fetchLoopback']}")

    def store_write(s):
        answer = s.execute_async("""
            const done = arguments[0];
            window.__fixture.probes.storeWrite('kept-' + 7).then((v) => done({ ok: v }),
                                                                  (e) => done({ err: String(e) }));
        """)
        spike["storeWrite"] = answer
        expect_eq(answer, {"ok": "written"}, "storage write")

    def store_read(s):
        answer = s.execute_async("""
            const done = arguments[0];
            window.__fixture.probes.storeRead().then((v) => done({ ok: v }), (e) => done({ err: String(e) }));
        """)
        spike["storeRead"] = answer
        expect_eq(answer, {"ok": {"local": "kept-7", "indexed": "kept-7"}}, "storage after a restart")

    def screenshot(s):
        s.execute("window.__fixture.mark('screenshot'); return null;")
        png = s.screenshot(os.path.join(opts.artifacts, "main-window.png"))
        width, height = png_size(png)
        if width < 400 or height < 300:
            raise AssertionError(f"screenshot is only {width}x{height}")
        if png_distinct_bytes(png) < 32:
            raise AssertionError("the screenshot shows a blank window")

    embedded = {}

    def embedded_front_end(s):
        s.wait_for("return document.readyState === 'complete' && location.href.startsWith('app://localhost/');",
                   "the embedded front end")
        # This page started as a new user's. The next start is that of a
        # diver who signed in before and accepted the terms this build
        # carries (older ones would stand the "Updated Terms of Use" dialog
        # over every page of that start).
        s.execute("""
            localStorage.setItem('quorvane.auth.token', 'e2e-token');
            localStorage.setItem('quorvane.auth.user', JSON.stringify({
              id: 'u1', email: 'rhea@example.com', firstName: 'Rhea', lastName: 'Tamsin', avatarUrl: null,
              onboarded: true, acceptedTermsVersion: arguments[0], twoFactor: {}, preferences: {} }));
            return null;
        """, current_terms_version())
        # The page dismisses the splash itself once its first screen is
        # ready. This build's own fallback waits 60 s, so a main window
        # shown well before that was revealed by the page's call.
        s.wait_for("return document.visibilityState === 'visible';", "the page to dismiss the splash", timeout=20)
        # The page's own clock when it was first seen shown: the shipped
        # program's fallback fires 12 s after the app started, before the
        # page did, so a page that got there in less is what revealed it.
        page_ms = s.execute("return performance.now();")
        print(f"  main window shown {time.monotonic() - embedded['launched']:.1f} s after the launch, "
              f"{page_ms / 1000:.1f} s after the page started", flush=True)
        if page_ms >= 12_000:
            raise AssertionError(f"the page was shown only {page_ms / 1000:.1f} s after it started")
        deadline = time.monotonic() + 10
        while len(s.handles()) > 1 and time.monotonic() < deadline:
            time.sleep(0.1)
        expect_eq(len(s.handles()), 1, "windows once the splash has closed")
        if any("frontend never reported ready" in line for line in read_lines(log_file)):
            raise AssertionError("the shell's fallback closed the splash, not the page")
        info = s.execute("return { href: location.href, shell: '__QUORVANE_INTERNALS__' in window };")
        expect_eq(info, {"href": "app://localhost/", "shell": True}, "embedded front end")
        s.wait_for("return !document.querySelector('.boot-veil');", "the boot veil to lift")
        # On a busy machine the window may still show the veil's last frame
        # for a moment after the page removed it: look again until it paints.
        deadline = time.monotonic() + 10
        while True:
            png = s.screenshot(os.path.join(opts.artifacts, "embedded-front-end.png"))
            if png_distinct_bytes(png) >= 32:
                break
            if time.monotonic() > deadline:
                raise AssertionError("the embedded front end shows a blank window")
            time.sleep(0.2)

    def update_check_refused(s):
        # No update host is reachable here: the shell refuses the check, the
        # page shows no update screen and runs on (the cases after this one
        # use it).
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if update_checks_failed() > embedded["checks_failed"]:
                break
            time.sleep(0.2)
        else:
            raise AssertionError("the page's update check never reached the shell")
        # Other dialogs (updated terms of use) may stand over the page: only
        # the update screen must not.
        expect_eq(s.execute("return document.querySelectorAll('.update-screen').length;"), 0, "update screens after the check")
        expect_eq(s.execute("return document.body.innerText.includes('A new version has surfaced');"), False,
                  "the update offer after the check")
        expect_eq(s.execute("return !!document.querySelector('#app-main h1');"), True, "the page after the check")

    def help_for_computers(s):
        s.execute("history.pushState(null, '', '/dives/computers'); window.dispatchEvent(new PopStateEvent('popstate'));"
                  "return null;")
        s.wait_for("return location.pathname === '/dives/computers' && document.title.startsWith('Computers');",
                   "the computers page")
        time.sleep(0.5)  # the page tells the shell its handbook page right after the change
        before = len(read_lines(opened_urls))
        x11.press_key(x11.XK_F1, 200, 200)
        deadline = time.monotonic() + 15
        while len(read_lines(opened_urls)) <= before and time.monotonic() < deadline:
            time.sleep(0.1)
        expect_eq(read_lines(opened_urls)[before:], ["https://handbook.quorvane.app/log/pairing"], "the page F1 opened")

    def what_covers(s, css):
        """What the page has on top at the middle of an element, for a click's diagnosis."""
        return s.execute("""
            const el = document.querySelector(arguments[0]);
            if (!el) return 'no element';
            const r = el.getBoundingClientRect();
            const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return top === el || el.contains(top) ? null : (top ? top.outerHTML.slice(0, 200) : 'nothing');
        """, css)

    def scan_rejection_under_list(s):
        # On the computers page left by the case before. This build has no
        # Bluetooth adapter: the real command's rejection shows as it stands.
        s.wait_for("return !!document.querySelector('.computers-actions .primary-button:not([disabled])');",
                   "the scan button")
        covered = what_covers(s, ".computers-actions .primary-button")
        if covered is not None:
            s.screenshot(os.path.join(opts.artifacts, "computers-scan-covered.png"))
            raise AssertionError(f"the scan button is covered by {covered}")
        s.click_button("Scan for computers")
        s.wait_for("return !!document.querySelector('.computers-list .dives-error, .computers-panel .dives-error');",
                   "the scan's rejection", timeout=30)
        shown = s.execute("return document.querySelector('.dives-error').textContent;")
        expect_eq(s.invoke("scan_all_computers", {"timeoutMs": 5000}), ("err", shown), "the rejection of the real scan")
        s.screenshot(os.path.join(opts.artifacts, "computers-scan-rejected.png"))

    def fit_import(s):
        # "Import dive file" with a watch's FIT file: the page hands the bytes
        # to the shell's reader and lists the dive under "Imported dives".
        s.execute("history.pushState(null, '', '/dives/computers'); window.dispatchEvent(new PopStateEvent('popstate'));"
                  "return null;")
        s.wait_for("return !!document.querySelector('[data-testid=dive-file-input]');", "the computers page")
        fit = os.path.join(REPO_ROOT, "tests", "fixtures", "fit", "one_dive_one_lap.fit")
        s.request("POST", f"/element/{s.find('[data-testid=dive-file-input]')}/value", {"text": fit})
        # The computer is listed first; its count follows once the dive is stored.
        row = "[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Imported dives'))"
        try:
            s.wait_for(f"return ({row})?.textContent.includes('1 dive') ?? false;", "the imported dive", timeout=30)
        except AssertionError:
            shown = s.execute(f"return [({row})?.textContent ?? null, document.querySelector('.dives-error')?.textContent ?? null];")
            raise AssertionError(f"the imported computer's row and the page's error read {shown!r}") from None
        expect_eq(s.execute("return document.querySelector('.dives-error')?.textContent ?? null;"), None, "the import's error")
        s.screenshot(os.path.join(opts.artifacts, "computers-fit-imported.png"))

    def deep_link_into_running_page(s):
        proc = subprocess.run([opts.app, "quorvane://open/plans"], capture_output=True, timeout=90)
        expect_eq(proc.returncode, 0, "exit code of the second launch")
        s.wait_for("return location.pathname === '/plans';", "the running page to open the plans")
        s.wait_for("return document.title === 'Plans · Quorvane';", "the plans page")

    account = {"email": "diver@example.com", "password": "correct horse battery"}

    def gate_sign_in(s):
        s.wait_for("return document.readyState === 'complete' && location.href.startsWith('app://localhost/');",
                   "the embedded front end")
        s.wait_for("return !!document.querySelector('.sign-in-form input[type=email]');", "the sign-in gate")
        # This launch was started with the service's address on its command line.
        expect_eq(s.execute("return window.__QUORVANE_INTERNALS__.accountService;"), SERVICE_URL,
                  "the account service the launch was given")
        s.wait_for("return document.visibilityState === 'visible';", "the page to dismiss the splash", timeout=20)
        s.wait_for("return !document.querySelector('.boot-veil');", "the boot veil to lift")
        expect_eq(s.execute("return [localStorage.getItem('quorvane.auth.token'), "
                            "localStorage.getItem('quorvane.auth.user')];"), [None, None],
                  "the refused session's token and user")
        s.type_into(".sign-in-form input[type=email]", account["email"])
        s.type_into(".sign-in-form input[autocomplete=current-password]", account["password"])
        s.click(".sign-in-form button[type=submit]")
        s.wait_for("return !!document.querySelector('.app-header');", "the signed-in frame", timeout=20)
        expect_eq(s.execute("return !!localStorage.getItem('quorvane.auth.token');"), True, "a stored session")
        journal = service.control("journal")
        # The cross-origin preflight (OPTIONS) is journaled too.
        logins = [e for e in journal if e["path"] == "/api/auth/login" and e["method"] == "POST"]
        expect_eq([(e["status"], e["headers"]["origin"], e["headers"]["cf-turnstile-response"]) for e in logins],
                  [(200, "app://localhost", None)], "the sign-in request")
        if any(e["path"] == "/_test/bot-check.js" for e in journal):
            raise AssertionError("the shell loaded a bot-check script")
        expect_eq(s.execute("return [...document.scripts].filter((x) => x.src && !x.src.startsWith('app://')).length;"), 0,
                  "scripts from elsewhere")
        # A live socket from the app origin, given the token as its first
        # message, gets what the service pushes once it is ready.
        s.execute_async("""
            const done = arguments[0];
            const token = localStorage.getItem('quorvane.auth.token');
            window.__live = [];
            const ws = new WebSocket('ws://127.0.0.1:8787/api/live/notifications');
            ws.onopen = () => ws.send(JSON.stringify({ type: 'auth', token }));
            ws.onmessage = (e) => {
                if (JSON.parse(e.data).type === 'ready') done(true);
                else window.__live.push(e.data);
            };
            ws.onerror = () => done(false);
        """)
        service.control("live", {"channel": "notifications", "email": account["email"],
                                 "event": {"type": "notificationCreated", "id": "n1"}})
        s.wait_for("return window.__live.length > 0;", "the pushed live event")
        expect_eq(json.loads(s.execute("return window.__live[0];")), {"type": "notificationCreated", "id": "n1"},
                  "the live event")
        s.screenshot(os.path.join(opts.artifacts, "signed-in.png"))

    def still_signed_in(s):
        s.wait_for("return document.readyState === 'complete' && location.href.startsWith('app://localhost/');",
                   "the embedded front end after a restart")
        s.wait_for("return !!document.querySelector('.app-header');", "the signed-in frame after a restart", timeout=20)
        expect_eq(s.execute("return !!document.querySelector('.sign-in-form');"), False, "the gate after a restart")
        mes = [e["status"] for e in service.control("journal") if e["path"] == "/api/auth/me" and e["method"] == "GET"]
        expect_eq(mes[-1:], [200], "the session checked with the service")

    # A plan in the plan database as an older version stored it, not yet on
    # the account: its gas still in the flat cylinder keys, no owner named.
    stored_plan = {
        "id": "e2e-plan", "pending": True, "updatedAt": 1718355600000,
        "payload": {"format": 1, "plan": {
            "id": "e2e-plan", "summary": None, "updatedAt": 1718355600000,
            "meta": {"name": "Kept across restarts", "date": "2025-06-14", "time": "09:00", "location": "", "notes": ""},
            "levels": [{"id": 1, "depth": 60, "bottomTime": 25, "label": ""}],
            "gasMixes": [{"id": 1, "name": "TX18/45", "o2": 18, "he": 45, "color": "#4a9eca", "useType": "Bottom Gas",
                          "tankSize": 12, "quantity": 1, "workingPressure": 232, "cylinderConfig": "backmount-double"}],
            "config": {"gfLow": 30, "gfHigh": 80}}}}

    # A dive downloaded while the account could not be reached: its row and
    # log in the dive cache under local ids, not yet on the account.
    cached_dive = {
        "opening": {"dive_number": 17, "dive_start": 1717370000, "depth_units": 1, "log_sample_rate_ms": 2000},
        "samples": [{"depth": 100}, {"depth": 1312}], "events": [],
        "closing": {"dive_end": 1717373000, "dive_length": 3000, "max_depth_x10": 1312, "cns": 12}}

    def store_dive(s):
        s.wait_for("return localStorage.getItem('quorvane.diveCache.userId') === "
                   "JSON.parse(localStorage.getItem('quorvane.auth.user')).id;", "the dive cache load")
        answer = s.execute_async("""
            const [dive, done] = arguments;
            const owner = JSON.parse(localStorage.getItem('quorvane.auth.user')).id;
            const id = 'local:E2E:AA/17';
            const entry = { id: '17', dive_number: 17, start_time: 1717370000, end_time: 1717373000, duration: 3000,
                            max_depth: 131.2, avg_depth: null, record_address_start: [], record_address_end: [],
                            depth_units: 'feet', computer_mode: '', manifest_version: 0 };
            const open = indexedDB.open('quorvane-dive-cache');
            open.onerror = () => done(String(open.error));
            open.onsuccess = () => {
              const db = open.result;
              const tx = db.transaction(['manifest', 'diveLogs'], 'readwrite');
              tx.objectStore('manifest').put({
                id, deviceId: 'local:E2E:AA', deviceAddress: 'E2E:AA', manifestId: '17', diveNumber: 17,
                startTime: 1717370000, endTime: 1717373000, durationSec: 3000, maxDepthM: 39.98976,
                manifestAvgDepthM: null, depthUnits: 'feet', computerMode: null, recordAddressStart: [],
                recordAddressEnd: [], manifestVersion: 0, cnsPercent: 12, sampleCount: 2, sampleRateSec: 2,
                hasProfile: true, synced: false, syncedFlag: 0, ownerId: owner });
              tx.objectStore('diveLogs').put({
                diveId: id, deviceId: 'local:E2E:AA', deviceAddress: 'E2E:AA', deviceName: 'E2E:AA', manifestId: '17',
                manifestEntry: entry, profile: dive, uploaded: false, uploadedAt: null, downloadedAt: Date.now(),
                uploadedFlag: 0, ownerId: owner });
              tx.oncomplete = () => { db.close(); done('stored'); };
              tx.onerror = () => done(String(tx.error));
            };
        """, cached_dive)
        expect_eq(answer, "stored", "storing a dive")

    def dive_after_restart(s):
        # The restart keeps the dive; the sweep at sign-in sends it to the
        # account and re-keys it to the account's id.
        deadline = time.monotonic() + 20
        while True:
            logs = s.execute_async("""
                const done = arguments[0];
                const open = indexedDB.open('quorvane-dive-cache');
                open.onerror = () => done(null);
                open.onsuccess = () => {
                  const db = open.result;
                  const all = db.transaction('diveLogs', 'readonly').objectStore('diveLogs').getAll();
                  all.onsuccess = () => { db.close(); done(all.result.map((l) => [l.diveId, l.uploaded, l.profile])); };
                  all.onerror = () => done(null);
                };
            """)
            if logs and all(uploaded for _, uploaded, _ in logs) or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        if not logs:
            raise AssertionError("the cached dive is gone after a restart")
        expect_eq([(uploaded, profile) for _, uploaded, profile in logs], [(True, cached_dive)], "the cached dive")
        if logs[0][0].startswith("local:"):
            raise AssertionError(f"the uploaded dive kept its local id {logs[0][0]}")
        on_account = [(d["id"], d["manifest_id"], json.loads(d["profile"] or "null"))
                      for d in service.control("db")["dives"]]
        expect_eq(on_account, [(logs[0][0], "17", cached_dive)], "the dive on the account")

    def engine_roads_agree(s):
        # The same plan through the native command and through the account
        # service's engine road, both from the app's page with its session;
        # the rebreather's scenario set is a large answer whose texts hold
        # characters beyond ASCII (ppO₂).
        def both_roads(command, fixture_name):
            with open(os.path.join(REPO_ROOT, "tests", "fixtures", fixture_name)) as f:
                fixture = json.load(f)
            answer = s.execute_async("""
                const [command, args, base, done] = arguments;
                const token = localStorage.getItem('quorvane.auth.token');
                const native = window.__QUORVANE_INTERNALS__.invoke(command, args);
                const served = fetch(base + '/api/engine/' + command, {
                  method: 'POST', body: JSON.stringify(args),
                  headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
                }).then((r) => r.json());
                Promise.all([native, served]).then(([n, s]) => done({ native: n, served: s }), (e) => done({ error: String(e) }));
            """, command, fixture, SERVICE_URL)
            if "error" in answer:
                raise AssertionError(f"a road of {command} failed: {answer['error']}")
            expect_eq(answer["served"], {"data": answer["native"]}, f"the service's answer to {command}")
            return answer["native"]
        expect_eq(both_roads("plan_dive", "plan_trimix_two_deco.json")["summary"]["totalRuntimeMin"], 94,
                  "the trimix fixture's runtime")
        scenarios = both_roads("plan_ccr_bailout", "plan_ccr_bailout.json")
        if "ppO₂" not in json.dumps(scenarios, ensure_ascii=False):
            raise AssertionError("the scenario set holds no ppO₂: the case no longer covers characters beyond ASCII")

    def store_plan(s):
        # The signed-in start opened the plan database for this user.
        s.wait_for("return localStorage.getItem('quorvane.plans.userId') === "
                   "JSON.parse(localStorage.getItem('quorvane.auth.user')).id;", "the plan restore")
        answer = s.execute_async("""
            const [record, done] = arguments;
            const open = indexedDB.open('quorvane-plans');
            open.onerror = () => done(String(open.error));
            open.onsuccess = () => {
              const db = open.result;
              const tx = db.transaction('plans', 'readwrite');
              tx.objectStore('plans').put(record);
              tx.oncomplete = () => { db.close(); done('stored'); };
              tx.onerror = () => done(String(tx.error));
            };
        """, stored_plan)
        expect_eq(answer, "stored", "storing a plan")

    def plan_after_restart(s):
        # The restart restores the plan and sends it to the account; the
        # stored copy is then sent, in this version's form, with its server id.
        # The session's first case: the app starts first, which a busy machine
        # can stretch over most of the wait below, so that wait starts once the
        # signed-in frame is up, as the other first cases' waits do.
        s.wait_for("return !!document.querySelector('.app-header');", "the signed-in frame", timeout=20)
        deadline = time.monotonic() + 20
        while True:
            record = s.execute_async("""
                const done = arguments[0];
                const open = indexedDB.open('quorvane-plans');
                open.onerror = () => done(null);
                open.onsuccess = () => {
                  const db = open.result;
                  const get = db.transaction('plans', 'readonly').objectStore('plans').get('e2e-plan');
                  get.onsuccess = () => { db.close(); done(get.result || null); };
                  get.onerror = () => done(null);
                };
            """)
            if record is None or not record["pending"] or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        if record is None:
            raise AssertionError("the stored plan is gone after a restart")
        expect_eq(record["pending"], False, "pending after the restart")
        plan = record["payload"]["plan"]
        expect_eq(plan["gasMixes"][0].get("cylinders"), {"sizeL": 12, "count": 2, "workingPressureBar": 232, "mount": "back"},
                  "the gas's cylinders")
        created = [e for e in service.control("journal") if e["path"] == "/api/plans" and e["method"] == "POST"]
        expect_eq([(e["status"], e["body"]["name"]) for e in created], [(201, "Kept across restarts")], "the plan sent")
        token = s.execute("return localStorage.getItem('quorvane.auth.token');")
        req = urllib.request.Request(f"{SERVICE_URL}/api/plans/{plan['serverPlanId']}", headers={"Authorization": f"Bearer {token}"})
        with urllib.request.urlopen(req, timeout=15) as resp:
            on_account = json.loads(resp.read())["data"]
        expect_eq(on_account["payload"]["plan"]["levels"], plan["levels"], "the plan on the account")

    # What the page's workers answered: the export must render in its module
    # worker, not in the page's fallback, which would hide a worker the shell
    # cannot load.
    watch_workers = """
        window.__workers = [];
        const Base = window.Worker;
        window.Worker = class extends Base {
          constructor(url, options) {
            super(url, options);
            const seen = { url: String(url), type: options && options.type, answers: [], errors: [] };
            window.__workers.push(seen);
            this.addEventListener('message', (e) => seen.answers.push(
              e.data && e.data.ok === true ? Object.prototype.toString.call(e.data.bytes) : String(e.data && e.data.error)));
            this.addEventListener('error', (e) => seen.errors.push(e.message || 'error'));
          }
        };
        return null;
    """

    def plan_review_export(s):
        # The round's walk: a new plan from the plans page, its computed
        # review, and its report exported as a PDF through the save dialog.
        s.wait_for("return !!document.querySelector('.app-header');", "the signed-in frame", timeout=20)
        s.wait_for("return document.visibilityState === 'visible';", "the page to dismiss the splash", timeout=20)
        s.wait_for("return !document.querySelector('.boot-veil');", "the boot veil to lift")
        s.execute("history.pushState(null, '', '/plans'); window.dispatchEvent(new PopStateEvent('popstate'));"
                  "return null;")
        # The bare "/plans" shows a plan as soon as there is one (this window
        # has the stored plan of an earlier case); its panel lists the plans.
        s.wait_for("return location.pathname.startsWith('/plans') && !!document.querySelector('.side-panel.is-open');",
                   "the plans page")
        # The plans panel's "New".
        s.click_button("New")
        s.wait_for("return !!document.querySelector('#plan-name');", "the new plan dialog")
        s.type_into("#plan-name", "Goal dive")
        s.click_button("Next →")
        # The stored plan's editor is open already: only a new address is the new plan's.
        shown = s.execute("return location.pathname;")
        s.click_button("Create plan")
        s.wait_for(f"return /^\\/plans\\/[^/]+$/.test(location.pathname) && location.pathname !== {json.dumps(shown)}"
                   " && !!document.querySelector('.plan-editor');",
                   "the new plan's editor")
        expect_eq(s.execute("return document.querySelector('.plan-editor-head h1').textContent;"), "Goal dive",
                  "the new plan's heading")
        # On this window's width the plans panel is a modal overlay that
        # steps aside once a plan in it is opened, the new one too.
        s.wait_for("return !document.querySelector('.side-panel-backdrop');", "the plans panel to step aside")
        s.click_button("Review")
        # Under heavy load a tab chosen while the new plan's first review is
        # still being drawn has been seen to fall back to the Overview (the
        # walk then waited 30 s on the wrong tab): choose it again until it
        # holds.
        schedule_chosen = ("return [...document.querySelectorAll('button[role=tab][aria-selected=true]')]"
                           ".some((b) => b.textContent.trim() === 'Schedule');")
        for attempt in range(3):
            s.click_button("Schedule")
            try:
                s.wait_for(schedule_chosen, "the Schedule tab", timeout=5)
                time.sleep(1)
                if s.execute(schedule_chosen):
                    break
            except AssertionError:
                if attempt == 2:
                    raise
        try:
            s.wait_for("return !document.querySelector('.review-banner') && "
                       "document.querySelectorAll('.schedule-table .schedule-row').length > 0;",
                       "the computed schedule", timeout=30)
        except AssertionError as e:
            # What the review showed instead, so a failure says why.
            s.screenshot(os.path.join(opts.artifacts, "plan-review-failed.png"))
            shown = s.execute("return { path: location.pathname, "
                              "review: (document.querySelector('.plan-review') || document.body).innerText.slice(0, 600) };")
            with open(os.path.join(opts.artifacts, "webdriver.log"), errors="replace") as f:
                console = [line.strip() for line in f if "CONSOLE" in line][-8:]
            raise AssertionError(f"{e}; the page showed {shown!r}; the page's last console lines: {console!r}") from None
        runtime = s.execute("return document.querySelector('.review-header .review-figure').textContent;")
        if not re.search(r"\d", runtime):
            raise AssertionError(f"the review's runtime: {runtime!r}")
        s.screenshot(os.path.join(opts.artifacts, "plan-review.png"))

        target = os.path.join(opts.artifacts, "Goal dive - Quorvane.pdf")
        s.execute(watch_workers)
        main_window = x11.window_at(200, 200)
        s.click_button("Export PDF")
        # The scenarios are computed and the PDF rendered before the dialog opens.
        answer_save_dialog(main_window, x11.XK_RETURN, timeout=45)
        s.wait_for("return !!document.evaluate(\"//button[normalize-space()='Export PDF' and not(@disabled)]\", "
                   "document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;",
                   "the export to finish", timeout=30)
        expect_eq(s.execute("return document.querySelector('.review-report-error')?.textContent ?? null;"), None,
                  "the export's error")
        workers = s.execute("return window.__workers;")
        expect_eq([(w["type"], w["url"].startswith("app://localhost/assets/"), w["answers"], w["errors"]) for w in workers],
                  [("module", True, ["[object ArrayBuffer]"], [])], "the PDF worker")
        if not os.path.exists(target):
            raise AssertionError(f"no saved report; the artefacts hold {sorted(os.listdir(opts.artifacts))}")
        with open(target, "rb") as f:
            pdf = f.read()
        expect_eq(pdf[:5], b"%PDF-", "the saved report's first bytes")
        if b"%%EOF" not in pdf[-16:]:
            raise AssertionError("the saved report ends before its end marker")
        if b"/Title (Goal dive - Quorvane dive plan)" not in pdf:
            raise AssertionError("the saved report is not the plan's")
        text = subprocess.run(["pdftotext", "-layout", target, "-"], capture_output=True, text=True, check=True).stdout
        for expected in ("Goal dive", "PAGE 2 OF"):
            if expected not in text:
                raise AssertionError(f"the saved report's text lacks {expected!r}")

    def recovery_codes_file(s):
        # A second factor on the account (its password confirms it), then the
        # codes made in Settings with the password and the mailed code, and
        # saved through the native save dialog.
        token = s.execute("return localStorage.getItem('quorvane.auth.token');")
        req = urllib.request.Request(f"{SERVICE_URL}/api/auth/2fa/email/enable", method="POST",
                                     data=json.dumps({"password": account["password"]}).encode(),
                                     headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=15) as resp:
            expect_eq(resp.status, 200, "enabling e-mail codes")
        s.execute("location.assign('/settings/security'); return null;")
        s.wait_for("return location.pathname === '/settings/security' && !!document.querySelector('.app-header');",
                   "the security settings", timeout=20)
        # The reload brings the boot veil back over the page for a moment.
        s.wait_for("return !document.querySelector('.boot-veil');", "the boot veil to lift", timeout=20)
        s.click_button("Generate", timeout=20)
        s.wait_for("return !!document.querySelector('[role=\"dialog\"] input[autocomplete=\"current-password\"]');",
                   "the password field", timeout=20)
        s.type_into('[role="dialog"] input[autocomplete="current-password"]', account["password"])
        s.click('[role="dialog"] button[type="submit"]')
        # E-mail codes are on: the service mails a code and the dialog asks for it.
        s.wait_for("return !!document.querySelector('[role=\"dialog\"] input[autocomplete=\"one-time-code\"]');",
                   "the second factor's field", timeout=20)
        code = service.control(f"mail/last?email={urllib.parse.quote(account['email'])}")["code"]
        s.type_into('[role="dialog"] input[autocomplete="one-time-code"]', code)
        s.click('[role="dialog"] button[type="submit"]')
        s.wait_for("return document.querySelectorAll('[aria-label=\"Recovery codes\"] code').length > 0;", "the codes", timeout=20)
        codes = s.execute("return [...document.querySelectorAll('[aria-label=\"Recovery codes\"] code')].map((c) => c.textContent);")
        target = os.path.join(opts.artifacts, "quorvane-recovery-codes.txt")
        main_window = x11.window_at(200, 200)
        s.click_button("Download .txt")
        answer_save_dialog(main_window, x11.XK_RETURN)
        deadline = time.monotonic() + 15
        while not os.path.exists(target) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not os.path.exists(target):
            raise AssertionError(f"no saved codes; the artefacts hold {sorted(os.listdir(opts.artifacts))}")
        with open(target, encoding="utf-8", newline="") as f:
            text = f.read()
        lines = text.split("\n")
        expect_eq(lines[-1], "", "the file's final line break")
        expect_eq(lines[:2], ["QUORVANE", f"Recovery codes for {account['email']}"], "the file's head")
        if not re.fullmatch(r"Generated \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z", lines[2]):
            raise AssertionError(f"the file's time line reads {lines[2]!r}")
        expect_eq(lines[3:5], ["Each code works once. Store them somewhere safe.", ""], "the file's notice")
        expect_eq(lines[5:-1], codes, "the codes in the file")

    service = None

    def assistant_in_shell(s):
        # A scripted answer streams into a chat: its first part shows while
        # the rest is held; its https link goes to the desktop's browser
        # through the opener and the page stays on the app; an ftp link is
        # left as text.
        s.wait_for("return !!document.querySelector('.app-header');", "the signed-in frame", timeout=20)
        # Wide enough that the chat list sits beside the chat, not over it.
        s.set_window_size(1280, 800)
        s.execute("history.pushState(null, '', '/chat'); window.dispatchEvent(new PopStateEvent('popstate'));"
                  "return null;")
        s.click_button("New chat", timeout=20)
        s.wait_for("return /^\\/chat\\/[^/]+$/.test(location.pathname);", "the new chat's page", timeout=20)
        chat_id = s.execute("return location.pathname.split('/')[2];")
        try:
            s.wait_for("return !!document.querySelector('textarea[aria-label=\"Message\"]');", "the chat's composer", timeout=20)
        except AssertionError:
            seen = s.execute("return [location.href, document.querySelector('#app-main')?.innerText.slice(0, 300)];")
            raise AssertionError(f"no composer for the chat {chat_id!r}: {seen}") from None
        service.control("agent", {"events": [
            {"type": "text", "delta": "First **part**."}, {"pause": True},
            {"type": "text", "delta": " See [the tables](https://example.com/tables) or [the archive](ftp://example.com/old)."},
            {"type": "done"}]})
        s.type_into("textarea[aria-label=\"Message\"]", "Where are the tables?")
        s.click_button("Send")
        answer = "document.querySelector('.chat-messages .chat-assistant .markdown')"
        try:
            s.wait_for(f"return {answer}?.querySelector('strong')?.textContent === 'part';", "the first part of the answer")
        except AssertionError:
            seen = s.execute("return document.querySelector('.chat-messages')?.innerHTML.slice(0, 600);")
            sent = [(e["method"], e["path"], e["status"]) for e in service.control("journal") if "/api/chats" in e["path"]]
            raise AssertionError(f"no first part: {seen!r}; requests {sent}") from None
        expect_eq(s.execute(f"return {answer}.textContent.includes('tables');"), False, "the held part before release")
        service.control("agent/release", {})
        s.wait_for(f"return !!{answer}?.querySelector('a');", "the rest of the answer")
        links = s.execute(f"return [...{answer}.querySelectorAll('a')].map((a) => a.getAttribute('href'));")
        expect_eq(links, ["https://example.com/tables"], "the links of the answer")
        expect_eq(s.execute(f"return {answer}.textContent.includes('the archive');"), True, "the ftp link's text")
        before = len(read_lines(opened_urls))
        s.click(".chat-messages .chat-assistant .markdown a")
        deadline = time.monotonic() + 15
        while len(read_lines(opened_urls)) <= before and time.monotonic() < deadline:
            time.sleep(0.1)
        expect_eq(read_lines(opened_urls)[before:], ["https://example.com/tables"], "the link handed to the browser")
        expect_eq(s.execute("return location.href;"), f"app://localhost/chat/{chat_id}", "the page after the link")
        expect_eq(s.handles(), [s.current_handle()], "windows after the link")

    def tools_without_service(s):
        # The account service is stopped: the tools still answer, through the
        # native commands of the shell.
        s.wait_for("return !!document.querySelector('.app-header');", "the signed-in frame", timeout=20)
        s.execute("history.pushState(null, '', '/tools/mix'); window.dispatchEvent(new PopStateEvent('popstate'));"
                  "return null;")
        s.wait_for("return !!document.querySelector('.tool-verdict') && !!document.querySelector('.tool-primary');",
                   "the Mix at depth answer", timeout=30)
        figures = s.execute("return [...document.querySelectorAll('.tool-figure')].map((f) => "
                            "[f.querySelector('dt').textContent, f.querySelector('.tool-figure-value').textContent]);")
        expect_eq(figures[0], ["ppO₂", "1.29"], "the ppO₂ of 32 % at 30 m")
        expect_eq(s.execute("return document.querySelector('.tool-meta').textContent;"),
                  "Tools · Gas. Worked out on this device, so the tools work offline.", "the meta line in the shell")
        s.screenshot(os.path.join(opts.artifacts, "tools-mix-offline.png"))
        # A narrow window shows the grouped list with the shell's line.
        s.set_window_size(700, 800)
        s.execute("history.pushState(null, '', '/tools'); window.dispatchEvent(new PopStateEvent('popstate'));"
                  "return null;")
        s.wait_for("return document.querySelector('.tool-where')?.textContent === "
                   "'Worked out on this device, so the tools work offline.';", "the narrow tools list", timeout=20)
        s.screenshot(os.path.join(opts.artifacts, "tools-list-narrow.png"))

    def signed_in_start(s):
        # The page renders behind the splash already.
        s.wait_for("return !!document.querySelector('#app-main h1');", "the first screen")
        screen = s.execute("return { heading: document.querySelector('#app-main h1').textContent, "
                           "title: document.title, path: location.pathname };")
        # Home greets the stored user by first name.
        expect_eq(screen, {"heading": "Welcome, Rhea", "title": "Home · Quorvane", "path": "/"}, "the first screen")
        s.wait_for("return document.visibilityState === 'visible';", "the page to dismiss the splash", timeout=20)
        s.wait_for("return !document.querySelector('.boot-veil');", "the boot veil to lift")
        s.screenshot(os.path.join(opts.artifacts, "embedded-signed-in.png"))

    driver = Driver(opts.driver, os.path.join(opts.artifacts, "webdriver.log"), cwd=opts.artifacts)
    try:
        first = driver.new_session(opts.app)
        first.wait_for(PAGE_READY, "the fixture page")
        for name, fn in (("splash, then the main window", splash_then_main_window),
                         ("bridge globals", bridge_globals), ("own command", own_command),
                         ("unknown command", unknown_command),
                         ("engine command", engine_command), ("permission check", acl),
                         ("invoke key", invoke_key), ("events", events), ("opener scope", opener),
                         ("confirm is false", dialogs), ("plug-in commands", plugins),
                         ("asset scheme", asset_scheme),
                         ("spike", spike_probes), ("storage write", store_write),
                         ("screenshot", screenshot), ("help context and F1", help_context),
                         ("save dialog", save_dialog),
                         ("second launch with a deep link", second_launch),
                         ("navigation stays on the app", navigation)):
            case(name, fn, first)
        first.delete()
        wait_bus_name_free()
        # A second start of the app over the same data directory.
        second = driver.new_session(opts.app)
        second.wait_for(PAGE_READY, "the fixture page after a restart")
        case("storage survives a restart", store_read, second)
        second.delete()
        wait_bus_name_free()
        # The front end the shipped program embeds, in the same shell.
        embedded["launched"] = time.monotonic()
        third = driver.new_session(opts.app, ["--embedded-front-end"])
        case("embedded front end", embedded_front_end, third)
        third.delete()
        wait_bus_name_free()
        embedded["checks_failed"] = update_checks_failed()
        fourth = driver.new_session(opts.app, ["--embedded-front-end"])
        case("a signed-in start opens on Home", signed_in_start, fourth)
        case("a refused update check shows no update screen", update_check_refused, fourth)
        case("F1 on a computer page opens its handbook page", help_for_computers, fourth)
        case("a scan's rejection shows under the computers list", scan_rejection_under_list, fourth)
        case("a second launch's deep link moves the running page", deep_link_into_running_page, fourth)
        fourth.delete()
        wait_bus_name_free()
        # Signing in from the app origin to the account service, and a
        # restart that keeps the session. The session the start above found
        # is unknown to the service, which refuses it: the page shows the gate.
        service = AccountService(opts.artifacts)
        service.control("session", {**account, "firstName": "Dana"})
        fifth = driver.new_session(opts.app, ["--embedded-front-end", f"--account-service={SERVICE_URL}"])
        case("sign in through the gate", gate_sign_in, fifth)
        fifth.delete()
        wait_bus_name_free()
        sixth = driver.new_session(opts.app, ["--embedded-front-end"])
        case("still signed in after a restart", still_signed_in, sixth)
        case("plan_dive and plan_ccr_bailout: the native road and the service's engine road agree", engine_roads_agree, sixth)
        case("a plan in the plan database", store_plan, sixth)
        case("a dive in the dive cache", store_dive, sixth)
        sixth.delete()
        wait_bus_name_free()
        seventh = driver.new_session(opts.app, ["--embedded-front-end"])
        case("a stored plan is still there after a restart, and reaches the account", plan_after_restart, seventh)
        case("a cached dive is still there after a restart, and reaches the account", dive_after_restart, seventh)
        case("a new plan, its review and its report saved as a PDF", plan_review_export, seventh)
        case("recovery codes saved as a text file", recovery_codes_file, seventh)
        case("a FIT file imported into the dive log", fit_import, seventh)
        case("the assistant streams in the shell and its links leave through the opener", assistant_in_shell, seventh)
        seventh.delete()
        wait_bus_name_free()
        service.close()
        service = None
        eighth = driver.new_session(opts.app, ["--embedded-front-end"])
        case("the tools answer through the native commands with the service stopped", tools_without_service, eighth)
        # Last: it ends the session's web process.
        case("a window whose web process ends says so rather than going blank", web_process_ends, eighth)
        eighth.delete()
    finally:
        if service is not None:
            service.close()
        driver.close()
        server.shutdown()

    with open(os.path.join(opts.artifacts, "spike.json"), "w") as f:
        json.dump(spike, f, indent=2)
    failed = [name for name, err in results if err is not None]
    print(f"{len(results) - len(failed)} passed, {len(failed)} failed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
