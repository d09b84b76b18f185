// The gas editor's rules and the gas cards' order: where a new gas starts,
// which mounts and roles a diver may choose, how a mount or a role change
// carries the other along, and what a saved gas looks like.

import type { CylinderMount, GasRole, PlannerGasMix } from "@quorvane/contract";
import { formatNumber, type NumberRule } from "../../kit/form/number-field";
import {
  MAX_PPO2_LIMIT_BAR,
  MIN_PPO2_LIMIT_BAR,
  cylinderSetOf,
  effectiveLoopLimits,
  effectiveOcLimits,
  gasCircuits,
  nextGasColor,
  OXYGEN_LOOP_PPO2_BAR,
  roleDefaultMaxPpO2,
  type Circuits,
} from "@quorvane/contract";

/** The loop limit a new diluent starts with. */
export const DEFAULT_LOOP_PPO2_BAR = 1.1;

/**
 * A gas's oxygen limit, on either circuit, as the planner accepts it. A limit
 * out of range (16 typed for 1.6) is refused with the number as typed, and
 * stays for the diver to mend rather than becoming 1.65.
 */
export const PPO2_LIMIT_RULE: NumberRule = {
  min: MIN_PPO2_LIMIT_BAR,
  max: MAX_PPO2_LIMIT_BAR,
  rangeText: (value) =>
    `A ppO₂ limit must be between ${MIN_PPO2_LIMIT_BAR} and ${MAX_PPO2_LIMIT_BAR} bar. It is ${formatNumber(value)} bar.`,
};

/** What the editor knows of the plan a gas belongs to. */
export interface GasPlanContext {
  ccr: boolean;
  gases: readonly PlannerGasMix[];
  /** The plan's deepest depth, when known. */
  deepestM: number | null;
}

/** The gas being edited, as the editor's fields hold it. */
export interface GasDraft {
  /** The gas's id when editing, null for a new gas. */
  id: number | null;
  name: string;
  color: string;
  o2: number;
  he: number;
  mount: CylinderMount;
  role: GasRole;
  sizeL: number;
  quantity: number;
  workingPressureBar: number;
  /** The depth the mix calculator aims at. */
  targetDepthM: number;
  ocPpo2: number;
  ocSwitchDepthM: number | null;
  loopPpo2: number;
  loopSwitchDepthM: number | null;
  dropDepthM: number | null;
}

export const isOxygenRole = (role: string | null | undefined) => role === "CCR Oxygen";

export function circuitsOfRole(role: GasRole): Circuits {
  return gasCircuits({ id: 0, name: "", o2: 0, he: 0, color: "", useType: role });
}

/** Whether any other gas of the plan sits on the back (or as sidemounts). */
function hasBackGas(gases: readonly PlannerGasMix[], exceptId: number | null): boolean {
  return gases.some((g) => g.id !== exceptId && ["back", "sidemount"].includes(cylinderSetOf(g).mount));
}

/** The role a gas takes when it starts on (or is given) a mount. */
function startingRole(ccr: boolean, mount: CylinderMount): GasRole {
  if (mount === "back" || mount === "sidemount") return "Bottom Gas";
  if (!ccr) return "Deco Gas";
  if (mount === "onboard") return "Onboard Diluent";
  return mount === "drop" ? "OC Bailout" : "Offboard Diluent";
}

export function newGasDraft(ctx: GasPlanContext): GasDraft {
  const mount: CylinderMount = ctx.ccr ? "onboard" : hasBackGas(ctx.gases, null) ? "sling" : "back";
  const role = startingRole(ctx.ccr, mount);
  return {
    id: null,
    name: "",
    color: nextGasColor(ctx.gases),
    o2: 21,
    he: 0,
    mount,
    role,
    sizeL: ctx.ccr && mount === "onboard" ? 3 : 11.1,
    quantity: 1,
    workingPressureBar: 200,
    targetDepthM: ctx.deepestM ?? 0,
    ocPpo2: roleDefaultMaxPpO2(role),
    ocSwitchDepthM: null,
    loopPpo2: isOxygenRole(role) ? OXYGEN_LOOP_PPO2_BAR : DEFAULT_LOOP_PPO2_BAR,
    loopSwitchDepthM: null,
    dropDepthM: null,
  };
}

