#!/usr/bin/env python3
"""Starting without any display ends the process with code 101 and says why."""
import os
import subprocess
import sys

env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "detect_leaks=0")
proc = subprocess.run([sys.argv[1]], env=env, capture_output=True, text=True, timeout=60)
print(proc.stderr, end="")
if proc.returncode != 101:
    sys.exit(f"expected exit code 101, got {proc.returncode}")
if "running the application" not in proc.stderr or "display" not in proc.stderr:
    sys.exit("the message does not say that running the application failed for want of a display")
