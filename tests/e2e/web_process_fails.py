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
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11  # noqa: E402
from run_e2e import read_lines  # noqa: E402

# The 520 x 360 splash, centred on xvfb-run's 1280 x 800 screen.
SPLASH = (380, 220, 900, 580)
ENDED = "the page's web process ended"
WINDOWS = ("main", "splashscreen")


def ended_lines(log):
    return [line for line in read_lines(log) if ENDED in line]


def main():
    app = sys.argv[1]
    home = tempfile.mkdtemp(prefix="qv-web-process-fails.")
    env = dict(os.environ, NO_AT_BRIDGE="1", XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               __EGL_VENDOR_LIBRARY_FILENAMES=os.path.join(home, "no-such-vendor.json"))
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    log = os.path.join(home, "data", "app.quorvane.desktop", "logs", "Quorvane.log")
    with open(os.path.join(home, "output.txt"), "w") as output:
        proc = subprocess.Popen([app], env=env, stdout=output, stderr=subprocess.STDOUT)
    try:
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
        shot = x11.capture()
        with open(os.path.join(home, "splash.png"), "wb") as f:
            f.write(shot.png())
        if shot.distinct_colours(*SPLASH) < 3:
            sys.exit(f"web_process_fails: the splash window is blank (screenshot {home}/splash.png)")
        print(f"web_process_fails: {len(lines)} web processes ended and no more; the splash shows its notice")
        shutil.rmtree(home, ignore_errors=True)
        return 0
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()


if __name__ == "__main__":
    sys.exit(main())