/** An existing gas in the editor's fields. */
export function draftOfGas(gas: PlannerGasMix, ctx: GasPlanContext): GasDraft {
  const cylinders = cylinderSetOf(gas);
  const role = normalisedRole(ctx.ccr, cylinders.mount, (gas.useType as GasRole | undefined) ?? startingRole(ctx.ccr, cylinders.mount));
  const oc = effectiveOcLimits(gas);
  const loop = effectiveLoopLimits(gas);
  return {
    id: gas.id,
    name: gas.name,
    color: gas.color,
    o2: gas.o2,
    he: gas.he,
    mount: cylinders.mount,
    role,
    sizeL: cylinders.sizeL ?? 0,
    quantity: cylinders.count,
    workingPressureBar: cylinders.workingPressureBar ?? 0,
    targetDepthM: ctx.deepestM ?? 0,
    ocPpo2: oc.maxPpO2Bar,
    ocSwitchDepthM: oc.switchDepthM ?? null,
    loopPpo2: loop.maxPpO2Bar,
    loopSwitchDepthM: loop.switchDepthM ?? null,
    dropDepthM: gas.dropDepthM ?? null,
  };
}

export interface Choice<T extends string> {
  value: T;
  label: string;
}

/** The back mount's name for a number of cylinders. */
export function backMountLabel(quantity: number): string {
  if (quantity <= 1) return "Single";
  if (quantity === 2) return "Backmount Double";
  return `Backmount × ${quantity}`;
}

export function mountChoices(ctx: GasPlanContext, draft: Pick<GasDraft, "id" | "mount" | "quantity">): Choice<CylinderMount>[] {
  const stage: Choice<CylinderMount> = { value: "sling", label: "Stage Tank" };
  const drop: Choice<CylinderMount> = { value: "drop", label: "Drop Tank" };
  let choices: Choice<CylinderMount>[];
  if (ctx.ccr) choices = [{ value: "onboard", label: "Onboard" }, stage, drop];
  else if (hasBackGas(ctx.gases, draft.id)) choices = [stage, drop];
  else
    choices = [
      { value: "back", label: backMountLabel(Math.round(draft.quantity)) },
      { value: "sidemount", label: "Sidemount" },
      stage,
      drop,
    ];
  // A gas stored on a mount this plan would not offer keeps it until the diver picks another.
  if (!choices.some((c) => c.value === draft.mount)) choices.push({ value: draft.mount, label: mountName(draft.mount) });
  return choices;
}

function mountName(mount: CylinderMount): string {
  switch (mount) {
    case "back":
      return "Backmount";
    case "sidemount":
      return "Sidemount";
    case "sling":
      return "Stage Tank";
    case "drop":
      return "Drop Tank";
    case "onboard":
      return "Onboard";
  }
}

const SLING_CCR_ROLES: Choice<GasRole>[] = [
  { value: "Offboard Diluent", label: "Offboard Diluent" },
  { value: "OC Bailout", label: "Bailout" },
  { value: "Diluent + Bailout", label: "Diluent + Bailout" },
  { value: "CCR Oxygen", label: "CCR Oxygen" },
];
const OTHER_ROLES: Choice<GasRole>[] = [
  { value: "Bottom Gas", label: "Bottom Gas" },
  { value: "Travel Gas", label: "Travel Gas" },
  { value: "Deco Gas", label: "Deco Gas" },
];

/** The roles a cylinder on a mount may take (one choice means the role is fixed). */
export function roleChoices(ccr: boolean, mount: CylinderMount): Choice<GasRole>[] {
  if (ccr) {
    if (mount === "onboard")
      return [
        { value: "Onboard Diluent", label: "Onboard Diluent" },
        { value: "CCR Oxygen", label: "Onboard Oxygen" },
      ];
    if (mount === "sling") return SLING_CCR_ROLES;
    if (mount === "drop") return [{ value: "OC Bailout", label: "Bailout" }];
    return OTHER_ROLES;
  }
  if (mount === "back" || mount === "sidemount") return [{ value: "Bottom Gas", label: "Back Gas" }];
  if (mount === "sling" || mount === "drop")
    return [
      { value: "Travel Gas", label: "Travel Gas" },
      { value: "Deco Gas", label: "Deco Gas" },
    ];
  return OTHER_ROLES;
}

