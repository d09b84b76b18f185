// The assistant's tools, run by the service itself: planning and the gas
// tools through the engine pool, and read-only looks at the caller's own
// plans, dives and reviews (every query names the caller; nothing of another
// user is ever reachable). Each tool answers a JSON value that becomes the
// card's data; a failure answers `{error}` so the model can say so.

import type { Services } from "../context";
import type { EnginePool } from "../engine/pool";
import type { ToolSpec } from "./provider";

export interface ToolContext {
  services: Services;
  pool: EnginePool | null;
  userId: string;
  /** The plan request of the chat's plan, when the app sent one. */
  planBase: Record<string, unknown> | null;
}

interface Tool {
  spec: ToolSpec;
  run(args: Record<string, unknown>, ctx: ToolContext): Promise<unknown>;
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
      return JSON.parse(outcome.json) as unknown;
    case "error":
      throw new ToolFailure(outcome.message);
    case "failed":
      throw new ToolFailure(outcome.message);
    case "timeout":
      throw new ToolFailure("The planner took too long to answer.");
  }
}

const object = (properties: Record<string, unknown>, required: string[] = []) => ({ type: "object", properties, required });
const number = (description: string) => ({ type: "number", description });
const gasMix = object({ o2Percent: number("oxygen %"), hePercent: number("helium %") }, ["o2Percent", "hePercent"]);

/** A tool that hands its arguments to one engine command as they are. */
function engineTool(name: string, command: string, description: string, parameters: Record<string, unknown>, wrap = false): Tool {
  return {
    spec: { type: "function", function: { name, description, parameters } },
    run: (args, ctx) => engine(ctx, command, wrap ? { input: args, config: null } : args),
  };
}

const ROLES: Record<string, string> = {
  bottom: "BottomGas",
  deco: "DecoGas",
  travel: "TravelGas",
  ccr_diluent: "CcrDiluent",
  offboard_diluent: "CcrDiluent",
  oc_bailout: "OcBailout",
  diluent_bailout: "DiluentBailout",
  ccr_oxygen: "CcrOxygen",
};

function summaryOf(result: unknown) {
  const r = asRecord(result);
  const summary = asRecord(r.summary);
  const warnings = Array.isArray(r.warnings) ? r.warnings.map(asRecord) : [];
  return {
    runtimeMin: num(summary.totalRuntimeMin),
    ttsMin: num(summary.ttsMin),
    firstStopM: num(summary.firstStopDepthM),
    cnsPercent: num(summary.cnsPercent),
    warnings: warnings.slice(0, 20).map((w) => ({ severity: str(w.severity) ?? "Info", message: str(w.message) ?? "" })),
  };
}

