// The tools, their groups and the defaults of their inputs. The order of
// TOOLS is the order of the list and of "Previous" / "Next".

export type ToolId =
  | "mix"
  | "mix-limits"
  | "best-mix"
  | "gas-switch"
  | "ndl"
  | "surface-interval"
  | "blend"
  | "fill-cost"
  | "rmv"
  | "gas-needed"
  | "turn-pressure"
  | "minimum-gas"
  | "oxygen"
  | "oxygen-time"
  | "diluent";

export interface ToolEntry {
  id: ToolId;
  group: string;
  title: string;
  question: string;
}

const group = (label: string, tools: [ToolId, string, string][]): ToolEntry[] =>
  tools.map(([id, title, question]) => ({ id, group: label, title, question }));

export const TOOLS: readonly ToolEntry[] = [
  ...group("Gas", [
    ["mix", "Mix at depth", "What does this mix do at this depth?"],
    ["mix-limits", "Max depth for a mix", "How deep can this mix go, and what stops it?"],
    ["best-mix", "Best mix", "What should I breathe at this depth?"],
    ["gas-switch", "Gas switch", "Is this switch safe from counterdiffusion?"],
  ]),
  ...group("Decompression", [
    ["ndl", "No-deco limit", "How long can I stay without a mandatory stop?"],
    ["surface-interval", "Surface interval", "What does my last dive leave for the next one?"],
  ]),
  ...group("Blending", [
    ["blend", "Partial-pressure fill", "How do I fill this cylinder to the mix I want?"],
    ["fill-cost", "Fill cost", "What will this fill cost?"],
  ]),
  ...group("Consumption", [
    ["rmv", "RMV from a dive", "How much gas do I really breathe?"],
    ["gas-needed", "Gas needed", "Will my cylinder last this dive?"],
    ["turn-pressure", "Turn pressure", "At what pressure do I turn the dive?"],
    ["minimum-gas", "Minimum gas", "How much must I keep to get two of us up?"],
  ]),
  ...group("Oxygen", [
    ["oxygen", "CNS and OTU", "How much oxygen exposure is this?"],
    ["oxygen-time", "Oxygen time limit", "How long can I stay at this ppO₂?"],
  ]),
  ...group("CCR", [["diluent", "Diluent check", "What does my diluent do at depth and on the surface?"]]),
];

export const TOOL_GROUPS: readonly string[] = [...new Set(TOOLS.map((t) => t.group))];

export function toolById(id: string | null | undefined): ToolEntry | null {
  return TOOLS.find((t) => t.id === id) ?? null;
}

/** The neighbours of a tool in list order (none before the first, none after the last). */
export function neighbours(id: ToolId): { previous: ToolEntry | null; next: ToolEntry | null } {
  const i = TOOLS.findIndex((t) => t.id === id);
  return { previous: TOOLS[i - 1] ?? null, next: TOOLS[i + 1] ?? null };
}

export type WaterType = "salt" | "fresh";
export type ToolAlgorithm = "buhlmann" | "thalmann";

export interface DecoModel {
  algorithm: ToolAlgorithm;
  gfLow: number;
  gfHigh: number;
  thalmannVariant: string;
}

export interface SharedInputs {
  rmvLPerMin: number;
  rmvSource: "typed" | "measured";
  /** Set on the tools' "Model" inputs; null follows the planner defaults. */
  deco: DecoModel | null;
  cylinderSizeL: number;
  cylinderCount: number;
  fillPressureBar: number;
  waterType: WaterType;
  siteAltitudeM: number;
}

export const DEFAULT_SHARED: SharedInputs = {
  rmvLPerMin: 15,
  rmvSource: "typed",
  deco: null,
  cylinderSizeL: 12,
  cylinderCount: 1,
  fillPressureBar: 232,
  waterType: "salt",
  siteAltitudeM: 0,
};

export const DEFAULT_INPUTS = {
  mix: { o2: 32, he: 0, depthM: 30, maxPpo2: 1.4 },
  "best-mix": { depthM: 50, maxPpo2: 1.4, maxEadM: 30, maxDensityGl: 5.2 },
  "gas-switch": { fromO2: 18, fromHe: 45, toO2: 50, toHe: 0, depthM: 21 },
  blend: { currentO2: 21, currentHe: 0, currentBar: 50, targetO2: 32, targetHe: 0, targetBar: 232 },
  rmv: { cylinderSizeL: 12, cylinderCount: 1, startBar: 220, endBar: 120, durationMin: 30, avgDepthM: 15 },
  "gas-needed": { depthM: 30, durationMin: 25 },
  "turn-pressure": { depthM: 25, outboundMin: 20, rule: "thirds" as "thirds" | "custom", customReservePercent: 33 },
  "minimum-gas": { depthM: 40, targetDepthM: 0, stressFactor: 2, divers: 2, problemSolvingMin: 1, ascentRateMPerMin: 9, stopMin: 3 },
  oxygen: { source: "ppo2" as "ppo2" | "mix", ppo2Bar: 1.4, o2: 32, depthM: 30, durationMin: 40 },
  "oxygen-time": { source: "ppo2" as "ppo2" | "mix", ppo2Bar: 1.4, o2: 32, depthM: 30 },
  ndl: { depthM: 18, o2: 32, he: 0 },
  "surface-interval": {
    prevDepthM: 25,
    prevBottomMin: 30,
    prevO2: 32,
    prevHe: 0,
    surfaceIntervalMin: 60,
    nextDepthM: 18,
    nextO2: 32,
    nextHe: 0,
  },
  "mix-limits": { o2: 21, he: 35, maxPpo2: 1.4, maxEndM: 30, maxDensityGl: 5.2 },
  diluent: { o2: 21, he: 0, depthM: 30, setpointBar: 1.3 },
  "fill-cost": {
    cylinderSizeL: 12,
    currentO2: 21,
    currentHe: 0,
    currentBar: 30,
    targetO2: 21,
    targetHe: 35,
    targetBar: 232,
    oxygenPrice: 10,
    heliumPrice: 60,
    topUpPrice: 5,
    currency: "NZD",
  },
} satisfies Record<ToolId, Record<string, number | string>>;

export type ToolInputs = typeof DEFAULT_INPUTS;

export interface ToolsState {
  lastToolId: ToolId | null;
  shared: SharedInputs;
  inputs: ToolInputs;
}

export function defaultToolsState(): ToolsState {
  return { lastToolId: null, shared: structuredClone(DEFAULT_SHARED), inputs: structuredClone(DEFAULT_INPUTS) };
}

export const CURRENCIES = ["NZD", "AUD", "GBP", "EUR", "USD"] as const;
