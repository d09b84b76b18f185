#!/usr/bin/env python3
"""The calculators' worked examples, each run through qv-invoke.

    calculators.py QV_INVOKE CASE

Runs one case of CASES: calls the command with its arguments, expects exit
code 0 and nothing on standard error, and checks the named members of the
JSON answer. A member is named by its path ("differences.0.id"); "length" at
the end of a path is the length of a list. Numbers that come out of
floating-point arithmetic are checked against a tolerance (near), whole
results and texts exactly.
"""
import json
import subprocess
import sys


class Near:
    def __init__(self, value, tolerance):
        self.value = value
        self.tolerance = tolerance

    def __repr__(self):
        return f"{self.value} ± {self.tolerance}"


def near(value, tolerance):
    return Near(value, tolerance)


SEA = {"sacLPerMin": 20, "surfacePressureBar": 1.01325, "waterType": "salt"}
FLAT = {"sacLPerMin": 20, "surfacePressureBar": 1, "waterType": "fresh"}
ONE_SEGMENT = [{"startTimeMin": 0, "depthM": 10, "durationMin": 10}]
RMV_DIVE = {"cylinderSizeL": 12, "cylinderCount": 1, "startPressureBar": 200, "endPressureBar": 50,
            "durationMin": 40, "avgDepthM": 20, "waterType": "salt"}
MINIMUM_GAS = {"depthM": 10, "targetDepthM": 0, "rmvLPerMin": 10, "stressFactor": 1, "divers": 1,
               "problemSolvingMin": 1, "ascentRateMPerMin": 10, "stopMin": 0, "cylinderSizeL": 10,
               "cylinderCount": 1, "waterType": "salt"}

# The CNS rate from 1.6 bar up, and exposures whose dose lands exactly on the
# advisory and on the limit.
CNS_RATE_HIGH = 2.2222
TO_CNS_ADVISORY = 80 / CNS_RATE_HIGH
TO_CNS_LIMIT = 100 / CNS_RATE_HIGH
assert TO_CNS_ADVISORY * CNS_RATE_HIGH == 80 and TO_CNS_LIMIT * CNS_RATE_HIGH == 100

LEVEL_PLAN = [{"time": 0, "depth": 10}, {"time": 10, "depth": 10}]

# A 30 m bottom with a 3-minute stop at 6 m; the dive holds 1.9 min within
# 1.5 m of the stop.
STOP_PLAN = [{"time": 0, "depth": 0}, {"time": 1, "depth": 20}, {"time": 20, "depth": 20},
             {"time": 22, "depth": 6}, {"time": 25, "depth": 6, "type": "stop"}, {"time": 26, "depth": 0}]
STOP_DIVE = [[0, 0], [1, 20], [20, 20], [21.5, 9.5], [22, 6], [23.4, 6], [25.5, 3], [26, 0]]

# One sample a minute over a 20 m plan, with two excursions 6 m up.
SAWTOOTH_PLAN = [{"time": 0, "depth": 0}, {"time": 1, "depth": 20}, {"time": 17, "depth": 20},
                 {"time": 19, "depth": 0}]
SAWTOOTH_DEPTHS = [0, 20, 20, 20, 14, 20, 20, 20, 14, 20, 20, 20, 20, 20, 20, 20, 20, 20, 10, 0]


def samples(depths):
    return [[minute, depth] for minute, depth in enumerate(depths)]


