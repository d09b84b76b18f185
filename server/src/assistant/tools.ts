// The assistant's tools, run by the service itself: planning and the gas
// tools through the engine pool, and read-only looks at the caller's own
// plans, dives and reviews (every query names the caller; nothing of another
// user is ever reachable). Each tool answers a JSON value that becomes the
// card's data; a failure answers `{error}` so the model can say so.
//
// Every tool's arguments are read against its schema, the same schema the
// model is given: an unknown or missing argument is an error the model
// reads, never a silent default.

import {
  chainedPlanRequest,
  decoModelOf,
  gasSetFindingOf,
  overridesOf,
  type PlanInput,
  type PlannerDefaults,
  type PlanRecord,
  type PlanZone,
  PROPOSAL_DEFAULT_GF,
  PROPOSAL_ROLES,
  proposalOf,
  proposalPlanId,
  proposedPlan,
  readPlannerDefaults,
  readPlanPayload,
  varyPlanInput,
  withheldFigures,
  withMemberSettings,
} from "@quorvane/contract";
import { randomUUID } from "node:crypto";
import { z } from "zod";
import type { Services } from "../context";
import type { EnginePool } from "../engine/pool";
import { coursesOfPlans } from "../queries";
import type { ToolSpec } from "./provider";

export interface ToolContext {
  services: Services;
  pool: EnginePool | null;
  userId: string;
  /** The plan request of the chat's plan, when the app sent one. */
  planBase: Record<string, unknown> | null;
  /** The diver's time zone, in which plan dates and entry times are read. */
  zone: PlanZone;
  /**
   * The chat whose cards make plans (a chat of no plan: the Assistant page
   * makes a proposal card's plan), or null when its cards make none.
   */
  proposalChatId: string | null;
  /** What one answer reads once for all its calls. */
  memo: { basis?: Promise<PlanningBasis> };
}

/** One call of a tool: the context and the call's own id. */
export interface ToolCall extends ToolContext {
  callId: string;
}

/**
 * What a proposal is planned from: the planner defaults on the account and
 * the plans the diver's planner chains a dive to, with the plans this
 * answer's earlier cards make (the page makes them as their results arrive,
 * sooner than it can tell the account).
 */
interface PlanningBasis {
  defaults: PlannerDefaults | null;
  plans: PlanRecord[];
}

interface Tool {
  spec: ToolSpec;
  args: z.ZodType;
  run(args: never, ctx: ToolCall): Promise<unknown>;
}

class ToolFailure extends Error {}

const asRecord = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v.trim() : null);

async function engine(ctx: ToolContext, command: string, args: unknown): Promise<unknown> {
  if (!ctx.pool) throw new ToolFailure("The planner is not available on this server.");
  const outcome = await ctx.pool.call(command, JSON.stringify(args));
  switch (outcome.kind) {
    case "result":
      return JSON.parse(outcome.json.toString("utf8")) as unknown;
    case "error":
      throw new ToolFailure(outcome.message);
    case "failed":
      throw new ToolFailure(outcome.message);
    case "timeout":
      throw new ToolFailure("The planner took too long to answer.");
  }
}

/** A tool, its arguments described once: the model reads the schema, the service checks against it. */
function tool<S extends z.ZodType>(name: string, description: string, args: S, run: (args: z.output<S>, ctx: ToolCall) => Promise<unknown>): Tool {
  const { $schema: _drop, ...parameters } = z.toJSONSchema(args, { io: "input" }) as Record<string, unknown>;
  return { spec: { type: "function", function: { name, description, parameters } }, args, run: run as Tool["run"] };
}

// ---- Argument pieces -------------------------------------------------------------

const depth = (what: string) => z.number().positive().max(350).describe(`${what}, metres`);
const minutes = (what: string) => z.number().positive().max(1440).describe(`${what}, minutes`);
const percent = (what: string) => z.number().min(0).max(100).describe(`${what}, percent`);
const gf = (what: string) => z.number().int().min(1).max(100).describe(`${what}, percent (1-100)`);
const ppo2 = (what: string) => z.number().min(0.16).max(3).describe(`${what}, bar`);
const setpoint = (what: string) => z.number().min(0.2).max(1.6).describe(`${what}, bar`);
const optional = <T extends z.ZodType>(schema: T) => schema.nullish();

