// The plan's warnings list: plan warnings (or the focused scenario's), the
// gas-set finding and every gas's findings, merged, de-duplicated and ordered
// critical, advisory, note; the wording of the header button and dialog; and
// the acknowledgements a plan's warnings ask for before the plan is finalized
// (or an assistant's variation of it applied).

import { gasLabel } from "./display-steps";
import { isNum, plural, wholeMinutes } from "../ui/figures";
import type { GasWarning, PlanIssue } from "./types";

export type WarningLevel = "critical" | "advisory" | "note";

export interface WarningEntry {
  level: WarningLevel;
  message: string;
  code?: string;
  /** A reason the plan is no plan to sign off (no acknowledgement lifts it). */
  refusal?: true;
}

/** One gas's findings from the gas analysis. */
export interface GasFindings {
  o2: number;
  he: number;
  warnings: readonly GasWarning[];
}

export interface WarningSources {
  planWarnings: readonly PlanIssue[];
  /** Why the plan is no plan to sign off, in the engine's words (shown first, as critical). */
  refusals?: readonly string[];
  /** The gas-set check's finding (shown as critical). */
  gasSetFinding?: string | null;
  gasFindings?: readonly GasFindings[];
}

/** Plan warning codes that already say what a gas finding says. */
const ANSWERED_BY: Record<string, string[]> = {
  mixDensityAboveAdvisory: ["gasDensityAboveAdvisory", "gasDensityAboveLimit"],
  mixDensityAboveLimit: ["gasDensityAboveLimit"],
  mixPpo2AboveTarget: ["ppo2BottomExceeded", "ppo2AbsoluteExceeded", "gasSwitchPpo2Exceeded"],
  mixPpo2AboveAbsolute: ["ppo2AbsoluteExceeded"],
  mixHeliumFreeTooDeep: ["heliumFreeGasTooDeep"],
};

export const WARNING_ORDER: Record<WarningLevel, number> = { critical: 0, advisory: 1, note: 2 };

/** The level of a plan warning by the engine's severity. */
export function planLevel(severity: string): WarningLevel {
  return severity === "Error" ? "critical" : severity === "Info" ? "note" : "advisory";
}

/** A timed plan warning reads "{message without its final .}, {n} min into the dive". */
export function planWarningText(w: PlanIssue): string {
  if (!isNum(w.timeMin)) return w.message;
  return `${w.message.replace(/\.$/, "")}, ${wholeMinutes(w.timeMin)} min into the dive`;
}

