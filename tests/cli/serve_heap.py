#!/usr/bin/env python3
"""qv-invoke --serve keeps its heap between answers.

    serve_heap.py QV_INVOKE

Plans whose answers grow from 20 KB to 190 KB, each size sent again and again
to one --serve process, smallest first (as a diver's plan grows). Once a size
has been answered, answering it again must take no new pages from the system.
A heap that is handed back after each answer and grown again by the next
takes fresh pages on every request: it shows in the process's minor fault
count, which the kernel keeps whatever the machine's load.

A request during which the runtime started a thread is not counted: a new
thread's stack and heap take pages once, which is no regrowth.
"""
import json
import os
import subprocess
import sys

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "plan_trimix_two_deco.json")
# Bottom times at 60 m on the fixture's trimix: answers of about 20, 50, 70,
# 100 and 190 KB.
MINUTES = (5, 25, 40, 60, 120)
WARM, MEASURED = 15, 30


def minor_faults(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[7])


def threads(pid):
    return set(os.listdir(f"/proc/{pid}/task"))


def main(qv_invoke):
    with open(FIXTURE) as f:
        base = json.load(f)["input"]
    serve = subprocess.Popen([qv_invoke, "--serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    failures = []
    try:
        for n, minutes in enumerate(MINUTES):
            request = dict(base, levels=[{"depthM": 60, "bottomTimeMin": minutes}])
            line = (json.dumps({"id": n, "command": "plan_dive", "args": {"input": request}}) + "\n").encode()

            def ask():
                serve.stdin.write(line)
                serve.stdin.flush()
                answer = serve.stdout.readline()
                if b'"ok":true' not in answer:
                    sys.exit(f"plan_dive failed over --serve: {answer[:300]!r}")
                return len(answer)

            for _ in range(WARM):
                size = ask()
            faulting = counted = 0
            for _ in range(MEASURED):
                started, before = threads(serve.pid), minor_faults(serve.pid)
                ask()
                faults = minor_faults(serve.pid) - before
                if threads(serve.pid) != started:
                    continue
                counted += 1
                faulting += faults > 0
            print(f"{minutes} min, {size / 1000:.0f} KB answers: {faulting} of {counted} requests took new pages")
            if faulting * 2 > counted:
                failures.append(f"{faulting} of {counted} requests with {size / 1000:.0f} KB answers took new pages")
    finally:
        serve.stdin.close()
        serve.wait(timeout=60)
    if failures:
        sys.exit("the heap is handed back and grown again between answers: " + "; ".join(failures))


if __name__ == "__main__":
    main(sys.argv[1])
