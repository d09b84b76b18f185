// The plan store: the user's plans, the open plan and its latest results.
//
// Screens read slices with `usePlanStore(selector)` and change plans only
// through the actions below. Every change of the open plan's levels, gases
// or settings replans it 300 ms after the last change; an answer that
// arrives after a newer run started (or after another plan was opened) is
// dropped. Storage and synchronisation listen through `setPlanStoreHooks`.

import type { EngineResult, PlanRecord, PlannerGasMix, PlannerLevel, PlannerSettings, PlanSummaryEntry } from "@quorvane/contract";
import { create } from "zustand";
import { callEngine } from "../platform/engine";
import { chainPrecedingDives } from "../plan-model/chain";
import { nextId } from "@quorvane/contract";
import { metaOf, newPlanRecord, seedOxygen, withOverrunDefaults, type DetailsSettings, type PlanDetails } from "../plan-model/new-plan";
import { dropNonFinite, normalisePlan, sameJson } from "../plan-model/payload";
import { buildPlanInput, gasSetFindingOf, gasSetKey } from "@quorvane/contract";
import { LOOP_ID } from "../results/focus";
import { keptFocus, namedScenarioSet } from "../results/scenario-list";
import { reliedScenarioFailures } from "../results/plan-failure";
import { inHeldScope, levelScope, type HeldInput } from "../form/held-inputs";
import { readLocalDefaults, saveDefaultsFromPlan } from "./planner-defaults";

type PlanResult = EngineResult<"plan_dive">;
export type PlanIssue = PlanResult["warnings"][number];

/** The editor's sections, in their order. */
export const PLANNER_SECTIONS = [
  "profile",
  "gases",
  "work-rates",
  "decompression",
  "contingency",
  "travel",
  "environment",
  "ccr",
  "icd",
] as const;
export type PlannerSection = (typeof PLANNER_SECTIONS)[number];

/** How long after the last change the open plan is planned again. */
export const REPLAN_DELAY_MS = 300;
/** How long after the last change of the gas set it is checked again. */
export const GAS_SET_CHECK_DELAY_MS = 280;

/** The results of the open plan (empty when none is computed). */
export interface PlanResults {
  /** The schedule's steps as the engine answered them. */
  plannerSteps: PlanResult["steps"];
  planSummary: PlanResult["summary"] | Record<string, unknown> | null;
  /** The preceding-dive warning (when there is one), then the plan's own. */
  planWarnings: PlanIssue[];
  hybridOutput: PlanResult["hybridOutput"] | null;
  gfSolverOutput: PlanResult["gfSolverOutput"] | null;
  planSeries: PlanResult["series"] | null;
  planLoading: boolean;
  planError: string | null;
  // The scenario set and a scenario's tissues; a new run clears them.
  bailoutOutput: EngineResult<"plan_ccr_bailout"> | null;
  bailoutLoading: boolean;
  bailoutError: string | null;
  selectedBailoutId: string;
  scenarioTissues: EngineResult<"plan_scenario_tissues"> | null;
  scenarioTissuesLoading: boolean;
  scenarioTissuesError: string | null;
  /** The tissue request never reached the engine (no connection to the servers). */
  scenarioTissuesUnreachable: boolean;
  /** The gas-set check's finding about the deepest level, or null. */
  gasSetFinding: string | null;
  /**
   * Values typed into the open plan's editor that were not applied, by
   * field: the plan keeps its earlier value, and every view of its figures
   * says so until the field is mended.
   */
  heldInputs: Record<string, HeldInput>;
  /**
   * What the results shown were computed from (null: the summary saved with
   * the plan, not computed in this session). Results whose basis differs from
   * the open plan are out of date.
   */
  resultsBasis: ResultBasis | null;
}

/** The parts of a plan its schedule is computed from, each as its JSON text. */
export interface ResultBasis {
  levels: string;
  gases: string;
  settings: string;
  /** Date and entry time: they place the dive after earlier ones. */
  timing: string;
}

export type BasisPart = keyof ResultBasis;

export function basisOf(plan: PlanRecord): ResultBasis {
  return {
    levels: JSON.stringify(plan.levels),
    gases: JSON.stringify(plan.gasMixes),
    settings: JSON.stringify(plan.config),
    timing: JSON.stringify([plan.meta.date ?? "", plan.meta.time ?? ""]),
  };
}

