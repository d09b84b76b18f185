#!/usr/bin/env python3
"""A web process that cannot start ends again each time one is started: the
app tells the diver once with the page's notice and, when that notice's own
web process ends too, once more with GTK's own widgets, and then starts no
more (before, each notice started the next web process, about twenty a
second, each with a line in the log, for as long as the app ran).

WebKit's web process cannot start when its EGL display cannot be made; a
list of EGL vendors that names no file does that. Run on a display of its
own and a session bus of its own (tests.cmake: xvfb-run, dbus-run-session).
Exits 77 (skipped) when the web processes start all the same: the stand-in
no longer fails them, so nothing is shown either way.
"""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_e2e import read_lines  # noqa: E402
from shipped_app import ENDED, launched, splash_area_drawn  # noqa: E402

WINDOWS = ("main", "splashscreen")


def ended_lines(log):
    return [line for line in read_lines(log) if ENDED in line]


def main():
    # A path below a file: no such vendor list can exist.
    env = dict(os.environ, __EGL_VENDOR_LIBRARY_FILENAMES="/dev/null/no-such-vendor.json")
    with launched(sys.argv[1], "qv-web-process-fails.", env) as launch:
        proc, home, log = launch.proc, launch.home, launch.log
        deadline = time.monotonic() + 20
        while not all(any(f"window {w}: {ENDED} again" in line for line in ended_lines(log)) for w in WINDOWS):
            if time.monotonic() > deadline:
                if not ended_lines(log):
                    print("web_process_fails: no web process ended: the stand-in no longer stops them; skipped")
                    return 77
                sys.exit("web_process_fails: a window did not fall back to its own notice:\n"
                         + "\n".join(ended_lines(log)))
            if proc.poll() is not None:
                sys.exit(f"web_process_fails: the app ended ({proc.returncode})")
            time.sleep(0.2)
        # Each window: its page's web process, then its notice's; then none.
        time.sleep(3)
        lines = ended_lines(log)
        if len(lines) != 2 * len(WINDOWS):
            sys.exit(f"web_process_fails: {len(lines)} web processes ended, not {2 * len(WINDOWS)}:\n"
                     + "\n".join(lines))
        if proc.poll() is not None:
            sys.exit(f"web_process_fails: the app ended ({proc.returncode})")
        # The splash shows the words, not a blank window.
        if not splash_area_drawn(home, "splash.png"):
            sys.exit(f"web_process_fails: the splash window is blank (screenshot {home}/splash.png)")
        print(f"web_process_fails: {len(lines)} web processes ended and no more; the splash shows its notice")
        shutil.rmtree(home, ignore_errors=True)
        return 0


if __name__ == "__main__":
    sys.exit(main())
