// @vitest-environment node
import { describe, expect, it } from "vitest";
import { toDisplaySteps, type DisplayStep } from "../../kit/results/display-steps";
import { focusedScenario } from "../../kit/results/focus";
import { ceilWhole, depth, fixed, setting } from "../../kit/ui/figures";
import { gasView, readinessLine } from "../../planner/results/gas-consumption";
import { gasRuns, profileAltText, readStep } from "../../kit/results/profile-model";
import { scheduleTable, type SchedulePreset } from "../../kit/results/schedule";
import { settingsGroups, stopTimeText } from "../../planner/results/settings-groups";
import { headerFigures, verdictLine } from "../../planner/results/summary-lines";
import type { GasLedgerEntry, PlanIssue, PlanStep, PlanSummary, StepType } from "../../kit/results/types";
import { countWarnings, mergeWarnings, warningButtonLabel, warningSummary, type GasFindings } from "../../planner/results/warnings";
import { noPlanOutput, partialSet } from "../fixtures/scenarios";
import trimix from "../fixtures/plan_trimix_two_deco.result.json";
import ccr from "../fixtures/plan_ccr_bailout.result.json";

type Row = [time: number, depth: number, type: StepType, gas?: string, ppo2?: number, mode?: "OC" | "CC"];
function steps(rows: Row[]): DisplayStep[] {
  return toDisplaySteps(
    rows.map(([timeMin, depthM, stepType, gas = "air", ppo2 = 1.2, mode = "OC"]) => ({
      timeMin, depthM, stepType, gas, ppo2, mode, ceilingM: 0, cnsPercent: 1, otu: 1,
    })),
  );
}
const column = (preset: SchedulePreset, s: DisplayStep[], key: "phase" | "depth" | "time" | "runtime" | "gas", extra = {}) =>
  scheduleTable(preset, { steps: s, ...extra }).rows.map((r) => r.cells[key]);

// Only the members the lines read; the gas records stay out unless a case sets them.
const summary = (over: Partial<PlanSummary>) =>
  ({ maxDepthM: 30, totalRuntimeMin: 40, ttsMin: 10, firstStopDepthM: null, cnsPercent: 10, otu: 20, ...over }) as PlanSummary;
const issue = (severity: PlanIssue["severity"], code: string, message: string, timeMin: number | null = null): PlanIssue => ({
  severity, code, message, timeMin, scope: { kind: "primary" },
});

