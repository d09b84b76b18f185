// Builds the plan report from the open plan, its results, the signed-in user
// and the plan's members. Every figure is the planner's own; this module only
// selects, orders, rounds and words them.

import { effectiveLoopLimits, effectiveOcLimits } from "@quorvane/contract";
import { gasLabel, toDisplaySteps as toDisplay } from "../../kit/results/display-steps";
import {
  barLeft,
  barNeeded,
  DASH,
  fixed,
  isNum,
  litresLeft,
  litresNeeded,
  marginLeft,
  metres,
  num,
  setting,
  wholeMinutes,
} from "../../kit/ui/figures";
import { cylinderOpening, findPlanGas, gasesNotBreathed } from "../results/gas-consumption";
import type { GasMixView, PlanView } from "../results/plan-shape";
import { buildPhases, scheduleTable } from "../../kit/results/schedule";
import { algorithmLabel, settingsGroups } from "../results/settings-groups";
import { isThalmannModel } from "../results/tissue-model";
import type { ResultState } from "../results/state";
import type { ConsumptionRow, GasLedgerEntry, PlanIssue, PlanStep, PlanSummary } from "../../kit/results/types";
import { printColour } from "./printable";
import { bailoutSection, contingencyTable, lossOfDecoSection, overrunSection, type SectionContext } from "./plan-sections";
import { cell, col, gasCell, gasKey, reportWarnings, right, rowKind, slateOf } from "./report-parts";
import type { Cell, Column, Figure, ReportModel, Row, Table } from "./report-types";

export interface ReportPlan extends PlanView {
  meta?: {
    name?: string | null;
    date?: string | null;
    time?: string | null;
    location?: string | null;
    notes?: string | null;
    invites?: readonly { email: string; role: string }[] | null;
  };
  status?: string | null;
}

export interface ReportUser {
  firstName?: string | null;
  lastName?: string | null;
  email?: string | null;
}

export interface ReportMember extends ReportUser {
  role: string;
  ready: boolean;
  readyAt?: string | null;
}

