#!/usr/bin/env python3
"""The calculators that plan dives, each case run through qv-invoke.

    planner_tools.py QV_INVOKE CASE

A case may call the command several times and compare the answers with each
other (the fresh limit must not depend on the earlier dive, the CNS must halve
in 90 minutes); members are named by path as in calculators.py.
"""
import json
import subprocess
import sys

from calculators import member_failures, near

AIR = {"o2Percent": 21, "hePercent": 0}
EAN32 = {"o2Percent": 32, "hePercent": 0}


def ndl_input(depth, gas=AIR, algorithm="buhlmann", gf=(100, 100), **extra):
    return {"input": {"depthM": depth, "gas": gas, "algorithm": algorithm, "gfLow": gf[0], "gfHigh": gf[1],
                      "waterType": "salt", **extra}}


def rep_input(previous, interval, nxt, algorithm="buhlmann", gf=(30, 85), **extra):
    return {"input": {"previous": previous, "surfaceIntervalMin": interval, "next": nxt, "algorithm": algorithm,
                      "gfLow": gf[0], "gfHigh": gf[1], "waterType": "salt", **extra}}


PREVIOUS = {"depthM": 30, "bottomMin": 20, "gas": EAN32}
NEXT = {"depthM": 25, "gas": EAN32}


class Failed(Exception):
    pass


def call(command, arguments):
    run = subprocess.run([PROGRAM, command, json.dumps(arguments)], capture_output=True, text=True, timeout=300)
    if run.returncode != 0 or run.stderr:
        raise Failed(f"{command} {json.dumps(arguments)}: exit code {run.returncode}, "
                     f"standard error: {run.stderr.strip()}")
    return json.loads(run.stdout)


def rejected(command, arguments, text):
    run = subprocess.run([PROGRAM, command, json.dumps(arguments)], capture_output=True, text=True, timeout=300)
    if run.returncode != 1 or run.stdout or run.stderr.strip() != text:
        raise Failed(f"{command} {json.dumps(arguments)}: exit code {run.returncode}, standard output "
                     f"[{run.stdout.strip()}], standard error [{run.stderr.strip()}], expected the rejection [{text}]")


def check(answer, expected):
    failures = member_failures(answer, expected)
    if failures:
        raise Failed(f"answer: {json.dumps(answer)}\n" + "\n".join(failures))


def ndl_shallow_air():
    check(call("tools_no_deco_limit", ndl_input(6, gf=(30, 85))),
          {"ndlMin": None, "capMin": 300, "freshNdlMin": None, "limitingCompartment": None,
           "ppo2Bar": near(0.21 * (1.01325 + 6 * 0.1005181625), 1e-12), "warnings": []})


def ndl_stop_after_one_minute():
    # Five minutes of descent to 100 m on air already call for a stop.
    check(call("tools_no_deco_limit", ndl_input(100, gf=(30, 70))),
          {"ndlMin": 0, "freshNdlMin": 0, "capMin": 300, "limitingCompartment": None})


def ndl_depth_limit():
    check(call("tools_no_deco_limit", ndl_input(150, gas={"o2Percent": 10, "hePercent": 70})),
          {"ndlMin": 0, "capMin": 300})
    rejected("tools_no_deco_limit", ndl_input(150.0001), "Dive: depth must be more than 0 and at most 150 m.")


# The Bühlmann figure checked by hand: see AirAt30MetresOnBuhlmann in
# tests/tools/planning_calculators_test.cpp for the derivation (18 minutes at
# the bottom, the 1.5-minute descent not counted; compartment 3 limits).
def ndl_air_30_m_gf_100():
    # Compartments count from 1: the 12.5-minute compartment is number 3.
    check(call("tools_no_deco_limit", ndl_input(30)),
          {"ndlMin": 18, "freshNdlMin": 18, "capMin": 300, "limitingCompartment": 3})


def ndl_fresh_limit_ignores_previous():
    after = call("tools_no_deco_limit", ndl_input(30, previous={
        "dive": {"depthM": 30, "bottomMin": 15, "gas": AIR}, "surfaceIntervalMin": 30}))
    other = call("tools_no_deco_limit", ndl_input(30, previous={
        "dive": {"depthM": 40, "bottomMin": 8, "gas": EAN32}, "surfaceIntervalMin": 240}))
    check(after, {"freshNdlMin": 18})
    check(other, {"freshNdlMin": 18})
    if not after["ndlMin"] < 18:
        raise Failed(f"the earlier dive leaves the limit at {after['ndlMin']!r}")


def repetitive_surface_interval():
    at_once = call("tools_repetitive_dive", rep_input(PREVIOUS, 0, NEXT))
    after_90 = call("tools_repetitive_dive", rep_input(PREVIOUS, 90, NEXT))
    check(at_once, {"cnsNowPercent": at_once["cnsAfterDivePercent"], "capMin": 300})
    check(after_90, {"cnsAfterDivePercent": at_once["cnsAfterDivePercent"],
                     "cnsNowPercent": near(at_once["cnsAfterDivePercent"] / 2, 1e-12),
                     "otu": at_once["otu"], "freshNdlMin": at_once["freshNdlMin"]})
    if not at_once["cnsAfterDivePercent"] > 0:
        raise Failed("an EAN32 dive to 30 m leaves no CNS")
    call("tools_repetitive_dive", rep_input(PREVIOUS, 10080, NEXT))
    rejected("tools_repetitive_dive", rep_input(PREVIOUS, 10081, NEXT),
             "Surface interval must be between 0 and 10080 minutes.")


def repetitive_bottom_time():
    call("tools_repetitive_dive", rep_input({"depthM": 12, "bottomMin": 300, "gas": AIR}, 60, NEXT))
    rejected("tools_repetitive_dive", rep_input({"depthM": 12, "bottomMin": 301, "gas": AIR}, 60, NEXT),
             "Previous dive: bottom time must be more than 0 and at most 300 minutes.")


def repetitive_previous_reported_first():
    rejected("tools_repetitive_dive",
             rep_input({"depthM": 200, "bottomMin": 20, "gas": AIR}, 60, {"depthM": 0, "gas": AIR}),
             "Previous dive: depth must be more than 0 and at most 150 m.")
    rejected("tools_repetitive_dive", rep_input(PREVIOUS, 60, {"depthM": 0, "gas": AIR}),
             "Next dive: depth must be more than 0 and at most 150 m.")


CASES = {f.__name__: f for f in [
    ndl_shallow_air, ndl_stop_after_one_minute, ndl_depth_limit, ndl_air_30_m_gf_100,
    ndl_fresh_limit_ignores_previous, repetitive_surface_interval, repetitive_bottom_time,
    repetitive_previous_reported_first]}


def main():
    global PROGRAM
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        sys.exit(f"usage: planner_tools.py QV_INVOKE CASE  (CASE one of {', '.join(CASES)})")
    PROGRAM = sys.argv[1]
    try:
        CASES[sys.argv[2]]()
    except Failed as failure:
        print(failure)
        sys.exit(1)


PROGRAM = None

if __name__ == "__main__":
    main()