const mixSchema = z
  .strictObject({ o2Percent: percent("oxygen"), hePercent: percent("helium") })
  .refine((m) => m.o2Percent + m.hePercent <= 100, "oxygen and helium add up to more than 100 %");

// ---- The plan of a card ----------------------------------------------------------

/**
 * The plan's failure when the engine could not compute it: a plan that has
 * no schedule answers zeros in its summary, which must not reach the model
 * (or a card) as a plan without decompression.
 */
function failureOf(result: unknown): string | null {
  const summary = asRecord(asRecord(result).summary);
  const unresolvable = summary.unresolvable;
  if (unresolvable === undefined || unresolvable === null) return null;
  return str(asRecord(unresolvable).detail) ?? "The planner could not compute this plan.";
}

/** The planner roles that name a plan's primary gas, read back from a plan request's gases. */
const plannerRoles = (input: PlanInput) =>
  input.gases.map((g) => ({ useType: g.useType === "BottomGas" ? "Bottom Gas" : g.useType === "CcrDiluent" && !g.offboardDiluent ? "Onboard Diluent" : null }));

const SEVERITY_ORDER: Record<string, number> = { Error: 0, Warning: 1, Info: 2 };

/**
 * A plan's figures as the planner's review shows them: its issues, the
 * critical ones first, and no figures where the review withholds them (a
 * plan without its primary gas, or whose gas set has nothing breathable at
 * the deepest level).
 */
async function planDive(ctx: ToolContext, input: PlanInput, gases: ReadonlyArray<{ useType?: string | null }>, rebreather: boolean) {
  const result = await engine(ctx, "plan_dive", { input });
  const failure = failureOf(result);
  if (failure) throw new ToolFailure(`The planner could not compute this plan: ${failure}`);
  const r = asRecord(result);
  const summary = asRecord(r.summary);
  const warnings = (Array.isArray(r.warnings) ? r.warnings.map(asRecord) : [])
    .map((w) => ({ severity: str(w.severity) ?? "Info", message: str(w.message) ?? "" }))
    .sort((a, b) => (SEVERITY_ORDER[a.severity] ?? 1) - (SEVERITY_ORDER[b.severity] ?? 1));
  const issues = await engine(ctx, "check_gas_set", { input: { levels: input.levels, gases: input.gases, config: input.config } });
  const gasSet = gasSetFindingOf((Array.isArray(issues) ? issues : []).map(asRecord).map((i) => ({ code: str(i.code) ?? "", message: str(i.message) ?? "" })));
  if (gasSet) warnings.unshift({ severity: "Error", message: gasSet });
  const withheld = withheldFigures(gases, rebreather, gasSet);
  const figure = (v: unknown) => (withheld ? null : num(v));
  return {
    runtimeMin: figure(summary.totalRuntimeMin),
    ttsMin: figure(summary.ttsMin),
    firstStopM: figure(summary.firstStopDepthM),
    cnsPercent: figure(summary.cnsPercent),
    ...(withheld ? { figuresWithheld: `No figures: ${withheld}` } : {}),
    warnings: warnings.slice(0, 20),
  };
}

async function readBasis(ctx: ToolContext): Promise<PlanningBasis> {
  const db = ctx.services.db;
  const user = await db.selectFrom("users").select("preferences").where("id", "=", ctx.userId).executeTakeFirst();
  let stored: unknown = null;
  try {
    stored = user ? asRecord(JSON.parse(user.preferences)).plannerDefaults : null;
  } catch {
    stored = null;
  }
  // The plans the diver's planner holds: their own, and those of their courses.
  const rows = await db
    .selectFrom("plans")
    .innerJoin("plan_members", "plan_members.plan_id", "plans.id")
    .select(["plans.id", "plans.payload", "plan_members.role", "plan_members.settings"])
    .where("plan_members.user_id", "=", ctx.userId)
    .execute();
  const courses = await coursesOfPlans(db, rows.map((r) => r.id));
  const plans: PlanRecord[] = [];
  for (const row of rows) {
    if ((row.role !== "owner" && !courses.has(row.id)) || row.payload === null) continue;
    let read: PlanRecord | null = null;
    try {
      read = readPlanPayload(JSON.parse(row.payload));
    } catch {
      read = null;
    }
    if (!read) continue;
    let settings: unknown = null;
    try {
      settings = row.settings === null ? null : JSON.parse(row.settings);
    } catch {
      settings = null;
    }
    plans.push(row.role === "owner" ? read : withMemberSettings(read, settings));
  }
  return { defaults: readPlannerDefaults(stored), plans };
}

