// The records the result views read: a plan result as the engine answers
// `plan_dive` (and as every scenario's `output`), and the scenario set. They
// are the shared contract's own types, so a member the engine renames or
// drops is a type error here rather than a "-" on a diver's schedule. A
// member the engine may leave out or write as null is optional there, and
// every view treats a missing number as "-".

import type { Issue, PlanResult } from "@quorvane/contract";

export type {
  CcrDiluentBudget,
  CcrGasPlan,
  CcrGasTerm,
  CcrOxygenBudget,
  CompartmentRow,
  ConsumptionRow,
  ContingencyEntry,
  ContingencyGasFigure,
  GasDetail,
  GasLedgerEntry,
  GfSolverOutput,
  IssueScope,
  LedgerPhase,
  LevelGasEntry,
  OverrunEntry,
  PlanIssue,
  PlanStep,
  PlanSummary,
  ScenarioEntry,
  ScenarioSet,
  StepType,
  Unresolvable,
} from "@quorvane/contract";

/** A warning of the gas tools (no time, no scope). */
export type GasWarning = Issue;

/** A plan result as the views read it (a scenario's `output` too). */
export type PlanOutput = PlanResult;

/** The whole `plan_dive` answer. */
export type PlanDiveResult = PlanResult;
