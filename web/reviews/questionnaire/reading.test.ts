// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Answers, ReviewAdherenceReport, ReviewAnswer } from "./answers";
import { QUESTIONNAIRE, QUESTIONS, numericError, questionById, type NumericQuestion } from "./questionnaire";
import { answerPoints, LOW_BUT_WORST, MORE_ANSWERS, readReview, reviewFigures, SUMMARIES } from "./reading";
import { triageReview } from "./triage";

const diver = (value: ReviewAnswer["value"], extra: Partial<ReviewAnswer> = {}): ReviewAnswer => ({ value, source: "diver", ...extra });
const answers = (values: Record<string, ReviewAnswer["value"]>): Answers =>
  Object.fromEntries(Object.entries(values).map(([id, v]) => [id, diver(v)]));

const baseReport: ReviewAdherenceReport = {
  adherenceScore: 100,
  descentDelayMin: 0,
  maxDepthDeltaM: 0,
  meanDepthDeviationM: 0,
  withinPlanFraction: 1,
  runtimeDeltaMin: 0,
  peakAscentRateMpm: 9,
  stops: [],
  differences: [],
};

describe("questionnaire data", () => {
  it("holds every question once, in seven sections, with the weights of its evidence", () => {
    expect(QUESTIONNAIRE.version).toBe("1.0.0");
    expect(QUESTIONNAIRE.sections.map((s) => s.title)).toEqual([
      "Ascent & Decompression",
      "Oxygen Exposure",
      "Thermal & Exertion",
      "Condition & Fitness",
      "Hydration & Loading",
      "Symptoms & Outcome",
      "After the Dive",
    ]);
    expect(QUESTIONS).toHaveLength(37);
    expect(new Set(QUESTIONS.map((q) => q.id)).size).toBe(QUESTIONS.length);
    expect(QUESTIONS.filter((q) => q.type === "symptom" && q.serious).map((q) => q.id)).toEqual([
      "sx_numbness",
      "sx_weakness",
      "sx_vestibular",
      "sx_cognitive",
      "sx_respiratory",
      "sx_spinal",
    ]);
  });

  it.each([
    // question, value, points
    ["cns_clock_pct", 80, 0],
    ["cns_clock_pct", 80.1, 2],
    ["cns_clock_pct", 100, 2],
    ["cns_clock_pct", 150.5, 4],
    ["otu_load", 300, 0],
    ["otu_load", 601, 3],
    ["dives_today", 3, 1],
    ["consecutive_days", 6, 2],
    // Lower is riskier: a short wait before flying scores the most.
    ["flying_window", 12, 4],
    ["flying_window", 18, 2],
    ["flying_window", 24.5, 0],
    ["gas_switches_made", false, 4],
    ["gas_switches_made", true, 0],
    ["pfo_known", true, 4],
    ["ascent_rate_control", 7, 4],
    ["ascent_rate_control", -1, 0],
  ] as const)("%s answered %s gives %s points", (id, value, points) => {
    expect(answerPoints(questionById(id)!, value)).toBe(points);
  });

  it.each([
    ["flying_window", 169, "Enter 0 to 168 hours. If it is longer than a week, enter 168."],
    ["sx_onset_time", 4321, "Enter 0 to 4320 minutes (three days)."],
    ["cns_clock_pct", -1, "Enter a percentage from 0 to 1000."],
    ["otu_load", 5001, "Enter 0 to 5000 OTU."],
    ["dives_today", 21, "Enter 0 to 20 dives."],
    ["consecutive_days", 61, "Enter 0 to 60 days."],
    ["consecutive_days", 60, null],
  ] as const)("bounds %s = %s", (id, value, message) => {
    expect(numericError(questionById(id) as NumericQuestion, value)).toBe(message);
  });
});