describe("schedule phases", () => {
  // Descent 0→30 m, 25 min at 30 m, a switch at 21 m and two stops there.
  const dive = steps([
    [0, 0, "Level"],
    [1.5, 30, "Descent"],
    [10, 30, "Level"],
    [25, 30, "Level"],
    [28, 21, "Ascent"],
    [28, 21, "GasSwitch", "50%"],
    [29, 21, "Stop", "50%"],
    [30, 21, "Stop", "50%"],
    [37, 0, "Ascent", "50%"],
  ]);

  it("folds the switch into the stop for Basic and keeps it for Advanced", () => {
    expect(column("basic", dive, "phase")).toEqual(["Surface", "Descent", "Level", "Ascent", "Stop", "Ascent"]);
    expect(column("advanced", dive, "phase")).toEqual(["Surface", "Descent", "Level", "Ascent", "Gas switch", "Stop", "Ascent"]);
  });

  it("shows the example's rows without the transit", () => {
    const s = steps([[0, 0, "Level"], [1.5, 30, "Descent"], [25, 30, "Level"], [25, 21, "GasSwitch", "50%"], [26, 21, "Stop", "50%"], [28, 21, "Stop", "50%"], [31, 0, "Ascent", "50%"]]);
    expect(column("basic", s, "phase")).toEqual(["Surface", "Descent", "Level", "Stop", "Ascent"]);
    expect(column("advanced", s, "phase")).toEqual(["Surface", "Descent", "Level", "Gas switch", "Stop", "Ascent"]);
    // The folded switch hands its start to the stop: 3 min from 25 to 28.
    expect(column("basic", s, "time")).toEqual(["-", "2", "24", "3", "3"]);
    expect(column("basic", s, "runtime")).toEqual(["0", "2", "25", "28", "31"]);
    expect(column("advanced", s, "time")).toEqual(["-", "2", "24", "-", "3", "3"]);
  });

  it("gives the bottom gas until the first stop, ascent or switch", () => {
    const s = steps([[0, 0, "Level", "50%"], [2, 30, "Descent", "21/35"], [20, 30, "Level", "21/35"], [22, 21, "GasSwitch", "50%"], [25, 21, "Stop", "50%"], [27, 0, "Ascent", "50%"]]);
    expect(column("basic", s, "gas")).toEqual(["OC 21/35", "OC 21/35", "OC 21/35", "OC 50%", "OC 50%"]);
  });

  it.each([
    [20 + 1e-10, "20"],
    [20 - 1e-10, "20"],
    [20.01, "21"],
    [20.5, "21"],
  ])("depth %d shows %s", (d, text) => {
    expect(ceilWhole(d)).toBe(Number(text));
    const s = steps([[0, 0, "Level"], [1, d, "Descent"], [10, d, "Level"], [12, 0, "Ascent"]]);
    expect(column("basic", s, "depth")[2]).toBe(text);
  });

  it("lists only levels and stops on the slate, with waypoints from the level ledger", () => {
    const s = steps([[0, 0, "Level"], [2, 40, "Descent"], [20, 40, "Level"], [23, 30, "Ascent"], [30, 30, "Level"], [33, 6, "Ascent"], [36, 6, "Stop"], [37, 0, "Ascent"]]);
    const table = scheduleTable("slate", {
      steps: s,
      summary: summary({
        levelGasLedger: [
          { levelIndex: 1, gasName: "air", waypointRemainingBar: 90.4, minimumGasBar: 60.6, belowTurnPressure: false },
          { levelIndex: 0, gasName: "air", waypointRemainingBar: 140.2, minimumGasBar: 150.5, belowTurnPressure: true },
        ],
      }),
    });
    expect(table.columns.map((c) => c.label)).toEqual(["Depth", "Time", "Runtime", "Gas", "Waypoint / Turn"]);
    expect(table.rows.map((r) => [r.cells.depth, r.cells.waypoint, r.turn ?? false])).toEqual([
      ["40", "140 / 151", true],
      ["30", "90 / 61", false],
      ["6", "-", false],
    ]);
  });

  it("adds the setpoint column on a rebreather and leaves waypoints out without open circuit", () => {
    const s = steps([[0, 0, "Level", "10/60", 0.7, "CC"], [3, 60, "Descent", "10/60", 1.3, "CC"], [30, 60, "Level", "10/60", 1.3, "CC"], [40, 0, "Ascent", "10/60", 1.3, "CC"]]);
    const table = scheduleTable("slate", { steps: s, summary: summary({ levelGasLedger: [{ levelIndex: 0, gasName: "15/55" }] }) });
    expect(table.columns.map((c) => c.label)).toEqual(["Depth", "Time", "Runtime", "Gas", "Setpoint"]);
    expect(table.rows[0]!.cells.setpoint).toBe("1.30");
  });

  it("leaves the gas-detail columns out of Advanced when the model reports no gas detail (the hybrid frontier), and keeps them otherwise", () => {
    const bare = steps([[0, 0, "Level"], [2, 30, "Descent"], [20, 30, "Level"], [23, 0, "Ascent"]]);
    const labels = (s: DisplayStep[]) => scheduleTable("advanced", { steps: s }).columns.map((c) => c.label);
    expect(labels(bare)).toEqual(["Depth", "Phase", "Time", "Runtime", "Gas", "ppO₂", "Ceiling", "CNS", "OTU"]);
    expect(labels(toDisplaySteps(trimix.steps as PlanStep[]))).toContain("Density");
  });

  it("flags a cell by the worst warning that falls in its row", () => {
    const s = steps([[0, 0, "Level"], [2, 30, "Descent"], [20, 30, "Level"], [23, 0, "Ascent"]]);
    const flags = (warnings: PlanIssue[]) => scheduleTable("basic", { steps: s, warnings }).rows[2]!.flags;
    const w = issue("Warning", "ppo2AbsoluteExceeded", "ppO₂ high", 10);
    const e = issue("Error", "ppo2AbsoluteExceeded", "ppO₂ too high", 10);
    expect(flags([w, e]).ppO2).toEqual({ level: "error", message: "ppO₂ too high" });
    expect(flags([e, w]).ppO2?.level).toBe("error");
    expect(flags([w]).ppO2).toEqual({ level: "warning", message: "ppO₂ high" });
    expect(flags([issue("Info", "ppo2AbsoluteExceeded", "note", 10)])).toEqual({});
    expect(flags([{ ...e, scope: { kind: "bailout" } }])).toEqual({});
    expect(flags([issue("Error", "ppo2AbsoluteExceeded", "untimed")])).toEqual({});
  });

  it("puts the real trimix answer's switch warning on the 6 m stop, not on the 9 m one", () => {
    const s = toDisplaySteps(trimix.steps as PlanStep[]);
    const rows = scheduleTable("basic", { steps: s, warnings: trimix.warnings as PlanIssue[] }).rows;
    const flagged = rows.filter((r) => r.flags.ppO2);
    expect(flagged.map((r) => [r.cells.depth, r.flags.ppO2?.level])).toEqual([["6", "error"]]);
    // Transits between stops are ascents of their own.
    expect(rows.map((r) => r.cells.phase)).toEqual(["Surface", "Descent", "Level", ...Array(11).fill(["Ascent", "Stop"]).flat(), "Ascent"]);
    expect(rows.filter((r) => r.phase.type === "stop").map((r) => [r.cells.depth, r.cells.time])).toEqual([
      ["33", "1"], ["30", "1"], ["27", "1"], ["24", "2"], ["21", "2"], ["18", "1"], ["15", "3"], ["12", "4"], ["9", "7"], ["6", "10"], ["3", "16"],
    ]);
    expect(rows.at(-1)!.cells.runtime).toBe("92");
  });
});