export interface ReportInput {
  plan: ReportPlan;
  results: ResultState;
  user?: ReportUser | null;
  members?: readonly ReportMember[];
  now?: Date;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const two = (n: number) => String(n).padStart(2, "0");

/** "5 Mar 2026, 14:07": day, short month, year, 24-hour time, in British order. */
export function writtenDateTime(d: Date): string {
  return `${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}, ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** A stored YYYY-MM-DD date as "5 Mar 2026"; anything else as it stands. */
export function writtenDate(ymd: string | null | undefined): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(ymd ?? "");
  if (!m) return ymd ?? "";
  return `${Number(m[3])} ${MONTHS[Number(m[2]) - 1] ?? m[2]} ${m[1]}`;
}

export function designationOf(status: string | null | undefined): string {
  if (status === "completed") return "Dive Plan · Completed";
  if (status === "finalized") return "Dive Plan · Finalized";
  return "Dive Plan · Draft";
}

const gasName = (g: GasMixView | undefined, o2: number, he: number) => g?.name || gasLabel(o2, he);

function summaryFigures(summary: PlanSummary | null, hasSchedule: boolean): Figure[] | null {
  if (!summary) return null;
  const v = (x: unknown, format: (x: unknown) => string) => (hasSchedule ? format(x) : DASH);
  const firstStop = hasSchedule && isNum(summary.firstStopDepthM) && summary.firstStopDepthM > 0;
  return [
    { label: "Max Depth", value: v(summary.maxDepthM, (x) => metres(x, 1)), unit: "m" },
    { label: "Runtime", value: v(summary.totalRuntimeMin, wholeMinutes), unit: "min" },
    { label: "TTS", value: v(summary.ttsMin, wholeMinutes), unit: "min" },
    firstStop ? { label: "First Stop", value: metres(summary.firstStopDepthM, 1), unit: "m" } : { label: "First Stop", value: DASH },
    { label: "CNS", value: v(summary.cnsPercent, num), unit: "%" },
    { label: "OTU", value: v(summary.otu, num) },
  ];
}

const ROLE_NAMES: Record<string, string> = { owner: "Owner", diver: "Diver", surfaceSupport: "Surface Support", observer: "Observer" };
const personName = (p: ReportUser) => [p.firstName, p.lastName].filter((x) => x && x.trim()).join(" ") || p.email || DASH;

function readiness(m: ReportMember): string {
  if (m.role === "owner") return "Ready · Owner";
  if (!m.ready) return "Awaiting review";
  if (m.readyAt) {
    const d = new Date(m.readyAt);
    if (!Number.isNaN(d.getTime())) return `Ready · ${writtenDateTime(d)}`;
  }
  return "Ready";
}

function teamTable(input: ReportInput): { table: Table | null; title: string } {
  const members = input.members ?? [];
  if (members.length > 1) {
    return {
      title: "Dive Team",
      table: {
        columns: [col("Name", 2), col("Role", 1), col("Readiness", 2)],
        rows: members.map((m) => ({ cells: [cell(personName(m)), cell(ROLE_NAMES[m.role] ?? m.role), cell(readiness(m), { tone: m.ready || m.role === "owner" ? "ok" : "muted" })] })),
      },
    };
  }
  const rows: Row[] = [];
  if (input.user) rows.push({ cells: [cell(personName(input.user)), cell(input.user.email ?? DASH), cell("Owner")] });
  for (const inv of input.plan.meta?.invites ?? []) rows.push({ cells: [cell(DASH, { tone: "muted" }), cell(inv.email), cell(ROLE_NAMES[inv.role] ?? inv.role)] });
  return { title: "Team", table: rows.length > 0 ? { columns: [col("Name", 2), col("Email", 3), col("Role", 1)], rows } : null };
}

function scheduleOf(
  steps: readonly PlanStep[],
  summary: PlanSummary | null,
  warnings: readonly PlanIssue[],
  colours: Record<string, string>,
  gases: readonly GasMixView[],
): Table | null {
  const display = toDisplay(steps);
  if (buildPhases(display).length === 0) return null;
  const table = scheduleTable("advanced", { steps: display, summary, warnings, gases });
  const keys = ["depth", "phase", "time", "runtime", "gas", "ppO2", "density", "end", "ceiling", "cns", "otu"] as const;
  const columns: Column[] = [
    right("Depth", "m"),
    col("Phase", 1.6),
    right("Time", "min"),
    right("Runtime", "min"),
    col("Gas", 1.5),
    right("ppO2", "bar"),
    right("Density", "g/L"),
    right("END", "m"),
    right("Ceiling", "m"),
    right("CNS", "%"),
    right("OTU", undefined),
  ];
  const rows = table.rows.map((r, i): Row => ({
    kind: rowKind(r, i === 0),
    cells: keys.map((k) => {
      if (k === "gas") return gasCell(r.cells.gas ?? DASH, r.phase.gas, colours);
      if (k === "density") return cell(num(r.phase.gasDetail?.densityGl, 1));
      const flag = r.flags[k];
      return cell(r.cells[k] ?? DASH, flag ? { tone: flag.level === "error" ? "danger" : "warn" } : {});
    }),
  }));
  return { columns, rows };
}

function cylinderSummary(g: GasMixView): string {
  const c = g.cylinders;
  if (!c || !isNum(c.sizeL)) return DASH;
  const count = isNum(c.count) && c.count > 1 ? `${c.count} × ` : "";
  return `${count}${fixed(c.sizeL, 1).replace(/\.0$/, "")} L${c.mount ? ` ${c.mount}` : ""}`;
}

function gasPlanTable(gases: readonly GasMixView[], colours: Record<string, string>, rebreather: boolean): Table | null {
  if (gases.length === 0) return null;
  const limit = (x: number | null | undefined) => (isNum(x) ? fixed(x, 2) : DASH);
  // An open-circuit plan has no loop: its gases have no loop limit to print.
  const columns = [col("Name", 2), right("O2", "%"), right("He", "%"), col("Use", 1.6), right("Switch", "m"), col("Cylinders", 1.6), right("Fill", "bar"), right("OC ppO2", "bar")];
  if (rebreather) columns.push(right("CCR ppO2", "bar"));
  return {
    columns,
    rows: gases.map((g) => {
      const cells = [
        gasCell(g.name || gasKey(g), gasKey(g), colours),
        cell(fixed(g.o2)),
        cell(fixed(g.he)),
        cell(g.useType || DASH),
        cell(setting(g.switchDepth)),
        cell(cylinderSummary(g)),
        cell(setting(g.cylinders?.workingPressureBar)),
        cell(limit(effectiveOcLimits(g).maxPpO2Bar)),
      ];
      if (rebreather) cells.push(cell(limit(effectiveLoopLimits(g).maxPpO2Bar)));
      return { cells };
    }),
  };
}


/** Gas taken from a cylinder, as the ledger prints it: a minus before any figure but nothing. */
const spent = (figure: string): string => (figure === "0" || figure === DASH ? figure : `-${figure}`);

const LEDGER_COLUMNS: Column[] = [col("Phase", 2.4), right("Runtime", "min"), right("Used", "L"), right("Used", "bar"), right("Balance", "L"), right("Balance", "bar"), right("Min Gas", "bar")];

export function ledgerTable(e: GasLedgerEntry, gases: readonly GasMixView[] = []): Table {
  // The ledger is the cylinder's: it takes the name the diver gave the gas, as the screen does.
  const title = [findPlanGas(gases, e)?.name || e.gasName, e.cylinderLabel, isNum(e.fillPressureBar) ? `${fixed(e.fillPressureBar)} bar` : null].filter((x) => x).join(" · ");
  const rows: Row[] = [];
  const late = isNum(e.firstBreathedDepthM) && e.firstBreathedDepthM > 0 ? ` · not breathed until ${metres(e.firstBreathedDepthM)} m` : "";
  rows.push({ cells: [cell(`Opening${late}`), cell(wholeMinutes(e.firstBreathedAtMin)), cell(""), cell(""), cell(litresLeft(e.openingVolumeL)), cell(barLeft(e.fillPressureBar)), cell("")] });
  for (const p of e.phases ?? []) {
    const dry = p.exhausted === true;
    const empty = dry || (isNum(p.balanceL) && p.balanceL <= 0);
    rows.push({
      cells: [
        cell(`${p.label}${dry ? " · ran dry" : ""}`, dry ? { tone: "danger" } : {}),
        cell(wholeMinutes(p.endTimeMin)),
        cell(isNum(p.usedL) ? spent(litresNeeded(p.usedL)) : DASH),
        cell(isNum(p.usedBar) ? spent(barNeeded(p.usedBar)) : DASH),
        cell(litresLeft(p.balanceL), empty ? { tone: "danger" } : {}),
        cell(barLeft(p.balanceBar), empty ? { tone: "danger" } : {}),
        cell(barNeeded(p.minimumGasBar), p.belowTurnPressure === true ? { tone: "danger" } : {}),
      ],
    });
  }
  rows.push({ cells: [cell("Closing", { tone: "strong" }), cell(""), cell(isNum(e.requiredL) ? spent(litresNeeded(e.requiredL)) : DASH, { tone: "strong" }), cell(""), cell(litresLeft(e.closingVolumeL), { tone: "strong" }), cell(barLeft(e.closingPressureBar), { tone: "strong" }), cell("")] });
  rows.push({ cells: [cell(e.reserveRule ? `Reserve · ${e.reserveRule}` : "Reserve", { tone: "muted" }), cell(""), cell(""), cell(""), cell(litresNeeded(e.reserveVolumeL), { tone: "muted" }), cell(barNeeded(e.reservePressureBar), { tone: "muted" }), cell("")] });
  if (isNum(e.shortfallL) && e.shortfallL > 0) {
    rows.push({ cells: [cell("Short by", { tone: "danger" }), cell(""), cell(""), cell(""), cell(litresNeeded(e.shortfallL), { tone: "danger" }), cell(barNeeded(e.shortfallBar), { tone: "danger" }), cell("")] });
  } else {
    const litres = marginLeft(e.closingVolumeL, e.reserveVolumeL, e.marginL);
    const bar = marginLeft(e.closingPressureBar, e.reservePressureBar, e.marginBar);
    const negative = litres !== null && litres < 0;
    const tone = negative ? { tone: "warn" as const } : {};
    rows.push({ cells: [cell(negative ? "Margin · into reserve" : "Margin", tone), cell(""), cell(""), cell(""), cell(litresLeft(litres), tone), cell(barLeft(bar), tone), cell("")] });
  }
  return { title, columns: LEDGER_COLUMNS, rows };
}

/** The ledger of a cylinder the plan carries but never breathes: full from start to end. */
function notBreathedTable(g: GasMixView): Table {
  const opening = cylinderOpening(g);
  const fill = isNum(opening.bar) ? `${setting(opening.bar)} bar` : null;
  return {
    title: [g.name || gasKey(g), cylinderSummary(g), fill, "not breathed"].filter((x) => x && x !== DASH).join(" · "),
    columns: LEDGER_COLUMNS,
    rows: [
      { cells: [cell("Opening"), cell(""), cell(""), cell(""), cell(litresLeft(opening.litres)), cell(barLeft(opening.bar)), cell("")] },
      { cells: [cell("Closing", { tone: "strong" }), cell(""), cell(spent(litresNeeded(0)), { tone: "strong" }), cell(""), cell(litresLeft(opening.litres), { tone: "strong" }), cell(barLeft(opening.bar), { tone: "strong" }), cell("")] },
    ],
  };
}

function consumptionTable(rows: readonly ConsumptionRow[], gases: readonly GasMixView[], colours: Record<string, string>): Table | null {
  if (rows.length === 0) return null;
  return {
    columns: [col("Mix", 2), right("Volume", "L"), right("Remaining", "bar")],
    rows: rows.map((r) => {
      const g = findPlanGas(gases, { o2Percent: r.o2Percent, hePercent: r.hePercent });
      const deficit = (isNum(r.deficitL) && r.deficitL > 0) || (isNum(r.deficitBar) && r.deficitBar > 0);
      return {
        cells: [gasCell(gasName(g, r.o2Percent, r.hePercent), gasLabel(r.o2Percent, r.hePercent), colours), cell(litresNeeded(r.volumeLiters)), cell(barLeft(r.remainingBar), deficit ? { tone: "danger" } : {})],
      };
    }),
  };
}

const SUFFICIENCY_TONES: Record<string, Cell["tone"]> = { Ample: "ok", Thin: "warn", Short: "danger" };

function ccrGasPlanOf(summary: PlanSummary | null): ReportModel["ccrGasPlan"] {
  const plan = summary?.ccrGasPlan;
  if (!plan) return null;
  const suff = (s: string | undefined) => cell(s ?? DASH, { tone: SUFFICIENCY_TONES[s ?? ""] ?? "muted" });
  const rows: Row[] = [{ cells: [cell("Oxygen"), cell(litresNeeded(plan.oxygen.requiredL)), cell(litresLeft(plan.oxygen.availableL)), suff(plan.oxygen.sufficiency)] }];
  for (const d of plan.diluents) rows.push({ cells: [cell(d.offboard ? `${d.gasName} (offboard)` : d.gasName), cell(litresNeeded(d.requiredL)), cell(litresLeft(d.availableL)), suff(d.sufficiency)] });
  return {
    table: { columns: [col("Gas", 2), right("Required", "L"), right("Available", "L"), col("Sufficiency", 1.2)], rows },
    note: `Sufficiency graded against a reserve multiple of ${num(plan.reserveMultiple, 1).replace(/\.0$/, "")}. Oxygen is metabolic (${num(plan.oxygen.metabolicLPerMin, 1).replace(/\.0$/, "")} L/min × runtime); each diluent is one loop fill at its deepest depth of use.`,
  };
}

function hybridFigures(out: unknown): Figure[] | null {
  if (!out || typeof out !== "object") return null;
  const h = out as Record<string, unknown>;
  const pct = (x: unknown) => (isNum(x) ? `${fixed(x * 100)}%` : DASH);
  const metres = (x: unknown) => (isNum(x) ? `${fixed(x, 1)} m` : DASH);
  return [
    { label: "Selected Variant", value: typeof h.selectedLabel === "string" ? h.selectedLabel : DASH },
    { label: "Buhlmann Final Risk", value: num(h.buhlmannFinalRisk, 3) },
    { label: "Thalmann Final Risk", value: num(h.thalmannFinalRisk, 3) },
    { label: "Hybrid Final Risk", value: num(h.hybridFinalRisk, 3) },
    { label: "Max Model Disagreement", value: metres(h.maxModelDisagreementM) },
    { label: "Mean Model Disagreement", value: metres(h.meanModelDisagreementM) },
    { label: "Buhlmann-Controlled", value: pct(h.fractionBuhlmannControlled) },
    { label: "Thalmann-Controlled", value: pct(h.fractionThalmannControlled) },
  ];
}

function gfSolverFigures(out: unknown): Figure[] | null {
  if (!out || typeof out !== "object") return null;
  const g = out as Record<string, unknown>;
  const pair = (lo: unknown, hi: unknown) => (isNum(lo) && isNum(hi) ? `${fixed(lo * 100)}%/${fixed(hi * 100)}%` : DASH);
  const samples = (g.samples && typeof g.samples === "object" ? g.samples : g) as Record<string, unknown>;
  return [
    { label: "Fitted GF Low/High", value: pair(g.fittedGfLow, g.fittedGfHigh) },
    { label: "Raw GF Low/High", value: pair(g.rawGfLow, g.rawGfHigh) },
    { label: "RMSE", value: num(g.rmseGfError, 4) },
    { label: "Samples Used/Discarded", value: `${num(samples.samplesUsed)}/${num(samples.samplesDiscarded)}` },
  ];
}

export function buildReportModel(input: ReportInput): ReportModel {
  const { plan, results } = input;
  const meta = plan.meta ?? {};
  const steps = results.plannerSteps;
  const hasSchedule = steps.length > 0;
  const summary = results.planSummary;
  const gases = plan.gasMixes;
  const colours: Record<string, string> = {};
  for (const g of gases) {
    const key = gasKey(g);
    if (!colours[key]) colours[key] = printColour(g.color);
  }
  const team = teamTable(input);
  const ctx: SectionContext = { gases, colours, rebreather: plan.config.ccrMode === true };
  const set = hasSchedule ? results.bailoutOutput : null;
  const ledger = summary?.gasLedger ?? [];
  const lastTissues = [...steps].reverse().find((s) => (s.tissues?.length ?? 0) > 0)?.tissues ?? null;
  const name = meta.name?.trim() || "Untitled Plan";
  const ceiling = steps.filter((s) => isNum(s.ceilingM) && s.ceilingM > 0).map((s) => ({ timeMin: s.timeMin, depthM: s.ceilingM as number }));

  return {
    planName: name,
    designation: designationOf(plan.status),
    metaLine: [writtenDate(meta.date), meta.time, meta.location].map((x) => (x ?? "").trim()).filter((x) => x).join(" · ") || DASH,
    notes: (meta.notes ?? "").trim(),
    generatedAt: writtenDateTime(input.now ?? new Date()),
    planDate: writtenDate(meta.date) || DASH,
    algorithmLabel: algorithmLabel(plan.config.algorithm, plan.config.thalmannVariant),
    figures: summaryFigures(summary, hasSchedule),
    team: team.table,
    teamTitle: team.title,
    profile: hasSchedule
      ? {
          points: steps.map((s) => ({ timeMin: s.timeMin, depthM: s.depthM, gas: s.gas })),
          ceiling,
          maxDepthM: Math.max(...steps.map((s) => s.depthM)),
          runtimeMin: steps[steps.length - 1]!.timeMin,
        }
      : null,
    gasColors: colours,
    levels:
      plan.levels.length > 0
        ? { columns: [right("Depth", "m"), right("Bottom Time", "min"), col("Label", 3)], rows: plan.levels.map((l) => ({ cells: [cell(setting(l.depth)), cell(setting(l.bottomTime)), cell(l.label?.trim() || DASH)] })) }
        : null,
    schedule: hasSchedule ? scheduleOf(steps, summary, results.planWarnings, colours, gases) : null,
    slate: hasSchedule ? slateOf(steps, summary, colours, gases) : null,
    bailout: set ? bailoutSection(set.scenarios ?? [], ctx) : null,
    lossOfDeco: set ? lossOfDecoSection(set.lossOfDeco ?? [], ctx) : null,
    overruns: set ? overrunSection(set.overruns ?? [], ctx) : null,
    contingencies: set ? contingencyTable(set, ctx) : null,
    gasPlan: hasSchedule ? gasPlanTable(gases, colours, plan.config.ccrMode === true) : null,
    ledger: hasSchedule ? [...ledger.map((e) => ledgerTable(e, gases)), ...(ctx.rebreather ? [] : gasesNotBreathed(gases, ledger).map(notBreathedTable))] : [],
    consumption: hasSchedule && ledger.length === 0 ? consumptionTable(summary?.gasConsumption ?? [], gases, colours) : null,
    ccrGasPlan: hasSchedule ? ccrGasPlanOf(summary) : null,
    settingsGroups: settingsGroups(plan.config, gases, results.gfSolverOutput),
    hybrid: hybridFigures(results.hybridOutput),
    gfSolver: gfSolverFigures(results.gfSolverOutput),
    tissues: lastTissues ? lastTissues.map((t) => ({ compartment: t.compartment, halfTimeMin: t.halfTimeMin, saturationPercent: t.saturationPercent })) : null,
    tissueLimitLabel: isThalmannModel(plan.config) ? "MPTT limit" : "M-value limit",
    warnings: reportWarnings(results.planWarnings),
  };
}

