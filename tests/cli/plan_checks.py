#!/usr/bin/env python3
"""Plan requests through qv-invoke plan_dive, checked member by member.

    plan_checks.py QV_INVOKE CASE
"""
import json
import math
import subprocess
import sys


def plan(qv_invoke, request):
    done = subprocess.run([qv_invoke, "plan_dive", json.dumps({"input": request})], capture_output=True, text=True,
                          timeout=300)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"plan_dive failed ({done.returncode}): {done.stderr}")
    return json.loads(done.stdout)


def ccr_thalmann(variant):
    return {"levels": [{"depthM": 40, "bottomTimeMin": 20}],
            "gases": [{"o2Percent": 10, "hePercent": 50, "useType": "CcrDiluent"},
                      {"o2Percent": 100, "hePercent": 0, "useType": "CcrOxygen"}],
            "config": {"algorithm": "Thalmann", "thalmannVariant": variant, "gfLow": 0.3, "gfHigh": 0.8,
                       "ccrMode": True, "ccrSetpoints": [{"ppo2Bar": 1.3, "switch": {"type": "atDepth", "value": 0}}],
                       "waterType": "Salt", "altitudeM": 0, "includeTissues": True}}


def check_ccr_thalmann(qv_invoke, variant, rows):
    doc = plan(qv_invoke, ccr_thalmann(variant))
    summary = doc["summary"]
    assert summary.get("unresolvable") is None, summary["unresolvable"]
    assert doc["steps"], "no steps"
    for step in doc["steps"]:
        assert len(step["tissues"]) == rows, (variant, step["timeMin"], len(step["tissues"]))
    first = summary["firstStopDepthM"]
    assert first is not None and first > 0 and math.isclose(first / 3, round(first / 3)), first
    assert summary["totalRuntimeMin"] == round(summary["totalRuntimeMin"]), summary["totalRuntimeMin"]


def check_plan_limit_holds(qv_invoke):
    """A plan limit of 1.4 bar with the deco cylinders as the app writes them
    (a switch depth and a limit of 1.6 each): on every model no row on a deco
    gas is breathed above 1.4 bar, EAN50 is first breathed at a stop shallower
    than 21 m and oxygen not at 6 m."""
    for algorithm in ("Buhlmann", "VpmB", "Thalmann", "HybridMaxCeiling", "HybridFrontier"):
        request = {"levels": [{"depthM": 60, "bottomTimeMin": 25}],
                   "gases": [{"o2Percent": 18, "hePercent": 45, "useType": "BottomGas", "maxPpo2": 1.4,
                              "limitsOc": {"maxPpo2": 1.4}},
                             {"o2Percent": 50, "hePercent": 0, "useType": "DecoGas", "switchDepthM": 21,
                              "maxPpo2": 1.6, "limitsOc": {"maxPpo2": 1.6, "switchDepthM": 21}},
                             {"o2Percent": 100, "hePercent": 0, "useType": "DecoGas", "switchDepthM": 6,
                              "maxPpo2": 1.6, "limitsOc": {"maxPpo2": 1.6, "switchDepthM": 6}}],
                   "config": {"algorithm": algorithm, "gfLow": 0.3, "gfHigh": 0.8, "ccrMode": False,
                              "ccrSetpoints": [], "waterType": "Salt", "altitudeM": 0, "maxPpo2Deco": 1.4}}
        doc = plan(qv_invoke, request)
        breathed = {}
        for step in doc["steps"]:
            if step["gas"] in ("50%", "100%"):
                assert step["ppo2"] <= 1.4 + 1e-9, (algorithm, step)
                breathed[step["gas"]] = max(breathed.get(step["gas"], 0), step["depthM"])
        assert 0 < breathed.get("50%", 0) < 21, (algorithm, breathed)
        assert breathed.get("100%", 0) < 6, (algorithm, breathed)


CASES = {
    "plan_limit_holds_for_switch_depths": check_plan_limit_holds,
    "ccr_thalmann_xvalhe9023": lambda q: check_ccr_thalmann(q, "XValHe9023", 5),
    "ccr_thalmann_xvalhe8040": lambda q: check_ccr_thalmann(q, "XValHe8040", 3),
    "ccr_thalmann_vval79": lambda q: check_ccr_thalmann(q, "VVal79", 9),
}

if __name__ == "__main__":
    CASES[sys.argv[2]](sys.argv[1])
