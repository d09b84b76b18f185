#!/usr/bin/env python3
"""scripts/web-build with a stand-in for npm, in a scratch copy of its inputs.

A fresh clone of unchanged inputs (new modification times) gets the kept
front end, copied with new times, and npm is not run; the browser tests'
artefacts build nothing; a changed file or VITE_ setting builds again; a
failed build keeps nothing. Usage: web_build_test.py REPOSITORY
"""
import os
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.abspath(sys.argv[1])
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


with tempfile.TemporaryDirectory() as scratch:
    calls = os.path.join(scratch, "npm-calls")
    fake_bin = os.path.join(scratch, "bin")
    os.makedirs(fake_bin)
    # The stand-in build writes a page naming the main source it saw, so a
    # copy of a stale build would show.
    with open(os.path.join(fake_bin, "npm"), "w") as f:
        f.write("#!/bin/sh\necho build >>\"$NPM_CALLS\"\n"
                "[ -n \"$FAIL_BUILD\" ] && exit 3\n"
                "mkdir -p web/dist/assets && cp web/src/main.ts web/dist/index.html "
                "&& echo js >web/dist/assets/app.js\n")
    os.chmod(os.path.join(fake_bin, "npm"), 0o755)
    env = dict(os.environ, PATH=fake_bin + os.pathsep + os.environ["PATH"], NPM_CALLS=calls,
               QV_WEB_DIST_CACHE=os.path.join(scratch, "cache"))
    env = {k: v for k, v in env.items() if not k.startswith("VITE_")}

    def clone(name):
        # A fresh checkout: the same contents with new modification times.
        root = os.path.join(scratch, name)
        for d in ("scripts", "web/src", "contract"):
            os.makedirs(os.path.join(root, d))
        shutil.copy(os.path.join(REPO, "scripts", "web-build"), os.path.join(root, "scripts"))
        for rel, text in (("web/src/main.ts", "one\n"), ("contract/index.ts", "c\n"),
                          ("package.json", "{}\n"), ("package-lock.json", "{}\n")):
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        return root

    def build(root, **extra):
        open(calls, "w").close()
        run = subprocess.run(["bash", "scripts/web-build"], cwd=root, env=dict(env, **extra),
                             capture_output=True, text=True)
        with open(calls) as f:
            built = f.read().count("build")
        page = os.path.join(root, "web", "dist", "index.html")
        text = open(page).read() if os.path.exists(page) else None
        return run, built, text

    first = clone("first")
    run, built, page = build(first)
    check(f"a first build runs npm once and succeeds, got {built} runs, {run.returncode}: {run.stderr}",
          built == 1 and run.returncode == 0 and page == "one\n")
    run, built, _ = build(first)
    check(f"an unchanged checkout builds nothing, got {built} runs", built == 0 and run.returncode == 0)
    # What a browser test run leaves behind is no input of the build.
    os.makedirs(os.path.join(first, "web", "test-results", "shots"))
    with open(os.path.join(first, "web", "test-results", "shots", "page.png"), "w") as f:
        f.write("png\n")
    run, built, _ = build(first)
    check(f"test artefacts build nothing, got {built} runs", built == 0 and run.returncode == 0)

    second = clone("second")
    run, built, page = build(second)
    check(f"a fresh clone of the same inputs copies the kept build, got {built} runs, page {page!r}",
          built == 0 and run.returncode == 0 and page == "one\n"
          and os.path.exists(os.path.join(second, "web", "dist", "assets", "app.js")))
    inputs_time = os.path.getmtime(os.path.join(second, "web", "src", "main.ts"))
    check("the copied build has new modification times, so the native build embeds it anew",
          os.path.getmtime(os.path.join(second, "web", "dist", "index.html")) >= inputs_time)

    for what, change, extra in (("a changed source", "two\n", {}),
                                ("a VITE_ setting", None, {"VITE_QV_API_BASE": "http://127.0.0.1:9"})):
        root = clone("changed-" + str(len(what)))
        if change:
            with open(os.path.join(root, "web", "src", "main.ts"), "w") as f:
                f.write(change)
        run, built, page = build(root, **extra)
        check(f"{what} builds again, got {built} runs, page {page!r}",
              built == 1 and run.returncode == 0 and page == (change or "one\n"))

    failed = clone("failed")
    with open(os.path.join(failed, "web", "src", "main.ts"), "w") as f:
        f.write("three\n")
    run, built, _ = build(failed, FAIL_BUILD="1")
    check(f"a failed build fails, got {run.returncode}", run.returncode != 0 and built == 1)
    again = clone("again")
    with open(os.path.join(again, "web", "src", "main.ts"), "w") as f:
        f.write("three\n")
    run, built, page = build(again)
    check(f"a failed build keeps nothing for the next clone, got {built} runs, page {page!r}",
          built == 1 and page == "three\n")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
