// Every figure a diver reads is rounded here, once, so the header, the
// summary, the schedule, the slate, the gas view, the tools and the printed
// report say the same number for the same quantity.
//
// The direction of a rounding follows what the figure is for:
// - times on the dive's clock (run times, durations, times to surface, the
//   time of an event) and depths of the schedule round up: a schedule read in
//   whole minutes and metres must never promise less time or a shallower stop
//   than the plan holds;
// - gas a dive needs or keeps back (used, required, reserve, shortfall,
//   minimum gas, turn pressure) rounds up, and gas the diver still has
//   (opening, balance, closing, remaining, available, margin) rounds down, so
//   a cylinder never looks fuller than it is;
// - everything else (CNS, OTU, ppO₂, densities, settings) rounds to nearest.
// The planner's sums of sub-steps land a hair off whole numbers (a 20 m stop
// at 20.000000001 m, a run time of 91.99999999999999 min): a value within
// 1e-9 of the step counts as it, so it rounds neither up nor down past it.
// A missing or non-finite number shows "-"; "-0" never shows.

export const DASH = "-";

const EPS = 1e-9;

export function isNum(x: unknown): x is number {
  return typeof x === "number" && Number.isFinite(x);
}

const noNegativeZero = (r: number) => (r === 0 ? 0 : r);