/** The role a gas keeps or takes on a mount. */
export function normalisedRole(ccr: boolean, mount: CylinderMount, role: GasRole): GasRole {
  const choices = roleChoices(ccr, mount);
  if (choices.some((c) => c.value === role)) return role;
  if (ccr) {
    if (mount === "onboard") return "Onboard Diluent";
    if (mount === "drop") return "OC Bailout";
    if (mount === "sling") return "Offboard Diluent";
  } else if (mount === "sling" || mount === "drop") {
    // A bottom gas carried as a stage is breathed on the way down.
    return "Travel Gas";
  }
  return choices[0]!.value;
}

/** The draft with a role chosen: its open-circuit limit goes to the role's default. */
export function withRole(draft: GasDraft, role: GasRole): GasDraft {
  return {
    ...draft,
    role,
    ocPpo2: roleDefaultMaxPpO2(role),
    loopPpo2: isOxygenRole(role) ? OXYGEN_LOOP_PPO2_BAR : draft.loopPpo2,
  };
}

/** The draft moved to another mount, with the role (and a sidemount pair) that goes with it. */
export function withMount(draft: GasDraft, mount: CylinderMount, ccr: boolean): GasDraft {
  const role = normalisedRole(ccr, mount, draft.role);
  const moved = { ...draft, mount, quantity: mount === "sidemount" ? Math.max(2, draft.quantity) : draft.quantity };
  return role === draft.role ? moved : withRole(moved, role);
}

/**
 * Leaving the mix step of a new open-circuit stage or drop cylinder: a mix
 * richer than the bottom gas is a deco gas, anything else a travel gas.
 */
export function roleAfterMix(draft: GasDraft, ctx: GasPlanContext): GasDraft {
  if (draft.id !== null || ctx.ccr || (draft.mount !== "sling" && draft.mount !== "drop")) return draft;
  const bottom = ctx.gases.find((g) => g.useType === "Bottom Gas");
  const role: GasRole = !bottom || draft.o2 > bottom.o2 ? "Deco Gas" : "Travel Gas";
  return withRole(draft, role);
}

/** The steps of the editor for the gas as it stands. */
export function gasEditorSteps(role: GasRole): string[] {
  const c = circuitsOfRole(role);
  return [
    "Gas Mix",
    "Cylinder & Role",
    ...(c.loop ? ["CCR Gas Limits"] : []),
    ...(c.oc ? ["OC Gas Limits"] : []),
    "Name & Colour",
    "Confirm",
  ];
}

/** A mix's name as the preview and a blank name give it. */
export function mixName(o2: number, he: number): string {
  if (o2 === 21 && he === 0) return "Air";
  if (o2 === 100) return "O₂";
  return he === 0 ? `EAN${o2}` : `TMX ${o2}/${he}`;
}

/** The mix name field's placeholder. */
export function mixNamePlaceholder(o2: number, he: number): string {
  if (o2 === 21 && he === 0) return "Air";
  if (o2 === 100) return "O₂";
  return he === 0 ? `Nitrox ${o2}` : `TMX ${o2}/${he}`;
}

/** Whether a name is one the app gives a mix by itself: a blank name's default or the name field's placeholder. */
export function isDefaultMixName(name: string, o2: number, he: number): boolean {
  const n = name.trim();
  return n === mixName(o2, he) || n === mixNamePlaceholder(o2, he);
}

/**
 * The draft with a new mix. A name that was the old mix's own default (the
 * seeded "Air", an "EAN32" a blank name became) follows the mix, so air
 * edited to 18/45 is not still called "Air"; a name the diver chose stays.
 */
export function withMix(draft: GasDraft, o2: number, he: number): GasDraft {
  const follows = draft.name.trim() !== "" && isDefaultMixName(draft.name, draft.o2, draft.he);
  return { ...draft, o2, he, name: follows ? mixName(o2, he) : draft.name };
}

export const MIX_SUM_MESSAGE = "O₂ and He together exceed 100 %. Lower one of them.";

export function mixError(o2: number, he: number): string | null {
  return o2 + he > 100 ? MIX_SUM_MESSAGE : null;
}

/** Whether a gas is breathed all dive long: its depth of interest is the plan's deepest. */
export function isAlwaysActive(gas: { useType?: string | null; mount: CylinderMount }): boolean {
  if (gas.mount === "back" || gas.mount === "sidemount") return true;
  if (gas.useType === "Bottom Gas" || gas.useType === "Onboard Diluent") return true;
  return gas.mount === "onboard" && !isOxygenRole(gas.useType);
}

