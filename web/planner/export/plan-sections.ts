// The report's scenario sections: bailout plans grouped by bail point, the
// loss-of-deco plans, the overruns with their own bailouts, and the
// oxygen-failure table. Which scenario is printed, in which order and under
// which name is decided here; every figure is the scenario's own.

import { gasLabel, gasNameOfLabel } from "../../kit/results/display-steps";
import { DASH, depth as depthText, fixed, isNum, litresNeeded, metres as wholeMetres, num, setting, wholeMinutes as mins } from "../../kit/ui/figures";
import { findPlanGas } from "../results/gas-consumption";
import type { GasMixView } from "../results/plan-shape";
import type { ConsumptionRow, OverrunEntry, PlanIssue, ScenarioEntry, ScenarioSet } from "../../kit/results/types";
import { cell, col, reportWarnings, right, slateOf } from "./report-parts";
import type { Cell, Column, Figure, PlanGroup, PlanPage, PlanSection, ReportWarning, Row, Table } from "./report-types";

export interface SectionContext {
  gases: readonly GasMixView[];
  colours: Record<string, string>;
  rebreather: boolean;
}

const computable = (s: ScenarioEntry) => (s.output?.steps?.length ?? 0) > 0;
const lcFirst = (s: string) => s.charAt(0).toLowerCase() + s.slice(1);
const ucFirst = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const count = (n: number, one: string, many: string) => (n === 1 ? one : `${n} ${many}`);

/** The all-bailout-cylinders scenario: its id ends in "all" after the start, a ":" or a "/". */
export const isAllCylinders = (id: string) => /(^|[:/])all$/.test(id);

const consumption = (s: ScenarioEntry): ConsumptionRow[] => s.output.summary?.gasConsumption ?? [];
const tts = (s: ScenarioEntry) => (isNum(s.output.summary?.ttsMin) ? s.output.summary!.ttsMin! : Infinity);
const totalGas = (s: ScenarioEntry) => consumption(s).reduce((sum, r) => sum + (isNum(r.volumeLiters) ? r.volumeLiters : 0), 0);
const byEfficiency = (a: ScenarioEntry, b: ScenarioEntry) => tts(a) - tts(b) || totalGas(a) - totalGas(b);

function gasOfRow(r: ConsumptionRow, ctx: SectionContext): { name: string; label: string } {
  const label = gasLabel(r.o2Percent, r.hePercent);
  const g = findPlanGas(ctx.gases, { o2Percent: r.o2Percent, hePercent: r.hePercent });
  const name = g?.name && g.name !== label ? `${g.name} · ${label}` : label;
  return { name, label };
}

/** Each gas's requirement, "{name · label} {litres} L" joined by "  ·  ", or "-". */
export function gasRequiredText(s: ScenarioEntry, ctx: SectionContext): string {
  const rows = consumption(s).filter((r) => isNum(r.volumeLiters));
  if (rows.length === 0) return DASH;
  return rows.map((r) => `${gasOfRow(r, ctx).name} ${litresNeeded(r.volumeLiters)} L`).join("  ·  ");
}

const USES: Record<string, string> = {
  openCircuit: "Breathed",
  loopDiluent: "Loop diluent",
  loopOxygen: "Loop oxygen",
  loopDiluentAndBailout: "Diluent + bailout",
  bailout: "Bailout sizing",
  airBreak: "Air breaks",
};

function gasTable(s: ScenarioEntry, ctx: SectionContext, withUse: boolean): Table {
  const columns: Column[] = [col("Gas", 2)];
  if (withUse) columns.push(col("Use", 1.4));
  columns.push(right("Required", "L"));
  return {
    columns,
    rows: consumption(s).map((r) => {
      const { name, label } = gasOfRow(r, ctx);
      const cells: Cell[] = [ctx.colours[label] ? cell(name, { swatch: ctx.colours[label] }) : cell(name)];
      if (withUse) cells.push(cell(USES[r.role ?? ""] ?? r.role ?? DASH));
      cells.push(cell(litresNeeded(r.volumeLiters)));
      return { cells };
    }),
  };
}

