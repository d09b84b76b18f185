// What the shared-plan view shows of a plan and its dive team: labels,
// parameters, statuses and notices. The schedules themselves are the
// service's; nothing here computes one.

import type { MemberRole, Plan, Team, TeamMember } from "@quorvane/contract";
import { wholeMinutes } from "../../kit/ui/figures";
import { type DisplayStep, toDisplayStep } from "../../kit/results/display-steps";

export const ROLE_LABELS: Record<MemberRole, string> = {
  owner: "Owner",
  diver: "Diver",
  surfaceSupport: "Surface support",
  observer: "Observer",
};

export const ROLE_DESCRIPTIONS: Partial<Record<MemberRole, string>> = {
  diver: "Dives the plan and sets their own gases",
  surfaceSupport: "Follows from the surface, view only",
  observer: "View only",
};

export const MISSING = "-";

/** "Air" for 21/0, "EAN32" for other helium-free mixes, "TX 18/45" with helium; both rounded. */
export function teamGasLabel(o2Percent: number, hePercent: number): string {
  const o2 = Math.round(o2Percent);
  const he = Math.round(hePercent);
  if (he > 0) return `TX ${o2}/${he}`;
  return o2 === 21 ? "Air" : `EAN${o2}`;
}

export const memberName = (m: Pick<TeamMember, "firstName" | "lastName">) => `${m.firstName} ${m.lastName}`.trim();

export function memberStatus(m: TeamMember): string {
  if (m.role === "surfaceSupport") return "Surface team";
  if (m.role === "observer") return "Observing";
  if (m.error) return m.error;
  return m.hasSettings ? "Ready" : "Awaiting setup";
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const minutes = (v: number | null | undefined) => (finite(v) ? `${wholeMinutes(v)} min` : MISSING);
const metres = (v: number | null | undefined) => (finite(v) ? `${Math.round(v * 10) / 10} m` : MISSING);

interface SharedLevel {
  depthM: number;
  bottomTimeMin: number;
}

function sharedLevels(plan: Pick<Plan, "sharedConfig">): SharedLevel[] {
  return (plan.sharedConfig.levels as Partial<SharedLevel>[]).filter(
    (l): l is SharedLevel => finite(l?.depthM) && finite(l?.bottomTimeMin),
  );
}

const WATER: Record<string, string> = { salt: "Salt", fresh: "Fresh", en13319: "EN 13319" };

export interface Parameter {
  label: string;
  value: string;
}

/** The parameters row: the shared dive, then the operation's finish or the team's TTS and runtime. */
export function parameters(plan: Pick<Plan, "sharedConfig">, team: Team): Parameter[] {
  const levels = sharedLevels(plan);
  const config = plan.sharedConfig.config;
  const water = typeof config.waterType === "string" ? (WATER[config.waterType.toLowerCase()] ?? config.waterType) : MISSING;
  const altitude = finite(config.altitudeM) ? config.altitudeM : finite(config.altitude) ? config.altitude : 0;
  const out: Parameter[] = [
    { label: "Max Depth", value: levels.length > 0 ? metres(Math.max(...levels.map((l) => l.depthM))) : MISSING },
    { label: "Bottom Time", value: levels.length > 0 ? minutes(levels.reduce((sum, l) => sum + l.bottomTimeMin, 0)) : MISSING },
    { label: "Water", value: water },
  ];
  if (altitude > 0) out.push({ label: "Altitude", value: `${Math.round(altitude)} m` });
  if (team.operation) {
    const last = team.members.find((m) => m.userId === team.operation!.lastOutUserId);
    out.push({ label: "Finish", value: minutes(team.operation.operationEndMin) }, { label: "Last Out", value: last?.firstName || MISSING });
  } else {
    const summary = team.members.find((m) => m.userId === team.conservativeUserId)?.summary ?? null;
    out.push({ label: "Team TTS", value: minutes(summary?.ttsMin) }, { label: "Runtime", value: minutes(summary?.totalRuntimeMin) });
  }
  return out;
}

export const NOBODY_SET_UP = "Nobody on this team has set up their dive yet. Use my planner setup below to be the first.";
export const OWNER_NOT_CONFIGURED =
  "You haven't configured this dive yet. Set your depth and runtime in the planner, and your changes sync automatically.";
export const MEMBER_NOT_CONFIGURED = "The dive itself isn't configured yet. The owner sets depth and runtime.";

export function notices(team: Team, viewerRole: MemberRole): string[] {
  const out: string[] = [];
  const divers = team.members.filter((m) => m.role === "owner" || m.role === "diver");
  if (!divers.some((m) => m.hasSettings)) out.push(NOBODY_SET_UP);
  if (!team.configured) out.push(viewerRole === "owner" ? OWNER_NOT_CONFIGURED : MEMBER_NOT_CONFIGURED);
  return out;
}

/** The team's schedule rows as the profile chart draws them. */
export function teamDisplaySteps(member: TeamMember): DisplayStep[] {
  return (member.steps ?? []).map(toDisplayStep);
}

/** The plan's owner in the team, who leads the dive. */
export function ownerOf(team: Team): TeamMember | undefined {
  return team.members.find((m) => m.role === "owner");
}
