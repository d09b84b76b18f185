// The dive team's picture: every diving member's schedule planned by the
// engine from their own settings on the shared dive, the stops the team makes
// together, the most conservative member, and the operation's end.
//
// Answers of the engine are kept by their exact request text, so a team read
// after a change plans only what the change touched, and reads of an
// unchanged team plan nothing.

import {
  type MemberRole,
  type PlannerGasMix,
  type PlannerLevel,
  type Team,
  type TeamMember,
  type TeamStep,
  planResultSchema,
  withMemberSettings,
  isSharedSettingKey,
} from "@quorvane/contract";
// The plan request is built by the same code the planner screen uses, so a
// member's schedule here is the one their own planner shows.
import { buildPlanInput } from "@quorvane/contract";
import type { EngineOverride } from "../engine/routes";
import type { EngineOutcome, EnginePool } from "../engine/pool";

/** One engine call of `plan_dive` with the JSON text of its arguments. */
export type PlanDive = (argsJson: string) => Promise<EngineOutcome>;

export function planDiveThrough(pool: EnginePool | null, override?: EngineOverride): PlanDive {
  return async (argsJson) => {
    const canned = override?.("plan_dive") ?? null;
    if (canned && "status" in canned) {
      const message = (canned.body as { error?: { message?: unknown } } | null)?.error?.message;
      return { kind: "failed", message: typeof message === "string" ? message : `The engine answered ${canned.status}.` };
    }
    if (canned) return canned;
    if (!pool) return { kind: "failed", message: "The engine is not available on this service." };
    return pool.call("plan_dive", argsJson);
  };
}

export interface MemberPlan {
  error: string | null;
  steps: TeamStep[] | null;
  summary: TeamMember["summary"];
}

interface StoredShared {
  levels?: unknown;
  config?: unknown;
  operation?: unknown;
}

interface Assignment {
  entryOffsetMin?: number;
  levels?: { depthM: number; bottomTimeMin: number }[];
}

export interface TeamRow {
  user_id: string;
  role: string;
  settings: string | null;
  first_name: string;
  last_name: string;
}

const DIVING_ROLES: ReadonlySet<MemberRole> = new Set(["owner", "diver"]);
const CACHE_LIMIT = 500;

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
/** Minutes and metres as the team sees them: float noise of summed steps removed. */
const tidy = (v: number) => Math.round(v * 1e6) / 1e6;

function levelsOf(raw: unknown): PlannerLevel[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter(isObject).map((l, i) => {
    const level: PlannerLevel = { id: i + 1, depth: Number(l.depthM), bottomTime: Number(l.bottomTimeMin), label: "" };
    if (l.timeMode === "minutes" || l.timeMode === "noDeco") level.timeMode = l.timeMode;
    if (finite(l.ndlMarginMin)) level.ndlMarginMin = l.ndlMarginMin;
    return level;
  });
}

/** A stored gas in the planner's form; settings written by other clients may use the engine's names. */
function plannerGas(raw: Record<string, unknown>, index: number): PlannerGasMix {
  const o2 = finite(raw.o2) ? raw.o2 : Number(raw.o2Percent);
  const he = finite(raw.he) ? raw.he : finite(raw.hePercent) ? raw.hePercent : 0;
  return { ...raw, id: finite(raw.id) ? raw.id : index + 1, name: String(raw.name ?? ""), o2, he, color: String(raw.color ?? "") } as PlannerGasMix;
}

/** The `plan_dive` arguments of a member, or null when there is nothing to plan. */
export function memberPlanArgs(shared: StoredShared, settings: unknown, ownLevels?: Assignment["levels"]): string | null {
  const levels = levelsOf(ownLevels && ownLevels.length > 0 ? ownLevels : shared.levels);
  if (levels.length === 0) return null;
  const sharedConfig = Object.fromEntries(Object.entries(isObject(shared.config) ? shared.config : {}).filter(([k]) => isSharedSettingKey(k)));
  const own = withMemberSettings({ gasMixes: [] as PlannerGasMix[], config: sharedConfig }, settings);
  const gases = (own.gasMixes as unknown[]).filter(isObject).map(plannerGas);
  return JSON.stringify({ input: buildPlanInput(levels, gases, own.config, { includeTissues: false }) });
}

function teamStep(step: { timeMin: number; depthM: number; ceilingM: number; gas: string; ppo2: number | null; mode: "OC" | "CC"; stepType: string }): TeamStep {
  // A safety stop is a stop the diver makes; the team names no other kind.
  const stepType = step.stepType === "SafetyStop" ? "Stop" : (step.stepType as TeamStep["stepType"]);
  return { timeMin: step.timeMin, depthM: step.depthM, ceilingM: step.ceilingM, gas: step.gas, ppo2: step.ppo2, mode: step.mode, stepType };
}

