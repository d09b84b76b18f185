// The operation: divers entering at different points and times on one clock,
// what each carries, objectives and hand-offs. This module holds its rules:
// the draft's validation, the divers and phases of the timeline, the clock
// span and grid, and the diver colours and pairs. The schedules come from
// the service (the team answer); nothing here plans a dive.

import type { Team, TeamMember, TeamStep } from "@quorvane/contract";
import type { z } from "zod";
import type { operationSchema } from "@quorvane/contract";
import { memberName } from "./team-model";

export type Operation = z.infer<typeof operationSchema>;
export type Assignment = Operation["assignments"][string];
export type OperationRole = Assignment["role"];
export type Objective = Operation["objectives"][number];

export const OPERATION_ROLE_LABELS: Record<OperationRole, string> = {
  deep: "Deep diver",
  support: "Support diver",
  safety: "Safety diver",
  surface: "Surface support",
};
export const PURPOSE_LABELS = { own: "Own gas", support: "Support gas", stage: "Stage" } as const;
export const CIRCUIT_LABELS = { ccr: "Closed circuit", oc: "Open circuit" } as const;

export const emptyOperation = (): Operation => ({ sites: [], assignments: {}, objectives: [] });

/** A new id "{prefix}-{n}": the first number from the count plus 1 not yet used. */
export function nextOperationId(prefix: "site" | "objective", existing: readonly { id: string }[]): string {
  const used = new Set(existing.map((e) => e.id));
  for (let n = existing.length + 1; ; n++) if (!used.has(`${prefix}-${n}`)) return `${prefix}-${n}`;
}

// ---------------------------------------------------------------------------
// Validation of a draft

export function validationIssues(op: Operation, team: Pick<Team, "members">): string[] {
  const issues: string[] = [];
  const nameOf = (userId: string) => {
    const m = team.members.find((x) => x.userId === userId);
    return m ? memberName(m) : "A member";
  };
  op.sites.forEach((site, i) => {
    if (site.name.trim() === "") issues.push(`Entry point ${i + 1} needs a name.`);
  });
  for (const [userId, a] of Object.entries(op.assignments)) {
    const name = nameOf(userId);
    if (a.carries.some((c) => c.gas.trim() === "")) issues.push(`${name} has a cylinder with no gas named.`);
    if (a.carries.some((c) => !(c.cylinderL > 0))) issues.push(`${name} has a cylinder with no size.`);
    if ((a.levels ?? []).some((l) => !(l.depthM > 0) || !(l.bottomTimeMin > 0))) issues.push(`${name}'s own levels each need a depth and a time.`);
    if ((a.handoffs ?? []).some((h) => !Object.hasOwn(op.assignments, h.withUserId))) issues.push(`${name} has a hand-off with someone not in the operation.`);
  }
  op.objectives.forEach((o, i) => {
    const title = o.title.trim();
    if (title === "") issues.push(`Objective ${i + 1} needs a title.`);
    if (o.toMin < o.fromMin) issues.push(`${title ? `"${title}"` : `Objective ${i + 1}`} ends before it starts.`);
  });
  return issues;
}

// ---------------------------------------------------------------------------
// The timeline

export type PhaseKind = "descent" | "bottom" | "deco" | "ascent";

export interface Phase {
  kind: PhaseKind;
  fromMin: number;
  toMin: number;
  gas: string;
  mode: "OC" | "CC";
}

export interface TimelineDiver {
  userId: string;
  name: string;
  role: OperationRole;
  roleLabel: string;
  kitLabel: string | null;
  siteId: string | null;
  siteName: string | null;
  entryMin: number;
  surfaceMin: number | null;
  /** The schedule on the operation clock (entry time added). */
  steps: TeamStep[];
  phases: Phase[];
  carries: Assignment["carries"];
  statusNote: string | null;
  /** Where the diver's line ends on the clock. */
  endMin: number;
}

/** The phases of a schedule, shifted to the operation clock. */
export function phasesOf(steps: readonly TeamStep[], entryMin: number): Phase[] {
  const stops = steps.map((s, i) => (s.stepType === "Stop" ? i : -1)).filter((i) => i >= 0);
  const firstStop = stops.length > 0 ? stops[0]! : -1;
  const lastStop = stops.length > 0 ? stops[stops.length - 1]! : -1;
  const out: Phase[] = [];
  for (let i = 1; i < steps.length; i++) {
    const step = steps[i]!;
    const from = steps[i - 1]!.timeMin;
    if (!(step.timeMin > from)) continue;
    const kind: PhaseKind =
      step.stepType === "Descent"
        ? "descent"
        : step.stepType === "Stop" || (firstStop >= 0 && i > firstStop && i < lastStop)
          ? "deco"
          : step.stepType === "Ascent"
            ? "ascent"
            : "bottom";
    const last = out[out.length - 1];
    if (last && last.kind === kind && last.gas === step.gas && last.mode === step.mode) last.toMin = entryMin + step.timeMin;
    else out.push({ kind, fromMin: entryMin + from, toMin: entryMin + step.timeMin, gas: step.gas, mode: step.mode });
  }
  return out;
}