const createDivePlan: Tool = {
  spec: {
    type: "function",
    function: {
      name: "create_dive_plan",
      description: "Plan a new dive on Bühlmann ZH-L16C with gradient factors and propose it to the diver as a plan.",
      parameters: object(
        {
          name: { type: "string" },
          date: { type: "string", description: "YYYY-MM-DD" },
          time: { type: "string", description: "HH:MM" },
          location: { type: "string" },
          levels: { type: "array", items: object({ depth: number("metres"), bottomTime: number("minutes"), label: { type: "string" } }, ["depth", "bottomTime"]) },
          gases: {
            type: "array",
            items: object(
              { o2: number("oxygen %"), he: number("helium %"), role: { type: "string", enum: Object.keys(ROLES) }, switchDepth: number("metres"), ppo2Limit: number("bar") },
              ["o2", "he"],
            ),
          },
          gfLow: number("percent"),
          gfHigh: number("percent"),
          ccr: { type: "boolean" },
        },
        ["levels", "gases"],
      ),
    },
  },
  async run(args, ctx) {
    const levels = (Array.isArray(args.levels) ? args.levels : []).map(asRecord).map((l) => ({
      depth: num(l.depth) ?? 0,
      bottomTime: num(l.bottomTime) ?? 0,
      label: str(l.label),
    }));
    const gases = (Array.isArray(args.gases) ? args.gases : []).map(asRecord).map((g) => ({
      o2: num(g.o2) ?? 21,
      he: num(g.he) ?? 0,
      role: typeof g.role === "string" && g.role in ROLES ? g.role : "bottom",
      switchDepth: num(g.switchDepth),
      ppo2Limit: num(g.ppo2Limit),
    }));
    const gfLow = num(args.gfLow) ?? 40;
    const gfHigh = num(args.gfHigh) ?? 70;
    const ccr = args.ccr === true;
    const input = {
      levels: levels.map((l) => ({ depthM: l.depth, bottomTimeMin: l.bottomTime })),
      gases: gases.map((g) => ({ o2Percent: g.o2, hePercent: g.he, useType: ROLES[g.role], switchDepthM: g.switchDepth, maxPpo2: g.ppo2Limit })),
      // The engine reads gradient factors as fractions; the model and the app speak percent.
      config: {
        algorithm: "Buhlmann",
        gfLow: gfLow / 100,
        gfHigh: gfHigh / 100,
        ccrMode: ccr,
        // A rebreather dives on the app's default setpoints: 0.7 bar from the surface, 1.3 bar from the deepest level.
        ccrSetpoints: ccr
          ? [
              { ppo2Bar: 0.7, switch: { type: "atDepth", value: 0 } },
              { ppo2Bar: 1.3, switch: { type: "atDepth", value: Math.max(0, ...levels.map((l) => l.depth)) } },
            ]
          : [],
        waterType: "Salt",
        altitudeM: 0,
        includeTissues: false,
      },
    };
    const result = await engine(ctx, "plan_dive", { input });
    const s = summaryOf(result);
    return {
      name: str(args.name),
      date: str(args.date),
      time: str(args.time),
      location: str(args.location),
      levels,
      gases,
      gfLow,
      gfHigh,
      ccr,
      algorithm: "Bühlmann ZH-L16C",
      runtimeMin: s.runtimeMin,
      ttsMin: s.ttsMin,
    };
  },
};

const runPlanVariation: Tool = {
  spec: {
    type: "function",
    function: {
      name: "run_plan_variation",
      description: "Recompute the diver's current plan with changed gradient factors, levels or setpoints.",
      parameters: object({
        gfLow: number("percent"),
        gfHigh: number("percent"),
        levels: { type: "array", items: object({ depth: number("metres"), bottomTime: number("minutes") }, ["depth", "bottomTime"]) },
        descentSetpoint: number("bar"),
        workingSetpoint: number("bar"),
        decoSetpoint: number("bar"),
      }),
    },
  },
  async run(args, ctx) {
    if (!ctx.planBase) throw new ToolFailure("This chat has no plan to vary.");
    const base = ctx.planBase;
    const config = { ...asRecord(base.config) };
    // The plan request carries gradient factors as fractions; the model and the card speak percent.
    const gfLow = num(args.gfLow);
    const gfHigh = num(args.gfHigh);
    const gfOverridden = gfLow !== null || gfHigh !== null;
    if (gfLow !== null) config.gfLow = gfLow / 100;
    if (gfHigh !== null) config.gfHigh = gfHigh / 100;
    const percent = (fraction: unknown) => {
      const f = num(fraction);
      return f === null ? null : Math.round(f * 1000) / 10;
    };
    const levels = (Array.isArray(args.levels) ? args.levels : []).map(asRecord).map((l) => ({ depth: num(l.depth) ?? 0, bottomTime: num(l.bottomTime) ?? 0 }));
    const input: Record<string, unknown> = { ...base, config };
    if (levels.length > 0) input.levels = levels.map((l) => ({ depthM: l.depth, bottomTimeMin: l.bottomTime }));
    const setpoints = { descent: num(args.descentSetpoint), working: num(args.workingSetpoint), deco: num(args.decoSetpoint) };
    const result = await engine(ctx, "plan_dive", { input });
    return {
      overrides: {
        gfOverridden,
        gfLow: percent(config.gfLow),
        gfHigh: percent(config.gfHigh),
        levels,
        descentSetpoint: setpoints.descent,
        workingSetpoint: setpoints.working,
        decoSetpoint: setpoints.deco,
      },
      ...summaryOf(result),
    };
  },
};