export function memberPlanOf(outcome: EngineOutcome): MemberPlan {
  switch (outcome.kind) {
    case "error":
    case "failed":
      return { error: outcome.message, steps: null, summary: null };
    case "timeout":
      return { error: "The engine took too long to answer.", steps: null, summary: null };
    case "result": {
      const parsed = planResultSchema.safeParse(JSON.parse(outcome.json.toString("utf8")));
      if (!parsed.success) return { error: "The engine's answer could not be read.", steps: null, summary: null };
      const { steps, summary, warnings } = parsed.data;
      // A dive the engine cannot resolve (no gas to breathe, say) comes back
      // as a result without a schedule; for the team that plan failed.
      const unresolvable = (summary as { unresolvable?: { detail?: unknown } }).unresolvable;
      if (steps.length === 0 || unresolvable) {
        const reason = warnings.find((w) => w.severity === "Error")?.message ?? unresolvable?.detail;
        return { error: typeof reason === "string" ? reason : "The plan could not be computed.", steps: null, summary: null };
      }
      return {
        error: null,
        steps: steps.map(teamStep),
        summary: { ttsMin: summary.ttsMin, totalRuntimeMin: summary.totalRuntimeMin, firstStopDepthM: summary.firstStopDepthM },
      };
    }
  }
}

/** Minutes spent at each stop depth of one schedule (rows carry the time at their end). */
export function stopMinutes(steps: readonly TeamStep[]): Map<number, number> {
  const out = new Map<number, number>();
  for (let i = 1; i < steps.length; i++) {
    const step = steps[i]!;
    if (step.stepType !== "Stop") continue;
    const depth = tidy(step.depthM);
    out.set(depth, (out.get(depth) ?? 0) + step.timeMin - steps[i - 1]!.timeMin);
  }
  return out;
}

/** At every stop depth of anyone in the team, the longest stop of any member; deepest first. */
export function mergeStops(schedules: readonly (readonly TeamStep[])[]): Team["mergedStops"] {
  const merged = new Map<number, number>();
  for (const steps of schedules) {
    for (const [depth, minutes] of stopMinutes(steps)) merged.set(depth, Math.max(merged.get(depth) ?? 0, minutes));
  }
  return [...merged]
    .filter(([, minutes]) => minutes > 0)
    .sort((a, b) => b[0] - a[0])
    .map(([depthM, minutes]) => ({ depthM, durationMin: tidy(minutes) }));
}

/** The first of the members (in joining order) with the longest runtime. */
function longest<T>(items: readonly T[], value: (item: T) => number | null): T | null {
  let best: T | null = null;
  let bestValue = -Infinity;
  for (const item of items) {
    const v = value(item);
    if (v !== null && v > bestValue) {
      best = item;
      bestValue = v;
    }
  }
  return best;
}

export class TeamPlanner {
  private readonly answers = new Map<string, Promise<MemberPlan>>();

  constructor(private readonly planDive: PlanDive) {}

  /** Plans one member; answers of the engine itself are kept, failures of the road are not. */
  plan(argsJson: string): Promise<MemberPlan> {
    const known = this.answers.get(argsJson);
    if (known) return known;
    const pending = this.planDive(argsJson).then((outcome) => {
      if (outcome.kind === "failed" || outcome.kind === "timeout") this.answers.delete(argsJson);
      return memberPlanOf(outcome);
    });
    if (this.answers.size >= CACHE_LIMIT) this.answers.delete(this.answers.keys().next().value!);
    this.answers.set(argsJson, pending);
    return pending;
  }

  /** The team of a plan; `rows` are its members in joining order. */
  async team(sharedJson: string, rows: readonly TeamRow[]): Promise<Team> {
    const shared = JSON.parse(sharedJson) as StoredShared;
    const operation = isObject(shared.operation) ? shared.operation : null;
    const assignments = operation && isObject(operation.assignments) ? (operation.assignments as Record<string, Assignment>) : {};
    const configured = Array.isArray(shared.levels) && shared.levels.length > 0;

    const members: TeamMember[] = await Promise.all(
      rows.map(async (row) => {
        const role = row.role as MemberRole;
        const assignment = Object.hasOwn(assignments, row.user_id) ? assignments[row.user_id] : undefined;
        const settings = row.settings === null ? null : (JSON.parse(row.settings) as unknown);
        const rawGases = isObject(settings) && Array.isArray(settings.gases) ? settings.gases.filter(isObject) : [];
        const args = row.settings !== null && DIVING_ROLES.has(role) ? memberPlanArgs(shared, settings, assignment?.levels) : null;
        const plan: MemberPlan = args === null ? { error: null, steps: null, summary: null } : await this.plan(args);
        const entry = finite(assignment?.entryOffsetMin) ? assignment.entryOffsetMin : 0;
        return {
          userId: row.user_id,
          firstName: row.first_name,
          lastName: row.last_name,
          role,
          hasSettings: row.settings !== null,
          error: plan.error,
          gases: rawGases.map((g, i) => {
            const gas = plannerGas(g, i);
            return { o2Percent: gas.o2, hePercent: gas.he };
          }),
          summary: plan.summary,
          steps: plan.steps,
          operation:
            operation && assignment ? { surfaceMin: plan.summary ? tidy(entry + plan.summary.totalRuntimeMin) : null } : null,
        };
      }),
    );

    const conservative = longest(members, (m) => m.summary?.totalRuntimeMin ?? null);
    // The operation ends when its last diver surfaces: the entry time counts,
    // so a diver who goes in late can be out after a longer dive.
    const lastOut = operation ? longest(members, (m) => m.operation?.surfaceMin ?? null) : null;
    return {
      configured,
      members,
      conservativeUserId: conservative?.userId ?? null,
      mergedStops: mergeStops(members.flatMap((m) => (m.steps ? [m.steps] : []))),
      operation: operation ? { operationEndMin: lastOut?.operation?.surfaceMin ?? null, lastOutUserId: lastOut?.userId ?? null } : null,
    };
  }
}