export interface PlanSyncState {
  /** The plan list has been restored (locally, and from the account when reachable). */
  plansRestored: boolean;
  /** Plans whose latest change has not reached the account yet. */
  pendingPlanIds: string[];
  /** Server ids of plans deleted here whose deletion may not have reached the account. */
  deletedServerIds: string[];
  /** Plans other users share with this one (not their own, not in a course). */
  sharedPlans: PlanSummaryEntry[];
  /** A sync problem the frame shows in its status line. */
  syncNotice: string | null;
}

export interface PlanActions {
  createPlan(details: PlanDetails, settings: DetailsSettings): PlanRecord;
  /**
   * Adds a plan the assistant proposed (made whole by the caller) and opens
   * it; a plan of that id already here is opened instead. Answers the plan.
   */
  loadFromAI(plan: PlanRecord): PlanRecord;
  /** The diver opened the plan: it no longer carries the proposal mark. */
  clearAIFlag(planId: string): void;
  setPlanMeta(details: PlanDetails, settings: DetailsSettings): void;
  setActivePlan(planId: string | null): void;
  /** Appends a level (20 m for 15 min unless given) and answers its id. */
  addLevel(level?: Partial<Omit<PlannerLevel, "id">>): number | null;
  updateLevel(levelId: number, patch: Partial<PlannerLevel>): void;
  removeLevel(levelId: number): void;
  setLevels(levels: PlannerLevel[]): void;
  /** Adds a gas (its id is assigned here) and answers the id. */
  addGasMix(gas: Omit<PlannerGasMix, "id">): number | null;
  updateGasMix(gasId: number, patch: Partial<PlannerGasMix>): void;
  removeGasMix(gasId: number): void;
  updateConfig(patch: Partial<PlannerSettings>): void;
  setPlannerActiveSection(section: PlannerSection): void;
  /** Records a value the editor did not apply (or, with null, that the field is mended). */
  reportHeldInput(key: string, held: HeldInput | null): void;
  /** Sets every held value back: the fields show the plan's values again. */
  clearHeldInputs(): void;
  runPlan(): Promise<void>;
  /** Computes the scenario set of the open plan's schedule. */
  runBailout(): Promise<void>;
  /** Focuses a scenario ("" or "loop": the plan itself) and fetches its tissues. */
  setSelectedBailoutId(id: string): void;
  /** Fetches the focused scenario's tissue steps unless they are held. */
  loadScenarioTissues(): Promise<void>;
  /** Finalizes the open plan (storing its name and notes, when given) or returns it to draft. */
  setPlanStatus(status: "draft" | "finalized", meta?: Pick<PlanDetails, "name" | "notes">): void;
  deletePlan(planId: string): void;
}

export interface PlanState extends PlanResults, PlanSyncState, PlanActions {
  plans: PlanRecord[];
  activePlanId: string | null;
  plannerActiveSection: PlannerSection;
}

/** What storage and synchronisation hear of the user's changes. */
export interface PlanStoreHooks {
  /** A plan's levels, gases, settings, details or summary changed. */
  changed(plan: PlanRecord): void;
  /** The user deleted a plan. */
  deleted(plan: PlanRecord): void;
}

let hooks: PlanStoreHooks | null = null;

/** Installs the hooks; answers a function that removes them again. */
export function setPlanStoreHooks(next: PlanStoreHooks): () => void {
  hooks = next;
  return () => {
    if (hooks === next) hooks = null;
  };
}

const emptyResults = (): Omit<PlanResults, "gasSetFinding" | "heldInputs"> => ({
  plannerSteps: [],
  planSummary: null,
  planWarnings: [],
  hybridOutput: null,
  gfSolverOutput: null,
  planSeries: null,
  planLoading: false,
  planError: null,
  bailoutOutput: null,
  bailoutLoading: false,
  bailoutError: null,
  selectedBailoutId: "loop",
  scenarioTissues: null,
  scenarioTissuesLoading: false,
  scenarioTissuesError: null,
  scenarioTissuesUnreachable: false,
  resultsBasis: null,
});

const emptySync = (): PlanSyncState => ({
  plansRestored: false,
  pendingPlanIds: [],
  deletedServerIds: [],
  sharedPlans: [],
  syncNotice: null,
});

/** The store's data as at the start: no plans, nothing open, no results. */
const emptyState = () => ({
  plans: [] as PlanRecord[],
  activePlanId: null,
  plannerActiveSection: "profile" as PlannerSection,
  ...emptyResults(),
  gasSetFinding: null,
  heldInputs: {},
  ...emptySync(),
});

