#!/usr/bin/env python3
"""The shared plan fixtures through qv-invoke plan_dive, against their goldens.

    plan_fixtures.py QV_INVOKE FIXTURE [--update]

Runs the request of tests/fixtures/FIXTURE twice: both answers must be the
same bytes, exit code 0 and nothing on standard error. The answer is then
reduced to a digest a reviewer can read (summary figures, the stops, gas
switches, issues, and the gas records with numbers to two decimals) and
compared with FIXTURE's .golden file beside it. --update rewrites the golden.
"""
import json
import pathlib
import subprocess
import sys


def run(qv_invoke, request):
    done = subprocess.run([qv_invoke, "plan_dive", request], capture_output=True, text=True, timeout=300)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"plan_dive failed ({done.returncode}): {done.stderr}")
    return done.stdout


def rounded(value):
    if isinstance(value, float):
        return round(value, 2) + 0.0
    if isinstance(value, list):
        return [rounded(v) for v in value]
    if isinstance(value, dict):
        return {k: rounded(v) for k, v in sorted(value.items())}
    return value


def digest(doc):
    lines = []
    summary = doc["summary"]
    for key in ("maxDepthM", "totalRuntimeMin", "ttsMin", "firstStopDepthM", "cnsPercent", "otu", "unresolvable"):
        lines.append(f"{key}: {json.dumps(rounded(summary.get(key)))}")
    lines.append("stops (depth m, minutes, gas):")
    stops = []
    for step in doc["steps"]:
        if step["stepType"] in ("Stop", "SafetyStop"):
            if stops and stops[-1][0] == step["depthM"] and stops[-1][2] == step["gas"]:
                stops[-1][1] += 1
            else:
                stops.append([step["depthM"], 1, step["gas"], step["stepType"]])
    lines += [f"  {d} {n} {g}{' (safety)' if t == 'SafetyStop' else ''}" for d, n, g, t in stops]
    lines.append("switches (time, depth, kind, gas, ppO2):")
    lines += [f"  {step['timeMin']:.2f} {step['depthM']} {step['stepType']} {step['gas']} {step['ppo2']:.2f}"
              for step in doc["steps"] if step["stepType"] in ("GasSwitch", "SetpointSwitch")]
    lines.append("warnings:")
    lines += [f"  {w['severity']} {w['code']}: {w['message']}" for w in doc["warnings"]]
    for key in ("gasConsumption", "levelGasLedger", "gasLedger", "ccrGasPlan"):
        lines.append(f"{key}:")
        records = summary.get(key)
        for record in records if isinstance(records, list) else [records]:
            lines.append("  " + json.dumps(rounded(record), sort_keys=True))
    return "\n".join(lines) + "\n"


def main():
    qv_invoke, name = sys.argv[1], sys.argv[2]
    fixtures = pathlib.Path(__file__).resolve().parent.parent / "fixtures"
    request = (fixtures / name).read_text()
    first = run(qv_invoke, request)
    if run(qv_invoke, request) != first:
        sys.exit("the same request answered different bytes")
    text = digest(json.loads(first))
    golden = fixtures / (pathlib.Path(name).stem + ".golden")
    if "--update" in sys.argv[3:]:
        golden.write_text(text)
        return
    want = golden.read_text()
    if text != want:
        import difflib
        sys.stdout.writelines(difflib.unified_diff(want.splitlines(True), text.splitlines(True), "golden", "answer"))
        sys.exit(f"{name}: the answer differs from its golden")


if __name__ == "__main__":
    main()