const LIST_LIMIT = 20;

const myPlans: Tool = {
  spec: { type: "function", function: { name: "list_my_plans", description: "The diver's own plans on the account, newest first.", parameters: object({}) } },
  async run(_args, ctx) {
    const rows = await ctx.services.db
      .selectFrom("plans")
      .innerJoin("plan_members", "plan_members.plan_id", "plans.id")
      .select(["plans.id", "plans.name", "plans.status", "plans.planned_at"])
      .where("plan_members.user_id", "=", ctx.userId)
      .orderBy("plans.updated_at", "desc")
      .limit(LIST_LIMIT)
      .execute();
    return rows.map((r) => ({ id: r.id, name: r.name, status: r.status, plannedAt: r.planned_at === null ? null : new Date(r.planned_at).toISOString() }));
  },
};

const myDives: Tool = {
  spec: { type: "function", function: { name: "list_my_dives", description: "The diver's own recorded dives, newest first.", parameters: object({}) } },
  async run(_args, ctx) {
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
  },
};

const myReviews: Tool = {
  spec: { type: "function", function: { name: "list_my_reviews", description: "The diver's own post-dive reviews, newest first.", parameters: object({}) } },
  async run(_args, ctx) {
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
  },
};

// This service holds no copy of the handbook, so the card says so and the
// model knows that nothing it says about the app comes from it.
const searchHandbook: Tool = {
  spec: { type: "function", function: { name: "search_handbook", description: "Search the app's handbook.", parameters: object({ query: { type: "string" } }, ["query"]) } },
  run: async () => ({ found: false, passages: [] }),
};

const TOOLS: Tool[] = [
  createDivePlan,
  runPlanVariation,
  engineTool("gas_limits", "tools_mix_limits", "Depth and ppO₂ limits of a breathing gas.", object({ o2Percent: number("oxygen %"), hePercent: number("helium %") }, ["o2Percent", "hePercent"])),
  engineTool("analyze_gas_mix", "analyze_gas", "Analyse a gas mix: MOD, END, density, limits.", object({ mix: gasMix }, ["mix"])),
  engineTool("find_optimal_mix", "compute_optimal_mix", "The best mix for a target depth.", object({ targetDepthM: number("metres") }, ["targetDepthM"])),
  engineTool("calculate_blend", "calculate_gas_blend", "A partial-pressure blend of a target mix.", object({ target: gasMix }, ["target"])),
  engineTool("check_icd_switch", "icd_check_switch", "Check a gas switch for isobaric counter-diffusion.", object({ fromGas: gasMix, toGas: gasMix, depthM: number("metres") }, ["fromGas", "toGas", "depthM"]), true),
  engineTool("find_safe_switch_gas", "icd_find_safe_switch_gas", "Find a switch gas free of counter-diffusion risk.", object({ fromGas: gasMix, depthM: number("metres") }, ["fromGas", "depthM"])),
  searchHandbook,
  myPlans,
  myDives,
  myReviews,
];

export const toolSpecs: ToolSpec[] = TOOLS.map((t) => t.spec);

/** Runs one tool call; an unknown tool, unreadable arguments or a failure answer `{error}`. */
export async function runTool(name: string, argsText: string, ctx: ToolContext): Promise<unknown> {
  const tool = TOOLS.find((t) => t.spec.function.name === name);
  if (!tool) return { error: `No tool named ${name}.` };
  let args: Record<string, unknown>;
  try {
    args = asRecord(JSON.parse(argsText || "{}"));
  } catch {
    return { error: "The tool's arguments were not valid JSON." };
  }
  try {
    return await tool.run(args, ctx);
  } catch (err) {
    if (err instanceof ToolFailure) return { error: err.message };
    throw err;
  }
}
