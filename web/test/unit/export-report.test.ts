// @vitest-environment node
import { describe, expect, it } from "vitest";
import { buildReportModel, NOT_A_PLAN } from "../../planner/export/report-model";
import { pdfFileName, printableText, printColour } from "../../planner/export/printable";
import type { ReportModel } from "../../planner/export/report-types";
import { gasView, ratesLine } from "../../planner/results/gas-consumption";
import { focusedScenario } from "../../kit/results/focus";
import { scenarioGroups, scenarioList } from "../../kit/results/scenario-list";
import type { ScenarioSet } from "../../kit/results/types";
import { answers, ccrPlan, resultsOf, trimixPlan } from "../fixtures/results-plans";
import { scenario, seededScenarioSet } from "../fixtures/scenarios";
import { hybrid } from "../fixtures/analysis";

const texts = (rows: { cells: { text: string }[] }[]) => rows.map((r) => r.cells.map((c) => c.text));
const pages = (m: ReportModel) => (m.scenarios ?? []).flatMap((g) => g.pages);

describe("report text rules", () => {
  it.each([
    ["Blue/Hole: 40m?", "BlueHole 40m - Quorvane.pdf"],
    ["/:*?", "Dive Plan - Quorvane.pdf"],
    ["Wreck\tdive", "Wreckdive - Quorvane.pdf"],
    ['  a<b>c|d"e  \\ f ', "abcde f - Quorvane.pdf"],
    ["", "Dive Plan - Quorvane.pdf"],
  ])("saves %j as %j", (name, file) => {
    expect(pdfFileName(name)).toBe(file);
  });

  it.each([
    ["O₂ 1.4", "O2 1.4"],
    ["λ = 0.5", "lambda = 0.5"],
    ["ppO₂ ≤ 1.6 ≥ 0.16 → ok", "ppO2 <= 1.6 >= 0.16 - ok"],
    ["Reef 🐠 dive", "Reef  dive"],
    ["10–12 € – ™", "10–12 € – ™"],
    ["Δt x²", "dt x2"],
  ])("prints %j as %j", (text, printed) => {
    expect(printableText(text)).toBe(printed);
  });

  it.each([
    ["#4a9eca", "#226f9b"],
    ["#e07878", "#b03b3b"],
    ["red", "#46586f"],
    ["#ffffff", "#6b6b6b"],
    [null, "#46586f"],
  ])("prints gas colour %j as %j", (colour, printed) => {
    expect(printColour(colour)).toBe(printed);
  });
});

