// The scenario list of the review: the plan itself and every scenario of the
// scenario set, in one order, with the labels, dash patterns, groups and
// summaries the scenario bar and the profile chart share.

import { gasLabel, toDisplaySteps } from "./display-steps";
import { focusedScenario, LOOP_ID, type FocusedScenario } from "./focus";
import { isNum, metres, wholeMinutes } from "../ui/figures";
import type { OverrunEntry, PlanOutput, PlanSummary, ScenarioEntry, ScenarioSet } from "./types";

/** Dash patterns of the scenario lines, taken in turn by each scenario's position. */
export const DASH_CYCLE = ["6 3", "2 3", "9 3 2 3", "1 4", "4 2 1 2", "8 4"] as const;

/**
 * A scenario of the bail-point series ("l{n}:…") is listed under its bail
 * point's heading, so the "From {depth} m - " its label starts with goes.
 */
export function listLabel(id: string, label: string): string {
  return /^l\d+:/.test(id) ? label.replace(/^From \d+(?:\.\d+)? m - /, "") : label;
}

/** Every scenario id of the set, in list order (scenarios, lost gases, then per overrun its id, bailouts, lost gases). */
export function scenarioIds(set: ScenarioSet | null | undefined): string[] {
  if (!set) return [];
  const ids = [...(set.scenarios ?? []), ...(set.lossOfDeco ?? [])].map((e) => e.id);
  for (const o of set.overruns ?? []) ids.push(o.id, ...(o.bailouts ?? []).map((e) => e.id), ...(o.lossOfDeco ?? []).map((e) => e.id));
  return ids;
}

/** The dash pattern of each scenario id (the plan itself is drawn solid). */
export function scenarioDashes(set: ScenarioSet | null | undefined): Map<string, string> {
  return new Map(scenarioIds(set).map((id, i) => [id, DASH_CYCLE[i % DASH_CYCLE.length]!]));
}

export interface ScenarioListEntry {
  id: string;
  label: string;
  /** "{tts} MIN", or "NO PLAN" when the engine found no schedule. */
  tts: string;
  /** The unresolvable detail (the tooltip of "NO PLAN"). */
  noPlanDetail: string | null;
  /** Null for the plan itself. */
  dash: string | null;
  bailoutDepthM: number | null;
  bailoutAtMin: number | null;
  /** The overrun an entry belongs to (the overrun's own id for the overrun). */
  overrunId: string | null;
}

export interface ScenarioGroup {
  /** Null for the untitled groups (the plan, the scenarios without a bail point). */
  heading: string | null;
  entries: ScenarioListEntry[];
}

function ttsOf(summary: PlanSummary | null | undefined): Pick<ScenarioListEntry, "tts" | "noPlanDetail"> {
  if (!summary || summary.unresolvable) return { tts: "NO PLAN", noPlanDetail: summary?.unresolvable?.detail ?? null };
  return { tts: isNum(summary.ttsMin) ? `${wholeMinutes(summary.ttsMin)} MIN` : "- MIN", noPlanDetail: null };
}

export const bailPointHeading = (depthM: number, atMin: number) => `BAILOUT AT ${metres(depthM)} M · ${wholeMinutes(atMin)} MIN IN`;

