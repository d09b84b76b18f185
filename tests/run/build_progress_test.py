#!/usr/bin/env python3
"""scripts/build-progress with a stand-in for the build.

Without a terminal only the compiler's own lines pass and the build's exit
status is kept; on a terminal (a pty from `script`) the progress is one line
rewritten in place and cleared at the end. Usage: build_progress_test.py REPOSITORY
"""
import os
import subprocess
import sys

REPO = os.path.abspath(sys.argv[1])
SCRIPT = os.path.join(REPO, "scripts", "build-progress")
BUILD = ("printf '[0/1] Re-running CMake...\\n-- Configuring done\\n-- Generating done (0.1s)\\n"
         "-- Build files have been written to: /b\\n[1/3] Building a.o\\n"
         "a.cpp:1: warning: unused\\n[2/3] Building b.o\\n[3/3] Linking app\\n"
         "ninja: no work to do.\\n'; exit 5")

failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


plain = subprocess.run(["setsid", "bash", SCRIPT, "native build", "sh", "-c", BUILD],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
check(f"without a terminal only the warning passes, got {plain.stdout!r}",
      plain.stdout == "a.cpp:1: warning: unused\n")
check(f"the build's exit status is kept, got {plain.returncode}", plain.returncode == 5)

command = " ".join(["bash", SCRIPT, "'native build'", "sh", "-c", "\"" + BUILD.replace('"', '\\"') + "\""])
tty = subprocess.run(["script", "-qec", command, "/dev/null"], capture_output=True,
                     stdin=subprocess.DEVNULL)
line = b"\r\x1b[K"
expected = (line + b"native build: 0/1" + line + b"native build: 1/3" + line + b"a.cpp:1: warning: unused\r\n"
            + line + b"native build: 2/3" + line + b"native build: 3/3" + line)
check(f"on a terminal the progress is one line rewritten in place and cleared at the end, "
      f"the warning on a line of its own, got {tty.stdout!r}", tty.stdout == expected)
check(f"on a terminal the build's exit status is kept, got {tty.returncode}", tty.returncode == 5)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