describe("number formats", () => {
  it.each([
    ["-0.2 rounded", fixed(-0.2), "0"],
    ["-0.04 m", depth(-0.04, 1), "0.0 m"],
    ["an infinite depth", depth(Infinity), "∞"],
    ["NaN m", depth(NaN), "-"],
    ["a missing depth", depth(null), "-"],
    ["setting 1.50", setting(1.5), "1.5"],
    ["setting 1.25", setting(1.25), "1.25"],
    ["setting 2", setting(2), "2"],
    ["setting 0.333", setting(0.333), "0.33"],
    ["minStopTimeSec 30", stopTimeText(30), "30 sec"],
    ["minStopTimeSec 60", stopTimeText(60), "1 min"],
    ["minStopTimeSec 120", stopTimeText(120), "2 min"],
  ])("%s", (_name, text, expected) => expect(text).toBe(expected));
});

describe("warnings list", () => {
  it("drops a gas finding that a plan warning about the same gas answers", () => {
    const plan = [issue("Warning", "gasDensityAboveLimit", "21/35 is too dense at 60 m")];
    const gasFindings: GasFindings[] = [
      { o2: 21, he: 35, warnings: [{ severity: "Warning", code: "mixDensityAboveLimit", message: "Dense gas" }] },
      { o2: 18, he: 45, warnings: [{ severity: "Warning", code: "mixDensityAboveLimit", message: "Also dense" }] },
    ];
    expect(mergeWarnings({ planWarnings: plan, gasFindings }).map((e) => e.message)).toEqual(["21/35 is too dense at 60 m", "Also dense"]);
  });

  it("keeps one of two messages equal but for case and outer spaces", () => {
    const list = mergeWarnings({ planWarnings: [issue("Warning", "a", "Check gas."), issue("Warning", "b", "  check GAS. ")] });
    expect(list.map((e) => e.message)).toEqual(["Check gas."]);
  });

  it("says when in the dive a timed warning falls", () => {
    expect(mergeWarnings({ planWarnings: [issue("Error", "ceilingBroken", "Ceiling broken.", 12.4)] })[0]!.message).toBe(
      "Ceiling broken, 13 min into the dive",
    );
  });

  it("orders critical, advisory, note and counts them for the header", () => {
    const list = mergeWarnings({
      planWarnings: [issue("Info", "n", "Note one"), issue("Warning", "a", "Adv one"), issue("Error", "c", "Crit one"), issue("Warning", "a", "Adv two")],
      gasSetFinding: "No gas is breathable at 70 m.",
      gasFindings: [{ o2: 32, he: 0, warnings: [{ severity: "Error", code: "x", message: "Adv three" }] }],
    });
    expect(list.map((e) => [e.level, e.message])).toEqual([
      ["critical", "Crit one"],
      ["critical", "No gas is breathable at 70 m."],
      ["advisory", "Adv one"],
      ["advisory", "Adv two"],
      ["advisory", "Adv three"],
      ["note", "Note one"],
    ]);
    const counts = countWarnings(list);
    expect(warningSummary(counts)).toBe("2 critical warnings, 3 advisories");
    expect(warningButtonLabel(counts)).toBe("2 Critical · 3 more");
  });

  it.each([
    [{ critical: 1, advisory: 0, note: 2 }, "1 Critical", "1 critical warning"],
    [{ critical: 0, advisory: 1, note: 1 }, "2 Warnings", "1 advisory"],
    [{ critical: 0, advisory: 0, note: 1 }, "1 Note", "1 note"],
    [{ critical: 0, advisory: 0, note: 0 }, "0 Warnings", "No warnings"],
  ])("%o → %s / %s", (counts, label, summaryText) => {
    expect(warningButtonLabel(counts)).toBe(label);
    expect(warningSummary(counts)).toBe(summaryText);
  });
});