const planningBasis = (ctx: ToolContext): Promise<PlanningBasis> => (ctx.memo.basis ??= readBasis(ctx));

const proposalArgs = z.strictObject({
  name: optional(z.string().max(200)),
  date: optional(z.string().regex(/^\d{4}-\d{2}-\d{2}$/, "write the date as YYYY-MM-DD").describe("YYYY-MM-DD")),
  time: optional(z.string().regex(/^\d{1,2}:\d{2}$/, "write the time as HH:MM").describe("HH:MM")),
  location: optional(z.string().max(200)),
  levels: z
    .array(z.strictObject({ depth: depth("depth"), bottomTime: minutes("bottom time"), label: optional(z.string().max(100)) }))
    .min(1)
    .max(10),
  gases: z
    .array(
      z
        .strictObject({
          o2: z.number().min(1).max(100).describe("oxygen, percent"),
          he: percent("helium"),
          role: z.enum(Object.keys(PROPOSAL_ROLES) as [string, ...string[]]),
          switchDepth: optional(z.number().min(0).max(350).describe("switch depth, metres")),
          ppo2Limit: optional(ppo2("ppO₂ limit")),
        })
        .refine((g) => g.o2 + g.he <= 100, "o2 and he add up to more than 100 %"),
    )
    .min(1)
    .max(10),
  gfLow: optional(gf("gradient factor low")),
  gfHigh: optional(gf("gradient factor high")),
  ccr: optional(z.boolean().describe("a closed-circuit rebreather dive")),
});

const createDivePlan = tool(
  "create_dive_plan",
  "Propose a new dive plan to the diver, planned with the diver's own planner settings (algorithm, last stop, rates) exactly as the plan they would get from it.",
  proposalArgs,
  async (args, ctx) => {
    const data = { ...args, gfLow: args.gfLow ?? PROPOSAL_DEFAULT_GF.low, gfHigh: args.gfHigh ?? PROPOSAL_DEFAULT_GF.high };
    const proposal = proposalOf(data);
    const basis = await planningBasis(ctx);
    // The plan the card makes (or would make), planned after the diver's
    // other plans exactly as the planner will plan it.
    const id = ctx.proposalChatId !== null ? proposalPlanId(ctx.proposalChatId, ctx.callId) : `proposal-${randomUUID()}`;
    const plan = proposedPlan(data, { id, defaults: basis.defaults, plans: basis.plans });
    const input = chainedPlanRequest(plan, basis.plans, { zone: ctx.zone });
    const figures = await planDive(ctx, input, plan.gasMixes, proposal.ccr);
    if (ctx.proposalChatId !== null) basis.plans.push(plan);
    return {
      name: proposal.name || null,
      date: proposal.date || null,
      time: proposal.time || null,
      location: proposal.location || null,
      levels: proposal.levels.map((l) => ({ ...l, label: l.label || null })),
      gases: proposal.gases,
      gfLow: proposal.gfLow,
      gfHigh: proposal.gfHigh,
      ccr: proposal.ccr,
      algorithm: decoModelOf(plan.config.algorithm)?.labels.proposal ?? "Bühlmann ZH-L16C",
      ...figures,
    };
  },
);

const variationArgs = z.strictObject({
  gfLow: optional(gf("gradient factor low")),
  gfHigh: optional(gf("gradient factor high")),
  levels: optional(
    z
      .array(z.strictObject({ depth: depth("depth"), bottomTime: minutes("bottom time") }))
      .min(1)
      .max(10)
      .describe("the plan's levels, all of them, in order"),
  ),
  descentSetpoint: optional(setpoint("rebreather descent setpoint")),
  workingSetpoint: optional(setpoint("rebreather working setpoint")),
  decoSetpoint: optional(setpoint("rebreather deco setpoint")),
});