describe("report model", () => {
  // Hybrid OC flies its own schedule: the frontier's row is its pick, never the plan's, on paper as on screen.
  it.each([
    ["hybrid", "Frontier's pick"],
    ["hybrid-frontier", "Selected"],
  ] as const)("names the frontier's row under %s as the screen does: %s", (algorithm, label) => {
    const m = buildReportModel({ plan: { ...trimixPlan, config: { ...trimixPlan.config, algorithm } }, results: resultsOf(answers.trimix, { hybridOutput: hybrid }) });
    expect(m.hybrid![0]).toEqual({ label, value: "Robust" });
    expect(m.hybrid!.map((f) => f.label)).not.toContain("Selected Variant");
  });

  it.each([
    ["a fallback", { fallbackUsed: true }],
    ["an empty frontier", { frontier: [] }],
  ])("prints the engine's placeholder risks and shares after %s as dashes, as the screen does", (_, change) => {
    const m = buildReportModel({ plan: { ...trimixPlan, config: { ...trimixPlan.config, algorithm: "hybrid" } }, results: resultsOf(answers.trimix, { hybridOutput: { ...hybrid, ...change } }) });
    expect(m.hybrid!.slice(1).map((f) => f.value)).toEqual(Array(7).fill("-"));
  });

  it("prints the trimix plan's figures, verdict, schedule, slate and gas view as the review shows them", () => {
    const m = buildReportModel({
      plan: { ...trimixPlan, meta: { name: "Trimix 60 m", date: "2026-03-05", time: "09:30", location: "Blue Hole", notes: "  Team of two.  " }, status: "finalized" },
      results: resultsOf(answers.trimix),
      user: { firstName: "Ana", lastName: "Diver", email: "ana@example.com" },
      now: new Date(2026, 2, 5, 14, 7),
    });
    expect([m.planName, m.designation, m.metaLine, m.notes, m.generatedAt, m.planDate, m.algorithmLabel]).toEqual([
      "Trimix 60 m",
      "Dive Plan · Finalized",
      "5 Mar 2026 · 09:30 · Blue Hole",
      "Team of two.",
      "5 Mar 2026, 14:07",
      "5 Mar 2026",
      "Bühlmann ZHL-16C",
    ]);
    expect(m.refusals).toEqual([]);
    // The Overview's figures, with their units, as the screen reads them.
    expect(m.views.figures.map((f) => `${f.label} ${f.value}`)).toEqual(["Max Depth 60.0 m", "Runtime 92 min", "TTS 64 min", "First Stop 33 m", "O₂ CNS 62%", "OTU 121"]);
    // The trimix answer has one Error (a switch ppO₂ past the ceiling): the verdict says so, as on screen.
    expect(m.views.verdict).toBe("1 critical warning open. Decompression dive: first stop at 33 m, 64 min to surface.");
    expect(m.team!.rows.map((r) => r.cells.map((c) => c.text))).toEqual([["Ana Diver", "ana@example.com", "Owner"]]);
    expect(m.gasColors).toEqual({ "18/45": "#226f9b", "50%": "#1f7a52", "100%": "#7a6410" });
    expect(m.schedule!.rows[0]!.kind).toBe("surface");
    expect(m.schedule!.rows.some((r) => r.kind === "stop")).toBe(true);
    expect(texts(m.views.slate!.rows).slice(0, 2).map((r) => r.slice(0, 4))).toEqual([
      ["60", "25", "28", "OC Tx 18/45"],
      ["33", "1", "32", "OC Tx 18/45"],
    ]);
    expect(texts(m.gasMixes!.rows).map((r) => r[0])).toEqual(["Tx 18/45", "EAN50", "Oxygen"]);
    const results = resultsOf(answers.trimix);
    expect(m.views.gas).toEqual({
      rates: ratesLine(trimixPlan.config, false, null).join(" · "),
      view: gasView({ summary: results.planSummary, gases: trimixPlan.gasMixes, rebreather: false, scenario: null, warnings: results.planWarnings }),
    });
    expect(m.scenarios).toBeNull();
  });

  it("prints a rebreather's gas view as the screen shows it: no whole-dive open-circuit ledger of a bailout cylinder", () => {
    const results = resultsOf(answers.ccr);
    const m = buildReportModel({ plan: ccrPlan, results });
    expect(m.views.gas.view).toEqual(gasView({ summary: results.planSummary, gases: ccrPlan.gasMixes, rebreather: true, scenario: null, warnings: results.planWarnings }));
    const cards = m.views.gas.view.sections.flatMap((s) => s.cards);
    expect(cards.filter((c) => c.kind === "ledger" && c.phases.some((p) => p.ranDry))).toEqual([]);
  });

  it("heads a plan without a schedule as no plan, with the engine's reason, and leaves its figures out", () => {
    const reason = "On 10/70 the schedule holds the diver 3 min at the 6 m stop at ppO₂ 0.62 bar, below the 0.16 bar hypoxia threshold - this dive has no way to the surface and was not planned.";
    const refused = { ...answers.ccr, steps: [], summary: { ...answers.ccr.summary, maxDepthM: 0, totalRuntimeMin: 0, unresolvable: { reason: "NoBreathableGas", detail: reason, depthM: 6 } } };
    const m = buildReportModel({ plan: { ...ccrPlan, meta: {}, status: "finalized" }, results: resultsOf(refused as never) });
    expect(m.planName).toBe("Untitled Plan");
    expect(m.metaLine).toBe("-");
    expect(m.designation).toBe(NOT_A_PLAN);
    expect(m.refusals).toEqual([reason]);
    expect(m.views.noSchedule).toEqual({ detail: reason, heldAt: "Ascent held at 6 m" });
    expect([m.profile, m.schedule, m.views.slate, m.scenarios]).toEqual([null, null, null, null]);
    expect(m.views.figures).toEqual([]);
    expect(m.warnings[0]!.entries[0]).toEqual({ level: "critical", message: reason });
    // A plan never computed is no plan either.
    expect(buildReportModel({ plan: ccrPlan, results: resultsOf({ ...answers.ccr, steps: [] }, { planSummary: null }) }).designation).toBe(NOT_A_PLAN);
  });

  it("lists every scenario of the review's list, in its groups, each with the views the review shows for it", () => {
    const set = seededScenarioSet as unknown as ScenarioSet;
    const results = resultsOf(answers.ccr, { bailoutOutput: set as never });
    const m = buildReportModel({ plan: ccrPlan, results });
    const screen = scenarioGroups(scenarioList(set, results.planSummary, true), set).filter((g) => g.entries[0]!.id !== "loop");
    expect(m.scenarios!.map((g) => [g.heading, texts(g.index.rows).map((r) => r.slice(0, 2))])).toEqual(
      screen.map((g) => [g.heading, g.entries.map((e) => [e.label, e.tts])]),
    );
    // The lost cylinder at a bail point and the overrun's failed bailout are printed, not left out.
    expect(pages(m).map((p) => p.id)).toContain("scenario:l40:lost-1");
    const failed = pages(m).find((p) => p.id === "scenario:o10:lost-1")!;
    expect(failed.tts).toBe("NO PLAN");
    const lost = focusedScenario(set, "deco:lost-2", true)!;
    const page = pages(m).find((p) => p.id === "scenario:deco:lost-2")!;
    expect(page.views.gas.view).toEqual(gasView({ summary: lost.output.summary, gases: ccrPlan.gasMixes, rebreather: true, scenario: lost, warnings: lost.output.warnings }));
    expect(page.views.choice).toBe("Bailout · Lose EAN50");
  });

  it("heads a plan whose relied-on bailout failed as no plan, in the engine's words", () => {
    const reason = "No bailout gas can be breathed at 70 m, where the diver leaves the loop.";
    const set = { ...seededScenarioSet, scenarios: [scenario({ id: "all", label: "All bailout gases", depth: 70, at: 30, refused: reason })] };
    const m = buildReportModel({ plan: ccrPlan, results: resultsOf(answers.ccr, { bailoutOutput: set as never }) });
    expect(m.designation).toBe(NOT_A_PLAN);
    expect(m.refusals).toEqual([`Bailout · All bailout gases · 70 m @ 30 min: ${reason}`]);
  });
});