/** The list's entries in order: the plan, scenarios, lost gases, then each overrun with its members. */
export function scenarioList(set: ScenarioSet | null | undefined, planSummary: PlanSummary | null | undefined, rebreather: boolean): ScenarioListEntry[] {
  const dashes = scenarioDashes(set);
  const entry = (id: string, label: string, output: PlanOutput | undefined, extra: Partial<ScenarioListEntry> = {}): ScenarioListEntry => ({
    id,
    label,
    ...ttsOf(output?.summary),
    dash: dashes.get(id) ?? null,
    bailoutDepthM: null,
    bailoutAtMin: null,
    overrunId: null,
    ...extra,
  });
  const bail = (e: { bailoutDepthM?: number | null; bailoutAtMin?: number | null }) =>
    isNum(e.bailoutDepthM) && isNum(e.bailoutAtMin) ? { bailoutDepthM: e.bailoutDepthM, bailoutAtMin: e.bailoutAtMin } : {};
  const out: ScenarioListEntry[] = [{ ...entry(LOOP_ID, rebreather ? "Loop" : "Planned", undefined), ...ttsOf(planSummary) }];
  if (!set) return out;
  for (const s of set.scenarios ?? []) out.push(entry(s.id, listLabel(s.id, s.label), s.output, bail(s)));
  for (const l of set.lossOfDeco ?? []) out.push(entry(l.id, listLabel(l.id, l.label), l.output));
  for (const o of set.overruns ?? []) {
    // The members are labelled as the focused scenario names them.
    const name = (id: string) => focusedScenario(set, id, rebreather)?.label ?? id;
    out.push(entry(o.id, name(o.id), o.output, { overrunId: o.id }));
    for (const b of o.bailouts ?? []) out.push(entry(b.id, name(b.id), b.output, { ...bail(b), overrunId: o.id }));
    for (const l of o.lossOfDeco ?? []) out.push(entry(l.id, name(l.id), l.output, { overrunId: o.id }));
  }
  return out;
}

/**
 * The open list's groups: the plan on top, the scenarios without a bail
 * point, one group per bail point (in order of appearance), then one group
 * per overrun headed by the overrun's own label.
 */
export function scenarioGroups(entries: readonly ScenarioListEntry[], set: ScenarioSet | null | undefined): ScenarioGroup[] {
  const [plan, ...rest] = entries;
  const groups: ScenarioGroup[] = plan ? [{ heading: null, entries: [plan] }] : [];
  const loose: ScenarioListEntry[] = [];
  const byBail = new Map<string, ScenarioGroup>();
  const byOverrun = new Map<string, ScenarioGroup>();
  for (const e of rest) {
    if (e.overrunId !== null) {
      const label = set?.overruns?.find((o) => o.id === e.overrunId)?.label ?? e.overrunId;
      const group = byOverrun.get(e.overrunId) ?? { heading: label, entries: [] };
      byOverrun.set(e.overrunId, group);
      group.entries.push(e);
    } else if (e.bailoutDepthM !== null && e.bailoutAtMin !== null) {
      const heading = bailPointHeading(e.bailoutDepthM, e.bailoutAtMin);
      const group = byBail.get(heading) ?? { heading, entries: [] };
      byBail.set(heading, group);
      group.entries.push(e);
    } else {
      loose.push(e);
    }
  }
  if (loose.length > 0) groups.push({ heading: null, entries: loose });
  return [...groups, ...byBail.values(), ...byOverrun.values()];
}

/** The closed control's text for the focused choice. */
export function closedSummary(scenario: FocusedScenario | null, rebreather: boolean): string {
  if (!scenario) return rebreather ? "CCR loop plan" : "Planned dive";
  const label = listLabel(scenario.id, scenario.label);
  const text =
    isNum(scenario.bailoutDepthM) && isNum(scenario.bailoutAtMin)
      ? `${label} · ${metres(scenario.bailoutDepthM)} m @ ${wholeMinutes(scenario.bailoutAtMin)} min`
      : label;
  const inOverrun = scenario.kind === "overrun" || scenario.kind === "overrunBailout" || scenario.kind === "overrunLossOfDeco";
  return rebreather && !inOverrun ? `Bailout · ${text}` : text;
}

/** The name beside the focused series' line sample, and its tag. */
export function focusName(scenario: FocusedScenario | null, rebreather: boolean, hasSchedule: boolean): { name: string; tag: string | null } {
  const name = scenario ? scenario.label : rebreather ? "Loop plan" : "Open circuit plan";
  if (!hasSchedule) return { name, tag: "NO SCHEDULE" };
  if (scenario && isNum(scenario.bailoutDepthM) && isNum(scenario.bailoutAtMin)) return { name, tag: bailPointHeading(scenario.bailoutDepthM, scenario.bailoutAtMin) };
  return { name, tag: null };
}