const runPlanVariation = tool(
  "run_plan_variation",
  "Recompute the diver's current plan with changed gradient factors, levels or (on a rebreather) setpoints.",
  variationArgs,
  async (args, ctx) => {
    if (!ctx.planBase) throw new ToolFailure("This chat has no plan to vary.");
    const base = ctx.planBase as unknown as PlanInput;
    const config = asRecord(base.config);
    const rebreather = config.ccrMode === true;
    const setpoints = { descentSetpoint: args.descentSetpoint ?? null, workingSetpoint: args.workingSetpoint ?? null, decoSetpoint: args.decoSetpoint ?? null };
    if (!rebreather && Object.values(setpoints).some((v) => v !== null)) {
      throw new ToolFailure("This plan is an open-circuit plan: setpoints apply only to a rebreather plan.");
    }
    // The plan request carries gradient factors as fractions; the model and the card speak percent.
    const current = (fraction: unknown) => {
      const f = num(fraction);
      return f === null ? null : Math.round(f * 1000) / 10;
    };
    const gfOverridden = args.gfLow != null || args.gfHigh != null;
    const overrides = overridesOf({
      overrides: {
        gfOverridden,
        gfLow: args.gfLow ?? current(config.gfLow),
        gfHigh: args.gfHigh ?? current(config.gfHigh),
        levels: args.levels ?? [],
        ...setpoints,
      },
    });
    const input = varyPlanInput(base, overrides);
    const figures = await planDive(ctx, input, plannerRoles(input), rebreather);
    return { overrides, ...figures };
  },
);

// ---- The gas tools ---------------------------------------------------------------

const gasLimits = tool(
  "gas_limits",
  "Depth limits of a breathing gas: its maximum operating depth, narcotic and density limits, and minimum depth.",
  z.strictObject({
    gas: mixSchema,
    maxPpo2: ppo2("ppO₂ limit"),
    maxEndM: z.number().min(0).max(100).describe("narcotic limit as END, metres"),
    maxDensityGl: z.number().positive().max(20).describe("density limit, g/L"),
    waterType: z.enum(["salt", "fresh", "en13319"]),
  }),
  (args, ctx) => engine(ctx, "tools_mix_limits", { input: args }),
);

const analyzeGasMix = tool(
  "analyze_gas_mix",
  "Analyse a gas mix at a depth: ppO₂, END, EAD, density and its limits.",
  z.strictObject({ mix: mixSchema, depthM: z.number().min(0).max(350).describe("depth, metres"), maxPpo2: ppo2("ppO₂ limit") }),
  (args, ctx) => engine(ctx, "analyze_gas", { input: args }),
);

const findOptimalMix = tool(
  "find_optimal_mix",
  "The best mix for a target depth.",
  z.strictObject({
    targetDepthM: depth("target depth"),
    maxPpo2: ppo2("ppO₂ limit"),
    maxEadM: optional(z.number().min(0).max(100).describe("narcotic limit as EAD, metres; left out, no narcotic limit")),
    maxDensityGl: optional(z.number().positive().max(20).describe("density limit, g/L; left out, no density limit")),
  }),
  (args, ctx) => engine(ctx, "compute_optimal_mix", { input: args }),
);

const calculateBlend = tool(
  "calculate_blend",
  "A partial-pressure blend of a target mix from what the cylinder holds now.",
  z.strictObject({
    current: z.strictObject({ o2Percent: percent("oxygen"), hePercent: percent("helium"), pressureBar: z.number().min(0).max(400).describe("pressure now, bar") }),
    target: mixSchema,
    targetPressureBar: z.number().positive().max(400).describe("fill pressure, bar"),
    cylinderSizeL: optional(z.number().positive().max(100).describe("cylinder size, litres")),
  }),
  (args, ctx) => engine(ctx, "calculate_gas_blend", { input: args }),
);

const checkIcdSwitch = tool(
  "check_icd_switch",
  "Check a gas switch for isobaric counter-diffusion.",
  z.strictObject({ fromGas: mixSchema, toGas: mixSchema, depthM: z.number().min(0).max(350).describe("switch depth, metres") }),
  (args, ctx) => engine(ctx, "icd_check_switch", { input: args, config: null }),
);

const findSafeSwitchGas = tool(
  "find_safe_switch_gas",
  "Find a switch gas free of counter-diffusion risk.",
  z.strictObject({ fromGas: mixSchema, depthM: z.number().min(0).max(350).describe("switch depth, metres") }),
  (args, ctx) => engine(ctx, "icd_find_safe_switch_gas", args),
);

// ---- The caller's own records ----------------------------------------------------

const LIST_LIMIT = 20;
const none = z.strictObject({});

