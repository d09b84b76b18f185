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
  const printed = Object.fromEntries((report.figures ?? []).map((f) => [f.label, f.value]));
  const view = gasView({ summary, gases: plan.gasMixes, rebreather, scenario: null, warnings: results.planWarnings });

  const cards = view.sections.flatMap((s) => s.cards);
  const ledgers = cards.filter((c): c is LedgerCard => c.kind === "ledger");

  it("reads one run time, one time to surface and one schedule everywhere", () => {
    const runtime = number(header.runtime);
    const basic = scheduleTable("basic", input);
    const advanced = scheduleTable("advanced", input);
    expect([overview.Runtime, printed.Runtime, basic.rows.at(-1)!.cells.runtime, advanced.rows.at(-1)!.cells.runtime]).toEqual([
      header.runtime,
      runtime,
      runtime,
      runtime,
    ]);
    const tts = number(header.tts);
    expect([overview.TTS, printed.TTS]).toEqual([header.tts, tts]);
    const verdict = verdictLine(summary, steps.length, 0)!.text;
    if (summary.firstStopDepthM != null) expect(verdict).toContain(`, ${tts} min to surface.`);

    // The report prints the screen's schedule and slate.
    const keys = ["depth", "phase", "time", "runtime", "gas"] as const;
    expect(texts(report.schedule!).map((r) => r.slice(0, 5))).toEqual(advanced.rows.map((r) => keys.map((k) => r.cells[k])));
    const slate = scheduleTable("slate", input);
    const slateKeys = slate.columns.filter((c) => c.key !== "waypoint").map((c) => c.key);
    expect(texts(report.slate!)).toEqual(slate.rows.map((r) => slateKeys.map((k) => r.cells[k])));
    // The slate is the schedule's level and stop rows, with the same figures.
    const rows = basic.rows.map((r) => [r.cells.depth, r.cells.time, r.cells.runtime]);
    for (const r of slate.rows) expect(rows).toContainEqual([r.cells.depth, r.cells.time, r.cells.runtime]);

    // A ledger phase ends where a schedule row ends, and says that row's run time, on screen and in print.
    const runtimes = advanced.rows.map((r) => r.cells.runtime);
    for (const card of ledgers) for (const p of card.phases) expect(runtimes).toContain(number(p.runtime));
    for (const table of report.ledger) for (const r of table.rows.slice(1)) if (r.cells[1]!.text !== "") expect(runtimes).toContain(r.cells[1]!.text);
  });

  it("reads one figure per cylinder in the gas view and the report", () => {
    const titles = report.ledger.map((t) => t.title!).filter((t) => !t.endsWith("not breathed"));
    ledgers.forEach((card, i) => {
      const table = report.ledger[i]!;
      const phases = table.rows.slice(1, 1 + card.phases.length).map((r) => r.cells.map((c) => c.text));
      expect(card.phases.map((p) => [p.runtime, p.used, p.usedBar, p.balance, p.balanceBar].map(number))).toEqual(
        phases.map((r) => [r[1], r[2]!.slice(1), r[3]!.slice(1), r[4], r[5]]),
      );
      const closing = Object.fromEntries(card.closing.map((c) => [c.label, [c.litres, c.bar].map(number)]));
      const row = (label: RegExp) => table.rows.find((r) => label.test(r.cells[0]!.text))!.cells.map((c) => c.text);
      expect(closing.CLOSING).toEqual(row(/^Closing/).slice(4, 6));
      expect(closing.RESERVE).toEqual(row(/^Reserve/).slice(4, 6));
      if (closing.MARGIN) expect(closing.MARGIN.map((t) => t.replace(/^\+/, ""))).toEqual(row(/^Margin/).slice(4, 6));
      if (closing["SHORT BY"]) expect(closing["SHORT BY"]).toEqual(row(/^Short by/).slice(4, 6));
      // The card closes on what its last phase leaves.
      if (card.phases.length > 0) expect(closing.CLOSING).toEqual([card.phases.at(-1)!.balance, card.phases.at(-1)!.balanceBar].map(number));
    });
    const requirements = cards.filter((c): c is RequirementCard => c.kind === "requirement");
    if (requirements.length > 0) {
      expect(requirements.map((c) => [number(c.required.litres), number(c.available)])).toEqual(
        texts(report.ccrGasPlan!.table).map((r) => [r[1], r[2]]),
      );
    }
    // On open circuit the view and the report call each cylinder by the same name, in the same order.
    if (!rebreather) expect(ledgers.map((c) => c.name)).toEqual(titles.map((t) => t.split(" · ")[0]));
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
    const table = report.ledger.find((t) => t.title!.startsWith("EAN50"))!;
    const row = (label: string) => table.rows.find((r) => r.cells[0]!.text === label)!.cells.map((c) => c.text);
    expect([card.opening.litres, card.opening.bar].map(number)).toEqual(row("Opening").slice(4, 6));
    expect([card.used, card.opening.litres, card.opening.bar].map(number)).toEqual([row("Closing")[2], ...row("Closing").slice(4, 6)]);
  });
});