/** The scenario set's plan-wide notes (warnings without a scope or of the primary plan), joined. */
export function planWideNotes(set: ScenarioSet | null | undefined): string {
  return (set?.warnings ?? [])
    .filter((w) => !w.scope || w.scope.kind === "primary")
    .map((w) => w.message)
    .join(" · ");
}

/** The focused id after a new scenario set: kept while the set still names it, else the plan itself. */
export function keptFocus(set: ScenarioSet | null | undefined, id: string): string {
  return focusedScenario(set, id, false) ? id : LOOP_ID;
}

/** A scenario's line over the focused plan's profile, with its bail-out tags. */
export interface ScenarioLine {
  id: string;
  dash: string;
  points: { t: number; d: number }[];
  /** "B/O" where the diver leaves the loop. */
  bail: { t: number; d: number } | null;
  /** "→ {gas} OC": the first open-circuit switch at or after the bail point. */
  ocSwitch: { t: number; d: number; gas: string } | null;
}

/** The lines of the bail-point scenarios drawn over the profile, the focused one left out (it is the profile). */
export function scenarioLines(set: ScenarioSet | null | undefined, focusedId: string): ScenarioLine[] {
  const dashes = scenarioDashes(set);
  return (set?.scenarios ?? [])
    .filter((s) => s.id !== focusedId && (s.output.steps?.length ?? 0) > 0)
    .map((s) => {
      const steps = toDisplaySteps(s.output.steps);
      const bailAt = isNum(s.bailoutAtMin) ? s.bailoutAtMin : null;
      const bail = bailAt !== null && isNum(s.bailoutDepthM) ? { t: bailAt, d: s.bailoutDepthM } : null;
      const sw = bailAt === null ? undefined : steps.find((p) => p.switchKind === "gas" && p.time >= bailAt - 1e-9);
      return {
        id: s.id,
        dash: dashes.get(s.id) ?? DASH_CYCLE[0],
        points: steps.map((p) => ({ t: p.time, d: p.depth })),
        bail,
        ocSwitch: sw ? { t: sw.time, d: sw.depth, gas: sw.gas } : null,
      };
    });
}

/**
 * The scenario set with its gases called as the diver named them. The engine
 * labels a scenario by the mixes of the cylinders it carries ("18/45 + 50%")
 * or loses ("Without 50%"); where a label ends in exactly those mixes, they
 * are put as the plan's gas names, so that one gas has one name in the list,
 * on the profile, in the schedule and in the report.
 */
export function namedScenarioSet<S extends ScenarioSet>(set: S, gases: readonly { o2: number; he: number; name?: string | null }[]): S {
  const rename = <E extends ScenarioEntry>(e: E): E => {
    const indices = e.lostGasIndices && e.lostGasIndices.length > 0 ? e.lostGasIndices : (e.gasIndices ?? []);
    const picked = indices.map((i) => gases[i]);
    if (picked.length === 0 || picked.some((g) => !g)) return e;
    const mixes = picked.map((g) => gasLabel(g!.o2, g!.he)).join(" + ");
    const names = picked.map((g) => g!.name?.trim() || gasLabel(g!.o2, g!.he)).join(" + ");
    return e.label.endsWith(mixes) ? { ...e, label: `${e.label.slice(0, e.label.length - mixes.length)}${names}` } : e;
  };
  const overrun = (o: OverrunEntry): OverrunEntry => ({ ...o, bailouts: o.bailouts?.map(rename), lossOfDeco: o.lossOfDeco?.map(rename) });
  return {
    ...set,
    scenarios: set.scenarios?.map(rename),
    lossOfDeco: set.lossOfDeco?.map(rename),
    overruns: set.overruns?.map(overrun),
  };
}