const SEVERITY_ORDER: Record<string, number> = { Error: 0, Warning: 1, Info: 2 };
const SCOPE_PREFIX = /^(OC bailout plan \(.*?\) - |Loss of deco plan \(.*?\) - |O₂ failure plan \(.*?\) - )/;

/** A plan page's warnings, errors first, without the scenario's name before each message. */
export function pageWarnings(warnings: readonly PlanIssue[], label: string): ReportWarning[] {
  const own = `${label} - `;
  return reportWarnings(warnings)
    .map((w) => {
      let m = w.message.replace(SCOPE_PREFIX, "");
      if (m === w.message && label && m.startsWith(own)) m = m.slice(own.length);
      return { ...w, message: ucFirst(m) };
    })
    .sort((a, b) => SEVERITY_ORDER[a.severity]! - SEVERITY_ORDER[b.severity]!);
}

/** The open-circuit way up after the bail: "{gas} from {d}, then {gas} from {d}", or "open circuit". */
export function escapeRoute(s: ScenarioEntry, ctx: SectionContext): string {
  const at = isNum(s.bailoutAtMin) ? s.bailoutAtMin : 0;
  const legs: { name: string; depth: number }[] = [];
  for (const step of s.output.steps) {
    if (step.mode === "CC" || step.timeMin < at - 1e-9) continue;
    const name = gasNameOfLabel(ctx.gases, step.gas);
    if (legs[legs.length - 1]?.name !== name) legs.push({ name, depth: step.depthM });
  }
  if (legs.length === 0) return "open circuit";
  const start = isNum(s.loopAssumedToM) ? s.loopAssumedToM : isNum(s.bailoutDepthM) ? s.bailoutDepthM : legs[0]!.depth;
  return legs.map((l, i) => `${l.name} from ${depthText(i === 0 ? start : l.depth)}`).join(", then ");
}

const INDEX_FIRST = (label: string): Column[] => [col("Plan", 2.4, { wrap: true }), col(label, 1.3), right("TTS", "min", 0.8), col("Gas Required", 3, { wrap: true }), right("Page", undefined, 0.6)];

function indexRow(page: PlanPage, second: string, s: ScenarioEntry, ctx: SectionContext): Row {
  return { cells: [cell(page.name), cell(second), cell(mins(s.output.summary?.ttsMin)), cell(gasRequiredText(s, ctx)), cell("", { pageRef: page.id })] };
}

const summaryFiguresOf = (s: ScenarioEntry): Figure[] => [
  { label: "Runtime", value: mins(s.output.summary?.totalRuntimeMin), unit: "min" },
  { label: "TTS", value: mins(s.output.summary?.ttsMin), unit: "min" },
];

interface Overrun {
  name: string;
}

interface PlannedScenario {
  scenario: ScenarioEntry;
  page: PlanPage;
  indexSecond: string;
}

interface BailGroups {
  groups: { depth: number; time: number; findings: ReportWarning[]; plans: PlannedScenario[]; computed: number }[];
  leftOut: number;
}

const lostIndices = (s: ScenarioEntry) => s.lostGasIndices ?? [];

/**
 * The bail points of a scenario list with their plans, deepest first: the
 * all-cylinders plan, then each lost cylinder the diver can still bail
 * without, the deepest-reaching gas first.
 */
