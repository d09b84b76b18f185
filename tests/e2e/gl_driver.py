#!/usr/bin/env python3
"""The shipped app draws its pages in software, so its own process loads no
GL driver: GDK's GLX probe and WebKit's EGL display there would each load
the system's driver (Mesa's brings LLVM, about 25 MB). Its web processes
still need theirs, and WebKit ends any that cannot make an EGL display, so
they must start with the environment the app was launched with, draw the
pages and keep running.

Run on a display of its own and a session bus of its own (tests.cmake:
xvfb-run, dbus-run-session). Exits 77 (skipped) when the web processes load
no driver that this test can name either: it can then tell nothing.
"""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11  # noqa: E402
from app_processes import web_processes  # noqa: E402
from run_e2e import read_lines  # noqa: E402
from shipped_app import ENDED, SPLASH, launched, splash_area_drawn  # noqa: E402

# What the app sets for itself alone, and must not hand on.
OWN_VARIABLES = ("GDK_GL", "__EGL_VENDOR_LIBRARY_FILENAMES")


def gl_driver_files(pid):
    """The GL driver files the process maps (Mesa's DRI drivers and LLVM),
    or None once it has ended."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            paths = {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}
    except OSError:
        return None
    return sorted(p for p in paths if "/dri/" in p or os.path.basename(p).startswith("libLLVM"))


def environment(pid):
    """The environment the process started with; empty once it has ended."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            entries = [entry.decode(errors="replace") for entry in f.read().split(b"\0") if entry]
    except OSError:
        return {}
    return dict(entry.split("=", 1) for entry in entries if "=" in entry)


def main():
    env = {k: v for k, v in os.environ.items() if k not in OWN_VARIABLES}
    with launched(sys.argv[1], "qv-gl-driver.", env) as launch:
        proc, home, log = launch.proc, launch.home, launch.log
        # The web processes running with their drivers, and the splash's
        # page drawn.
        deadline = time.monotonic() + 30
        while True:
            if proc.poll() is not None:
                sys.exit(f"gl_driver: the app ended ({proc.returncode})")
            pages = web_processes(proc.pid)
            drivers = [d for d in (gl_driver_files(pid) for pid in pages) if d is not None]
            drawn = x11.capture().distinct_colours(*SPLASH) >= 3
            if drivers and all(drivers) and drawn:
                break
            if time.monotonic() > deadline:
                if pages and drawn:
                    print("gl_driver: the web processes map no GL driver this test can name; skipped")
                    return 77
                sys.exit(f"gl_driver: no web process with its driver and a drawn splash after 30 s "
                         f"(web processes {pages}, splash drawn {drawn}); output in {home}")
            time.sleep(0.2)
        # Past the splash's 2 s and its fade: the main window is the one left.
        time.sleep(4)
        failures = []
        own = gl_driver_files(proc.pid)
        if own:
            failures.append("the app process maps a GL driver: " + ", ".join(own))
        for pid in web_processes(proc.pid):
            handed_on = {k: v for k, v in environment(pid).items() if k in OWN_VARIABLES}
            if handed_on:
                failures.append(f"web process {pid} started with the app's own settings {handed_on}")
        ended = [line for line in read_lines(log) if ENDED in line]
        if ended:
            failures.append("web processes ended:\n" + "\n".join(ended))
        if proc.poll() is not None:
            failures.append(f"the app ended ({proc.returncode})")
        if not splash_area_drawn(home, "main.png"):
            failures.append(f"the main window is blank where the splash was (screenshot {home}/main.png)")
        if failures:
            sys.exit("gl_driver: " + "\n".join(failures))
        print("gl_driver: no GL driver in the app process; its web processes run with theirs and draw")
        shutil.rmtree(home, ignore_errors=True)
        return 0


if __name__ == "__main__":
    sys.exit(main())
