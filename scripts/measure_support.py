"""What the measure-* scripts read off this machine and its processes: the
load, a virtual X display of their own and each process's memory and CPU
time (from /proc; the process tree and names come from the end-to-end
suite's app_processes, on the path the scripts give it)."""
import os
import subprocess
import time

from app_processes import stat_fields

CLOCK_TICK = os.sysconf("SC_CLK_TCK")


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise RuntimeError("no free X display number")


def start_display(screen, wrap=lambda argv: argv):
    """Xvfb on a free display number, once its socket is there (up to
    10 s): (its name, its process). -noreset: Xvfb starts itself over when
    its last client leaves and refuses connections meanwhile, which the
    next launch of the app could meet."""
    display = free_display()
    argv = ["Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"]
    xvfb = subprocess.Popen(wrap(argv), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"):
            break
        time.sleep(0.1)
    return display, xvfb


def smaps_rollup(pid):
    """The process's /proc/PID/smaps_rollup totals, in kB by field name ("Pss", "Private_Dirty", ...)."""
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":"):
                fields[parts[0][:-1]] = int(parts[1])
    return fields


def cpu_ms(pid):
    """User and system time the process has used so far, in milliseconds."""
    fields = stat_fields(pid)
    return (int(fields[11]) + int(fields[12])) * 1000 / CLOCK_TICK