function bailGroups(scenarios: readonly ScenarioEntry[], ctx: SectionContext, overrun: Overrun | null): BailGroups {
  const candidates = scenarios.filter((s) => isAllCylinders(s.id) || lostIndices(s).length > 0);
  // An all-cylinders plan the engine refused (no bailout gas breathable at the
  // bail point) still opens its bail point, with the engine's reason.
  const refusedAll = (s: ScenarioEntry) => isAllCylinders(s.id) && !computable(s) && s.output?.summary?.unresolvable != null;
  const grouped = (s: ScenarioEntry) => computable(s) || refusedAll(s);
  const leftOut = candidates.filter((s) => !grouped(s)).length;
  const keyOf = (s: ScenarioEntry) => `${num(s.bailoutDepthM, 3)}@${num(s.bailoutAtMin, 3)}`;
  const order: string[] = [];
  const byPoint = new Map<string, ScenarioEntry[]>();
  for (const s of candidates.filter(grouped)) {
    const key = keyOf(s);
    if (!byPoint.has(key)) {
      byPoint.set(key, []);
      order.push(key);
    }
    byPoint.get(key)!.push(s);
  }
  const points = order.map((k) => byPoint.get(k)!);
  points.sort((a, b) => (b[0]!.bailoutDepthM ?? 0) - (a[0]!.bailoutDepthM ?? 0) || (a[0]!.bailoutAtMin ?? 0) - (b[0]!.bailoutAtMin ?? 0));

  const groups: BailGroups["groups"] = points.map((list) => {
    const depth = list[0]!.bailoutDepthM ?? 0;
    const time = list[0]!.bailoutAtMin ?? 0;
    const d = depthText(depth);
    const all = list.find((s) => isAllCylinders(s.id)) ?? null;
    const losses = list.filter((s) => !isAllCylinders(s.id));
    const findings: ReportWarning[] = [];
    const chosen: { s: ScenarioEntry; reference: boolean; lost: number[] }[] = [];
    if (all && refusedAll(all)) {
      findings.push({ severity: "Error", timeMin: time, message: all.output.summary!.unresolvable!.detail });
    } else if (all && isNum(all.loopAssumedToM)) {
      findings.push({
        severity: "Error",
        timeMin: time,
        message: `No bailout from ${d}. Nothing you carry is breathable at ${d}: the first bailout gas becomes breathable at ${depthText(all.loopAssumedToM)}. A loop failure here needs a bailout gas that can be breathed at ${d}.`,
      });
      chosen.push({ s: all, reference: true, lost: [] });
      if (losses.length > 0) {
        findings.push({ severity: "Info", message: `Plans for a lost cylinder are left out here: without a gas breathable at ${d}, none of them is a bailout either.` });
      }
    } else {
      if (all) chosen.push({ s: all, reference: false, lost: [] });
      const base = all ? lostIndices(all) : [];
      const taking = losses
        .map((s) => ({ s, lost: lostIndices(s).filter((i) => !base.includes(i)) }))
        .filter(({ s, lost }) => lostIndices(s).length === base.length + 1 && lost.length === 1)
        .filter(({ lost }) => !all || usedBy(all, ctx.gases[lost[0]!]));
      const switchDepth = (i: number) => {
        const g = ctx.gases[i];
        return isNum(g?.switchDepth) ? g.switchDepth : Infinity;
      };
      taking.sort((a, b) => switchDepth(b.lost[0]!) - switchDepth(a.lost[0]!) || byEfficiency(a.s, b.s));
      for (const t of taking) {
        if (isNum(t.s.loopAssumedToM)) {
          findings.push({
            severity: "Error",
            message: `Losing ${namesOf(t.lost, ctx)} leaves no bailout from ${d}: nothing else you carry is breathable deeper than ${depthText(t.s.loopAssumedToM)}.`,
          });
        } else {
          chosen.push({ s: t.s, reference: false, lost: t.lost });
        }
      }
    }
    const n = chosen.length;
    const plans = chosen.map(({ s, reference, lost }, k): PlannedScenario => {
      let name = reference ? `Loop fails at ${d}: reference only` : lost.length > 0 ? `Bail at ${d}, ${namesOf(lost, ctx)} lost` : `Bail at ${d}`;
      if (overrun) name = `${overrun.name}, then ${lcFirst(name)}`;
      const route = escapeRoute(s, ctx);
      const held = depthText(s.loopAssumedToM);
      let context = `The loop fails at the end of the ${d} level, ${mins(time)} min into the dive.`;
      if (reference) {
        context += ` Nothing you carry is breathable at ${d}, so this is not a bailout. It assumes the failed loop keeps working on the ascent to ${held}, then ${route}. Use it only to size the open-circuit gas from there.`;
      } else if (lost.length > 0) {
        context += ` Bail to open circuit at ${d} with ${namesOf(lost, ctx)} lost or unusable: ${route}.`;
      } else {
        context += ` Bail to open circuit at ${d}: ${route}.`;
      }
      if (overrun) context = `After the ${overrun.name.toLowerCase()}. ${context}`;
      const page: PlanPage = {
        id: `bailout:${s.id}`,
        name,
        eyebrow: `Loop fails at ${d} · plan ${k + 1} of ${n}`,
        title: reference ? `Not a bailout: loop held to ${held}` : name,
        context,
        figures: [
          reference ? { label: "Loop held to", value: wholeMetres(s.loopAssumedToM), unit: "m" } : { label: "Bail depth", value: wholeMetres(depth), unit: "m" },
          { label: "Loop fails at", value: mins(time), unit: "min" },
          ...summaryFiguresOf(s),
        ],
        gas: gasTable(s, ctx, false),
        slate: slateOf(s.output.steps, s.output.summary, ctx.colours, ctx.gases),
        warnings: pageWarnings(s.output.warnings, s.label),
      };
      return { scenario: s, page, indexSecond: `${d}, ${mins(time)} min` };
    });
    return { depth, time, findings, plans, computed: list.length };
  });
  return { groups, leftOut };
}

