"""The shipped app launched as a new user on the display at hand: a data home
of its own, no accessibility bridge, its output kept beside its log. For the
tests that watch the app's processes and screen without WebDriver."""
import contextlib
import os
import subprocess
import tempfile
from dataclasses import dataclass

import x11

# The 520 x 360 splash, centred on xvfb-run's 1280 x 800 screen.
SPLASH = (380, 220, 900, 580)
# The log line of a page whose web process ended.
ENDED = "the page's web process ended"


@dataclass
class Launch:
    proc: subprocess.Popen
    home: str  # the data home; output.txt holds the app's output
    log: str   # the app's own log file


def splash_area_drawn(home, name):
    """Whether the screen shows a drawn page where the splash stands (not a
    blank window or the bare screen); the screenshot is kept in the home."""
    shot = x11.capture()
    with open(os.path.join(home, name), "wb") as f:
        f.write(shot.png())
    return shot.distinct_colours(*SPLASH) >= 3


@contextlib.contextmanager
def launched(app, prefix, env):
    """Starts the app with env (and its own data home); ends it on leaving.
    The home stays for whoever reads a failure; the caller removes it."""
    home = tempfile.mkdtemp(prefix=prefix)
    env = dict(env, NO_AT_BRIDGE="1", XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    log = os.path.join(home, "data", "app.quorvane.desktop", "logs", "Quorvane.log")
    with open(os.path.join(home, "output.txt"), "w") as output:
        proc = subprocess.Popen([app], env=env, stdout=output, stderr=subprocess.STDOUT)
    try:
        yield Launch(proc, home, log)
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