/** "{size} L" or "{size} L × {count}", then "{pressure} bar". */
export function cylinderSummary(c: { sizeL?: number | null; count: number; workingPressureBar?: number | null }): string {
  const parts: string[] = [];
  if (c.sizeL != null && c.sizeL > 0) parts.push(c.count > 1 ? `${trim(c.sizeL)} L × ${c.count}` : `${trim(c.sizeL)} L`);
  else if (c.count > 1) parts.push(`× ${c.count}`);
  if (c.workingPressureBar != null && c.workingPressureBar > 0) parts.push(`${trim(c.workingPressureBar)} bar`);
  return parts.join(" · ");
}

const trim = (x: number) => String(Math.round(x * 100) / 100);

/** The gas the draft saves as: normalised role, cylinders, one switch depth, limits of the circuits served. */
export function gasFromDraft(draft: GasDraft, ccr: boolean): Omit<PlannerGasMix, "id"> {
  const role = normalisedRole(ccr, draft.mount, draft.role);
  const circuits = circuitsOfRole(role);
  const always = isAlwaysActive({ useType: role, mount: draft.mount });
  const ocSwitch = always ? null : draft.ocSwitchDepthM;
  const loopSwitch = always || isOxygenRole(role) ? null : draft.loopSwitchDepthM;
  const single = circuits.oc !== circuits.loop;
  const switchDepth = single ? (circuits.oc ? ocSwitch : loopSwitch) : null;
  const limits = (maxPpO2Bar: number, switchDepthM: number | null) =>
    switchDepthM == null ? { maxPpO2Bar } : { maxPpO2Bar, switchDepthM };
  return {
    name: draft.name.trim() || mixName(draft.o2, draft.he),
    o2: draft.o2,
    he: draft.he,
    color: draft.color,
    useType: role,
    cylinders: {
      ...(draft.sizeL > 0 ? { sizeL: draft.sizeL } : {}),
      count: Math.max(1, Math.round(draft.quantity)),
      ...(draft.workingPressureBar > 0 ? { workingPressureBar: draft.workingPressureBar } : {}),
      mount: draft.mount,
    },
    switchDepth: switchDepth ?? undefined,
    dropDepthM: draft.mount === "drop" ? (draft.dropDepthM ?? undefined) : undefined,
    limitsOc: circuits.oc ? limits(draft.ocPpo2, ocSwitch) : undefined,
    limitsCcr: circuits.loop ? limits(isOxygenRole(role) ? OXYGEN_LOOP_PPO2_BAR : draft.loopPpo2, loopSwitch) : undefined,
    // The older keys of this gas are replaced by the ones above.
    maxPpO2: undefined,
    ocMaxPpO2: undefined,
    ocDepthLimitM: undefined,
    ccMaxPpO2: undefined,
    ccDepthLimitM: undefined,
    tankSize: undefined,
    quantity: undefined,
    workingPressure: undefined,
    cylinderType: undefined,
    cylinderConfig: undefined,
  };
}

/** Whether a gas is the plan's primary gas (the "Primary" chip). */
export function isPrimaryGas(gas: PlannerGasMix): boolean {
  const mount = cylinderSetOf(gas).mount;
  return mount === "back" || mount === "sidemount" || gas.useType === "Bottom Gas";
}

/**
 * The gases in the order the cards show them: gases of the loop only, then
 * of open circuit only, then of both; within each, the oxygen cylinder first,
 * then by switch depth, deepest first (no switch depth counts as deepest).
 */
const deepestFirst = (a: number, b: number) => (a === b ? 0 : a > b ? -1 : 1);

export function gasDisplayOrder(gases: readonly PlannerGasMix[]): PlannerGasMix[] {
  const group = (g: PlannerGasMix) => {
    const c = gasCircuits(g);
    return c.loop && !c.oc ? 0 : c.oc && !c.loop ? 1 : 2;
  };
  const switchDepth = (g: PlannerGasMix) => {
    const c = gasCircuits(g);
    const d = c.oc && c.loop ? null : c.oc ? effectiveOcLimits(g).switchDepthM : effectiveLoopLimits(g).switchDepthM;
    return d == null ? Infinity : d;
  };
  return gases
    .map((g, index) => ({ g, index }))
    .sort(
      (a, b) =>
        group(a.g) - group(b.g) ||
        Number(isOxygenRole(b.g.useType)) - Number(isOxygenRole(a.g.useType)) ||
        deepestFirst(switchDepth(a.g), switchDepth(b.g)) ||
        a.index - b.index,
    )
    .map((x) => x.g);
}
