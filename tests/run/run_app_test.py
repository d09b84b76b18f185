#!/usr/bin/env python3
"""scripts/run-app with a stand-in for the desktop app.

The stand-in (QV_RUN_APP) records the command line it was started with, asks
the account service at the address it was handed for its health, notes the
processes its session bus consists of, and exits with a code of its own.
Every run has a data folder of its own, where run-app keeps the port of the
last run. Usage: run_app_test.py REPOSITORY
"""
import http.server
import json
import os
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.abspath(sys.argv[1])
STAND_IN_EXIT = 7

STAND_IN = r'''#!%(python)s
import json, os, sys, urllib.request
out = os.environ["QV_TEST_OUT"]
record = {"args": sys.argv[1:], "bus": os.environ.get("DBUS_SESSION_BUS_ADDRESS")}
address = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--account-service=")), None)
if address:
    with urllib.request.urlopen(address + "/api/health", timeout=10) as r:
        record["health"] = [r.status, r.read().decode()]
# The processes the bus of this launch is made of: our parent's other
# children (dbus-run-session starts the daemon beside us).
parent = os.getppid()
record["bus_processes"] = []
for entry in os.listdir("/proc"):
    if entry.isdigit() and int(entry) != os.getpid():
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == parent:
            record["bus_processes"].append(int(entry))
with open(os.path.join(out, "app.json"), "w") as f:
    json.dump(record, f)
sys.exit(%(code)d)
'''


class Impostor(http.server.BaseHTTPRequestHandler):
    """Another program's service, answering the health check as ours does."""

    def do_GET(self):
        body = b'{"data":{"ok":true}}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_impostor():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Impostor)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Run:
    """One run of scripts/run-app in a data folder of its own."""

    def __init__(self, root, name, remembered_port=None, env=None):
        self.dir = os.path.join(root, name)
        self.data = os.path.join(self.dir, "data")
        os.makedirs(os.path.join(self.data, "quorvane"), mode=0o700)
        self.port_file = os.path.join(self.data, "quorvane", "run-port")
        if remembered_port is not None:
            with open(self.port_file, "w") as f:
                f.write(f"{remembered_port}\n")
        app = os.path.join(self.dir, "stand-in")
        with open(app, "w") as f:
            f.write(STAND_IN % {"python": sys.executable, "code": STAND_IN_EXIT})
        os.chmod(app, 0o755)
        full_env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QV_", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"))}
        full_env.update({"XDG_DATA_HOME": self.data, "QV_RUN_APP": app, "QV_TEST_OUT": self.dir},
                        **(env or {}))
        proc = subprocess.run(["bash", os.path.join(REPO, "scripts", "run-app")], env=full_env, cwd=self.dir,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
        self.code, self.out, self.err = proc.returncode, proc.stdout, proc.stderr
        record = os.path.join(self.dir, "app.json")
        self.app = json.load(open(record)) if os.path.exists(record) else None

    def remembered(self):
        with open(self.port_file) as f:
            return int(f.read())

    def describe(self):
        return f"exit {self.code}\n--- stdout\n{self.out}--- stderr\n{self.err}--- app\n{self.app}"


failures = []


def check(condition, what, run):
    if not condition:
        failures.append(f"{what}\n{run.describe()}")
        print(f"FAIL {what}", flush=True)


def given_address(run):
    args = (run.app or {}).get("args", [])
    if len(args) != 1 or not args[0].startswith("--account-service=http://127.0.0.1:"):
        return None
    return int(args[0].rsplit(":", 1)[1])


def case_port_of_last_run_held(root):
    # The port of the last run is taken by another program that answers the
    # health check just as our service would: our service gets another port,
    # and the app gets our service's address, never the other one's.
    impostor = start_impostor()
    held = impostor.server_address[1]
    try:
        run = Run(root, "held", remembered_port=held)
        port = given_address(run)
        check(run.code == STAND_IN_EXIT, "run-app ends with the app's exit code", run)
        check(port is not None and port != held, "the app is handed our service, not the program on the port", run)
        check(run.app is not None and run.app.get("health") == [200, '{"data":{"ok":true}}'],
              "our service answered the app at that address", run)
        check(f"answers at http://127.0.0.1:{port};" in run.out and f":{held}" not in run.out,
              "the terminal names our service's address only", run)
        check(os.path.exists(os.path.join(run.data, "quorvane", "account.sqlite")),
              "the service that answered keeps its data in this run's folder", run)
        check(port is not None and run.remembered() == port, "the new port is remembered for the next run", run)
        check(port is not None and not listening(port), "the service stopped with the app", run)
        # No session bus was given: the app ran on one of its own, and it ended with the app.
        check(run.app is not None and bool(run.app.get("bus")), "the app had a session bus", run)
        if run.app:
            left = [p for p in run.app.get("bus_processes", []) if alive(p)]
            check(not left, f"nothing started for the app outlives it (still running: {left})", run)
    finally:
        impostor.shutdown()


def case_port_of_last_run_free(root):
    # A free port of the last run is taken again, and an existing session bus is used as it is.
    port = free_port()
    run = Run(root, "free", remembered_port=port, env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
    check(given_address(run) == port, "the app is handed the port of the last run", run)
    check(run.app is not None and run.app.get("bus") == "unix:path=/nonexistent/bus",
          "the app runs on the session bus it was given", run)
    check(not listening(port), "the service stopped with the app", run)


def case_service_fails_beside_a_listener(root):
    # Our service cannot start while another program answers on the port of
    # the last run: the script fails and says why, and never takes the other
    # program for our service.
    impostor = start_impostor()
    held = impostor.server_address[1]
    config = os.path.join(root, "open.conf")
    with open(config, "w") as f:
        f.write("QV_LOG_LEVEL=warn\n")
    os.chmod(config, stat.S_IRUSR | stat.S_IWUSR | stat.S_IRGRP | stat.S_IROTH)
    try:
        run = Run(root, "fails", remembered_port=held, env={"QV_CONFIG_FILE": config})
        check(run.code not in (0, STAND_IN_EXIT), "run-app fails", run)
        check(run.app is None, "the app is not started", run)
        check("answers at" not in run.out, "no service is reported as ready", run)
        check("may be read by others" in run.err and "the account service did not start" in run.err,
              "the service's own reason is shown", run)
    finally:
        impostor.shutdown()


def main():
    with tempfile.TemporaryDirectory(prefix="qv-run-app-") as root:
        for case in (case_port_of_last_run_held, case_port_of_last_run_free, case_service_fails_beside_a_listener):
            started = time.monotonic()
            before = len(failures)
            case(root)
            verdict = "PASS" if len(failures) == before else "FAIL"
            print(f"{verdict} {case.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
    for f in failures:
        print(f"\n{f}", file=sys.stderr)
    print(f"{len(failures)} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