CASES = {
    "consumption_calculate": (
        "consumption_calculate", {"segments": ONE_SEGMENT, "tank": {"sizeL": 12, "startPressureBar": 200}, "config": SEA},
        {"volumeConsumedL": near(398.407, 1e-3), "pressureConsumedBar": near(33.2006, 1e-4),
         "remainingBar": near(166.799, 1e-3), "remainingFraction": near(0.834, 1e-3),
         "deficitL": None, "deficitBar": None}),
    # No cylinder volume: the plain path answers instead of failing.
    "consumption_tank_size_zero": (
        "consumption_calculate", {"segments": ONE_SEGMENT, "tank": {"sizeL": 0, "startPressureBar": 200}, "config": SEA},
        {"volumeConsumedL": near(398.407, 1e-3), "pressureConsumedBar": None, "remainingBar": 0,
         "remainingFraction": 0, "deficitL": near(398.407, 1e-3), "deficitBar": None}),
    # 80 bar out against an allowance of 66.7 bar.
    "consumption_turn_pressure_gas": (
        "consumption_turn_pressure",
        {"outboundSegments": [[0, 0, 48]], "tank": [12, 200], "config": FLAT, "reserveFraction": 1 / 3},
        {"turnPressureBar": 134, "limitedBy": "gas", "gasToSwitchBar": near(80, 1e-9),
         "reserveBar": near(200 / 3, 1e-9), "outboundAllowanceBar": near(200 / 3, 1e-9)}),
    "oxygen_1_4_bar_45_min": (
        "tools_oxygen_exposure", {"input": {"ppo2Bar": 1.4, "durationMin": 45}},
        {"cnsPercent": near(30.0015, 1e-9), "singleExposureLimitMin": near(100 / 0.6667, 1e-9),
         "otu": near(45 * 1.8 ** 0.833, 1e-9), "otuLimitMin": near(300 / 1.8 ** 0.833, 1e-9),
         "cnsStatus": "ok", "otuStatus": "ok"}),
    # Halfway into the steep last band.
    "oxygen_1_55_bar": (
        "tools_oxygen_exposure", {"input": [1.55, 1]},
        {"cnsPercent": near(1.52775, 1e-12), "singleExposureLimitMin": near(100 / 1.52775, 1e-9)}),
    "oxygen_cns_exactly_80_is_ok": (
        "tools_oxygen_exposure", {"input": {"ppo2Bar": 1.6, "durationMin": TO_CNS_ADVISORY}},
        {"cnsPercent": 80, "cnsStatus": "ok"}),
    "oxygen_cns_exactly_100_is_warning": (
        "tools_oxygen_exposure", {"input": {"ppo2Bar": 1.6, "durationMin": TO_CNS_LIMIT}},
        {"cnsPercent": 100, "cnsStatus": "warning"}),
    "rmv_sea_level": (
        "tools_rmv_from_dive", {"input": RMV_DIVE},
        {"gasUsedL": 1800, "rmvLPerMin": near(15.0800536, 1e-7), "sacBarPerMin": near(1.2566711, 1e-7),
         "avgAmbientBar": near(3.02361325, 1e-12)}),
    "rmv_2000_m": (
        "tools_rmv_from_dive", {"input": {**RMV_DIVE, "altitudeM": 2000}},
        {"gasUsedL": 1800, "rmvLPerMin": near(16.0758134, 1e-7), "sacBarPerMin": near(1.34, 0.005),
         "avgAmbientBar": near(2.80, 0.005)}),
    "minimum_gas_sea_level": (
        "tools_minimum_gas", {"input": MINIMUM_GAS},
        {"volumeL": 36, "pressureBar": 5, "ascentTimeMin": 1, "avgAscentAmbientBar": near(1.52, 0.005)}),
    # The site needs more than sea level: the larger volume wins.
    "minimum_gas_1500_m": (
        "tools_minimum_gas", {"input": {**MINIMUM_GAS, "altitudeM": 1500}},
        {"volumeL": 38, "pressureBar": 5, "avgAscentAmbientBar": near(1.34, 0.005)}),
    "adherence_empty_lists": (
        "analyze_adherence", {"planned": [], "actual": []},
        {"adherenceScore": 100, "withinPlanFraction": 1, "stops.length": 0, "differences.length": 1,
         "differences.0.id": "on_plan", "differences.0.severity": "info"}),
    # One sample 3 m above a level plan is within it; 3.01 m is not.
    "adherence_3_m_off_is_within_plan": (
        "analyze_adherence", {"planned": LEVEL_PLAN, "actual": [[0, 10], [5, 7], [10, 10]]},
        {"withinPlanFraction": 1, "meanDepthDeviationM": 1, "differences.length": 1,
         "differences.0.id": "on_plan"}),
    "adherence_3_01_m_off_is_not": (
        "analyze_adherence", {"planned": LEVEL_PLAN, "actual": [[0, 10], [5, 6.99], [10, 10]]},
        {"withinPlanFraction": near(2 / 3, 1e-12), "differences.length": 1, "differences.0.id": "off_plan"}),
    # 1.5 min late costs 4.5 points; 95.5 rounds away from zero.
    "adherence_descent_late": (
        "analyze_adherence",
        {"planned": [{"time": 0, "depth": 0}, {"time": 2, "depth": 30}, {"time": 20, "depth": 30}],
         "actual": [[0, 0], [3.5, 30], [20, 30]]},
        {"descentDelayMin": 1.5, "differences.length": 1, "differences.0.id": "descent_late",
         "differences.0.severity": "note", "adherenceScore": 96}),
    # Short by 1.1 min: 3.3 points. The text shows the 1.8999999999999986 min
    # recorded as the 1.9 it is.
    "adherence_short_stop": (
        "analyze_adherence", {"planned": STOP_PLAN, "actual": STOP_DIVE},
        {"stops.length": 1, "stops.0.depthM": 6, "stops.0.plannedMin": 3, "stops.0.actualMin": near(1.9, 1e-9),
         "differences.length": 1, "differences.0.id": "stop_short_6", "differences.0.title": "6 m stop was short",
         "differences.0.detail": "Planned 3 min at 6 m, but about 1.9 min was recorded there.",
         "adherenceScore": 97}),
    "adherence_19_samples_no_sawtooth": (
        "analyze_adherence", {"planned": SAWTOOTH_PLAN, "actual": samples(SAWTOOTH_DEPTHS[:19])},
        {"sawtoothOscillations": None, "sawtoothProfile": None}),
    "adherence_20_samples_sawtooth": (
        "analyze_adherence", {"planned": SAWTOOTH_PLAN, "actual": samples(SAWTOOTH_DEPTHS)},
        {"sawtoothOscillations": 4, "sawtoothProfile": True}),
}


