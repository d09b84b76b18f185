// Values a diver typed that a form did not apply (out of range, not a whole
// number, a gradient-factor pair with its low above its high): the field
// keeps the text with its message, and a form that wants to say so elsewhere
// (the planner shows them beside the plan's figures) collects them here.

import { createContext, useContext } from "react";

export interface HeldInput {
  /** The field, named within its scope: "Level 1 · Depth". */
  label: string;
  /** What the diver typed, with its unit. */
  typed: string;
  /** The field's text as typed. */
  text: string;
  /** Why it was not applied: the field's own message. */
  message: string;
  /** What the form still holds instead, with its unit. */
  applied: string;
}

export interface HeldInputSink {
  /** Records (or, with null, clears) the held value of one field. */
  report(key: string, held: HeldInput | null): void;
  /** The held value a field left behind (a field shown again takes its text back). */
  held(key: string): HeldInput | null;
}

/** Where the fields below report their held values; none outside the planner's editor. */
export const HeldInputsContext = createContext<HeldInputSink | null>(null);

/** What the fields below belong to: a key that stays while it exists (a level's id) and the name shown ("Level 1"). */
export interface HeldScope {
  key: string;
  name: string;
}

export const HeldScopeContext = createContext<HeldScope>({ key: "", name: "" });

/** The scope of a level's fields: keyed by its id, named by its place. */
export const levelScope = (id: number, index = 0): HeldScope => ({ key: `level:${id}`, name: `Level ${index + 1}` });

/** Whether a held value's key lies in a scope. */
export const inHeldScope = (key: string, scopeKey: string) => key.startsWith(`${scopeKey}\u241f`);

/** One field's key and label within its scope, and the sink it reports to. */
export function useHeldInputs(label: string): { sink: HeldInputSink | null; key: string; label: string } {
  const sink = useContext(HeldInputsContext);
  const scope = useContext(HeldScopeContext);
  return { sink, key: `${scope.key}\u241f${label}`, label: scope.name ? `${scope.name} · ${label}` : label };
}

/** "{label}: {typed} was not applied ({message}); the plan keeps {applied}." */
export function heldText(h: HeldInput): string {
  return `${h.label}: ${h.typed} was not applied (${h.message}); the plan keeps ${h.applied}.`;
}