describe("verdict and header figures", () => {
  it.each([
    [summary({ firstStopDepthM: null, maxDepthM: 18.2 }), 0, "No-stop dive to 19 m: no decompression stops required.", false],
    [summary({ firstStopDepthM: 21, ttsMin: 34.6 }), 0, "Decompression dive: first stop at 21 m, 35 min to surface.", false],
    [summary({ firstStopDepthM: 21, ttsMin: 34.6 }), 1, "1 critical warning open. Decompression dive: first stop at 21 m, 35 min to surface.", true],
    [summary({ firstStopDepthM: null, maxDepthM: 18.2 }), 2, "2 critical warnings open. No-stop dive to 19 m: no decompression stops required.", true],
  ])("%#", (s, critical, text, danger) => {
    expect(verdictLine(s, 5, critical)).toEqual({ text, danger });
  });

  it("has no verdict without a schedule", () => {
    expect(verdictLine(summary({ unresolvable: { detail: "No gas." } }), 5, 0)).toBeNull();
    expect(verdictLine(summary({}), 0, 0)).toBeNull();
  });

  it("adds the loop note of a scenario that assumes the loop", () => {
    const scenario = { id: "b", kind: "bailout" as const, label: "x", output: noPlanOutput(), loopAssumedToM: 21, bailoutDepthM: 70 };
    expect(verdictLine(summary({}), 5, 0, scenario)?.note).toBe(
      "This scenario assumes the loop keeps working until 21 m. No gas it carries is breathable at the 70 m bail point.",
    );
  });

  it.each([
    [{ summary: summary({ totalRuntimeMin: 91.6, ttsMin: 63.2 }), planError: null, blank: false }, { runtime: "92 min", tts: "64 min", noSchedule: false }],
    [{ summary: null, planError: null, blank: false }, { runtime: "-", tts: "-", noSchedule: false }],
    [{ summary: summary({}), planError: "boom", blank: false }, { runtime: "?", tts: "?", noSchedule: false }],
    [{ summary: summary({}), planError: null, blank: true }, { runtime: "", tts: "", noSchedule: false }],
    // A plan or scenario without a schedule says so rather than showing its zeros.
    [{ summary: summary({ unresolvable: { detail: "No gas." } }), planError: null, blank: false }, { runtime: "-", tts: "-", noSchedule: true }],
  ])("header figures %#", (input, expected) => expect(headerFigures(input)).toEqual(expected));
});

