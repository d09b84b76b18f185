// @vitest-environment node
import { describe, expect, it } from "vitest";
import { buildReportModel } from "../../planner/export/report-model";
import { bailoutSection, escapeRoute, lossOfDecoSection, overrunSection, pageWarnings, type SectionContext } from "../../planner/export/plan-sections";
import { pdfFileName, printableText, printColour } from "../../planner/export/printable";
import type { PlanSection } from "../../planner/export/report-types";
import type { PlanIssue } from "../../kit/results/types";
import { answers, ccrPlan, resultsOf, trimixPlan } from "../fixtures/results-plans";
import { scenario, use } from "../fixtures/scenarios";

// The CCR fixture's gases: 0 diluent 10/60, 1 oxygen, 2 "Bailout 15/55", 3 "EAN50" (switch 21 m).
const ctx: SectionContext = { gases: ccrPlan.gasMixes, colours: {}, rebreather: true };
const pages = (s: PlanSection | null) => s!.groups.flatMap((g) => g.pages);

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

describe("bailout plans", () => {
  it("at a bail point only the loop held to 30 m reaches: one reference plan, the Error, no lost-cylinder plan", () => {
    const s = bailoutSection([scenario({ id: "b45:all", depth: 45, at: 20, loopTo: 30 }), scenario({ id: "b45:lost-2", depth: 45, at: 20, lost: [2] })], ctx)!;
    expect(s.groups).toHaveLength(1);
    const g = s.groups[0]!;
    expect(g.pages.map((p) => p.name)).toEqual(["Loop fails at 45 m: reference only"]);
    expect(g.pages[0]!.title).toBe("Not a bailout: loop held to 30 m");
    expect(g.findings).toEqual([
      {
        severity: "Error",
        timeMin: 20,
        message:
          "No bailout from 45 m. Nothing you carry is breathable at 45 m: the first bailout gas becomes breathable at 30 m. A loop failure here needs a bailout gas that can be breathed at 45 m.",
      },
      { severity: "Info", message: "Plans for a lost cylinder are left out here: without a gas breathable at 45 m, none of them is a bailout either." },
    ]);
    expect(g.summary).toBe("The loop fails at the end of the 45 m level, 20 min into the dive. There is no bailout from here; see below.");
    expect(g.pages[0]!.context).toBe(
      "The loop fails at the end of the 45 m level, 20 min into the dive. Nothing you carry is breathable at 45 m, so this is not a bailout. It assumes the failed loop keeps working on the ascent to 30 m, then Bailout 15/55 from 30 m, then EAN50 from 21 m. Use it only to size the open-circuit gas from there.",
    );
  });

  it("opens a bail point no bailout gas can start from with the engine's reason, and no plan", () => {
    const why = "No bailout gas can be breathed at 60 m, where the diver leaves the loop: the deepest any of them reaches is 5 m.";
    const s = bailoutSection([scenario({ id: "all", depth: 60, at: 28, refused: why }), scenario({ id: "g2", depth: 60, at: 28, lost: [3], refused: why })], ctx)!;
    expect(s.groups).toHaveLength(1);
    const g = s.groups[0]!;
    expect(g.title).toBe("Loop fails at 60 m");
    expect(g.findings).toEqual([{ severity: "Error", timeMin: 28, message: why }]);
    expect(g.pages).toEqual([]);
    expect(g.summary).toBe("The loop fails at the end of the 60 m level, 28 min into the dive. There is no bailout from here; see below.");
    expect(s.intro.endsWith(" One scenario could not be computed and is left out.")).toBe(true);
  });

  it("leaves out a lost cylinder the all-cylinders plan never breathes, and orders the rest by the lost gas's reach", () => {
    const all = scenario({ id: "p:all", depth: 60, at: 25, gas: [use(15, 55, 900), use(50, 0, 0)] });
    const s = bailoutSection(
      [
        all,
        scenario({ id: "p:lost-3", depth: 60, at: 25, lost: [3] }),
        scenario({ id: "p:lost-2", depth: 60, at: 25, lost: [2], loopTo: 21 }),
        scenario({ id: "p:lost-2-3", depth: 60, at: 25, lost: [2, 3] }),
      ],
      ctx,
    )!;
    const g = s.groups[0]!;
    expect(g.pages.map((p) => p.name)).toEqual(["Bail at 60 m"]);
    expect(g.findings).toEqual([{ severity: "Error", message: "Losing Bailout 15/55 leaves no bailout from 60 m: nothing else you carry is breathable deeper than 21 m." }]);
    expect(g.summary).toBe(
      "The loop fails at the end of the 60 m level, 25 min into the dive. One bailout plan: on every bailout cylinder first, then each lost cylinder you can still bail without, the deepest-reaching gas first.",
    );
    expect(g.pages[0]!.context).toBe(
      "The loop fails at the end of the 60 m level, 25 min into the dive. Bail to open circuit at 60 m: Bailout 15/55 from 60 m, then EAN50 from 21 m.",
    );
  });

  it("orders bail points deepest first, then earlier, with page and group ids and the left-out sentence", () => {
    const s = bailoutSection(
      [
        scenario({ id: "a/all", depth: 45, at: 20 }),
        scenario({ id: "b/all", depth: 60, at: 30 }),
        scenario({ id: "c/all", depth: 45, at: 10 }),
        scenario({ id: "c/lost-3", depth: 45, at: 10, lost: [3], tts: 50 }),
        scenario({ id: "c/lost-2", depth: 45, at: 10, lost: [2], tts: 60 }),
        scenario({ id: "d/all", depth: 30, at: 40, failed: true }),
        scenario({ id: "not-all", depth: 70, at: 5 }),
      ],
      ctx,
    )!;
    // "not-all" neither carries every cylinder nor loses one: it is no bailout plan.
    expect(s.groups.map((g) => g.id)).toEqual(["bailout-group:60@30", "bailout-group:45@10", "bailout-group:45@20"]);
    expect(s.groups.map((g) => g.eyebrow)).toEqual(["Bail point 1 of 3", "Bail point 2 of 3", "Bail point 3 of 3"]);
    const third = s.groups[1]!;
    // Bailout 15/55 (no switch depth, breathable from the bottom) reaches deeper than EAN50 (21 m).
    expect(third.pages.map((p) => [p.id, p.name, p.eyebrow])).toEqual([
      ["bailout:c/all", "Bail at 45 m", "Loop fails at 45 m · plan 1 of 3"],
      ["bailout:c/lost-2", "Bail at 45 m, Bailout 15/55 lost", "Loop fails at 45 m · plan 2 of 3"],
      ["bailout:c/lost-3", "Bail at 45 m, EAN50 lost", "Loop fails at 45 m · plan 3 of 3"],
    ]);
    expect(third.index.rows[1]!.cells.map((c) => c.pageRef ?? c.text)).toEqual(["Bail at 45 m, Bailout 15/55 lost", "45 m, 10 min", "60", "Bailout 15/55 · 15/55 900 L  ·  EAN50 · 50% 400 L", "bailout:c/lost-2"]);
    expect(s.intro.endsWith(" One scenario could not be computed and is left out.")).toBe(true);
    expect(s.index.rows).toHaveLength(5);
  });

  it("names the escape route by the plan's gases, merging a gas breathed over several steps", () => {
    expect(escapeRoute(scenario({ id: "x", depth: 50, at: 20 }), ctx)).toBe("Bailout 15/55 from 50 m, then EAN50 from 21 m");
    const onLoop = scenario({ id: "y", depth: 50, at: 20 });
    onLoop.output.steps = onLoop.output.steps.filter((s) => s.mode === "CC");
    expect(escapeRoute(onLoop, ctx)).toBe("open circuit");
  });

  it("strips the scenario's own name from its warnings and puts errors first", () => {
    const w = pageWarnings(
      [
        { severity: "Info", code: "a", message: "Loss of deco plan (EAN50) - note this" },
        { severity: "Error", code: "b", message: "OC bailout plan (all, from 45 m @ 20 min) - gas short", timeMin: 30 },
        { severity: "Warning", code: "c", message: "Lost EAN50 - cns high" },
      ] as PlanIssue[],
      "Lost EAN50",
    );
    expect(w.map((x) => [x.severity, x.message])).toEqual([
      ["Error", "Gas short"],
      ["Warning", "Cns high"],
      ["Info", "Note this"],
    ]);
  });
});

