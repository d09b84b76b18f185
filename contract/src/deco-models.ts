// What each decompression algorithm of a plan is, in one place: the key a
// plan record stores, the name the engine reads, the planner that plans it,
// whether a diver may still pick it for a new plan, the view it adds to the
// review and the names each screen gives it. Screens and the service look an
// algorithm up here rather than comparing keys, so a new algorithm is decided
// here once: the table is keyed by every `PlannerAlgorithm`, and the type
// checker stops until the new key has a row.
//
// The engine holds the same table (src/deco/model_descriptor.hpp); the fixture
// tests/fixtures/deco_models.json holds what both tables state and a test on
// each side compares its table with it.

/** The algorithms as a plan record stores them, in the order of the select. */
export const plannerAlgorithms = ["buhlmann", "thalmann", "vpm", "hybrid", "hybrid-frontier", "thalmann-gf-solver"] as const;
export type PlannerAlgorithm = (typeof plannerAlgorithms)[number];

/** The algorithms as the engine reads them, in the engine's order. */
export const engineAlgorithms = ["Buhlmann", "VpmB", "Thalmann", "HybridMaxCeiling", "HybridFrontier", "ThalmannGfSolver"] as const;
export type EngineAlgorithm = (typeof engineAlgorithms)[number];

/** The engine's planner that turns a request into the algorithm's schedule. */
export type ModelPlanner = "Buhlmann" | "Thalmann" | "GfSolver" | "HybridMaxCeiling" | "HybridFrontier";

export interface DecoModelDescriptor {
  /** The name the engine reads. */
  name: EngineAlgorithm;
  planner: ModelPlanner;
  /** Offered in the algorithm select; a legacy plan still computes with its model. */
  selectable: boolean;
  /** The review tab the algorithm adds to the common ones. */
  view: "hybrid" | "calibration" | null;
  /** The editor offers the Thalmann parameter set (else the gradient factors). */
  editsParameterSet: boolean;
  /** The algorithm's names; "{set}" stands for its parameter set. */
  labels: {
    /** The algorithm select's option, or the chip of a legacy plan. */
    editor: string;
    /** The "Algorithm" row of the Settings view and of the report. */
    settings: string;
    /** The Tissue Saturation view's header. */
    tissues: string;
    /** The plan's settings as the assistant is told them. */
    assistant: string;
    /** A plan the assistant proposes, as its tool answers it. */
    proposal: string;
  };
}

export const DECO_MODELS: { readonly [K in PlannerAlgorithm]: DecoModelDescriptor } = {
  buhlmann: {
    name: "Buhlmann",
    planner: "Buhlmann",
    selectable: true,
    view: null,
    editsParameterSet: false,
    labels: {
      editor: "Bühlmann ZHL-16C",
      settings: "Bühlmann ZHL-16C",
      tissues: "Bühlmann ZHL-16C",
      assistant: "Bühlmann ZHL-16C",
      proposal: "Bühlmann ZH-L16C",
    },
  },
  thalmann: {
    name: "Thalmann",
    planner: "Thalmann",
    selectable: true,
    view: null,
    editsParameterSet: true,
    labels: {
      editor: "Thalmann E-L",
      settings: "Thalmann {set}",
      tissues: "Thalmann {set}",
      assistant: "Thalmann ({set})",
      proposal: "Thalmann",
    },
  },
  vpm: {
    name: "VpmB",
    planner: "Buhlmann",
    selectable: false,
    view: null,
    editsParameterSet: false,
    labels: { editor: "Legacy model", settings: "Legacy model", tissues: "This algorithm", assistant: "Legacy model", proposal: "VPM-B" },
  },
  hybrid: {
    name: "HybridMaxCeiling",
    planner: "HybridMaxCeiling",
    selectable: false,
    view: "hybrid",
    editsParameterSet: false,
    labels: { editor: "Hybrid OC", settings: "Hybrid OC", tissues: "Hybrid OC", assistant: "Legacy model", proposal: "Hybrid OC" },
  },
  "hybrid-frontier": {
    name: "HybridFrontier",
    planner: "HybridFrontier",
    selectable: false,
    view: "hybrid",
    editsParameterSet: false,
    labels: {
      editor: "Quorvane Frontier",
      settings: "Frontier",
      tissues: "Quorvane Frontier",
      assistant: "Legacy model",
      proposal: "Hybrid Frontier",
    },
  },
  "thalmann-gf-solver": {
    name: "ThalmannGfSolver",
    planner: "GfSolver",
    selectable: true,
    view: "calibration",
    editsParameterSet: true,
    labels: {
      editor: "Thalmann GF Calibration",
      settings: "GF Solver",
      tissues: "Thalmann GF Calibration",
      assistant: "Thalmann GF Solver",
      proposal: "Thalmann GF Solver",
    },
  },
};

/** The row of a plan's algorithm (Bühlmann when none is set); none for a key this table does not know. */
export function decoModelOf(algorithm: string | null | undefined): DecoModelDescriptor | undefined {
  const key = algorithm ?? "buhlmann";
  return Object.hasOwn(DECO_MODELS, key) ? DECO_MODELS[key as PlannerAlgorithm] : undefined;
}

/** The algorithm's label with its parameter set's name in place of "{set}". */
export const labelWithSet = (label: string, set: string): string => label.replace("{set}", () => set);

/** Plans on both models side by side and reads the hybrid settings. */
export const isHybrid = (model: DecoModelDescriptor | undefined): boolean =>
  model?.planner === "HybridMaxCeiling" || model?.planner === "HybridFrontier";

/** Reads the plan's Thalmann parameter set. */
export const readsThalmannSet = (model: DecoModelDescriptor | undefined): boolean => model !== undefined && model.planner !== "Buhlmann";
