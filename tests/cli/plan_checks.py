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


CASES = {
    "ccr_thalmann_xvalhe9023": lambda q: check_ccr_thalmann(q, "XValHe9023", 5),
    "ccr_thalmann_xvalhe8040": lambda q: check_ccr_thalmann(q, "XValHe8040", 3),
    "ccr_thalmann_vval79": lambda q: check_ccr_thalmann(q, "VVal79", 9),
}

if __name__ == "__main__":
    CASES[sys.argv[2]](sys.argv[1])
