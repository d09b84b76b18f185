// The plan report as plain data: what the PDF and the in-app report show, in
// their order. The renderer draws it as it stands; it computes nothing.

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
  value: string;
  unit?: string;
}

export type ReportSeverity = "Error" | "Warning" | "Info";

export interface ReportWarning {
  severity: ReportSeverity;
  message: string;
  timeMin?: number;
}

export interface PlanPage {
  id: string;
  name: string;
  eyebrow: string;
  title: string;
  context: string;
  figures: Figure[];
  gas: Table;
  slate: Table | null;
  warnings: ReportWarning[];
  /** No schedule could be computed (in-app report only). */
  unresolved?: boolean;
}

export interface PlanGroup {
  id: string;
  eyebrow: string;
  title: string;
  summary: string;
  findings: ReportWarning[];
  index: Table;
  pages: PlanPage[];
}

export interface PlanSection {
  title: string;
  intro: string;
  index: Table;
  groups: PlanGroup[];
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
  metaLine: string;
  notes: string;
  generatedAt: string;
  planDate: string;
  algorithmLabel: string;
  figures: Figure[] | null;
  team: Table | null;
  /** "Dive Team" for a shared plan's members, else "Team". */
  teamTitle: string;
  profile: ReportProfile | null;
  gasColors: Record<string, string>;
  levels: Table | null;
  schedule: Table | null;
  slate: Table | null;
  bailout: PlanSection | null;
  lossOfDeco: PlanSection | null;
  overruns: PlanSection | null;
  contingencies: Table | null;
  gasPlan: Table | null;
  ledger: Table[];
  consumption: Table | null;
  ccrGasPlan: { table: Table; note: string } | null;
  settingsGroups: SettingsGroupModel[];
  hybrid: Figure[] | null;
  gfSolver: Figure[] | null;
  tissues: TissueBar[] | null;
  tissueLimitLabel: string;
  warnings: ReportWarning[];
}
