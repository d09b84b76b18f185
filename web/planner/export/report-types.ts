// The plan report as plain data: what the PDF and the in-app report show, in
// their order. The renderer draws it as it stands; it computes nothing.

import type { GasView } from "../results/gas-consumption";

export type Tone = "muted" | "strong" | "ok" | "warn" | "danger";

export interface Cell {
  text: string;
  tone?: Tone;
  /** A colour swatch before the text (a gas's print colour). */
  swatch?: string;
  /** A plan page id: the cell shows that page's number when drawn. */
  pageRef?: string;
}

export interface Column {
  label: string;
  unit?: string;
  align?: "left" | "right";
  flex: number;
  /** Long texts wrap at "  ·  " instead of being cut. */
  wrap?: boolean;
}

export type RowKind = "surface" | "switch" | "stop" | "default";

export interface Row {
  cells: Cell[];
  kind?: RowKind;
}

export interface Table {
  title?: string;
  columns: Column[];
  rows: Row[];
}

export interface Figure {
  label: string;
  /** The value with its unit, as the screen shows it. */
  value: string;
}

/** A warning as the review's list shows it: its level's tag and its sentence. */
export interface ReportWarning {
  level: "critical" | "advisory" | "note";
  message: string;
}

/** A group of the review's warnings list ("Must fix", "Advisories", "Notes"). */
export interface ReportWarningGroup {
  title: string;
  tag: string;
  level: ReportWarning["level"];
  entries: ReportWarning[];
}

/** One plan's views as the review shows them (see plan-views.ts), ready to draw. */
export interface ReportViews {
  name: string;
  tag: string | null;
  choice: string;
  verdict: string | null;
  verdictNote: string | null;
  /** The verdict reads as a danger (critical warnings open). */
  verdictDanger: boolean;
  figures: Figure[];
  noSchedule: { detail: string; heldAt: string | null } | null;
  gas: { rates: string; view: GasView };
  slate: Table | null;
  warnings: ReportWarning[];
}

/** A scenario of the review's scenario list, with its views. */
export interface ScenarioPage {
  id: string;
  /** Its entry in the list: its label and "{tts} MIN" or "NO PLAN". */
  label: string;
  tts: string;
  views: ReportViews;
}

/** A group of the scenario list (untitled, a bail point, an overrun). */
export interface ScenarioGroup {
  id: string;
  heading: string | null;
  index: Table;
  pages: ScenarioPage[];
}

export interface ProfilePoint {
  timeMin: number;
  depthM: number;
  gas: string;
}

export interface ReportProfile {
  points: ProfilePoint[];
  ceiling: { timeMin: number; depthM: number }[];
  maxDepthM: number;
  runtimeMin: number;
}

export interface TissueBar {
  compartment: number;
  halfTimeMin: number;
  saturationPercent: number;
}

export interface SettingsGroupModel {
  title: string;
  rows: { label: string; value: string }[];
}

export interface ReportModel {
  planName: string;
  designation: string;
  /**
   * Why this is no plan to sign off, each reason in the engine's words: the
   * report is then headed as not a plan and says so first. Empty for a plan.
   */
  refusals: string[];
  metaLine: string;
  notes: string;
  generatedAt: string;
  planDate: string;
  algorithmLabel: string;
  /** The plan's own views (figures, verdict, gas, schedule, warnings). */
  views: ReportViews;
  team: Table | null;
  /** "Dive Team" for a shared plan's members, else "Team". */
  teamTitle: string;
  profile: ReportProfile | null;
  gasColors: Record<string, string>;
  /** Each gas label's name in the plan: the profile's legend calls gases as the screen does. */
  gasNames: Record<string, string>;
  /** The schedule as the Advanced preset shows it. */
  schedule: Table | null;
  /** The scenario list's groups, each scenario with its views; none without a scenario set. */
  scenarios: ScenarioGroup[] | null;
  /** The Settings view: "Dive Levels", "Gas Mixes" and the settings groups. */
  levels: Table | null;
  gasMixes: Table | null;
  settingsGroups: SettingsGroupModel[];
  hybrid: Figure[] | null;
  gfSolver: Figure[] | null;
  tissues: TissueBar[] | null;
  tissueLimitLabel: string;
  /** The review's warnings list of the plan itself, by group. */
  warnings: ReportWarningGroup[];
}