describe("gas consumption", () => {
  const entry = (over: Partial<GasLedgerEntry>): GasLedgerEntry => ({
    gasName: "50%", o2Percent: 50, hePercent: 0, verdict: "Ok", gasIndices: [0], phases: [], ...over,
  });
  const gases = [{ id: 1, name: "EAN50", o2: 50, he: 0, useType: "Deco Gas", switchDepth: 21, cylinders: { sizeL: 11.1, count: 1, mount: "sling" } }];

  it("names the cylinder that runs out", () => {
    const view = gasView({ summary: summary({ gasLedger: [entry({ verdict: "Short", shortfallL: 200, shortfallBar: 18 })] }), gases, rebreather: false, scenario: null });
    const card = view.sections[0]!.cards[0]!;
    expect(card.kind === "ledger" && [card.name, card.pill, card.tags, card.closing.at(-1)]).toEqual([
      "EAN50", "SHORT", ["Sling", "11.1 L", "Deco Gas", "Switch @ 21 m"], { label: "SHORT BY", litres: "200 L", bar: "18 bar", tone: "danger" },
    ]);
    expect(view.readiness).toBe("EAN50 runs out before the end of the dive.");
  });

  it.each([
    // 102.2 = 25.05 + 77.15: each part rounded up alone would read "103 = 26 + 78";
    // the minimum and the reserve read as on the card, the switch part is the rest.
    [{ minimumGasBar: 102.2, gasToNextSwitchBar: 25.05 }, "Minimum gas 103 bar (1135 L) = 25 bar to next switch + 78 bar reserve"],
    [{ minimumGasBar: 60, gasToNextSwitchBar: 20 }, "Minimum gas 60 bar (666 L) = 20 bar to next switch + 40 bar reserve"],
    [{ minimumGasBar: 60 }, "Minimum gas 60 bar (666 L)"],
  ])("writes a level's minimum gas so that its parts add up %#", (figures, expected) => {
    const level = { kind: "Level", label: "Level 1", startDepthM: 60, endDepthM: 60, endTimeMin: 25, minimumGasL: figures.minimumGasBar * 11.1, ...figures };
    const view = gasView({ summary: summary({ gasLedger: [entry({ phases: [level] })] }), gases, rebreather: false, scenario: null });
    const card = view.sections[0]!.cards[0]!;
    expect(card.kind === "ledger" && card.phases[0]!.minimumGas).toBe(expected);
  });

  it.each([
    // Gas left over the reserve: the engine's margin rounded down once (351.33 L reads 351, not 2208 − 1858).
    [{ closingVolumeL: 2208.93, reserveVolumeL: 1857.6, marginL: 351.33, closingPressureBar: 92.04, reservePressureBar: 77.4, marginBar: 14.64 }, ["2208 L", "1858 L", "+351 L"], ["92 bar", "78 bar", "+14 bar"]],
    // Inside the reserve: as the planner's note says it, "41 L (3.6 bar) into its reserve".
    [{ closingVolumeL: 700.2, reserveVolumeL: 740.37, marginL: -40.17, closingPressureBar: 63.1, reservePressureBar: 66.7, marginBar: -3.6 }, ["700 L", "741 L", "-41 L"], ["63 bar", "67 bar", "-3.6 bar"]],
    // The note's "682 L (28.5 bar) into its reserve", where closing and reserve rounded apart would read 683 L and 29 bar.
    [{ closingVolumeL: 1317.6, reserveVolumeL: 1999.2, marginL: -681.6, closingPressureBar: 52.1, reservePressureBar: 80.53, marginBar: -28.43 }, ["1317 L", "2000 L", "-682 L"], ["52 bar", "81 bar", "-28.5 bar"]],
    // Without the engine's margin, closing less reserve, rounded once.
    [{ closingVolumeL: 700.2, reserveVolumeL: 740.37, closingPressureBar: 63.1, reservePressureBar: 66.7 }, ["700 L", "741 L", "-41 L"], ["63 bar", "67 bar", "-3.6 bar"]],
  ])("the margin reads as the planner's note about the cylinder reads it %#", (figures, litres, bar) => {
    const view = gasView({ summary: summary({ gasLedger: [entry(figures)] }), gases, rebreather: false, scenario: null });
    const card = view.sections[0]!.cards[0]!;
    expect(card.kind === "ledger" && card.closing.map((r) => r.litres)).toEqual(litres);
    expect(card.kind === "ledger" && card.closing.map((r) => r.bar)).toEqual(bar);
  });

  it.each([
    [["Ok", "Ok"], "All cylinders finish above their reserve."],
    [["IntoReserve", "Ok"], "EAN50 finishes inside its rule of thirds reserve."],
    [["IntoReserve", "IntoReserve"], "2 cylinders finish inside their reserve."],
    [["Short", "Short", "Ok"], "2 cylinders run out before the end of the dive."],
    [["Unknown"], null],
  ])("readiness of %o", (verdicts, text) => {
    const cards = verdicts.map((v) => ({ kind: "ledger" as const, name: "EAN50", verdict: v, reserveRule: "Rule of thirds" }));
    expect(readinessLine(cards as never)).toBe(text);
  });

  it("shows a rebreather's requirement cards and the real answer's tasks", () => {
    const planGases = [
      { id: 1, name: "Tx 10/60", o2: 10, he: 60, useType: "Onboard Diluent", cylinders: { sizeL: 3, count: 1, mount: "onboard" } },
      { id: 2, name: "O₂", o2: 100, he: 0, useType: "CCR Oxygen", cylinders: { sizeL: 3, count: 1, mount: "onboard" } },
      { id: 3, name: "15/55", o2: 15, he: 55, useType: "OC Bailout" },
      { id: 4, name: "EAN50", o2: 50, he: 0, useType: "OC Bailout" },
    ];
    const view = gasView({ summary: ccr.summary as PlanSummary, gases: planGases, rebreather: true, scenario: null });
    expect(view.sections.map((s) => s.title)).toEqual(["Closed circuit"]);
    const [oxygen, diluent] = view.sections[0]!.cards;
    expect(oxygen).toMatchObject({
      name: "O₂",
      tags: ["3 L"],
      status: { text: "Ample", tone: "good" },
      tasks: [{ name: "Metabolic oxygen", litres: "253 L", bar: "84 bar" }, { name: "Loop fill to setpoint", litres: "5 L", bar: "2 bar" }],
      required: { litres: "260 L", bar: "87 bar" },
      available: "661 L",
    });
    expect(diluent && diluent.kind === "requirement" && diluent.tasks.map((t) => t.name)).toEqual([
      "Loop fill to 70 m", "Mask clears (2)", "Diluent flush", "Wing inflation",
    ]);
  });

  it("keeps a cylinder the schedule never breathes, full, with the planner's note or a plain reason", () => {
    const planGases = [
      { id: 1, name: "Tx 18/45", o2: 18, he: 45, useType: "Bottom Gas", cylinders: { sizeL: 12, count: 2, workingPressureBar: 232, mount: "back" } },
      { id: 2, name: "EAN50", o2: 50, he: 0, useType: "Deco Gas", switchDepth: 21, cylinders: { sizeL: 11.1, count: 1, workingPressureBar: 207, mount: "sling" } },
      { id: 3, name: "Oxygen", o2: 100, he: 0, useType: "Deco Gas", switchDepth: 6, cylinders: { sizeL: 5.7, count: 1, workingPressureBar: 207, mount: "sling" } },
      { id: 4, name: "EAN80", o2: 80, he: 0, useType: "Deco Gas", cylinders: { sizeL: 7, count: 1, workingPressureBar: 200, mount: "sling" } },
      { id: 5, name: "Spare", o2: 21, he: 0, useType: "Travel Gas", cylinders: { sizeL: 7, count: 1, workingPressureBar: 200, mount: "sling" } },
    ];
    const note = "80% is never breathed: its MOD at 1.60 bar is 10 m, shallower than the 12 m last stop. Use a 3 m last stop, or a 1.77 bar limit for this gas.";
    const warnings = [...(trimix.warnings as PlanIssue[]), issue("Info", "decoGasNeverBreathed", note)];
    const view = gasView({ summary: trimix.summary as PlanSummary, gases: planGases, rebreather: false, scenario: null, warnings });
    const cards = view.sections.flatMap((s) => s.cards);
    expect(cards.map((c) => [c.kind, c.name])).toEqual([
      ["ledger", "Tx 18/45"], ["ledger", "EAN50"], ["ledger", "Oxygen"], ["unused", "EAN80"], ["unused", "Spare"],
    ]);
    expect(cards.slice(3)).toMatchObject([
      { opening: { litres: "1400 L", bar: "200 bar" }, used: "0 L", reason: note, noted: true },
      { used: "0 L", reason: "The schedule never switches to this gas, so none of it is used.", noted: false },
    ]);
    // A rebreather plan's bailout cylinders are not breathed on the loop by design.
    expect(gasView({ summary: ccr.summary as PlanSummary, gases: planGases, rebreather: true, scenario: null }).sections.flatMap((s) => s.cards).some((c) => c.kind === "unused")).toBe(false);
  });

  it("says what to do when there is nothing to show", () => {
    expect(gasView({ summary: null, gases: [], rebreather: false, scenario: null }).empty).toBe("Run the planner to see gas consumption.");
    expect(gasView({ summary: summary({ unresolvable: { detail: "Deco never clears." } }), gases: [], rebreather: false, scenario: null }).empty).toBe("Deco never clears.");
  });
});