describe("loss-of-deco and overrun sections", () => {
  it("orders loss-of-deco plans most efficient first", () => {
    const s = lossOfDecoSection(
      [scenario({ id: "l1", label: "Lost EAN50", depth: 0, at: 0, tts: 70 }), scenario({ id: "l2", label: "Lost O2", depth: 0, at: 0, tts: 50 }), scenario({ id: "l3", label: "x", depth: 0, at: 0, failed: true })],
      ctx,
    )!;
    expect(pages(s).map((p) => [p.name, p.eyebrow])).toEqual([
      ["Lost O2", "Loss of deco gas · plan 1 of 2"],
      ["Lost EAN50", "Loss of deco gas · plan 2 of 2"],
    ]);
    expect(s.groups[0]!.summary).toBe("2 plans, most efficient first.");
    expect(s.index.rows[0]!.cells[1]!.text).toBe("Whole dive");
  });

  it("words an overrun by circuit and prefixes its bailouts", () => {
    const overrun = { ...scenario({ id: "o1", label: "Overrun +5 min / +3 m", depth: 73, at: 35 }), extraTimeMin: 5, extraDepthM: 3, bailouts: [scenario({ id: "o1:all", depth: 73, at: 35 })] };
    const rebreather = overrunSection([overrun], ctx)!;
    const [plan, bail] = pages(rebreather);
    expect(plan!.context).toBe("The dive re-planned with the bottom 5 min longer and 3 m deeper than planned, staying on the loop.");
    expect(bail!.name).toBe("Overrun +5 min / +3 m, then bail at 73 m");
    expect(bail!.eyebrow).toBe("Overrun +5 min / +3 m · bailout 1 of 1");
    expect(bail!.context.startsWith("After the overrun +5 min / +3 m. The loop fails")).toBe(true);
    expect(rebreather.groups[0]!.index.rows[0]!.cells[0]!.text).toBe("On the loop");
    const open = overrunSection([{ ...overrun, bailouts: [] }], { ...ctx, rebreather: false })!;
    expect(pages(open)[0]!.context).toBe("The dive re-planned with the bottom 5 min longer and 3 m deeper than planned, on open circuit.");
    expect(open.groups[0]!.index.rows[0]!.cells[0]!.text).toBe("On open circuit");
    expect(open.groups[0]!.summary).toBe("The bottom 5 min longer and 3 m deeper than planned. The overrun plan first, then nothing else.");
  });
});

