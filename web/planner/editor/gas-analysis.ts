// The circuit blocks of a gas card: one per breathing circuit the gas serves
// (none for the oxygen cylinder), each analysed at the gas's depth of
// interest, and the findings of a gas merged across its blocks.

import type { EngineResult, Issue, PlannerGasMix } from "@quorvane/contract";
import { callEngine } from "../../kit/platform/engine";
import { cylinderSetOf, effectiveLoopLimits, effectiveOcLimits, gasCircuits } from "@quorvane/contract";
import type { GasFindings } from "../results/warnings";
import { isAlwaysActive, isOxygenRole } from "./gas-model";

export type GasAnalysis = EngineResult<"analyze_gas">;

/** Where the analysis of a block looks at the gas. */
export type DepthOfInterest =
  | { kind: "max"; depthM: number | null }
  | { kind: "switch" | "drop"; depthM: number }
  /** The gas's MOD, found by a first analysis at the plan's deepest depth. */
  | { kind: "mod" };

export interface CircuitBlockSpec {
  circuit: "oc" | "loop";
  title: "Open circuit" | "Diluent loop";
  limitBar: number;
  depth: DepthOfInterest;
}

export const DEPTH_LABELS: Record<DepthOfInterest["kind"], string> = {
  max: "Max depth",
  switch: "Switch depth",
  drop: "Drop depth",
  mod: "MOD",
};

const positive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

/** The blocks of a gas and where each looks, for a plan whose deepest depth is known or not. */
export function circuitBlocks(gas: PlannerGasMix, deepestM: number | null): CircuitBlockSpec[] {
  if (isOxygenRole(gas.useType)) return [];
  const circuits = gasCircuits(gas);
  const mount = cylinderSetOf(gas).mount;
  const always = isAlwaysActive({ useType: gas.useType, mount });
  const blocks: CircuitBlockSpec[] = [];
  const add = (circuit: "oc" | "loop", limitBar: number, switchDepthM: number | null | undefined) => {
    let depth: DepthOfInterest;
    const drop = mount === "drop" && positive(gas.dropDepthM) ? gas.dropDepthM : null;
    const own = positive(switchDepthM) ? switchDepthM : null;
    if (always) depth = { kind: "max", depthM: deepestM };
    else if (own !== null || drop !== null) {
      const useDrop = drop !== null && (own === null || drop < own);
      const at = useDrop ? drop : own!;
      depth = { kind: useDrop ? "drop" : "switch", depthM: deepestM !== null ? Math.min(at, deepestM) : at };
    } else depth = { kind: "mod" };
    blocks.push({ circuit, title: circuit === "oc" ? "Open circuit" : "Diluent loop", limitBar, depth });
  };
  if (circuits.oc) {
    const l = effectiveOcLimits(gas);
    add("oc", l.maxPpO2Bar, l.switchDepthM);
  }
  if (circuits.loop) {
    const l = effectiveLoopLimits(gas);
    add("loop", l.maxPpO2Bar, l.switchDepthM);
  }
  return blocks;
}

export interface AnalysisEnvironment {
  waterType: "salt" | "fresh";
  altitudeM: number;
}

export interface BlockAnalysis {
  spec: CircuitBlockSpec;
  /** The depth the figures are for (null when there is none to look at). */
  depthM: number | null;
  analysis: GasAnalysis | null;
  /** The MOD the first of two analyses found (for the rule line of a MOD block). */
  modAnalysis: GasAnalysis | null;
}

/** The depth a MOD block is analysed at, from the first analysis at the deepest depth. */
export function modDepth(first: Pick<GasAnalysis, "modM" | "modAboveSurface">, deepestM: number | null): number {
  if (first.modAboveSurface) return 0;
  const mod = first.modM;
  if (mod === null || mod === undefined || !Number.isFinite(mod)) return deepestM ?? 0;
  return deepestM !== null ? Math.min(mod, deepestM) : mod;
}

export type Analyse = (depthM: number, limitBar: number) => Promise<GasAnalysis>;

/** The engine's analysis of a mix in the plan's water and altitude. */
export function engineAnalyser(gas: Pick<PlannerGasMix, "o2" | "he">, env: AnalysisEnvironment): Analyse {
  return (depthM, limitBar) =>
    callEngine("analyze_gas", {
      input: {
        mix: { o2Percent: gas.o2, hePercent: gas.he },
        depthM,
        maxPpo2: limitBar,
        waterType: env.waterType,
        altitudeM: env.altitudeM,
      },
    });
}

/** Analyses one block: once at its depth, or twice for a MOD block (the second at the MOD found). */
export async function analyseBlock(spec: CircuitBlockSpec, deepestM: number | null, analyse: Analyse): Promise<BlockAnalysis> {
  const { depth } = spec;
  if (depth.kind === "mod") {
    const first = await analyse(deepestM ?? 0, spec.limitBar);
    const at = modDepth(first, deepestM);
    return { spec, depthM: at, analysis: await analyse(at, spec.limitBar), modAnalysis: first };
  }
  if (depth.depthM === null) return { spec, depthM: null, analysis: null, modAnalysis: null };
  return { spec, depthM: depth.depthM, analysis: await analyse(depth.depthM, spec.limitBar), modAnalysis: null };
}

export interface MergedFindings {
  warnings: Issue[];
  notes: Issue[];
}

/**
 * A gas's findings across its blocks: each prefixed with its block's title
 * when the gas has two, duplicates dropped, Info as notes and the rest as
 * warnings.
 */
export function mergeBlockFindings(blocks: readonly Pick<BlockAnalysis, "spec" | "analysis">[]): MergedFindings {
  const prefix = blocks.length > 1;
  const seen = new Set<string>();
  const out: MergedFindings = { warnings: [], notes: [] };
  for (const b of blocks) {
    for (const w of b.analysis?.warnings ?? []) {
      const message = prefix ? `${b.spec.title}: ${w.message}` : w.message;
      if (seen.has(message)) continue;
      seen.add(message);
      (w.severity === "Info" ? out.notes : out.warnings).push({ severity: w.severity, code: w.code, message });
    }
  }
  return out;
}

/** A gas's findings for the planner's warnings list, each prefixed with the gas's name. */
export function gasFindingsOf(gas: Pick<PlannerGasMix, "name" | "o2" | "he">, merged: MergedFindings): GasFindings {
  return {
    o2: gas.o2,
    he: gas.he,
    warnings: [...merged.warnings, ...merged.notes].map((w) => ({ ...w, message: `${gas.name}: ${w.message}` })),
  };
}
