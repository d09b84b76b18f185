// Builds the plan report from the open plan, its results, the signed-in user
// and the plan's members. The report is the review as printed: each of its
// parts is made from the data the review's own views show (plan-views.ts),
// the plan's and every scenario's of the scenario list, so the page says what
// the screen says, in the same words and numbers. It computes no dive figure.

import { gasLabel, gasNameOfLabel } from "../../kit/results/display-steps";
import { focusedScenario } from "../../kit/results/focus";
import { NOT_A_PLAN } from "../../kit/results/plan-failure";
import { scenarioGroups, scenarioList } from "../../kit/results/scenario-list";
import type { ScheduleTable } from "../../kit/results/schedule";
import { DASH, fixed, isNum, num } from "../../kit/ui/figures";
import { fliesFrontier, hasSchedules, selectedTitle, type HybridOutput } from "../results/analysis-model";
import type { PlanView } from "../results/plan-shape";
import { planViews, signOffOf, type PlanViews } from "../results/plan-views";
import { algorithmLabel, gasMixRows, levelRows, settingsGroups, GAS_MIX_COLUMNS, LEVEL_COLUMNS } from "../results/settings-groups";
import type { ResultState } from "../results/state";
import { isThalmannModel } from "../results/tissue-model";
import { WARNING_GROUPS, type GasFindings } from "../results/warnings";
import { printColour } from "./printable";
import { cell, col, gasCell, gasKey, right, rowKind } from "./report-parts";
import type { Figure, ReportModel, ReportViews, Row, ScenarioGroup, Table } from "./report-types";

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
  /** The review's gas findings (the editor's gas analyses) and gas-set finding, as its warnings list holds them. */
  gasFindings?: readonly GasFindings[];
  gasSetFinding?: string | null;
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

export { NOT_A_PLAN };