export function mergeWarnings(src: WarningSources): WarningEntry[] {
  const entries: WarningEntry[] = (src.refusals ?? []).map((message) => ({ level: "critical", message, refusal: true }));
  entries.push(...src.planWarnings.map((w): WarningEntry => ({ level: planLevel(w.severity), message: planWarningText(w), code: w.code })));
  if (src.gasSetFinding) entries.push({ level: "critical", message: src.gasSetFinding });
  for (const gas of src.gasFindings ?? []) {
    const label = gasLabel(gas.o2, gas.he).toLowerCase();
    for (const w of gas.warnings) {
      const answering = ANSWERED_BY[w.code];
      const answered =
        answering !== undefined &&
        src.planWarnings.some((p) => answering.includes(p.code) && p.message.toLowerCase().includes(label));
      if (answered) continue;
      entries.push({ level: w.severity === "Info" ? "note" : "advisory", message: w.message, code: w.code });
    }
  }
  const seen = new Set<string>();
  const unique = entries.filter((e) => {
    const key = e.message.trim().toLowerCase();
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  // Array.prototype.sort is stable: the order within a level is kept.
  return unique.sort((a, b) => WARNING_ORDER[a.level] - WARNING_ORDER[b.level]);
}

export interface WarningCounts {
  critical: number;
  advisory: number;
  note: number;
}

export function countWarnings(list: readonly WarningEntry[]): WarningCounts {
  const c = { critical: 0, advisory: 0, note: 0 };
  for (const e of list) c[e.level] += 1;
  return c;
}

/** The header button's label, e.g. "2 Critical · 3 more", "4 Warnings", "1 Note". */
export function warningButtonLabel(c: WarningCounts): string {
  if (c.critical > 0) return `${c.critical} Critical${c.advisory > 0 ? ` · ${c.advisory} more` : ""}`;
  if (c.advisory === 0 && c.note > 0) return `${c.note}${plural(c.note, " Note", " Notes")}`;
  const all = c.advisory + c.note;
  return `${all}${plural(all, " Warning", " Warnings")}`;
}

/** The header button's tooltip, e.g. "2 critical warnings, 3 advisories". */
export function warningSummary(c: WarningCounts): string {
  const parts: string[] = [];
  if (c.critical > 0) parts.push(`${c.critical} critical warning${plural(c.critical, "", "s")}`);
  if (c.advisory > 0) parts.push(`${c.advisory} advisor${plural(c.advisory, "y", "ies")}`);
  if (parts.length > 0) return parts.join(", ");
  if (c.note > 0) return `${c.note} note${plural(c.note, "", "s")}`;
  return "No warnings";
}

export const warningsDialogTitle = (c: WarningCounts) =>
  c.critical === 0 && c.advisory === 0 && c.note > 0 ? "Dive Notes" : "Dive Warnings";

export const WARNING_GROUPS: readonly { level: WarningLevel; title: string; tag: string }[] = [
  { level: "critical", title: "Must fix", tag: "Critical" },
  { level: "advisory", title: "Advisories", tag: "Advisory" },
  { level: "note", title: "Notes", tag: "Note" },
];

/** The readiness block's title when the plan is no plan to sign off. */
export const REFUSED_TITLE = "This plan cannot be finalized";

/** An entry's acknowledgement key: the same warning keeps its key across replans. */
export const warningKey = (e: Pick<WarningEntry, "level" | "code" | "message">) => `${e.level}\u241f${e.code ?? ""}\u241f${e.message}`;

export interface ReadinessBlock {
  title: string;
  /** Why the plan cannot be finalized at all: no acknowledgement lifts these. */
  refusals: string[];
  critical: { key: string; message: string }[];
  advisories: string[];
  /**
   * The shared box's key, made of every current advisory's key: any change
   * of the advisories gives a new key, so an old tick no longer counts.
   */
  advisoryKey: string | null;
  /** "I have read this advisory" / "I have read these {n} advisories". */
  advisoryLabel: string | null;
}

/** The readiness block, or null when the plan has no warnings or advisories. */
export function readinessBlock(entries: readonly WarningEntry[]): ReadinessBlock | null {
  const counts = countWarnings(entries);
  if (counts.critical === 0 && counts.advisory === 0) return null;
  const summary = warningSummary({ ...counts, note: 0 });
  const refusals = entries.filter((e) => e.refusal).map((e) => e.message);
  const critical = entries.filter((e) => e.level === "critical" && !e.refusal).map((e) => ({ key: warningKey(e), message: e.message }));
  const advisoryEntries = entries.filter((e) => e.level === "advisory");
  const n = advisoryEntries.length;
  return {
    title: refusals.length > 0 ? REFUSED_TITLE : counts.critical > 0 ? `This plan has ${summary}` : `Review ${summary} before finalizing`,
    refusals,
    critical,
    advisories: advisoryEntries.map((e) => e.message),
    advisoryKey: n > 0 ? advisoryEntries.map(warningKey).join("\u241e") : null,
    advisoryLabel: n === 0 ? null : n === 1 ? "I have read this advisory" : `I have read these ${n} advisories`,
  };
}

/** Whether every critical warning and the advisory group are acknowledged (a refused plan never is). */
export function allAcknowledged(block: ReadinessBlock | null, acknowledged: ReadonlySet<string>): boolean {
  if (!block) return true;
  if (block.refusals.length > 0) return false;
  return block.critical.every((c) => acknowledged.has(c.key)) && (block.advisoryKey === null || acknowledged.has(block.advisoryKey));
}
