// @vitest-environment node
// One figure in every view: each reference plan's shared figures read the
// same in the header, the Overview's figures, the verdict, the schedule, the
// slate, the gas view and the report that the PDF prints.
import { describe, expect, it } from "vitest";
import { buildReportModel } from "../../planner/export/report-model";
import type { Table } from "../../planner/export/report-types";
import { gasView, type LedgerCard, type RequirementCard, type UnusedCard } from "../../planner/results/gas-consumption";
import type { PlanView } from "../../planner/results/plan-shape";
import { scheduleTable } from "../../kit/results/schedule";
import { headerFigures, overviewFigures, verdictLine } from "../../planner/results/summary-lines";
import type { PlanDiveResult } from "../../kit/results/types";
import { airPlan, answers, ccrPlan, resultsOf, trimixPlan } from "../fixtures/results-plans";

const plans: [string, PlanView, PlanDiveResult][] = [
  ["trimix", trimixPlan, answers.trimix],
  ["CCR", ccrPlan, answers.ccr],
  ["air", airPlan, answers.air],
];

const texts = (table: Table) => table.rows.map((r) => r.cells.map((c) => c.text));
const number = (text: string) => text.replace(/ (min|m|L|bar)$/, "");

describe.each(plans)("the %s reference plan", (_name, plan, answer) => {
  const results = resultsOf(answer);
  const summary = results.planSummary!;
  const steps = results.diveSteps;
  const input = { steps, summary, warnings: results.planWarnings, gases: plan.gasMixes };
  const rebreather = plan.config.ccrMode === true;
  const report = buildReportModel({ plan, results, now: new Date(2026, 2, 5, 14, 7) });
  const header = headerFigures({ summary, planError: null, blank: false });
  const overview = Object.fromEntries(overviewFigures(summary, steps.length).map((f) => [f.label, f.value]));
  const printed = Object.fromEntries(report.views.figures.map((f) => [f.label, f.value]));
  const view = gasView({ summary, gases: plan.gasMixes, rebreather, scenario: null, warnings: results.planWarnings });

  const cards = view.sections.flatMap((s) => s.cards);
  const ledgers = cards.filter((c): c is LedgerCard => c.kind === "ledger");

  it("reads one run time, one time to surface and one schedule everywhere", () => {
    const runtime = number(header.runtime);
    const basic = scheduleTable("basic", input);
    const advanced = scheduleTable("advanced", input);
    expect([overview.Runtime, printed.Runtime, basic.rows.at(-1)!.cells.runtime, advanced.rows.at(-1)!.cells.runtime]).toEqual([
      header.runtime,
      header.runtime,
      runtime,
      runtime,
    ]);
    const tts = number(header.tts);
    expect([overview.TTS, printed.TTS]).toEqual([header.tts, header.tts]);
    // The report prints the Overview's figures as they stand.
    expect(printed).toEqual(overview);
    const verdict = verdictLine(summary, steps.length, 0)!.text;
    if (summary.firstStopDepthM != null) expect(verdict).toContain(`, ${tts} min to surface.`);

    // The report prints the screen's schedule (every column of the Advanced preset) and slate.
    const unflagged = (t: string) => t.replace(/^[▲△] /, "");
    expect(texts(report.schedule!).map((r) => r.map(unflagged))).toEqual(advanced.rows.map((r) => advanced.columns.map((c) => r.cells[c.key])));
    const slate = scheduleTable("slate", input);
    expect(texts(report.views.slate!).map((r) => r.map((t) => t.replace(/ TURN$/, "")))).toEqual(slate.rows.map((r) => slate.columns.map((c) => r.cells[c.key])));
    // The slate is the schedule's level and stop rows, with the same figures.
    const rows = basic.rows.map((r) => [r.cells.depth, r.cells.time, r.cells.runtime]);
    for (const r of slate.rows) expect(rows).toContainEqual([r.cells.depth, r.cells.time, r.cells.runtime]);

    // A ledger phase ends where a schedule row ends, and says that row's run time.
    const runtimes = advanced.rows.map((r) => r.cells.runtime);
    for (const card of ledgers) for (const p of card.phases) expect(runtimes).toContain(number(p.runtime));
  });

  it("reads one figure per cylinder in the gas view and the report", () => {
    // The report prints the gas view itself: the same cards, words and figures.
    expect(report.views.gas.view).toEqual(view);
    for (const card of ledgers) {
      const closing = Object.fromEntries(card.closing.map((c) => [c.label, [c.litres, c.bar].map(number)]));
      // The card closes on what its last phase leaves.
      if (card.phases.length > 0) expect(closing.CLOSING).toEqual([card.phases.at(-1)!.balance, card.phases.at(-1)!.balanceBar].map(number));
    }
    const requirements = cards.filter((c): c is RequirementCard => c.kind === "requirement");
    if (rebreather) expect(requirements.length).toBeGreaterThan(0);
  });
});

describe("a cylinder the plan never breathes", () => {
  // The air plan with a deco cylinder its schedule never switches to: the
  // engine's ledger has no entry for it, the views show it full and unused.
  const deco = { id: 2, name: "EAN50", o2: 50, he: 0, useType: "Deco Gas", cylinders: { sizeL: 11.1, count: 1, workingPressureBar: 200, mount: "sling" as const } };
  const plan: PlanView = { ...airPlan, gasMixes: [...airPlan.gasMixes, deco] };
  const results = resultsOf(answers.air);
  const view = gasView({ summary: results.planSummary!, gases: plan.gasMixes, rebreather: false, scenario: null, warnings: results.planWarnings });
  const report = buildReportModel({ plan, results, now: new Date(2026, 2, 5, 14, 7) });

  it("reads the same opening, use and closing in the gas view and the report", () => {
    const card = view.sections.flatMap((s) => s.cards).find((c): c is UnusedCard => c.kind === "unused")!;
    expect(card.opening.litres).toBe("2220 L");
    expect(report.views.gas.view.sections.flatMap((s) => s.cards)).toContainEqual(card);
  });
});