/** The designation a report is headed with: never "Finalized" for what is no plan. */
export function designationOf(status: string | null | undefined, refused = false): string {
  if (refused) return NOT_A_PLAN;
  if (status === "completed") return "Dive Plan · Completed";
  if (status === "finalized") return "Dive Plan · Finalized";
  return "Dive Plan · Draft";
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

/** A schedule table of the review as the page prints it: the same columns, cells and flags. */
function scheduleOf(table: ScheduleTable, colours: Record<string, string>): Table | null {
  if (table.rows.length === 0) return null;
  return {
    columns: table.columns.map((c) => (c.key === "gas" ? col(c.label, 1.8, { wrap: true }) : c.key === "phase" ? col(c.label, 1.4) : right(c.label, c.unit))),
    rows: table.rows.map((r, i): Row => ({
      kind: rowKind(r, i === 0 && r.cells.depth === "Surface"),
      cells: table.columns.map((c) => {
        const text = r.cells[c.key] ?? DASH;
        if (c.key === "gas") return gasCell(text, r.phase.gas, colours);
        if (c.key === "waypoint" && r.turn) return cell(`${text} TURN`, { tone: "danger" });
        const flag = r.flags[c.key];
        return cell(flag ? `${flag.level === "error" ? "▲" : "△"} ${text}` : text, flag ? { tone: flag.level === "error" ? "danger" : "warn" } : {});
      }),
    })),
  };
}

function reportViews(v: PlanViews, colours: Record<string, string>): ReportViews {
  return {
    name: v.name,
    tag: v.tag,
    choice: v.choice,
    verdict: v.verdict?.text ?? null,
    verdictNote: v.verdict?.note ?? null,
    verdictDanger: v.verdict?.danger === true,
    figures: v.figures.map((f) => ({ label: f.label, value: f.value })),
    noSchedule: v.noSchedule,
    gas: v.gas,
    slate: v.slate ? scheduleOf(v.slate, colours) : null,
    warnings: v.warnings.map((w) => ({ level: w.level, message: w.message })),
  };
}

/** The scenario list's groups as the scenario bar shows them, each scenario with its own views. */
function scenarioPages(input: ReportInput, colours: Record<string, string>): ScenarioGroup[] | null {
  const { plan, results } = input;
  const set = results.bailoutOutput;
  if (!set) return null;
  const rebreather = plan.config.ccrMode === true;
  const groups = scenarioGroups(scenarioList(set, results.planSummary, rebreather), set);
  const out: ScenarioGroup[] = [];
  groups.forEach((g, i) => {
    const entries = g.entries.filter((e) => focusedScenario(set, e.id, rebreather) !== null);
    if (entries.length === 0) return;
    const pages = entries.map((e) => ({
      id: `scenario:${e.id}`,
      label: e.label,
      tts: e.tts,
      // The review lists the gas findings beside every focused plan's warnings, a scenario's too.
      views: reportViews(planViews({ plan, results, scenario: focusedScenario(set, e.id, rebreather), gasSetFinding: input.gasSetFinding, gasFindings: input.gasFindings }), colours),
    }));
    out.push({
      id: `scenario-group:${i}`,
      heading: g.heading,
      index: {
        columns: [col("Scenario", 3, { wrap: true }), right("TTS", undefined, 0.8), right("Page", undefined, 0.6)],
        rows: pages.map((p) => ({ cells: [cell(p.label), cell(p.tts, p.tts === "NO PLAN" ? { tone: "danger" } : {}), cell("", { pageRef: p.id })] })),
      },
      pages,
    });
  });
  return out.length > 0 ? out : null;
}

/** The hybrid planners' figures; the selected row named as the screen names it. */
function hybridFigures(out: unknown, algorithm: string | null | undefined): Figure[] | null {
  if (!out || typeof out !== "object") return null;
  const h = out as Record<string, unknown>;
  // As on the screen: without a chosen schedule (a fallback or an empty
  // frontier) the engine's figures are placeholders, printed as dashes.
  const measured = hasSchedules(out as HybridOutput);
  const pct = (x: unknown) => (measured && isNum(x) ? `${fixed(x * 100)}%` : DASH);
  const metres = (x: unknown) => (measured && isNum(x) ? `${fixed(x, 1)} m` : DASH);
  const risk = (x: unknown) => (measured ? num(x, 3) : DASH);
  return [
    { label: selectedTitle(fliesFrontier(algorithm)), value: typeof h.selectedLabel === "string" ? h.selectedLabel : DASH },
    { label: "Buhlmann Final Risk", value: risk(h.buhlmannFinalRisk) },
    { label: "Thalmann Final Risk", value: risk(h.thalmannFinalRisk) },
    { label: "Hybrid Final Risk", value: risk(h.hybridFinalRisk) },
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
  const gases = plan.gasMixes;
  const rebreather = plan.config.ccrMode === true;
  const colours: Record<string, string> = {};
  const names: Record<string, string> = {};
  for (const g of gases) {
    const key = gasKey(g);
    if (!colours[key]) colours[key] = printColour(g.color);
    names[key] ??= gasNameOfLabel(gases, key);
  }
  const team = teamTable(input);
  const views = planViews({ plan, results, scenario: null, gasSetFinding: input.gasSetFinding, gasFindings: input.gasFindings });
  const verdict = signOffOf(results, rebreather);
  const lastTissues = [...steps].reverse().find((s) => (s.tissues?.length ?? 0) > 0)?.tissues ?? null;
  const name = meta.name?.trim() || "Untitled Plan";
  const ceiling = steps.filter((s) => isNum(s.ceilingM) && s.ceilingM > 0).map((s) => ({ timeMin: s.timeMin, depthM: s.ceilingM as number }));
  const own = reportViews(views, colours);

  return {
    planName: name,
    designation: designationOf(plan.status, verdict.refusals.length > 0),
    refusals: verdict.refusals,
    metaLine: [writtenDate(meta.date), meta.time, meta.location].map((x) => (x ?? "").trim()).filter((x) => x).join(" · ") || DASH,
    notes: (meta.notes ?? "").trim(),
    generatedAt: writtenDateTime(input.now ?? new Date()),
    planDate: writtenDate(meta.date) || DASH,
    algorithmLabel: algorithmLabel(plan.config.algorithm, plan.config.thalmannVariant),
    views: own,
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
    gasNames: names,
    schedule: views.advanced ? scheduleOf(views.advanced, colours) : null,
    scenarios: hasSchedule ? scenarioPages(input, colours) : null,
    levels: plan.levels.length > 0 ? { columns: LEVEL_COLUMNS.map((l) => col(l, 1)), rows: levelRows(plan.levels).map((r) => ({ cells: r.map((t) => cell(t)) })) } : null,
    gasMixes:
      gases.length > 0
        ? {
            columns: GAS_MIX_COLUMNS.map((l, i) => (i === 0 ? col(l, 1.6, { wrap: true }) : col(l, 1))),
            rows: gasMixRows(gases).map((r, i) => ({ cells: r.map((t, k) => (k === 0 ? gasCell(t, gasLabel(gases[i]!.o2, gases[i]!.he), colours) : cell(t))) })),
          }
        : null,
    settingsGroups: settingsGroups(plan.config, gases, results.gfSolverOutput),
    hybrid: hybridFigures(results.hybridOutput, plan.config.algorithm),
    gfSolver: gfSolverFigures(results.gfSolverOutput),
    tissues: lastTissues ? lastTissues.map((t) => ({ compartment: t.compartment, halfTimeMin: t.halfTimeMin, saturationPercent: t.saturationPercent })) : null,
    tissueLimitLabel: isThalmannModel(plan.config) ? "MPTT limit" : "M-value limit",
    warnings: WARNING_GROUPS.map((g) => ({ title: g.title, tag: g.tag, level: g.level, entries: own.warnings.filter((w) => w.level === g.level) })).filter((g) => g.entries.length > 0),
  };
}