const isSurfaceRole = (role: OperationRole) => role === "surface";

function statusNote(m: TeamMember): string | null {
  if (m.error) return "Plan failed to compute";
  if (m.steps && m.steps.length > 0) return null;
  return m.hasSettings ? "Not planned yet" : "Awaiting setup";
}

/** Every current member with an assignment, in the team's order. */
export function timelineDivers(op: Operation, team: Team): TimelineDiver[] {
  const operationEnd = team.operation?.operationEndMin ?? 0;
  return team.members.flatMap((m) => {
    const a = Object.hasOwn(op.assignments, m.userId) ? op.assignments[m.userId]! : null;
    if (!a) return [];
    const surface = isSurfaceRole(a.role);
    const steps = surface ? [] : (m.steps ?? []).map((s) => ({ ...s, timeMin: s.timeMin + a.entryOffsetMin }));
    const phases = surface ? [] : phasesOf(m.steps ?? [], a.entryOffsetMin);
    const surfaceMin = surface ? null : (m.operation?.surfaceMin ?? null);
    const site = op.sites.find((s) => s.id === a.siteId) ?? null;
    const circuit = CIRCUIT_LABELS[a.kit.circuit];
    const endMin = surface ? Math.max(a.entryOffsetMin, operationEnd) : (surfaceMin ?? phases[phases.length - 1]?.toMin ?? a.entryOffsetMin);
    return [
      {
        userId: m.userId,
        name: memberName(m),
        role: a.role,
        roleLabel: a.label?.trim() || OPERATION_ROLE_LABELS[a.role],
        kitLabel: surface ? null : a.kit.unit.trim() ? `${a.kit.unit.trim()} · ${circuit}` : circuit,
        siteId: a.siteId,
        siteName: site ? site.name : null,
        entryMin: a.entryOffsetMin,
        surfaceMin,
        steps,
        phases,
        carries: a.carries,
        statusNote: statusNote(m),
        endMin,
      },
    ];
  });
}

export interface ClockSpan {
  spanMin: number;
  stepMin: number;
}

const GRID_STEPS = [5, 10, 15, 20, 30, 60, 120];

/** The clock: the latest end of anything times 1.06, at least 10 min, rounded up to the first grid step giving at most 10 divisions. */
export function clockSpan(latestEndMin: number): ClockSpan {
  const raw = Math.max(10, latestEndMin * 1.06);
  const stepMin = GRID_STEPS.find((s) => raw / s <= 10) ?? 120;
  return { spanMin: Math.ceil(raw / stepMin - 1e-9) * stepMin, stepMin };
}

/** The latest time on the operation: diver ends, objective ends, hand-offs and the operation's end. */
export function latestEnd(op: Operation, divers: readonly TimelineDiver[], operationEndMin: number | null): number {
  const times = [
    ...divers.map((d) => d.endMin),
    ...op.objectives.map((o) => o.toMin),
    ...Object.values(op.assignments).flatMap((a) => (a.handoffs ?? []).map((h) => h.atMin)),
    operationEndMin ?? 0,
  ];
  return Math.max(0, ...times);
}

const DEPTH_STEPS = [5, 10, 20, 25, 50];

/** The depth axis: 1.06 times the deepest depth, at least 10 m, on the first step giving at most 7 divisions. */
export function depthAxis(deepestM: number): { maxM: number; stepM: number } {
  const raw = Math.max(10, deepestM * 1.06);
  const stepM = DEPTH_STEPS.find((s) => raw / s <= 7) ?? 50;
  return { maxM: Math.ceil(raw / stepM - 1e-9) * stepM, stepM };
}

export interface DiverStyle {
  /** 1 to 8: the custom property `--diver-{n}`. */
  colour: number;
  dashed: boolean;
}

/**
 * Up to eight colours in turn. Exactly two divers who share an entry point
 * and entry time are a pair: the second takes the first's colour, dashed.
 */