describe("settings groups", () => {
  const find = (groups: ReturnType<typeof settingsGroups>, label: string) => groups.flatMap((g) => g.rows).find((r) => r.label === label)?.value;

  it("shows the values a plan lacking its settings keys is computed with, not \"-\"", () => {
    const groups = settingsGroups({ algorithm: "buhlmann", gfLow: 30, gfHigh: 80 }, []);
    expect(["Working SAC", "Deco SAC", "Last Stop Depth", "Stop Increment", "Minimum Stop Time", "Ascent · Between Stops"].map((l) => find(groups, l))).toEqual([
      "20 L/min",
      "12 L/min",
      "3 m",
      "3 m",
      "1 min",
      "3 m/min",
    ]);
  });

  it("words the settings of a rebreather plan", () => {
    const groups = settingsGroups(
      { algorithm: "thalmann", thalmannVariant: "XValHe9040", ccrMode: true, ccrWorkingSetpoint: 1.5, ccrCustomSetpoints: [], minStopTimeSec: 30, gfLow: 40, gfHigh: 70, descentSegments: [{ toDepthM: null, rateMPerMin: 20 }, { toDepthM: 40, rateMPerMin: 10 }] },
      [],
    );
    expect(groups.map((g) => g.title)).toEqual([
      "Algorithm", "Environment", "Decompression Discipline", "Descent & Ascent Rates", "Gas Consumption Rates", "CCR", "ICD Checks", "Air Breaks",
    ]);
    expect(find(groups, "Algorithm")).toBe("Thalmann XVal-He-9_040");
    expect(find(groups, "Minimum Stop Time")).toBe("30 sec");
    expect(find(groups, "Custom Setpoints")).toBe("None");
    expect(find(groups, "Working Setpoint")).toBe("1.5 bar");
    expect(find(groups, "GF Low/High")).toBe("40/70");
    expect(find(groups, "Descent Segment 1 (to max depth)")).toBe("20 m/min");
    expect(find(groups, "Descent Segment 2 (40 m)")).toBe("10 m/min");
    expect(find(groups, "N₂ Fraction Increase")).toBe("Enabled (max 20)");
    expect(find(groups, "Air Breaks")).toBe("Disabled");
  });

  it("names the break gas of an open-circuit break on a rebreather", () => {
    const gases = [{ o2: 10, he: 60, name: "Dil" }, { o2: 21, he: 0, name: "Air" }];
    const breaks = { enabled: true, cnsTriggerPercent: 80, runtimeTriggerMin: null, decoIntervalMin: 20, breakDurationMin: 5 };
    const open = settingsGroups({ ccrMode: true, airBreaks: { ...breaks, breakGasIndex: 1 } }, gases);
    expect([find(open, "Break On"), find(open, "Break Gas"), find(open, "Runtime Trigger"), find(open, "CNS Trigger")]).toEqual(["Open circuit", "Air", "Off", "80%"]);
    const loop = settingsGroups({ ccrMode: true, airBreaks: { ...breaks, breakGasIndex: null, breakSetpointBar: 0.7 } }, gases);
    expect([find(loop, "Break On"), find(loop, "Break Setpoint")]).toEqual(["Rebreather", "0.7 bar"]);
    expect(find(settingsGroups({ ccrMode: false }, gases), "CCR Mode")).toBe("Off");
  });
});