/** Whether the all-cylinders plan breathes a gas: a consumption above 0 for its rounded mix; a gas not found counts as used. */
function usedBy(all: ScenarioEntry, gas: GasMixView | undefined): boolean {
  if (!gas) return true;
  const row = consumption(all).find((r) => Math.round(r.o2Percent) === Math.round(gas.o2) && Math.round(r.hePercent) === Math.round(gas.he));
  if (!row) return true;
  return isNum(row.volumeLiters) && row.volumeLiters > 0;
}

function namesOf(indices: readonly number[], ctx: SectionContext): string {
  return [...indices]
    .sort((a, b) => a - b)
    .map((i) => {
      const g = ctx.gases[i];
      return g ? g.name || gasLabel(g.o2, g.he) : `gas ${i + 1}`;
    })
    .join(" and ");
}

function leftOutSentence(n: number, one: string, many: string): string {
  if (n === 0) return "";
  return ` ${count(n, one, many)} could not be computed and ${n === 1 ? "is" : "are"} left out.`;
}

function indexTable(column: string, rows: Row[]): Table {
  return { columns: INDEX_FIRST(column), rows };
}

export function bailoutSection(scenarios: readonly ScenarioEntry[], ctx: SectionContext): PlanSection | null {
  const { groups, leftOut } = bailGroups(scenarios, ctx, null);
  if (groups.length === 0) return null;
  const n = groups.length;
  const built: PlanGroup[] = groups.map((g, i) => {
    const d = depthText(g.depth);
    let summary = `The loop fails at the end of the ${d} level, ${mins(g.time)} min into the dive.`;
    const bailouts = g.plans.filter((p) => !p.page.title.startsWith("Not a bailout"));
    summary +=
      bailouts.length === 0
        ? " There is no bailout from here; see below."
        : ` ${bailouts.length === 1 ? "One bailout plan" : `${bailouts.length} bailout plans`}: on every bailout cylinder first, then each lost cylinder you can still bail without, the deepest-reaching gas first.`;
    return {
      id: `bailout-group:${fixed(g.depth)}@${fixed(g.time)}`,
      eyebrow: `Bail point ${i + 1} of ${n}`,
      title: `Loop fails at ${d}`,
      summary,
      findings: g.findings,
      index: indexTable("Loop fails", g.plans.map((p) => indexRow(p.page, p.indexSecond, p.scenario, ctx))),
      pages: g.plans.map((p) => p.page),
    };
  });
  return {
    title: "Bailout Plans",
    intro:
      "What to do if the loop fails, from the end of each level, deepest first. A bailout here means leaving the loop at that depth on open circuit; plans that only work if the failed loop keeps going are not printed as bailouts. Each bail point opens with what it cannot cover, then its plans: every bailout cylinder first, then each lost cylinder. Each plan is printed in full on its own page, with its own warnings." +
      leftOutSentence(leftOut, "One scenario", "scenarios"),
    index: indexTable("Loop fails", groups.flatMap((g) => g.plans.map((p) => indexRow(p.page, p.indexSecond, p.scenario, ctx)))),
    groups: built,
  };
}