// Timers and generations of the open plan's runs. A generation moves on with
// every run and every plan opened, so a late answer can tell it is stale.
let runTimer: ReturnType<typeof setTimeout> | undefined;
let runGeneration = 0;
let gasSetTimer: ReturnType<typeof setTimeout> | undefined;
let gasSetGeneration = 0;
let lastGasSetKey: string | null = null;
// The scenario set and a scenario's tissues belong to one schedule: a new run
// or another plan makes their answers stale, and a later tissue request
// makes an earlier one's answer stale.
let bailoutGeneration = 0;
let tissuesGeneration = 0;

/** Cancels the waiting runs and makes every answer on its way stale. */
function stopRuns(): void {
  clearTimeout(runTimer);
  clearTimeout(gasSetTimer);
  runGeneration++;
  gasSetGeneration++;
  bailoutGeneration++;
  tissuesGeneration++;
  lastGasSetKey = null;
}

function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  return err instanceof Error ? err.message : String(err);
}

/**
 * The planner's failure as a sentence for the diver: the engine's own
 * messages as they stand, a failure to reach the planner or a bare status in
 * the app's words (never the browser's "Failed to fetch").
 */
export function plannerErrorText(err: unknown): string {
  // A request that never got an answer: fetch fails with a type error.
  if (err instanceof TypeError || !(err instanceof Error)) {
    return "Quorvane could not reach the planner. Check your connection, then retry.";
  }
  const status = (err as { status?: number | null }).status;
  const bare = /^Engine request failed \(\d+\)$/.test(err.message);
  if (status === 502 || (bare && status != null && status >= 500)) {
    return "The planner stopped before it finished this plan. Retry, or change the plan and try again.";
  }
  if (bare || err.message.trim() === "") return "The planner could not compute this plan. Retry in a moment.";
  return err.message;
}

/** The plan without what was computed from an earlier input: its summary and the scenario failures found for it. */
function withoutResults(plan: PlanRecord): PlanRecord {
  const { scenarioFailures: _found, ...rest } = plan;
  return rest.summary != null ? { ...rest, summary: null } : rest;
}

/**
 * The plan with a newly computed summary. The scenario failures found beside
 * another summary go with it (the dives before it changed); those found since
 * its input last changed are this input's and stay.
 */
function withSummary(plan: PlanRecord, summary: PlanRecord["summary"]): PlanRecord {
  return plan.summary != null ? { ...withoutResults(plan), summary } : { ...plan, summary };
}

/**
 * Which parts of the open plan changed since the results shown were
 * computed: null when nothing is shown or the results are current, an empty
 * list for a saved summary not computed again yet.
 */
export function outdatedParts(s: PlanState): BasisPart[] | null {
  const plan = selectActivePlan(s);
  if (!plan || (s.planSummary === null && s.plannerSteps.length === 0)) return null;
  if (s.resultsBasis === null) return [];
  const now = basisOf(plan);
  const changed = (Object.keys(now) as BasisPart[]).filter((k) => now[k] !== s.resultsBasis![k]);
  return changed.length > 0 ? changed : null;
}

/**
 * Whether a failed engine call never got the engine's answer: the request did
 * not reach the servers, or they could not reach their engine. The engine's
 * own refusals (and every failure inside the shell) carry no such status.
 */
function unreachable(err: unknown): boolean {
  if (!(err instanceof Error) || err.name !== "EngineError") return true;
  const status = (err as { status?: number | null }).status;
  return status != null && status >= 502;
}

/**
 * The scenario commands' request: the plan with the dives it follows, as the
 * plan itself is planned (every scenario starts from the tissues and oxygen
 * they leave), without tissues.
 */
function scenarioInput(plan: PlanRecord, plans: readonly PlanRecord[]) {
  const { precedingDives, startOffsetMin } = chainPrecedingDives(plan, plans);
  return buildPlanInput(plan.levels, plan.gasMixes, plan.config, { includeTissues: false, precedingDives, startOffsetMin });
}

/**
 * A gas removed from the list moves every later gas up one place; the break
 * gas is named by its place, so it follows its gas (or is unset with it).
 */
