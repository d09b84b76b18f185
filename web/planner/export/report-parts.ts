// Small pieces the report's plan tables and scenario sections share: column
// and cell builders, gas names by schedule label, warnings and the slate.

import { gasLabel, toDisplaySteps } from "../../kit/results/display-steps";
import { DASH, isNum } from "../../kit/ui/figures";
import type { GasMixView } from "../results/plan-shape";
import { scheduleTable, type ScheduleRow } from "../../kit/results/schedule";
import type { PlanIssue, PlanStep, PlanSummary } from "../../kit/results/types";
import type { Cell, Column, ReportWarning, RowKind, Table } from "./report-types";

export const col = (label: string, flex: number, extra: Partial<Column> = {}): Column => ({ label, flex, ...extra });
export const right = (label: string, unit: string | undefined, flex = 1): Column => ({ label, unit, flex, align: "right" });
export const cell = (text: string, extra: Partial<Cell> = {}): Cell => ({ text, ...extra });

/** The label that keys a gas's colour: "{O₂}/{He}", "air", "100%" or "{O₂}%". */
export const gasKey = (g: { o2: number; he: number }) => gasLabel(g.o2, g.he);

export function reportWarnings(list: readonly PlanIssue[]): ReportWarning[] {
  return list.map((w) => {
    const severity = w.severity === "Error" || w.severity === "Warning" ? w.severity : "Info";
    const out: ReportWarning = { severity, message: w.message };
    if (isNum(w.timeMin)) out.timeMin = w.timeMin;
    return out;
  });
}

export function rowKind(r: ScheduleRow, first: boolean): RowKind {
  if (first) return "surface";
  if (r.phase.switchKind) return "switch";
  if (r.phase.type === "stop") return "stop";
  return "default";
}

export const gasCell = (text: string, label: string, colours: Record<string, string>): Cell => {
  const swatch = colours[label];
  return swatch ? { text, swatch } : { text };
};

/** The slate of a schedule: level and stop rows, whole numbers, gases by their names. */
export function slateOf(steps: readonly PlanStep[], summary: PlanSummary | null, colours: Record<string, string>, gases: readonly GasMixView[]): Table | null {
  const table = scheduleTable("slate", { steps: toDisplaySteps(steps), summary, gases });
  const keys = table.columns.filter((c) => c.key !== "waypoint");
  if (table.rows.length === 0) return null;
  return {
    columns: keys.map((c) => (c.key === "gas" ? col(c.label, 1.4) : right(c.label, c.unit))),
    rows: table.rows.map((r) => ({
      kind: rowKind(r, false),
      cells: keys.map((c) => (c.key === "gas" ? gasCell(r.cells.gas ?? DASH, r.phase.gas, colours) : cell(r.cells[c.key] ?? DASH))),
    })),
  };
}

