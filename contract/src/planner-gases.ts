// A plan's gases: which breathing circuits each serves, its effective limits
// per circuit, its cylinders, colours and role defaults.

import type { CircuitLimits, CylinderMount, CylinderSet, GasRole, PlannerGasMix } from "./plan-record";
import { cylinderMounts } from "./plan-record";

export const GAS_PALETTE = ["#4a9eca", "#64c88c", "#d4b832", "#e8954a", "#e07878"] as const;

/** The loop limit of an oxygen cylinder, whatever the record says. */
export const OXYGEN_LOOP_PPO2_BAR = 1.6;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const positive = (v: unknown): v is number => finite(v) && v > 0;

/** The oxygen limit a role starts with when it is chosen in the gas editor. */
export function roleDefaultMaxPpO2(role: string | undefined): number {
  switch (role) {
    case "Travel Gas":
      return 1.5;
    case "Deco Gas":
    case "CCR Oxygen":
      return 1.6;
    case "Onboard Diluent":
    case "Offboard Diluent":
      return 1.1;
    default:
      return 1.4;
  }
}

export interface Circuits {
  oc: boolean;
  loop: boolean;
}

/** Which breathing circuits a gas serves. */
export function gasCircuits(gas: PlannerGasMix): Circuits {
  const role = gas.useType;
  const config = gas.cylinderConfig ?? undefined;
  if (role === "Diluent + Bailout" || config === "diluent-bailout") return { oc: true, loop: true };
  if (role === "CCR Oxygen") return { oc: false, loop: true };
  if (
    role === "Onboard Diluent" ||
    role === "Offboard Diluent" ||
    config === "onboard-diluent" ||
    config === "offboard-diluent" ||
    (!role && gas.cylinders?.mount === "onboard")
  ) {
    return { oc: false, loop: true };
  }
  return { oc: true, loop: false };
}

function smallerPositive(a: unknown, b: unknown): number | null {
  const values = [a, b].filter(positive);
  return values.length > 0 ? Math.min(...values) : null;
}

function firstFinite(...values: unknown[]): number | null {
  for (const v of values) if (finite(v)) return v;
  return null;
}

/** The members of a gas record its circuit limits come from. */
export type GasLimitSource = Pick<
  PlannerGasMix,
  "limitsOc" | "limitsCcr" | "maxPpO2" | "ocMaxPpO2" | "ccMaxPpO2" | "ocDepthLimitM" | "ccDepthLimitM" | "switchDepth"
> & { useType?: string | null };

/** A gas's open-circuit limits, from its own record or from the older keys. */
export function effectiveOcLimits(gas: GasLimitSource): CircuitLimits {
  if (gas.limitsOc) return gas.limitsOc;
  return {
    maxPpO2Bar: firstFinite(gas.ocMaxPpO2, gas.maxPpO2) ?? 1.4,
    switchDepthM: smallerPositive(gas.ocDepthLimitM, gas.switchDepth),
  };
}

/** A gas's limits on the loop, from its own record or from the older keys. */
export function effectiveLoopLimits(gas: GasLimitSource): CircuitLimits {
  const own: CircuitLimits = gas.limitsCcr ?? {
    maxPpO2Bar:
      (gas.useType === "Diluent + Bailout" ? firstFinite(gas.ccMaxPpO2, gas.maxPpO2) : firstFinite(gas.maxPpO2)) ?? 1.1,
    switchDepthM: smallerPositive(gas.ccDepthLimitM, gas.switchDepth),
  };
  return gas.useType === "CCR Oxygen" ? { ...own, maxPpO2Bar: OXYGEN_LOOP_PPO2_BAR } : own;
}

/** The colour of a new gas: the first palette colour the plan does not use yet. */
export function nextGasColor(gases: readonly Pick<PlannerGasMix, "color">[]): string {
  const used = new Set(gases.map((g) => (g.color ?? "").toLowerCase()).filter((c) => c !== ""));
  const free = GAS_PALETTE.find((c) => !used.has(c));
  return free ?? GAS_PALETTE[used.size % GAS_PALETTE.length]!;
}

/** The id of a new gas or level: the largest id plus 1. */
export function nextId(items: readonly { id: number }[]): number {
  return items.reduce((max, i) => (finite(i.id) && i.id > max ? i.id : max), 0) + 1;
}

const MOUNT_BY_CONFIG: Record<string, CylinderMount> = {
  "single-tank": "back",
  "backmount-double": "back",
  sidemount: "sidemount",
  "stage-tank": "sling",
  "offboard-diluent": "sling",
  "oc-bailout": "sling",
  "diluent-bailout": "sling",
  "drop-tank": "drop",
  "onboard-diluent": "onboard",
};

const ROLE_BY_CONFIG: Record<string, GasRole> = {
  "onboard-diluent": "Onboard Diluent",
  "offboard-diluent": "Offboard Diluent",
  "oc-bailout": "OC Bailout",
  "diluent-bailout": "Diluent + Bailout",
};

const FLAT_CYLINDER_KEYS = ["tankSize", "quantity", "workingPressure", "cylinderType", "cylinderConfig"] as const;

function mountByRole(role: string | undefined): CylinderMount {
  if (role === "Onboard Diluent" || role === "CCR Oxygen") return "onboard";
  if (!role || role === "Bottom Gas") return "back";
  return "sling";
}

function isMount(value: unknown): value is CylinderMount {
  return typeof value === "string" && (cylinderMounts as readonly string[]).includes(value);
}

/** A gas's cylinders, read from its own description or from the older flat keys. */
export function cylinderSetOf(gas: PlannerGasMix): CylinderSet {
  const c = gas.cylinders;
  if (c) {
    return {
      ...(positive(c.sizeL) ? { sizeL: c.sizeL } : {}),
      count: finite(c.count) ? Math.max(1, Math.round(c.count)) : 1,
      ...(positive(c.workingPressureBar) ? { workingPressureBar: c.workingPressureBar } : {}),
      mount: isMount(c.mount) ? c.mount : mountByRole(gas.useType),
    };
  }
  const config = gas.cylinderConfig ?? "";
  const type = gas.cylinderType ?? "";
  const mount =
    MOUNT_BY_CONFIG[config] ?? (type === "Sidemount" ? "sidemount" : type === "Stage" ? "sling" : mountByRole(gas.useType));
  const quantity = finite(gas.quantity) ? Math.max(1, Math.round(gas.quantity)) : 1;
  const pair = config === "backmount-double" || config === "sidemount" ? 2 : 1;
  return {
    ...(positive(gas.tankSize) ? { sizeL: gas.tankSize } : {}),
    count: Math.max(quantity, pair),
    ...(positive(gas.workingPressure) ? { workingPressureBar: gas.workingPressure } : {}),
    mount,
  };
}

/**
 * A gas as this version stores it: a record with the older flat cylinder keys
 * is rewritten once into `cylinders` (taking its role from the old cylinder
 * configuration when it has none); any other gas is returned as it is.
 */
export function normaliseGasMix(gas: PlannerGasMix): PlannerGasMix {
  if (!FLAT_CYLINDER_KEYS.some((k) => k in gas)) return gas;
  const rewritten: PlannerGasMix = { ...gas, cylinders: cylinderSetOf(gas) };
  if (!gas.useType && gas.cylinderConfig && ROLE_BY_CONFIG[gas.cylinderConfig]) {
    rewritten.useType = ROLE_BY_CONFIG[gas.cylinderConfig];
  }
  for (const k of FLAT_CYLINDER_KEYS) delete rewritten[k];
  return rewritten;
}
