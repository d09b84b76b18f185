"""The app's processes as /proc shows them: their names and states, the
app's children and all below it and, among them, its WebKit web processes
(for the tests and the measure scripts). A process or thread that ends while it is read is passed over
(the splash's web process ends with the splash)."""
import os


def process_name(pid):
    """The process's command name, or "?" once it has ended."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def children(pid):
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(child) for child in f.read().split()]
        except OSError:
            pass
    return sorted(found)


def web_processes(app_pid):
    """The web processes the app started, in the order of their ids."""
    return [pid for pid in children(app_pid) if process_name(pid).startswith("WebKitWebProces")]


def stat_fields(pid):
    """The fields of /proc/PID/stat after the name, which may hold spaces and
    parentheses: they follow the last ")". The first is the state."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    return stat[stat.rindex(")") + 2:].split()


def descendants(root):
    """`root` and every process below it, by their parent links."""
    below = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            ppid = int(stat_fields(entry)[1])
        except (OSError, ValueError, IndexError):
            continue
        below.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(below.get(pid, []))
    return found