describe("profile chart model", () => {
  const s = toDisplaySteps(trimix.steps as PlanStep[]);

  it("reads the real trimix answer aloud", () => {
    expect(profileAltText(s)).toBe(
      "Dive profile. Max depth 60 m, runtime 92 min. Gases: 18/45, 50%, 100%. Includes a decompression ceiling. Use the left and right arrow keys to read values.",
    );
    expect(profileAltText([])).toBe("Dive profile, no data.");
  });

  it("colours each gas and circuit on its own and joins the runs", () => {
    const runs = gasRuns(steps([[0, 0, "Level", "air", 0.2, "CC"], [2, 20, "Descent", "air", 0.2, "CC"], [5, 20, "Level", "air", 0.2, "OC"], [8, 20, "Level", "50%"], [10, 0, "Ascent", "air", 0.2, "CC"]]));
    expect(runs.map((r) => [r.key, r.colour, r.points.length])).toEqual([
      ["air CC", "gas-blue", 2], ["air OC", "gas-green", 2], ["50% OC", "gas-yellow", 2], ["air CC", "gas-blue", 2],
    ]);
  });

  it("reads a point with its time, depth, gas and the warnings at that time", () => {
    const at = s.findIndex((x) => x.switchKind === "gas" && x.gas === "100%");
    const reading = readStep(s, at, [{ timeMin: trimix.warnings[0]!.timeMin!, message: "Switch too rich", level: "error" }]);
    const step = s[at]!;
    expect(step.switchKind).toBe("gas");
    expect(reading).toEqual([
      { label: "RUNTIME", value: "62:00" },
      { label: "DEPTH", value: "6.0 m" },
      { label: "CEILING", value: `${fixed(step.ceiling!, 1)} m` },
      { label: "GAS", value: "100% OC" },
      { label: "▲", value: "Switch too rich" },
    ]);
  });
});

describe("focused scenario", () => {
  const out = noPlanOutput();
  const set = partialSet({
    scenarios: [{ id: "b1", label: "All cylinders", output: out, bailoutAtMin: 25, bailoutDepthM: 40 }],
    lossOfDeco: [{ id: "l1", label: "Lose EAN50", output: out, lostGasIndices: [1] }],
    overruns: [{ id: "o1", label: "+5 min", output: out, bailouts: [{ id: "o1b", label: "Bail", output: out }], lossOfDeco: [] }],
  });
  it.each([
    ["loop", null],
    ["", null],
    ["nope", null],
    ["b1", ["bailout", "All cylinders"]],
    ["l1", ["lossOfDeco", "Lose EAN50"]],
    ["o1", ["overrun", "Loop +5 min"]],
    ["o1b", ["overrunBailout", "Loop +5 min - Bail"]],
  ])("%s", (id, expected) => {
    const f = focusedScenario(set, id, true);
    expect(f ? [f.kind, f.label] : null).toEqual(expected);
  });
});
