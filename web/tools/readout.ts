// The answer of a tool as the screen shows it: a primary figure, secondary
// figures and a verdict, plus the few extras some tools draw (fill steps, a
// mix bar). Built by pure functions, so the wording is tested without a page.

import type { EngineArgs, EngineCommandName, EngineResult } from "@quorvane/contract";
import { isNum, roundDown, roundUp, setting } from "../kit/ui/figures";

export type Status = "neutral" | "ok" | "warning" | "error";

export interface Mark {
  at: number;
  kind: "advisory" | "limit";
  label: string;
}

export interface Scale {
  value: number;
  max: number;
  marks: Mark[];
}

export interface Figure {
  label: string;
  /** The value as text; null shows "-". */
  value: string | null;
  unit?: string;
  status: Status;
  scale?: Scale;
  note?: string;
}

export interface Verdict {
  status: Status;
  text: string;
}

export interface FillStep {
  action: string;
  amount: string;
  text: string;
}

export interface Readout {
  primary: Figure;
  figures: Figure[];
  verdict: Verdict | null;
  steps?: { title: string; items: FillStep[]; empty: string };
  mixBar?: { o2: number; he: number; n2: number };
  /** "RMV from a dive": the figure that can become the shared RMV. */
  adoptRmv?: number;
}

/** Words for assistive technology, by status. */
export const STATUS_WORDS: Record<Status, string | null> = {
  neutral: null,
  ok: "Within limits",
  warning: "Caution",
  error: "Over the limit",
};

/** A number with `decimals` places, or null when it is not finite. */
export function fx(x: unknown, decimals = 0): string | null {
  if (!isNum(x)) return null;
  const r = Math.round(x * 10 ** decimals) / 10 ** decimals;
  return (r === 0 ? 0 : r).toFixed(decimals);
}

/** Whole units, rounded down (gas left, limits); a value a hair below a whole number counts as it. */
export function floorWhole(x: unknown): string | null {
  return isNum(x) ? String(roundDown(x)) : null;
}

/** Whole units, rounded up (gas needed or kept back), with the same tolerance. */
export function ceilWholeText(x: unknown): string | null {
  return isNum(x) ? String(roundUp(x)) : null;
}

/**
 * A single-exposure oxygen limit in whole minutes, rounded down. The rate
 * table holds each published limit as a rate of four decimals, so the limit
 * it gives back is only known to within limit² × 5e-7 min: 1.4 bar's 150 min
 * comes back as 149.9925. A limit that close to a whole minute is that
 * minute; any other rounds down.
 */
export function oxygenLimitMinutes(x: unknown): string | null {
  if (!isNum(x)) return null;
  const near = Math.round(x);
  return String(Math.abs(x - near) <= x * x * 5e-7 ? near : roundDown(x));
}

/** A setting as typed: at most 2 decimals, no trailing zeros ("1.4", "0.16", "30"). */
export const plain = (x: unknown): string => setting(x);

/** "{O₂}/{He}" with helium, "{O₂}%" without: the mix in a sentence. */
export function mixText(o2: number, he: number): string {
  const o = Math.round(o2);
  const h = Math.round(he);
  return h > 0 ? `${o}/${h}` : `${o}%`;
}

/** "Trimix 27/25", "Air" or "EAN32": the name of a mix to breathe or fill. */
export function mixName(o2: number, he: number): string {
  const o = Math.round(o2);
  const h = Math.round(he);
  if (h > 0) return `Trimix ${o}/${h}`;
  return o === 21 ? "Air" : `EAN${o}`;
}

export interface Issue {
  severity: string;
  code?: string;
  message: string;
}

const withStop = (text: string) => (/[.!?]$/.test(text.trim()) ? text.trim() : `${text.trim()}.`);

/**
 * The verdict an answer's warnings give: the most severe of them (Error
 * before Warning; Info never), all of that severity, joined by a space.
 */
export function warningsVerdict(warnings: readonly Issue[] | undefined, only?: "Error"): Verdict | null {
  const list = warnings ?? [];
  for (const severity of only ? [only] : ["Error", "Warning"]) {
    const these = list.filter((w) => w.severity === severity);
    if (these.length > 0) return { status: severity === "Error" ? "error" : "warning", text: these.map((w) => withStop(w.message)).join(" ") };
  }
  return null;
}

/** An error of a command as a verdict, ending in ".". */
export function errorVerdict(message: string): Verdict {
  return { status: "error", text: withStop(message || "The calculation failed") };
}

export const OFFLINE_TEXT =
  "Offline, and the on-device calculator did not load, so these figures are not current. They update when the connection returns.";

export function overLimitText(sum: number): string {
  return `Oxygen and helium add to ${plain(sum)} %; the most is 100 %.`;
}

/** The first mix whose oxygen and helium add to more than 100, as its sum. */
export function overHundred(mixes: readonly { o2: number; he: number }[]): number | null {
  for (const m of mixes) if (m.o2 + m.he > 100) return m.o2 + m.he;
  return null;
}

/** A command and its argument object, as a tool sends it. */
export interface EngineCall<C extends EngineCommandName = EngineCommandName> {
  command: C;
  args: EngineArgs<C>;
}

/** How a tool reaches the engine: each command with its own argument and answer types. */
export type Caller = <C extends EngineCommandName>(command: C, args: EngineArgs<C>) => Promise<EngineResult<C>>;