def member(answer, path):
    value = answer
    for part in path.split("."):
        if part == "length" and isinstance(value, list):
            value = len(value)
        elif isinstance(value, list):
            value = value[int(part)]
        else:
            value = value[part]
    return value


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def matches(actual, expected):
    if isinstance(expected, Near):
        return is_number(actual) and abs(actual - expected.value) <= expected.tolerance
    if expected is None or isinstance(expected, bool):
        return actual is expected
    if is_number(expected):
        return is_number(actual) and actual == expected
    return actual == expected


def member_failures(answer, expected):
    """One line per member of `expected` (path: value) that the answer lacks or misses."""
    failures = []
    for path, want in expected.items():
        try:
            got = member(answer, path)
        except (KeyError, IndexError, ValueError, TypeError):
            failures.append(f"{path}: missing, expected {want!r}")
            continue
        if not matches(got, want):
            failures.append(f"{path}: got {got!r}, expected {want!r}")
    return failures


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        sys.exit(f"usage: calculators.py QV_INVOKE CASE  (CASE one of {', '.join(CASES)})")
    program, case = sys.argv[1], sys.argv[2]
    command, arguments, expected = CASES[case]
    run = subprocess.run([program, command, json.dumps(arguments)], capture_output=True, text=True, timeout=120)
    if run.returncode != 0 or run.stderr:
        sys.exit(f"{command}: exit code {run.returncode}, standard error: {run.stderr.strip()}")
    answer = json.loads(run.stdout)
    failures = member_failures(answer, expected)
    if failures:
        print(f"{command} {json.dumps(arguments)}\nanswer: {run.stdout.strip()}")
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