function lossOfDecoPages(entries: readonly ScenarioEntry[], ctx: SectionContext, overrun: Overrun | null): PlannedScenario[] {
  const list = entries.filter(computable).sort(byEfficiency);
  return list.map((s, k) => {
    const name = overrun ? `${overrun.name}, then ${lcFirst(s.label)}` : s.label;
    const context = "The named cylinders are unavailable for the whole dive.";
    return {
      scenario: s,
      indexSecond: "Whole dive",
      page: {
        id: `loss-of-deco:${s.id}`,
        name,
        eyebrow: overrun ? `${overrun.name} · loss of deco gas ${k + 1} of ${list.length}` : `Loss of deco gas · plan ${k + 1} of ${list.length}`,
        title: name,
        context: overrun ? `After the ${overrun.name.toLowerCase()}. ${context}` : context,
        figures: summaryFiguresOf(s),
        gas: gasTable(s, ctx, false),
        slate: slateOf(s.output.steps, s.output.summary, ctx.colours, ctx.gases),
        warnings: pageWarnings(s.output.warnings, s.label),
      },
    };
  });
}

export function lossOfDecoSection(entries: readonly ScenarioEntry[], ctx: SectionContext): PlanSection | null {
  const plans = lossOfDecoPages(entries, ctx, null);
  if (plans.length === 0) return null;
  const index = indexTable("Lost for", plans.map((p) => indexRow(p.page, p.indexSecond, p.scenario, ctx)));
  return {
    title: "Loss of Deco Gas",
    intro:
      "Each plan re-plans the whole dive with the named cylinders unavailable for all of it, the conservative reading of a lost gas. Most efficient first (shortest time to surface, then least gas). Each plan is printed in full on its own page, with its own warnings." +
      leftOutSentence(entries.length - plans.length, "One scenario", "scenarios"),
    index,
    groups: [
      {
        id: "loss-of-deco",
        eyebrow: "Loss of deco gas",
        title: "Loss of deco gas",
        summary: `${plans.length === 1 ? "One plan" : `${plans.length} plans`}, most efficient first.`,
        findings: [],
        index,
        pages: plans.map((p) => p.page),
      },
    ],
  };
}

