// The number field's rules: the text a diver types is kept apart from the
// committed value, so a half-typed or out-of-range number never reaches a
// plan. These functions decide, for one field's limits, what typing and
// leaving the field do and which message shows under it.

export interface NumberRule {
  min?: number;
  max?: number;
  /** Only whole numbers are accepted. */
  integer?: boolean;
  /** An empty field clears the value (null) instead of being refused. */
  clearable?: boolean;
  /** What an emptied field goes back to after a moment of idleness. */
  idleDefault?: number;
  /** Shown for an empty field that may not be empty. */
  requiredText?: string;
  /** Shown for a number outside min–max, in place of the general wording; a function is given the number. */
  rangeText?: string | ((value: number) => string);
}

/** How long an emptied field with an idle default waits before it shows the default again. */
export const IDLE_DEFAULT_MS = 1000;

const NUMBER_TEXT = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;

export type ParsedText = { kind: "empty" } | { kind: "invalid" } | { kind: "number"; value: number };

export function parseNumberText(text: string): ParsedText {
  const t = text.trim();
  if (t === "") return { kind: "empty" };
  if (!NUMBER_TEXT.test(t)) return { kind: "invalid" };
  const value = Number(t);
  return Number.isFinite(value) ? { kind: "number", value } : { kind: "invalid" };
}

/** A committed value as the field shows it (no binary noise such as 0.30000000000000004). */
export function formatNumber(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "";
  return String(Math.round(value * 1e9) / 1e9);
}

const outOfRange = (v: number, r: NumberRule) => (r.min !== undefined && v < r.min) || (r.max !== undefined && v > r.max);

export type TypingOutcome = { kind: "hold" } | { kind: "commit"; value: number | null };

/** What a change of the typed text does: commit at once, or hold the text with its message. */
export function whileTyping(text: string, rule: NumberRule): TypingOutcome {
  const parsed = parseNumberText(text);
  if (parsed.kind === "empty") return rule.clearable ? { kind: "commit", value: null } : { kind: "hold" };
  if (parsed.kind === "invalid") return { kind: "hold" };
  if (rule.integer && !Number.isInteger(parsed.value)) return { kind: "hold" };
  if (outOfRange(parsed.value, rule)) return { kind: "hold" };
  return { kind: "commit", value: parsed.value };
}

export interface LeavingOutcome {
  /** The text the field shows afterwards. */
  text: string;
  /** The value to commit, when it differs from the committed one. */
  commit?: number | null;
}

/** What leaving the field does with the typed text. */
export function onLeaving(text: string, committed: number | null, rule: NumberRule): LeavingOutcome {
  const parsed = parseNumberText(text);
  if (parsed.kind === "empty") {
    if (rule.clearable) return committed === null ? { text: "" } : { text: "", commit: null };
    return { text: formatNumber(committed) };
  }
  if (parsed.kind === "invalid") return { text: formatNumber(committed) };
  // A fraction in a whole-number field, or a number out of range, stays with
  // its message for the diver to mend: it is never changed into another
  // number the diver did not type (a depth of 0 is not a 1 m dive).
  if (heldNumber(text, rule)) return { text };
  const value = parsed.value;
  return value === committed ? { text: formatNumber(value) } : { text: formatNumber(value), commit: value };
}

/** Whether the text is a number the field refuses (a fraction where it wants a whole number, or out of range). */
export function heldNumber(text: string, rule: NumberRule): boolean {
  const parsed = parseNumberText(text);
  if (parsed.kind !== "number") return false;
  return (rule.integer === true && !Number.isInteger(parsed.value)) || outOfRange(parsed.value, rule);
}

/** The wording of a range for a number outside it, by default from the bounds the field has. */
export function rangeMessage(rule: NumberRule, value: number): string {
  if (typeof rule.rangeText === "function") return rule.rangeText(value);
  if (rule.rangeText) return rule.rangeText;
  const { min, max } = rule;
  if (min !== undefined && max !== undefined) return `Enter ${formatNumber(min)}–${formatNumber(max)}`;
  if (min !== undefined) return `Must be at least ${formatNumber(min)}`;
  if (max !== undefined) return `Must be at most ${formatNumber(max)}`;
  return "Out of range";
}

/** The message under the field for its current text, or null. */
export function fieldError(text: string, rule: NumberRule, external?: string | null): string | null {
  if (external) return external;
  const parsed = parseNumberText(text);
  if (parsed.kind === "empty") return rule.clearable ? null : (rule.requiredText ?? "Enter a number");
  if (parsed.kind === "invalid") return "Enter a number";
  if (rule.integer && !Number.isInteger(parsed.value)) return "Enter a whole number";
  if (outOfRange(parsed.value, rule)) return rangeMessage(rule, parsed.value);
  return null;
}