export function diverStyles(divers: readonly Pick<TimelineDiver, "userId" | "siteId" | "entryMin">[]): Map<string, DiverStyle> {
  const groups = new Map<string, string[]>();
  for (const d of divers) {
    const key = `${d.siteId ?? ""}\n${d.entryMin}`;
    groups.set(key, [...(groups.get(key) ?? []), d.userId]);
  }
  const out = new Map<string, DiverStyle>();
  let next = 0;
  for (const d of divers) {
    const group = groups.get(`${d.siteId ?? ""}\n${d.entryMin}`)!;
    const partner = group.length === 2 && group[1] === d.userId ? out.get(group[0]!) : undefined;
    if (partner) out.set(d.userId, { colour: partner.colour, dashed: true });
    else out.set(d.userId, { colour: (next++ % 8) + 1, dashed: false });
  }
  return out;
}

/** The pair partner of a diver, when they form one. */
export function pairOf(divers: readonly Pick<TimelineDiver, "userId" | "siteId" | "entryMin">[], userId: string): string | null {
  const me = divers.find((d) => d.userId === userId);
  if (!me) return null;
  const group = divers.filter((d) => d.siteId === me.siteId && d.entryMin === me.entryMin);
  return group.length === 2 ? group.find((d) => d.userId !== userId)!.userId : null;
}

// ---------------------------------------------------------------------------
// Reading a time on the graph

export type Activity = "Not in yet" | "Surfaced" | "Descending" | "At depth" | "Ascending" | "Decompression" | "At the surface";

export function activityAt(d: TimelineDiver, t: number): { activity: Activity; depthM: number | null } {
  if (d.role === "surface") return { activity: "At the surface", depthM: null };
  if (t < d.entryMin) return { activity: "Not in yet", depthM: null };
  if (d.steps.length === 0 || t >= d.endMin) return { activity: t >= d.endMin && d.steps.length > 0 ? "Surfaced" : "Not in yet", depthM: null };
  const phase = d.phases.find((p) => t >= p.fromMin && t <= p.toMin) ?? null;
  const activity: Activity =
    phase?.kind === "descent" ? "Descending" : phase?.kind === "ascent" ? "Ascending" : phase?.kind === "deco" ? "Decompression" : "At depth";
  return { activity, depthM: depthAt(d.steps, t) };
}

function depthAt(steps: readonly TeamStep[], t: number): number {
  for (let i = 1; i < steps.length; i++) {
    const a = steps[i - 1]!;
    const b = steps[i]!;
    if (t <= b.timeMin) {
      const span = b.timeMin - a.timeMin;
      return span > 0 ? a.depthM + ((b.depthM - a.depthM) * (t - a.timeMin)) / span : b.depthM;
    }
  }
  return steps[steps.length - 1]?.depthM ?? 0;
}

// ---------------------------------------------------------------------------
// The run sheet

export interface RunSheetEvent {
  atMin: number;
  kind: "entry" | "handoff" | "objective" | "surfacing";
  who: string | null;
  text: string;
  detail: string | null;
}

const KIND_ORDER = { entry: 0, handoff: 1, objective: 2, surfacing: 3 } as const;

export function runSheet(op: Operation, divers: readonly TimelineDiver[]): RunSheetEvent[] {
  const diverIds = new Set(divers.map((d) => d.userId));
  const nameOf = (id: string) => divers.find((d) => d.userId === id)?.name ?? "";
  const events: RunSheetEvent[] = [];
  for (const d of divers) {
    events.push({ atMin: d.entryMin, kind: "entry", who: d.name, text: d.siteName ? `In the water at ${d.siteName}` : "In the water", detail: null });
    if (d.surfaceMin !== null) events.push({ atMin: d.surfaceMin, kind: "surfacing", who: d.name, text: "Surfaces", detail: null });
    for (const h of op.assignments[d.userId]?.handoffs ?? []) {
      if (!diverIds.has(h.withUserId)) continue;
      const partner = nameOf(h.withUserId);
      events.push({ atMin: h.atMin, kind: "handoff", who: d.name, text: partner ? `Hand-off: ${partner}` : "Hand-off", detail: h.note.trim() || null });
    }
  }
  op.objectives.forEach((o, i) => {
    const site = op.sites.find((s) => s.id === o.siteId)?.name ?? null;
    const detail = [o.detail?.trim() || null, site].filter(Boolean).join(" · ") || null;
    events.push({ atMin: o.fromMin, kind: "objective", who: null, text: `${i + 1} · ${o.title}`, detail });
  });
  return events
    .map((e, i) => ({ e, i }))
    .sort((a, b) => a.e.atMin - b.e.atMin || KIND_ORDER[a.e.kind] - KIND_ORDER[b.e.kind] || a.i - b.i)
    .map(({ e }) => e);
}