const FIGURES = ["Max Depth 60.0", "Runtime 92", "TTS 64", "First Stop 33.0", "CNS 62", "OTU 121"];
const SLATE = [
  ["60", "25", "28", "OC Tx 18/45"],
  ["33", "1", "32", "OC Tx 18/45"],
];

describe("report model", () => {
  it("reads the trimix plan's figures, schedule, slate, gas plan and ledgers", () => {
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
    expect(m.figures!.map((f) => `${f.label} ${f.value}`)).toEqual(FIGURES);
    expect(m.team!.rows.map((r) => r.cells.map((c) => c.text))).toEqual([["Ana Diver", "ana@example.com", "Owner"]]);
    expect(m.gasColors).toEqual({ "18/45": "#226f9b", "50%": "#1f7a52", "100%": "#7a6410" });
    expect(m.schedule!.rows[0]!.kind).toBe("surface");
    expect(m.schedule!.rows.some((r) => r.kind === "stop")).toBe(true);
    expect(m.slate!.rows.slice(0, 2).map((r) => r.cells.map((c) => c.text))).toEqual(SLATE);
    expect(m.gasPlan!.rows.map((r) => r.cells[0]!.text)).toEqual(["Tx 18/45", "EAN50", "Oxygen"]);
    // An open-circuit plan has no loop, so no loop limit column.
    expect(m.gasPlan!.columns.map((c) => c.label)).toEqual(["Name", "O2", "He", "Use", "Switch", "Cylinders", "Fill", "OC ppO2"]);
    expect(m.ledger.map((t) => t.title!.split(" · ")[0])).toEqual(["Tx 18/45", "EAN50", "Oxygen"]);
    expect(m.ledger[0]!.rows[0]!.cells[0]!.text).toBe("Opening");
    expect(m.bailout).toBeNull();
  });

  it("leaves the schedule, scenario and gas parts out of a plan without steps", () => {
    const m = buildReportModel({ plan: { ...ccrPlan, meta: {} }, results: resultsOf({ ...answers.ccr, steps: [] }) });
    expect(m.planName).toBe("Untitled Plan");
    expect(m.metaLine).toBe("-");
    expect([m.profile, m.schedule, m.slate, m.bailout, m.gasPlan, m.ccrGasPlan]).toEqual([null, null, null, null, null, null]);
    expect(m.figures!.every((f) => f.value === "-")).toBe(true);
  });

  it("takes the scenario set's sections and the oxygen-failure table when the plan has them", () => {
    const results = resultsOf(answers.ccr, {
      bailoutOutput: {
        scenarios: [scenario({ id: "s:all", depth: 70, at: 30 })],
        contingencies: [
          {
            ...scenario({ id: "o2:1", label: "O₂ fails at 30 min", depth: 70, at: 30 }),
            atMin: 30,
            atDepthM: 70,
            detail: { gasFigures: [{ gas: "15/55", confidence: "bounded", volumeHighL: 900, verdict: "IntoReserve" }, { gas: "50%", confidence: "estimated", volumeLowL: 300, volumeHighL: 420 }] },
          },
        ],
        worstDecoScenarioId: "o2:1",
        worstGasScenarioId: "o2:1",
      } as never,
    });
    const m = buildReportModel({ plan: ccrPlan, results });
    expect(m.gasPlan!.columns.map((c) => c.label).slice(-2)).toEqual(["OC ppO2", "CCR ppO2"]);
    expect(pages(m.bailout).map((p) => p.name)).toEqual(["Bail at 70 m"]);
    expect(m.contingencies!.rows[0]!.cells).toEqual([
      { text: "O₂ fails at 30 min · worst deco · worst gas", tone: "strong" },
      { text: "30 min @ 70.0 m" },
      { text: "40" },
      { text: "15/55 ≤ 900 L  ·  50% 300–420 L", tone: "warn" },
    ]);
    expect(m.ccrGasPlan!.table.rows.map((r) => r.cells.map((c) => c.text))).toEqual([
      ["Oxygen", "260", "661", "Ample"],
      ["10/60", "170", "696", "Ample"],
    ]);
    expect(m.ccrGasPlan!.note).toBe(
      "Sufficiency graded against a reserve multiple of 2. Oxygen is metabolic (3 L/min × runtime); each diluent is one loop fill at its deepest depth of use.",
    );
  });
});