const myPlans = tool("list_my_plans", "The diver's own plans on the account, newest first.", none, async (_args, ctx) => {
  const rows = await ctx.services.db
    .selectFrom("plans")
    .innerJoin("plan_members", "plan_members.plan_id", "plans.id")
    .select(["plans.id", "plans.name", "plans.status", "plans.planned_at"])
    .where("plan_members.user_id", "=", ctx.userId)
    .orderBy("plans.updated_at", "desc")
    .limit(LIST_LIMIT)
    .execute();
  return rows.map((r) => ({ id: r.id, name: r.name, status: r.status, plannedAt: r.planned_at === null ? null : new Date(r.planned_at).toISOString() }));
});

const myDives = tool("list_my_dives", "The diver's own recorded dives, newest first.", none, async (_args, ctx) => {
  const rows = await ctx.services.db
    .selectFrom("dives")
    .select(["id", "dive_number", "start_time", "duration_sec", "max_depth_m", "avg_depth_m", "computer_mode", "cns_percent"])
    .where("user_id", "=", ctx.userId)
    .orderBy("start_time", "desc")
    .limit(LIST_LIMIT)
    .execute();
  return rows.map((d) => ({
    id: d.id,
    diveNumber: d.dive_number,
    start: new Date(d.start_time * 1000).toISOString(),
    durationMin: Math.round(d.duration_sec / 60),
    maxDepthM: d.max_depth_m,
    avgDepthM: d.avg_depth_m,
    mode: d.computer_mode,
    cnsPercent: d.cns_percent,
  }));
});

const myReviews = tool("list_my_reviews", "The diver's own post-dive reviews, newest first.", none, async (_args, ctx) => {
  const rows = await ctx.services.db
    .selectFrom("post_dive_reviews")
    .select(["plan_id", "body", "updated_at"])
    .where("user_id", "=", ctx.userId)
    .orderBy("updated_at", "desc")
    .limit(LIST_LIMIT)
    .execute();
  return rows.map((r) => {
    const body = asRecord(JSON.parse(r.body));
    return { planId: r.plan_id, conductScore: body.conductScore ?? null, conductBand: body.conductBand ?? null, triageLevel: body.triageLevel ?? null, updatedAt: new Date(r.updated_at).toISOString() };
  });
});

// This service holds no copy of the handbook, so the card says so and the
// model knows that nothing it says about the app comes from it.
const searchHandbook = tool("search_handbook", "Search the app's handbook.", z.strictObject({ query: z.string().min(1).max(500) }), async () => ({
  found: false,
  passages: [],
}));

const TOOLS: Tool[] = [
  createDivePlan,
  runPlanVariation,
  gasLimits,
  analyzeGasMix,
  findOptimalMix,
  calculateBlend,
  checkIcdSwitch,
  findSafeSwitchGas,
  searchHandbook,
  myPlans,
  myDives,
  myReviews,
];

export const toolSpecs: ToolSpec[] = TOOLS.map((t) => t.spec);

/** "gases[0]: Unrecognized key: \"o2Percent\"; levels: Required", for the model to put right. */
function argumentErrors(error: z.ZodError): string {
  return error.issues
    .slice(0, 10)
    .map((issue) => {
      const path = issue.path.map((p, i) => (typeof p === "number" ? `[${p}]` : `${i > 0 ? "." : ""}${String(p)}`)).join("");
      return `${path || "arguments"}: ${issue.message}`;
    })
    .join("; ");
}

/** Runs one tool call; an unknown tool, arguments that do not match its schema or a failure answer `{error}`. */
export async function runTool(name: string, argsText: string, ctx: ToolCall): Promise<unknown> {
  const found = TOOLS.find((t) => t.spec.function.name === name);
  if (!found) return { error: `No tool named ${name}.` };
  let raw: unknown;
  try {
    raw = JSON.parse(argsText.trim() === "" ? "{}" : argsText);
  } catch {
    return { error: "The tool's arguments were not valid JSON." };
  }
  const parsed = found.args.safeParse(raw);
  if (!parsed.success) return { error: `The arguments do not match the schema of ${name}: ${argumentErrors(parsed.error)}` };
  try {
    return await found.run(parsed.data as never, ctx);
  } catch (err) {
    if (err instanceof ToolFailure) return { error: err.message };
    throw err;
  }
}
