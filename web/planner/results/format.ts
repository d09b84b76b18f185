// Number formats of the result views. A missing or non-finite number shows
// "-"; a value that rounds to zero never shows as "-0".

export const DASH = "-";

export function isNum(x: unknown): x is number {
  return typeof x === "number" && Number.isFinite(x);
}

/** `x` rounded to `decimals` places, as text, without "-0". */
export function fixed(x: number, decimals = 0): string {
  const scale = 10 ** decimals;
  let r = Math.round(x * scale) / scale;
  if (Object.is(r, -0) || r === 0) r = 0;
  const text = r.toFixed(decimals);
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

/** A number rounded to `decimals`, or "-". */
export function num(x: unknown, decimals = 0): string {
  return isNum(x) ? fixed(x, decimals) : DASH;
}

function withUnit(x: unknown, decimals: number, unit: string): string {
  return isNum(x) ? `${fixed(x, decimals)}${unit}` : DASH;
}

/** A depth "{x} m"; an infinite depth (a gas that is never too rich) is "∞". */
export function depth(x: unknown, decimals = 0): string {
  if (x === Infinity) return "∞";
  return withUnit(x, decimals, " m");
}
export const bar = (x: unknown) => withUnit(x, 0, " bar");
export const litres = (x: unknown) => withUnit(x, 0, " L");
export const minutes = (x: unknown) => withUnit(x, 0, " min");
export const percent = (x: unknown) => withUnit(x, 0, "%");
/** A fraction 0..1 shown as a percentage. */
export const fractionPercent = (x: unknown) => (isNum(x) ? percent(x * 100) : DASH);

/** A settings value: at most 2 decimals, trailing zeros dropped. */
export function setting(x: unknown): string {
  if (!isNum(x)) return DASH;
  return fixed(x, 2).replace(/(\.\d*?)0+$/, "$1").replace(/\.$/, "");
}

/**
 * Whole units rounded up, where a value within 1e-9 of a whole number counts
 * as that number: the engine's sums of sub-steps land a hair above whole
 * minutes and metres, and a slate must not show 21 for a 20 m stop.
 */
export function ceilWhole(x: number): number {
  const nearest = Math.round(x);
  const r = Math.abs(x - nearest) <= 1e-9 ? nearest : Math.ceil(x);
  return r === 0 ? 0 : r;
}

/** "m:ss" of a run time in minutes. */
export function minSec(x: unknown): string {
  if (!isNum(x)) return DASH;
  const total = Math.max(0, Math.round(x * 60));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

/** "s" unless the count is 1. */
export const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