function breakGasAfterRemoval(config: PlannerSettings, removedIndex: number): PlannerSettings {
  const index = config.airBreaks?.breakGasIndex;
  if (config.airBreaks == null || index == null || index < removedIndex) return config;
  return { ...config, airBreaks: { ...config.airBreaks, breakGasIndex: index === removedIndex ? null : index - 1 } };
}

export const usePlanStore = create<PlanState>((set, get) => {
  const active = (): PlanRecord | undefined => {
    const { plans, activePlanId } = get();
    return activePlanId === null ? undefined : plans.find((p) => p.id === activePlanId);
  };

  const replace = (plan: PlanRecord) => set({ plans: get().plans.map((p) => (p.id === plan.id ? plan : p)) });

  /** Changes the open plan; a change of what it plans from replans it. */
  const change = (edit: (plan: PlanRecord) => PlanRecord, replan = true) => {
    const plan = active();
    if (!plan) return;
    const edited = edit(plan);
    // The saved summary and the scenario failures found for it speak of the
    // input they were computed from: once that input changes, the plans list
    // and Home show no figures rather than the old plan's, until a plan of the
    // new input arrives.
    const moved = !sameJson(basisOf(edited), basisOf(plan));
    const next = { ...(moved ? withoutResults(edited) : edited), updatedAt: Date.now() };
    replace(next);
    hooks?.changed(next);
    if (replan) {
      scheduleRun();
      scheduleGasSetCheck();
    }
  };

  const scheduleRun = () => {
    clearTimeout(runTimer);
    runTimer = setTimeout(() => void get().runPlan(), REPLAN_DELAY_MS);
  };

  const scheduleGasSetCheck = () => {
    const plan = active();
    if (!plan) return;
    const key = gasSetKey(plan.levels, plan.gasMixes, plan.config.ccrMode === true);
    if (key === lastGasSetKey) return;
    lastGasSetKey = key;
    clearTimeout(gasSetTimer);
    const generation = ++gasSetGeneration;
    gasSetTimer = setTimeout(async () => {
      const p = active();
      const deepest = p && p.levels.length > 0 ? Math.max(...p.levels.map((l) => l.depth)) : 0;
      let finding: string | null = null;
      if (p && deepest > 0 && p.gasMixes.length > 0) {
        try {
          const issues = await callEngine("check_gas_set", { input: buildPlanInput(p.levels, p.gasMixes, p.config) });
          finding = gasSetFindingOf(issues);
        } catch {
          // A check that fails counts as no finding.
        }
      }
      if (generation !== gasSetGeneration) return;
      set({ gasSetFinding: finding });
      // Kept with the plan: the plans list and Home withhold what the review does.
      if ((active()?.gasSetFinding ?? null) !== finding) change((plan) => ({ ...plan, gasSetFinding: finding }), false);
    }, GAS_SET_CHECK_DELAY_MS);
  };

  const withLevels = (edit: (levels: PlannerLevel[]) => PlannerLevel[]) => change((p) => ({ ...p, levels: edit(p.levels) }));

  return {
    ...emptyState(),

    createPlan(details, settings) {
      const plan = newPlanRecord(details, settings, readLocalDefaults(), get().plans);
      set({ plans: [plan, ...get().plans] });
      get().setActivePlan(plan.id);
      hooks?.changed(plan);
      scheduleRun();
      return plan;
    },

    loadFromAI(plan) {
      const here = get().plans.find((p) => p.id === plan.id);
      if (here) return here;
      set({ plans: [plan, ...get().plans] });
      get().setActivePlan(plan.id);
      hooks?.changed(plan);
      scheduleRun();
      return plan;
    },

    clearAIFlag(planId) {
      const plan = get().plans.find((p) => p.id === planId);
      if (!plan?.proposal) return;
      const { proposal: _cleared, ...rest } = plan;
      const next: PlanRecord = { ...rest, updatedAt: Date.now() };
      replace(next);
      hooks?.changed(next);
    },

    setPlanMeta(details, settings) {
      change((p) =>
        withOverrunDefaults(
          seedOxygen({
            ...p,
            meta: metaOf(details, p.meta),
            config: { ...p.config, ...dropNonFinite(settings) },
          }),
        ),
      );
    },

    setActivePlan(planId) {
      stopRuns();
      const found = planId === null ? undefined : get().plans.find((p) => p.id === planId);
      if (!found) {
        set({ activePlanId: null, ...emptyResults(), gasSetFinding: null, heldInputs: {}, plannerActiveSection: "profile" });
        return;
      }
      const plan = withOverrunDefaults(normalisePlan(found));
      if (plan !== found) replace(plan);
      set({
        activePlanId: plan.id,
        ...emptyResults(),
        planSummary: plan.summary ?? null,
        gasSetFinding: plan.gasSetFinding ?? null,
        heldInputs: {},
        plannerActiveSection: "profile",
      });
      scheduleGasSetCheck();
    },

    addLevel(level = {}) {
      const plan = active();
      if (!plan) return null;
      const id = nextId(plan.levels);
      const { depth = 20, bottomTime = 15, label = "", ...rest } = dropNonFinite(level);
      withLevels((levels) => [...levels, { ...rest, id, depth, bottomTime, label }]);
      return id;
    },

    updateLevel(levelId, patch) {
      const { id: _id, ...fields } = dropNonFinite(patch);
      withLevels((levels) => levels.map((l) => (l.id === levelId ? { ...l, ...fields } : l)));
    },

    removeLevel(levelId) {
      withLevels((levels) => levels.filter((l) => l.id !== levelId));
      // What its fields held goes with the level.
      const scope = levelScope(levelId).key;
      const held = get().heldInputs;
      if (Object.keys(held).some((k) => inHeldScope(k, scope))) set({ heldInputs: Object.fromEntries(Object.entries(held).filter(([k]) => !inHeldScope(k, scope))) });
    },

    setLevels(levels) {
      withLevels(() => levels);
    },

    addGasMix(gas) {
      const plan = active();
      if (!plan) return null;
      const id = nextId(plan.gasMixes);
      change((p) => ({ ...p, gasMixes: [...p.gasMixes, { ...gas, id }] }));
      return id;
    },

    updateGasMix(gasId, patch) {
      const { id: _id, ...fields } = dropNonFinite(patch);
      change((p) => ({ ...p, gasMixes: p.gasMixes.map((g) => (g.id === gasId ? { ...g, ...fields } : g)) }));
    },

    removeGasMix(gasId) {
      change((p) => {
        const index = p.gasMixes.findIndex((g) => g.id === gasId);
        if (index < 0) return p;
        return {
          ...p,
          gasMixes: p.gasMixes.filter((g) => g.id !== gasId),
          config: breakGasAfterRemoval(p.config, index),
        };
      });
    },

    updateConfig(patch) {
      const fields = dropNonFinite(patch);
      change((p) => ({ ...p, config: { ...p.config, ...fields } }));
      const plan = active();
      if (plan) saveDefaultsFromPlan(plan.config);
    },

    setPlannerActiveSection(section) {
      set({ plannerActiveSection: section });
    },

    clearHeldInputs() {
      if (Object.keys(get().heldInputs).length > 0) set({ heldInputs: {} });
    },

    reportHeldInput(key, held) {
      const current = get().heldInputs;
      if (held === null ? !(key in current) : sameJson(current[key], held)) return;
      const next = { ...current };
      if (held === null) delete next[key];
      else next[key] = held;
      set({ heldInputs: next });
    },

    async runPlan() {
      clearTimeout(runTimer);
      const plan = active();
      if (!plan) return;
      const generation = ++runGeneration;
      bailoutGeneration++;
      tissuesGeneration++;
      set({
        planLoading: true,
        planError: null,
        bailoutOutput: null,
        bailoutLoading: false,
        bailoutError: null,
        scenarioTissues: null,
        scenarioTissuesLoading: false,
        scenarioTissuesError: null,
      });
      const chain = chainPrecedingDives(plan, get().plans);
      const input = buildPlanInput(plan.levels, plan.gasMixes, plan.config, chain);
      try {
        const result = await callEngine("plan_dive", { input });
        if (generation !== runGeneration) return;
        set({
          plannerSteps: result.steps,
          planSummary: result.summary,
          planWarnings: chain.warning ? [chain.warning, ...result.warnings] : result.warnings,
          hybridOutput: result.hybridOutput ?? null,
          gfSolverOutput: result.gfSolverOutput ?? null,
          planSeries: result.series ?? null,
          planLoading: false,
          resultsBasis: basisOf(plan),
        });
        // The summary is kept with the plan, for the plans list and the next
        // opening; it changes nothing the plan is computed from. The same
        // summary again is no change: opening a plan sends nothing.
        const open = active();
        if (open?.id === plan.id && !sameJson(open.summary ?? null, result.summary)) {
          change((p) => withSummary(p, result.summary), false);
        }
      } catch (err) {
        if (generation !== runGeneration) return;
        console.error("[runPlan] planner failed:", errorText(err));
        set({ planError: plannerErrorText(err), planLoading: false });
      }
    },

    async runBailout() {
      const plan = active();
      if (!plan || get().plannerSteps.length === 0) return;
      const generation = ++bailoutGeneration;
      set({ bailoutLoading: true, bailoutError: null });
      try {
        // The set calls each gas by the name the diver gave it, as every view does.
        const scenarios = namedScenarioSet(await callEngine("plan_ccr_bailout", { input: scenarioInput(plan, get().plans) }), plan.gasMixes);
        if (generation !== bailoutGeneration) return;
        const focus = keptFocus(scenarios, get().selectedBailoutId);
        set({ bailoutOutput: scenarios, bailoutLoading: false, selectedBailoutId: focus });
        // What failed of it is kept with the plan beside its summary, for
        // the plans list, Home and the plan's status line.
        const failures = reliedScenarioFailures(scenarios, plan.config.ccrMode === true);
        const open = active();
        if (open && sameJson(basisOf(open), basisOf(plan)) && !sameJson(open.scenarioFailures ?? [], failures)) {
          change((p) => ({ ...p, scenarioFailures: failures }), false);
        }
        // The scenario may have changed with the set: its tissues are fetched again.
        if (focus !== LOOP_ID) {
          set({ scenarioTissues: null, scenarioTissuesError: null });
          await get().loadScenarioTissues();
        }
      } catch (err) {
        if (generation !== bailoutGeneration) return;
        tissuesGeneration++;
        set({
          bailoutOutput: null,
          bailoutLoading: false,
          bailoutError: plannerErrorText(err),
          selectedBailoutId: LOOP_ID,
          scenarioTissues: null,
          scenarioTissuesLoading: false,
        });
      }
    },

    setSelectedBailoutId(id) {
      const next = id === "" ? LOOP_ID : id;
      if (next === get().selectedBailoutId) return;
      tissuesGeneration++;
      set({ selectedBailoutId: next, scenarioTissues: null, scenarioTissuesLoading: false, scenarioTissuesError: null });
      if (next !== LOOP_ID) void get().loadScenarioTissues();
    },

    async loadScenarioTissues() {
      const plan = active();
      const scenarioId = get().selectedBailoutId;
      if (!plan || scenarioId === LOOP_ID || get().scenarioTissues?.scenarioId === scenarioId) return;
      const generation = ++tissuesGeneration;
      set({ scenarioTissuesLoading: true, scenarioTissuesError: null });
      try {
        const tissues = await callEngine("plan_scenario_tissues", { input: scenarioInput(plan, get().plans), scenarioId });
        if (generation !== tissuesGeneration) return;
        set({ scenarioTissues: tissues, scenarioTissuesLoading: false });
      } catch (err) {
        if (generation !== tissuesGeneration) return;
        set({ scenarioTissuesError: plannerErrorText(err), scenarioTissuesUnreachable: unreachable(err), scenarioTissuesLoading: false });
      }
    },

    setPlanStatus(status, meta) {
      change((p) => ({ ...p, status, meta: meta ? { ...p.meta, ...meta } : p.meta }), false);
    },

    deletePlan(planId) {
      const plan = get().plans.find((p) => p.id === planId);
      if (!plan) return;
      if (get().activePlanId === planId) get().setActivePlan(null);
      set({ plans: get().plans.filter((p) => p.id !== planId) });
      hooks?.deleted(plan);
    },
  };
});

// ---------------------------------------------------------------------------
// Selectors

export const selectActivePlan = (s: PlanState): PlanRecord | null =>
  s.activePlanId === null ? null : (s.plans.find((p) => p.id === s.activePlanId) ?? null);

/** Whether the user owns the open plan (a plan of their own, or one they lead). */
export const selectIsOwner = (s: PlanState): boolean => {
  const plan = selectActivePlan(s);
  return plan !== null && (plan.serverRole == null || plan.serverRole === "owner");
};

/** How many of the user's plans have changes the account has not received. */
export const selectUnpushedCount = (s: PlanState): number => s.pendingPlanIds.length;

/** Forgets every plan and result (at sign-out), and stops every timer. */
export function resetPlanStore(): void {
  stopRuns();
  usePlanStore.setState(emptyState());
}