/** `x` rounded to `decimals` places, as text, without "-0". */
export function fixed(x: number, decimals = 0): string {
  const scale = 10 ** decimals;
  const text = noNegativeZero(Math.round(x * scale) / scale).toFixed(decimals);
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

/** A number rounded to nearest at `decimals` places, or "-". */
export function num(x: unknown, decimals = 0): string {
  return isNum(x) ? fixed(x, decimals) : DASH;
}

/** `x` rounded up at `decimals` places; a value within 1e-9 of a step counts as it. */
export function roundUp(x: number, decimals = 0): number {
  const scale = 10 ** decimals;
  const v = x * scale;
  const near = Math.round(v);
  return noNegativeZero((Math.abs(v - near) <= EPS ? near : Math.ceil(v)) / scale);
}

/** `x` rounded down at `decimals` places, with the same tolerance. */
export function roundDown(x: number, decimals = 0): number {
  const scale = 10 ** decimals;
  const v = x * scale;
  const near = Math.round(v);
  return noNegativeZero((Math.abs(v - near) <= EPS ? near : Math.floor(v)) / scale);
}

/** Whole units rounded up (see above); kept for the schedule's whole metres and minutes. */
export const ceilWhole = (x: number): number => roundUp(x);

const upText = (x: unknown, decimals = 0) => (isNum(x) ? roundUp(x, decimals).toFixed(decimals) : DASH);
const downText = (x: unknown, decimals = 0) => (isNum(x) ? roundDown(x, decimals).toFixed(decimals) : DASH);
const unit = (text: string, u: string) => (text === DASH ? DASH : `${text}${u}`);

// --- Times on the dive's clock: rounded up ----------------------------------

/** A run time, duration or time to surface in whole minutes, rounded up: "106". */
export const wholeMinutes = (x: unknown): string => upText(x);
/** The same with its unit: "106 min". */
export const minutes = (x: unknown): string => unit(upText(x), " min");

// --- Depths of the schedule: rounded up --------------------------------------

/**
 * A depth "{x} m" at `decimals` places, rounded up like the schedule's
 * depths; an infinite depth (a gas that is never too rich) is "∞".
 */
export function depth(x: unknown, decimals = 0): string {
  if (x === Infinity) return "∞";
  return unit(upText(x, decimals), " m");
}
/** Metres of the schedule at `decimals` places, rounded up, without a unit: "21". */
export const metres = (x: unknown, decimals = 0): string => upText(x, decimals);
/** A depth the diver typed (a level, a switch depth), as typed: "30.5 m". */
export const typedDepth = (x: unknown): string => unit(setting(x), " m");

// --- Gas ---------------------------------------------------------------------

/** Gas needed, used or kept back, in whole litres rounded up, without a unit. */
export const litresNeeded = (x: unknown): string => upText(x);
/** Gas needed, used or kept back, in whole bar rounded up, without a unit. */
export const barNeeded = (x: unknown): string => upText(x);
/** Gas the diver still has, in whole litres rounded down, without a unit. */
export const litresLeft = (x: unknown): string => downText(x);
/** Gas the diver still has, in whole bar rounded down, without a unit. */
export const barLeft = (x: unknown): string => downText(x);

/**
 * A cylinder's margin over its reserve, rounded once, as the planner's note
 * about a cylinder that finishes inside its reserve rounds it: the engine's
 * margin (else closing less reserve) rounded down, so gas left is never
 * overstated and gas missing from the reserve is rounded up, to the litre the
 * note names. Rounding the closing and the reserve first and subtracting
 * those would read up to two litres (or bar) more missing than the note says.
 */
export function marginLeft(closing: unknown, reserve: unknown, margin: unknown): number | null {
  const m = isNum(margin) ? margin : isNum(closing) && isNum(reserve) ? closing - reserve : null;
  return m === null ? null : roundDown(m);
}

/** Pressure a cylinder is short of, or inside its reserve by, as the planner's notes say it: rounded up to a tenth of a bar, "28.5" or "30". */
export function barShortText(x: unknown): string {
  if (!isNum(x)) return DASH;
  const v = roundUp(x, 1);
  return `${Number.isInteger(v) ? v.toFixed(0) : v.toFixed(1)} bar`;
}

/** A margin in bar: gas left over the reserve in whole bar rounded down ("+12 bar"); inside it, as the planner's note says it ("-28.5 bar"). */
export function marginBarText(closing: unknown, reserve: unknown, margin: unknown): string {
  const m = isNum(margin) ? margin : isNum(closing) && isNum(reserve) ? closing - reserve : null;
  if (m === null) return DASH;
  return m < 0 ? `-${barShortText(-m)}` : `+${barLeftText(m)}`;
}

/**
 * A level's minimum gas written as its two parts, so that the line adds up as
 * read: the minimum and the reserve read as everywhere else (rounded up), and
 * the gas to the next switch is what is left of the minimum shown.
 */
export function minimumGasParts(minimum: number, toNextSwitch: number): { toNextSwitch: number; reserve: number } {
  const minimumShown = roundUp(minimum);
  const reserveShown = Math.min(roundUp(minimum - toNextSwitch), minimumShown);
  return { toNextSwitch: minimumShown - reserveShown, reserve: reserveShown };
}

/** "{x} L" of gas needed. */
export const litresNeededText = (x: unknown): string => unit(litresNeeded(x), " L");
/** "{x} bar" of gas needed. */
export const barNeededText = (x: unknown): string => unit(barNeeded(x), " bar");
/** "{x} L" of gas left. */
export const litresLeftText = (x: unknown): string => unit(litresLeft(x), " L");
/** "{x} bar" of gas left. */
export const barLeftText = (x: unknown): string => unit(barLeft(x), " bar");

// --- Everything else: rounded to nearest ------------------------------------

export const percent = (x: unknown): string => unit(num(x), "%");
/** A fraction 0..1 shown as a percentage. */
export const fractionPercent = (x: unknown): string => (isNum(x) ? percent(x * 100) : DASH);

/** A settings value: at most 2 decimals, trailing zeros dropped. */
export function setting(x: unknown): string {
  if (!isNum(x)) return DASH;
  return fixed(x, 2).replace(/(\.\d*?)0+$/, "$1").replace(/\.$/, "");
}

/** "m:ss" of a run time in minutes. */
export function minSec(x: unknown): string {
  if (!isNum(x)) return DASH;
  const total = Math.max(0, Math.round(x * 60));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

/** `one` when the count is 1, else `many`. */
export const plural = (n: number, one: string, many: string): string => (n === 1 ? one : many);

/** A count with its noun: "1 dive", "3 dives". */
export const counted = (n: number, one: string, many: string): string => `${n} ${plural(n, one, many)}`;