export function overrunSection(overruns: readonly OverrunEntry[], ctx: SectionContext): PlanSection | null {
  const list = overruns.filter(computable);
  list.sort((a, b) => (b.extraDepthM ?? 0) - (a.extraDepthM ?? 0) || byEfficiency(a, b));
  if (list.length === 0) return null;
  const n = list.length;
  const sectionRows: Row[] = [];
  const groups: PlanGroup[] = list.map((o, i) => {
    // The engine names an overrun in full ("Overrun +5 min / +6 m").
    const overrun: Overrun = { name: o.label };
    const t = setting(o.extraTimeMin);
    const dm = setting(o.extraDepthM);
    const bail = bailGroups(o.bailouts ?? [], ctx, overrun);
    const bailPlans = bail.groups.flatMap((g) => g.plans);
    bailPlans.forEach((p, k) => (p.page.eyebrow = `${overrun.name} · bailout ${k + 1} of ${bailPlans.length}`));
    const lossPlans = lossOfDecoPages(o.lossOfDeco ?? [], ctx, overrun);
    const context = `The dive re-planned with the bottom ${t} min longer and ${dm} m deeper than planned, ${ctx.rebreather ? "staying on the loop" : "on open circuit"}.`;
    const page: PlanPage = {
      id: `overrun:${o.id}`,
      name: overrun.name,
      eyebrow: `Contingency ${i + 1} of ${n} · the overrun plan`,
      title: overrun.name,
      context,
      figures: [{ label: "Extra time", value: `+${t}`, unit: "min" }, { label: "Extra depth", value: `+${dm}`, unit: "m" }, ...summaryFiguresOf(o)],
      gas: gasTable(o, ctx, true),
      slate: slateOf(o.output.steps, o.output.summary, ctx.colours, ctx.gases),
      warnings: pageWarnings(o.output.warnings, o.label),
    };
    const then = bailPlans.length > 0 ? "what to do if the loop fails, deepest bail point first" : lossPlans.length > 0 ? "its loss-of-deco plans, most efficient first" : "nothing else";
    const findings = bail.groups
      .flatMap((g) => g.findings)
      .filter((f) => f.severity !== "Info")
      .filter((f, k, all) => all.findIndex((x) => x.message === f.message) === k)
      .sort((a, b) => SEVERITY_ORDER[a.severity]! - SEVERITY_ORDER[b.severity]!);
    const rows: Row[] = [
      { cells: [cell(ctx.rebreather ? "On the loop" : "On open circuit"), cell("The overrun plan"), cell(mins(o.output.summary?.ttsMin)), cell(gasRequiredText(o, ctx)), cell("", { pageRef: page.id })] },
      ...bailPlans.map((p) => indexRow(p.page, p.indexSecond, p.scenario, ctx)),
      ...lossPlans.map((p) => indexRow(p.page, p.indexSecond, p.scenario, ctx)),
    ];
    const id = `overrun-group:${o.id}`;
    sectionRows.push({ cells: [cell(overrun.name), cell(`+${t} min, +${dm} m`), cell(mins(o.output.summary?.ttsMin)), cell(gasRequiredText(o, ctx)), cell("", { pageRef: id })] });
    return {
      id,
      eyebrow: `Contingency ${i + 1} of ${n}`,
      title: overrun.name,
      summary: `The bottom ${t} min longer and ${dm} m deeper than planned. The overrun plan first, then ${then}.`,
      findings,
      index: indexTable("When", rows),
      pages: [page, ...bailPlans.map((p) => p.page), ...lossPlans.map((p) => p.page)],
    };
  });
  return {
    title: "Contingency Plans",
    intro:
      "The dive re-planned with the bottom stayed longer and deeper than planned, deepest overrun first. These are the figures that size team cylinders. Each overrun has its own divider, its own plan and its own bailouts, each printed in full with its own warnings." +
      leftOutSentence(overruns.length - list.length, "One overrun", "overruns"),
    index: indexTable("Overrun", sectionRows),
    groups,
  };
}

/** The oxygen-failure table: the dive after the oxygen supply fails at each planned point. */
export function contingencyTable(set: ScenarioSet, ctx: SectionContext): Table | null {
  const list = (set.contingencies ?? []).filter(computable);
  if (list.length === 0) return null;
  return {
    columns: [col("Scenario", 2.2, { wrap: true }), col("Failure Point", 1.4), right("TTS", "min", 0.8), col("Gas Required", 3, { wrap: true })],
    rows: list.map((c) => {
      const tags = [c.id === set.worstDecoScenarioId ? "worst deco" : null, c.id === set.worstGasScenarioId ? "worst gas" : null].filter((x): x is string => x !== null);
      const figures = c.detail?.gasFigures ?? [];
      let gas: Cell;
      if (figures.length > 0) {
        const text = figures
          .map((f) => {
            if (f.confidence === "bounded") return `${f.gas} ≤ ${litresNeeded(f.volumeHighL)} L`;
            if (f.confidence === "estimated") return `${f.gas} ${litresNeeded(f.volumeLowL)}–${litresNeeded(f.volumeHighL)} L`;
            return `${f.gas} ${litresNeeded(f.volumeLiters)} L`;
          })
          .join("  ·  ");
        const tone = figures.some((f) => f.verdict === "Short") ? "danger" : figures.some((f) => f.verdict === "IntoReserve") ? "warn" : undefined;
        gas = tone ? cell(text, { tone }) : cell(text);
      } else {
        gas = cell(gasRequiredText(c, ctx));
      }
      return {
        cells: [
          tags.length > 0 ? cell(`${c.label} · ${tags.join(" · ")}`, { tone: "strong" }) : cell(c.label),
          cell(`${mins(c.atMin)} min @ ${num(c.atDepthM, 1)} m`),
          cell(mins(c.output.summary?.ttsMin)),
          gas,
        ],
      };
    }),
  };
}
