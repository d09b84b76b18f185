// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { ActualSample } from "../adherence";
import { frontEndAdherence } from "../adherence";
import type { NativeManifestEntry } from "../../kit/dives/dive-db";
import type { ReviewAdherenceReport } from "./answers";
import { computerHistory, deriveAnswers, lessRiskyThanRecorded, overrideAnswer, parseMix, temperatureHints, type DeriveInput } from "./derive";

/** Epoch seconds of a local time, so day boundaries hold in any zone. */
const local = (y: number, mo: number, d: number, h: number, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000;

const DIVE_START = local(2026, 3, 5, 10);

const commandReport: ReviewAdherenceReport = {
  adherenceScore: 88,
  descentDelayMin: 0.5,
  maxDepthDeltaM: 1,
  meanDepthDeviationM: 1.2,
  withinPlanFraction: 0.95,
  runtimeDeltaMin: 1,
  peakAscentRateMpm: 12.34,
  stops: [],
  differences: [],
  ascentRateOrdinal: 2,
  stopShortfallOrdinal: 1,
  stopPlannedMin: 12,
  stopHeldMin: 10.5,
  stopShapeOrdinal: 1,
  plannedDeepStopPercent: 30,
  actualDeepStopPercent: 41.6,
  sawtoothProfile: false,
  sawtoothOscillations: 2,
  sawtoothReversalM: 3,
  setpointStabilityOrdinal: 1,
  meanSetpointDeviationBar: 0.083,
  ppo2Exceeded: false,
  ppo2LimitBar: 1.6,
  peakPpo2Bar: 1.42,
  plannedPeakPpo2Bar: 1.4,
};

const input = (over: Partial<DeriveInput> = {}): DeriveInput => ({
  report: null,
  ccr: false,
  planned: [],
  actual: [],
  dive: { startTime: DIVE_START, maxDepthM: 42, loggedCnsPercent: null },
  history: [],
  answers: {},
  ...over,
});

const summary = (d: ReturnType<typeof deriveAnswers>) => Object.fromEntries(Object.entries(d.derived).map(([id, a]) => [id, [a.value, a.confidence, a.basis]]));

describe("deriveAnswers", () => {
  it("answers from the command's report, with the rebreather question only on a rebreather plan", () => {
    const d = deriveAnswers(input({ report: commandReport, ccr: true }));
    expect(summary(d)).toEqual({
      ascent_rate_control: [2, 0.85, "Peak ascent 12.3 m/min on the recorded profile"],
      deco_stops_completed: [1, 0.75, "10.5 of 12 min of planned stop time recorded"],
      stop_schedule_shape: [1, 0.72, "42% of stop time spent deep vs 30% planned"],
      sawtooth_profile: [false, 0.78, "2 unplanned depth reversals over 3 m (below the sawtooth threshold)"],
      ccr_setpoint_stability: [1, 0.75, "Loop ppO₂ averaged 0.08 bar off the planned setpoint"],
      ppo2_exceeded: [false, 0.9, "Highest recorded ppO₂ was 1.42 bar (limit 1.60 bar)"],
    });
    expect(deriveAnswers(input({ report: commandReport })).derived.ccr_setpoint_stability).toBeUndefined();
    expect(d.answers.ascent_rate_control).toEqual({ value: 2, source: "derived", confidence: 0.85, basis: "Peak ascent 12.3 m/min on the recorded profile" });
  });

  it("falls back to the planned peak ppO₂ at lower confidence", () => {
    const { peakPpo2Bar: _, ...report } = commandReport;
    expect(deriveAnswers(input({ report })).derived.ppo2_exceeded).toEqual({
      value: false,
      confidence: 0.72,
      basis: "Highest planned ppO₂ was 1.40 bar (limit 1.60 bar)",
    });
  });

  it("derives fewer answers from the page's own report, which has no ordinals", () => {
    const planned = [
      { time: 2, depth: 40, type: "descent" },
      { time: 50, depth: 40, type: "level" },
    ];
    const actual: ActualSample[] = Array.from({ length: 30 }, (_, k) => ({ timeMin: k, depthM: 40 }));
    const d = deriveAnswers(input({ report: frontEndAdherence(planned, actual), actual }));
    expect(Object.keys(d.derived)).toEqual([]);
  });

  it("takes the computer's CNS over the plan's, and the plan's totals at one decimal", () => {
    const planned = [
      { gas: "air", cnsPercent: 10.04, otu: 20.26 },
      { gas: "air", cnsPercent: 23.46, otu: 41.25 },
    ];
    const fromPlan = deriveAnswers(input({ planned }));
    expect(summary(fromPlan)).toEqual({
      cns_clock_pct: [23.5, 0.72, "Planned CNS for this dive was 23.5%"],
      otu_load: [41.3, 0.78, "Planned OTU for this dive was 41.3"],
    });
    const logged = deriveAnswers(input({ planned, dive: { startTime: DIVE_START, maxDepthM: 42, loggedCnsPercent: 31 } }));
    expect(logged.derived.cns_clock_pct).toEqual({ value: 31, confidence: 0.9, basis: "Your computer recorded 31% CNS at surfacing" });
  });

  it.each([
    // recorded mixes, value, basis
    [[[21, 35], [50, 0], [100, 0]], true, "All 3 planned mixes appear in the recorded log"],
    [[[21, 35], [50, 0]], false, "1 planned mix never appear in the log (100%)"],
    [[[21, 35]], false, "2 planned mixes never appear in the log (EAN50, 100%)"],
  ] as const)("checks the planned gas switches against recorded mixes %j", (mixes, value, basis) => {
    const planned = ["21/35", "21/35", "EAN50", "100%"].map((gas) => ({ gas, cnsPercent: null, otu: null }));
    const actual: ActualSample[] = mixes.flatMap(([o2, he], k) => [0, 1].map((j) => ({ timeMin: k * 2 + j, depthM: 10, o2Percent: o2, hePercent: he })));
    expect(deriveAnswers(input({ planned, actual })).derived.gas_switches_made).toEqual({ value, confidence: 0.82, basis });
  });

  it("says nothing of gas switches with one planned mix or when most samples carry no mix", () => {
    const oneMix = [{ gas: "air", cnsPercent: null, otu: null }];
    const actual: ActualSample[] = [{ timeMin: 0, depthM: 5, o2Percent: 21 }];
    expect(deriveAnswers(input({ planned: oneMix, actual })).derived.gas_switches_made).toBeUndefined();
    const twoMixes = [...oneMix, { gas: "50%", cnsPercent: null, otu: null }];
    const sparse: ActualSample[] = [...actual, { timeMin: 1, depthM: 5 }, { timeMin: 2, depthM: 5 }];
    expect(deriveAnswers(input({ planned: twoMixes, actual: sparse })).derived.gas_switches_made).toBeUndefined();
  });

  it("counts the day's dives, the days in a row and a reverse profile from the computer history", () => {
    const history = [
      { startTime: local(2026, 3, 3, 9), maxDepthM: 30 },
      { startTime: local(2026, 3, 4, 9), maxDepthM: 30 },
      { startTime: local(2026, 3, 4, 14), maxDepthM: 25 },
      { startTime: local(2026, 3, 5, 7), maxDepthM: 35.5 },
      { startTime: DIVE_START + 20, maxDepthM: 42 },
      { startTime: local(2026, 3, 5, 23, 30), maxDepthM: 12 },
    ];
    const planned = [{ gas: "air", cnsPercent: 5, otu: 100 }];
    expect(summary(deriveAnswers(input({ history, planned })))).toMatchObject({
      dives_today: [3, 0.85, "3 dives recorded on your computer this day"],
      consecutive_days: [3, 0.8, "3 consecutive days of diving on your computer"],
      reverse_profile: [true, 0.8, "42 m this dive vs 35.5 m on the dive before"],
      otu_load: [100, 0.7, "Planned OTU for this dive was 100 (this dive only, of 3 today)"],
    });
    // The dive itself counts even when its computer's entry is missing.
    expect(summary(deriveAnswers(input({ history: [{ startTime: local(2026, 3, 1, 9), maxDepthM: 50 }] })))).toEqual({
      dives_today: [1, 0.85, "1 dive recorded on your computer this day"],
      consecutive_days: [1, 0.8, "1 consecutive day of diving on your computer"],
      reverse_profile: [false, 0.72, "No earlier dive in the 24 hours before this one"],
    });
  });

  it("calls a dive within a metre of the one before no reverse profile", () => {
    const history = [{ startTime: DIVE_START - 3 * 3600, maxDepthM: 41 }];
    expect(deriveAnswers(input({ history })).derived.reverse_profile?.value).toBe(false);
  });

  it("keeps a diver answer that differs, marked corrected with the recording's basis, and replaces one that agrees", () => {
    const answers = {
      ascent_rate_control: { value: 0, source: "diver" as const, note: "Computer was in my pocket" },
      deco_stops_completed: { value: 1, source: "diver" as const },
      pfo_known: { value: false, source: "carried" as const },
    };
    const d = deriveAnswers(input({ report: commandReport, answers }));
    expect(d.answers.ascent_rate_control).toEqual({
      value: 0,
      source: "diver",
      note: "Computer was in my pocket",
      corrected: true,
      basis: "Peak ascent 12.3 m/min on the recorded profile",
    });
    expect(d.answers.deco_stops_completed).toMatchObject({ value: 1, source: "derived" });
    expect(d.answers.pfo_known).toEqual(answers.pfo_known);
  });
});

describe("overrides", () => {
  const derived = { value: 3, confidence: 0.85, basis: "Peak ascent 14 m/min on the recorded profile" };

  it.each([
    ["ascent_rate_control", 1, true],
    ["ascent_rate_control", 4, false],
    ["ascent_rate_control", 3, false],
  ] as const)("%s answered %s is less risky than recorded: %s", (id, value, expected) => {
    expect(lessRiskyThanRecorded(id, derived, value)).toBe(expected);
  });

  it("marks an override corrected and an agreeing answer as the recording's", () => {
    expect(overrideAnswer(derived, 1, "Slow all the way")).toEqual({ value: 1, source: "diver", corrected: true, basis: derived.basis, note: "Slow all the way" });
    expect(overrideAnswer(derived, 3)).toEqual({ value: 3, source: "derived", confidence: 0.85, basis: derived.basis });
    expect(overrideAnswer(undefined, 2)).toEqual({ value: 2, source: "diver" });
  });
});

describe("computer history and hints", () => {
  const entry = (start: number, depth: number | null, units = "meters"): NativeManifestEntry => ({
    id: String(start),
    dive_number: 1,
    start_time: start,
    end_time: null,
    duration: 3000,
    max_depth: depth,
    avg_depth: null,
    record_address_start: [],
    record_address_end: [],
    depth_units: units,
    computer_mode: "OC",
    manifest_version: 1,
  });

  it("merges one dive seen by two computers, converts feet and drops entries without a start", () => {
    const history = computerHistory({
      a: [entry(2000, 30), entry(0, 50)],
      b: [entry(1000, 100, "feet"), entry(2050, 31.5), entry(2200, 10)],
    });
    expect(history.map((h) => [h.startTime, h.maxDepthM === null ? null : Math.round(h.maxDepthM * 100) / 100])).toEqual([
      [1000, 30.48],
      [2000, 31.5],
      [2200, 10],
    ]);
  });

  it("gives the coldest water at depth and on the stops with ten temperature samples", () => {
    const depths = [10, 30, 40, 38, 33, 20, 12, 6, 3, 3, 0];
    const temps = [18, 14, 12, 11.5, 13, 15, 16, 17.5, 17, 19.2, 20];
    const actual: ActualSample[] = depths.map((depthM, k) => ({ timeMin: k, depthM, tempC: temps[k] }));
    expect(temperatureHints(actual)).toEqual(["Water 11.5 °C at depth", "Water 16 °C on your stops"]);
    expect(temperatureHints(actual.slice(0, 9))).toEqual([]);
  });

  it.each([
    ["air", { o2: 21, he: 0 }],
    ["21/35", { o2: 21, he: 35 }],
    ["50%", { o2: 50, he: 0 }],
    ["EAN32", { o2: 32, he: 0 }],
    ["Diluent", null],
  ] as const)("reads the mix of %s", (label, mix) => {
    expect(parseMix(label)).toEqual(mix);
  });
});
