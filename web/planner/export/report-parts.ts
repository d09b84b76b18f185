// Small pieces the report's tables share: column and cell builders, the
// colour key of a gas and the kind of a schedule row.

import { gasLabel } from "../../kit/results/display-steps";
import type { ScheduleRow } from "../../kit/results/schedule";
import type { Cell, Column, RowKind } from "./report-types";

export const col = (label: string, flex: number, extra: Partial<Column> = {}): Column => ({ label, flex, ...extra });
export const right = (label: string, unit: string | undefined, flex = 1): Column => ({ label, unit, flex, align: "right" });
export const cell = (text: string, extra: Partial<Cell> = {}): Cell => ({ text, ...extra });

/** The label that keys a gas's colour: "{O₂}/{He}", "air", "100%" or "{O₂}%". */
export const gasKey = (g: { o2: number; he: number }) => gasLabel(g.o2, g.he);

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