describe("readReview", () => {
  it("scores 4 points on a strong question and 0 on a weak one as 77, provocative", () => {
    const r = readReview(answers({ exertion_bottom: 4, sleep_quality: 0 }), { ccr: false });
    expect(r.score).toBe(Math.round((4 / 5.2) * 100));
    expect(r.score).toBe(77);
    expect(r.band).toBe("Provocative");
    expect(r.moreAnswersNote).toBe(MORE_ANSWERS);
  });

  it("reads nothing answered as no score and no band", () => {
    const r = readReview({ exertion_bottom: null }, { ccr: false });
    expect([r.score, r.band, r.contributors]).toEqual([null, null, []]);
  });

  it("calls a low score with one strong factor at its worst not clean", () => {
    const r = readReview(answers({ pfo_known: true, exertion_bottom: 0, thermal_bottom: 0, thermal_deco: 0, co2_workload: 0, ppo2_exceeded: false, stop_schedule_shape: 0 }), {
      ccr: false,
    });
    expect(r.scoreBand).toBe("Conservative");
    expect(r.score).toBe(Math.round((4 / 28) * 100));
    expect(r.summary).toBe("The overall stress index is low, but at least one factor below was at its worst. Read it before you call this dive clean.");
    expect(r.summary).toBe(LOW_BUT_WORST);
    expect(r.band).toBe("Moderate");
    expect(r.moreAnswersNote).toBeNull();
    expect(r.contradiction).toEqual({
      heading: "Conservative on your answers, not on the evidence",
      lines: [
        "Your answers say conservative overall, but you put PFO / right-to-left shunt at the riskiest answer.",
        "Treat this dive as more stressful than the score suggests.",
      ],
    });
  });

  it("lets a floor raise the band and name itself", () => {
    // 3 of 4 on omitted decompression: a moderate score (4 / 12), a provocative dive.
    const r = readReview(answers({ deco_stops_completed: 3, exertion_bottom: 1, thermal_bottom: 0 }), { ccr: false });
    expect(r.scoreBand).toBe("Moderate");
    expect(r.band).toBe("Provocative");
    expect(r.summary).toBe("Omitted decompression makes this a provocative dive on its own, whatever the other answers say. Start there next time.");
  });

  it.each([
    // answers, band without floors in the way
    [{ exertion_bottom: 0, thermal_bottom: 0, thermal_deco: 0, co2_workload: 0 }, "Conservative"],
    [{ exertion_bottom: 2, thermal_bottom: 1, thermal_deco: 1, co2_workload: 1 }, "Moderate"],
    [{ exertion_bottom: 3, thermal_bottom: 3, thermal_deco: 2, co2_workload: 2 }, "Provocative"],
  ] as const)("summarises %o as %s", (values, band) => {
    const r = readReview(answers(values), { ccr: false });
    expect([r.band, r.summary, r.floors]).toEqual([band, SUMMARIES[band], []]);
  });

  it("raises the band on the recorded dive and says so on a conservative score", () => {
    const report: ReviewAdherenceReport = {
      ...baseReport,
      stopShortfallOrdinal: 3,
      ascentRateOrdinal: 3,
      differences: [{ id: "depth_exceeded", severity: "warn", title: "Went deeper than planned", detail: "" }],
    };
    const r = readReview(answers({ exertion_bottom: 0, thermal_bottom: 0, thermal_deco: 0, co2_workload: 0, stop_schedule_shape: 0, flying_window: 10 }), { ccr: false, report });
    expect(r.floors.map((f) => [f.reason, f.band])).toEqual([
      ["Flying after diving", "Moderate"],
      ["Decompression cut short", "Provocative"],
      ["Fast ascent", "Moderate"],
      ["Went deeper than planned", "Moderate"],
    ]);
    expect(r.band).toBe("Provocative");
    expect(r.contradiction?.lines).toEqual([
      "Your answers say conservative, but the recorded dive shows: Decompression cut short, Fast ascent and Went deeper than planned.",
      "You also put Flying after diving at the riskiest answer.",
      "Treat this dive as more stressful than the score suggests.",
    ]);
  });

  it("ranks contributors by points times weight, at most five, with their evidence and tips", () => {
    const r = readReview(
      answers({ sleep_quality: 4, hydration_state: 4, exertion_bottom: 2, sawtooth_profile: true, alcohol_recent: true, pfo_known: true, prior_dcs: true, thermal_bottom: 0 }),
      { ccr: false },
    );
    expect(r.contributors.map((c) => c.id)).toEqual(["pfo_known", "prior_dcs", "hydration_state", "exertion_bottom", "sleep_quality"]);
    expect(r.contributors[0]).toMatchObject({ evidence: "Strong evidence", weightLine: "Weight in this reading: 4 of 4" });
    expect(r.contributors[0]!.tip).toMatch(/^A shunt lets venous bubbles/);
  });

  it("scores the setpoint question on a rebreather plan only and never the symptoms", () => {
    const values = { ccr_setpoint_stability: 4, exertion_bottom: 0, sx_joint_pain: true, sx_onset_time: 5 };
    expect(readReview(answers(values), { ccr: false }).score).toBe(0);
    expect(readReview(answers(values), { ccr: true }).score).toBe(Math.round((2.4 / 6.4) * 100));
  });

  it("gives a saved review its score, band and triage level, none when nothing is answered", () => {
    expect(reviewFigures(answers({ exertion_bottom: 4, sleep_quality: 0, sx_fatigue: true }), { ccr: false })).toEqual({
      conductScore: 77,
      conductBand: "Provocative",
      triageLevel: "Monitor",
    });
    expect(reviewFigures({}, { ccr: false })).toEqual({ conductScore: null, conductBand: null, triageLevel: null });
  });

  it("puts a serious symptom at least at moderate", () => {
    const r = readReview(answers({ sx_numbness: true, exertion_bottom: 0 }), { ccr: false });
    expect(r.floors).toContainEqual({ reason: "Serious symptom reported", band: "Moderate", fromData: false });
    expect(r.band).toBe("Moderate");
  });
});

describe("triageReview", () => {
  it.each([
    [{ sx_numbness: true }, "Urgent"],
    [{ sx_fatigue: true }, "Monitor"],
    [{ sx_fatigue: true, sx_spinal: true }, "Urgent"],
    [{ sx_fatigue: false, sx_numbness: false }, null],
    [{}, null],
  ] as const)("%o is %s", (values, level) => {
    expect(triageReview(answers(values)).level).toBe(level);
  });

  it("lists the symptoms with their severity and the onset", () => {
    const t = triageReview({ sx_joint_pain: diver(true, { severity: "Mild" }), sx_skin: diver(false), sx_onset_time: diver(45) });
    expect(t.symptoms).toEqual([{ id: "sx_joint_pain", riskFactor: "Joint pain (Type I)", text: expect.any(String), serious: false, severity: "Mild" }]);
    expect(t.onsetMin).toBe(45);
  });
});
