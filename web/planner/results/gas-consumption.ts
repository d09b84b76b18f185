// The Gas Consumption view as data: which cards the focused plan gets (ledger
// cards per cylinder, requirement cards of the rebreather's oxygen and
// diluents, lost-gas cards), what each shows, and the readiness line.

import { computedSettings, type PlannerSettings } from "@quorvane/contract";
import { gasLabel } from "../../kit/results/display-steps";
import type { FocusedScenario } from "../../kit/results/focus";
import {
  barLeftText,
  barNeededText,
  DASH,
  depth,
  isNum,
  litresLeftText,
  litresNeededText,
  metres,
  minutes,
  marginBarText,
  marginLeft,
  minimumGasParts,
  barShortText,
  num,
  setting,
  typedDepth,
  wholeMinutes,
} from "../../kit/ui/figures";
import type { GasMixView, SettingsView } from "./plan-shape";
import type {
  CcrDiluentBudget,
  CcrGasPlan,
  CcrGasTerm,
  ConsumptionRow,
  GasLedgerEntry,
  LedgerPhase,
  PlanIssue,
  PlanSummary,
} from "../../kit/results/types";

export function ratesLine(stored: SettingsView, rebreather: boolean, scenario: FocusedScenario | null): string[] {
  const config = computedSettings(stored as PlannerSettings);
  const sac = (x: unknown) => (isNum(x) ? `${setting(x)} L/min` : DASH);
  if (rebreather && scenario) {
    return [
      `Bailout Working SAC: ${sac(config.ccrBailoutWorkingSacLPerMin)}`,
      `Bailout Deco SAC: ${sac(config.ccrBailoutDecoSacLPerMin)}`,
      `Bailout Settling Window: ${isNum(config.ccrBailoutDecoDelayMin) ? `${setting(config.ccrBailoutDecoDelayMin)} min` : DASH}`,
    ];
  }
  return [`Working SAC: ${sac(config.workingSacLPerMin)}`, `Deco SAC: ${sac(config.decoSacLPerMin)}`];
}

/** The plan gas a record speaks of: by id, else by its first index, else by its mix. */
export function findPlanGas(
  gases: readonly GasMixView[],
  ref: { gasId?: string | null; gasIndices?: number[]; gasIndex?: number | null; o2Percent?: number; hePercent?: number },
): GasMixView | undefined {
  if (ref.gasId != null) {
    const byId = gases.find((g) => g.id !== undefined && String(g.id) === ref.gasId);
    if (byId) return byId;
  }
  const index = ref.gasIndices?.[0] ?? ref.gasIndex;
  if (isNum(index) && gases[index]) return gases[index];
  if (isNum(ref.o2Percent) && isNum(ref.hePercent)) {
    const o2 = Math.round(ref.o2Percent);
    const he = Math.round(ref.hePercent);
    return gases.find((g) => Math.round(g.o2) === o2 && Math.round(g.he) === he);
  }
  return undefined;
}

const MOUNTS: Record<string, string> = { back: "Back", sidemount: "Sidemount", sling: "Sling", drop: "Drop", onboard: "Onboard" };

function cylinderSize(gas: GasMixView | undefined): string | null {
  const c = gas?.cylinders;
  if (!c || !isNum(c.sizeL)) return null;
  const count = isNum(c.count) && c.count > 1 ? `${c.count}×` : "";
  return `${count}${setting(c.sizeL)} L`;
}

function uniq(list: (string | null | undefined)[]): string[] {
  const out: string[] = [];
  for (const t of list) if (t && !out.includes(t)) out.push(t);
  return out;
}

export interface PhaseRow {
  label: string;
  level: boolean;
  pill?: "SHORT" | "BELOW TURN";
  line: string;
  ranDry?: string;
  runtime: string;
  duration: string;
  used: string;
  usedBar: string;
  balance: string;
  balanceBar: string;
  depleted: boolean;
  minimumGas?: string;
}

export interface ClosingRow {
  label: "CLOSING" | "RESERVE" | "SHORT BY" | "MARGIN";
  litres: string;
  bar: string;
  note?: string;
  tone?: "danger" | "warning";
}

export interface LedgerCard {
  kind: "ledger";
  name: string;
  colour: string | null;
  tags: string[];
  pill?: "SHORT" | "INTO RESERVE";
  verdict: string;
  reserveRule: string | null;
  purpose?: string;
  opening: { litres: string; bar: string; notBreathedUntil?: string };
  loopUse?: { litres: string; bar: string };
  phases: PhaseRow[];
  closing: ClosingRow[];
}

export interface RequirementCard {
  kind: "requirement";
  name: string;
  tags: string[];
  status: { text: string; tone: "good" | "warning" | "danger" | "neutral" };
  tasks: { name: string; litres: string; bar: string }[];
  required: { litres: string; bar: string };
  available: string;
  note?: string;
}

export interface LostCard {
  kind: "lost";
  name: string;
  colour: string | null;
  tags: string[];
  status: "Lost";
  text: string;
}

/** A cylinder the plan carries but never breathes: full at the end, and why. */
export interface UnusedCard {
  kind: "unused";
  name: string;
  colour: string | null;
  tags: string[];
  opening: { litres: string; bar: string };
  used: string;
  /** The planner's note about the gas, else a plain statement that it is not breathed. */
  reason: string;
  /** The reason is a planner note the diver should act on. */
  noted: boolean;
}

export type GasCard = LedgerCard | RequirementCard | LostCard | UnusedCard;

export interface GasSection {
  title: string | null;
  cards: GasCard[];
}

export interface GasView {
  sections: GasSection[];
  readiness: string | null;
  /** Shown instead of cards. */
  empty: string | null;
}

const signed = (x: unknown, format: (x: unknown) => string) => (isNum(x) && x >= 0 ? `+${format(x)}` : format(x));

function phaseRow(p: LedgerPhase): PhaseRow {
  const exhausted = p.exhausted === true;
  const row: PhaseRow = {
    label: p.label,
    level: p.kind === "Level",
    line: `${metres(p.startDepthM, 1)} to ${depth(p.endDepthM)} · ${isNum(p.sacLPerMin) ? setting(p.sacLPerMin) : DASH} L/min`,
    runtime: minutes(p.endTimeMin),
    duration: isNum(p.durationMin) ? `+${wholeMinutes(p.durationMin)}` : DASH,
    used: litresNeededText(p.usedL),
    usedBar: barNeededText(p.usedBar),
    balance: litresLeftText(p.balanceL),
    balanceBar: barLeftText(p.balanceBar),
    depleted: exhausted || (isNum(p.balanceL) && p.balanceL <= 0),
  };
  if (exhausted) {
    row.pill = "SHORT";
    row.ranDry = `Ran dry at ${minutes(p.endTimeMin)}, ${depth(p.endDepthM)}`;
  } else if (p.belowTurnPressure === true) {
    row.pill = "BELOW TURN";
  }
  if (row.level && (isNum(p.minimumGasBar) || isNum(p.minimumGasL))) {
    let text = `Minimum gas ${barNeededText(p.minimumGasBar)} (${litresNeededText(p.minimumGasL)})`;
    if (isNum(p.gasToNextSwitchBar) && isNum(p.minimumGasBar)) {
      const parts = minimumGasParts(p.minimumGasBar, p.gasToNextSwitchBar);
      text += ` = ${parts.toNextSwitch} bar to next switch + ${parts.reserve} bar reserve`;
    }
    row.minimumGas = text;
  }
  return row;
}

function ledgerCard(entry: GasLedgerEntry, gases: readonly GasMixView[], extra: { purpose?: string; loopDraw?: ConsumptionRow }): LedgerCard {
  const gas = findPlanGas(gases, entry);
  const c = gas?.cylinders;
  const tags = uniq([
    c?.mount ? (MOUNTS[c.mount] ?? c.mount) : null,
    entry.cylinderLabel || cylinderSize(gas),
    gas?.useType,
    isNum(gas?.switchDepth) ? `Switch @ ${typedDepth(gas.switchDepth)}` : null,
    isNum(gas?.dropDepthM) ? `Drop @ ${typedDepth(gas.dropDepthM)}` : null,
  ]);
  const card: LedgerCard = {
    kind: "ledger",
    name: gas?.name || entry.gasName,
    colour: gas?.color ?? null,
    tags,
    verdict: entry.verdict,
    reserveRule: entry.reserveRule ?? null,
    opening: { litres: litresLeftText(entry.openingVolumeL), bar: barLeftText(entry.fillPressureBar) },
    phases: (entry.phases ?? []).map(phaseRow),
    closing: [
      { label: "CLOSING", litres: litresLeftText(entry.closingVolumeL), bar: barLeftText(entry.closingPressureBar) },
      { label: "RESERVE", litres: litresNeededText(entry.reserveVolumeL), bar: barNeededText(entry.reservePressureBar), note: entry.reserveRule ?? undefined },
    ],
  };
  if (entry.verdict === "Short") card.pill = "SHORT";
  else if (entry.verdict === "IntoReserve") card.pill = "INTO RESERVE";
  if (extra.purpose) card.purpose = extra.purpose;
  if (isNum(entry.firstBreathedDepthM) && entry.firstBreathedDepthM > 0) {
    card.opening.notBreathedUntil = `Not breathed until ${depth(entry.firstBreathedDepthM)} (t = ${minutes(entry.firstBreathedAtMin)})`;
  }
  const draw = extra.loopDraw;
  if (draw && (isNum(draw.loopDrawL) || isNum(draw.loopDrawBar))) card.loopUse = { litres: litresNeededText(draw.loopDrawL), bar: barNeededText(draw.loopDrawBar) };
  const short = (isNum(entry.shortfallL) && entry.shortfallL > 0) || (isNum(entry.shortfallBar) && entry.shortfallBar > 0);
  // The shortfall and a margin inside the reserve read as the planner's note about the cylinder says them.
  if (short) {
    card.closing.push({ label: "SHORT BY", litres: litresNeededText(entry.shortfallL), bar: barShortText(entry.shortfallBar), tone: "danger" });
  } else {
    const litres = marginLeft(entry.closingVolumeL, entry.reserveVolumeL, entry.marginL);
    const bar = marginBarText(entry.closingPressureBar, entry.reservePressureBar, entry.marginBar);
    const negative = (litres !== null && litres < 0) || (bar !== DASH && bar.startsWith("-"));
    card.closing.push({
      label: "MARGIN",
      litres: signed(litres, litresLeftText),
      bar,
      tone: negative ? "warning" : undefined,
    });
  }
  return card;
}

/** A cylinder's consumption row read as a ledger entry without phases. */
export function consumptionAsLedger(row: ConsumptionRow, gases: readonly GasMixView[]): GasLedgerEntry {
  const gas = findPlanGas(gases, row);
  const deficit = (isNum(row.deficitL) && row.deficitL > 0) || (isNum(row.deficitBar) && row.deficitBar > 0);
  return {
    gasId: row.gasId ?? null,
    gasIndices: row.gasIndices ?? (isNum(row.gasIndex) ? [row.gasIndex] : []),
    gasName: gas?.name || gasLabel(row.o2Percent, row.hePercent),
    o2Percent: row.o2Percent,
    hePercent: row.hePercent,
    effectiveSizeL: row.effectiveSizeL,
    fillPressureBar: row.fillPressureBar,
    openingVolumeL: row.openingVolumeL,
    phases: [],
    deliveredL: row.deliveredL,
    closingVolumeL: row.endVolumeL,
    closingPressureBar: row.remainingBar,
    shortfallL: row.deficitL,
    shortfallBar: row.deficitBar,
    verdict: deficit ? "Short" : isNum(row.openingVolumeL) ? "Ok" : "Unknown",
  };
}

const TERM_NAMES: Record<string, string> = {
  MetabolicOxygen: "Metabolic oxygen",
  OxygenLoopFill: "Loop fill to setpoint",
  Wing: "Wing inflation",
  Suit: "Drysuit inflation",
  Buffer: "Buffer",
};

function termName(kind: string, diluentDepth: unknown, plan: CcrGasPlan): string {
  const counted = (count: unknown, one: string, many: string) => (isNum(count) && count > 1 ? `${many} (${count})` : one);
  if (kind === "LoopFill") return `Loop fill to ${depth(diluentDepth)}`;
  if (kind === "MaskClear") return counted(plan.loopConfig?.maskClearCount, "Mask clear", "Mask clears");
  if (kind === "DiluentFlush") return counted(plan.loopConfig?.diluentFlushCount, "Diluent flush", "Diluent flushes");
  return TERM_NAMES[kind] ?? kind;
}

// The tasks of a requirement are its raw terms, to nearest: only their sum, the
// requirement, is a figure the diver plans with, and it rounds up.
const rawFigure = (x: unknown, unit: string) => (isNum(x) ? `${num(x)}${unit}` : DASH);

function tasks(terms: CcrGasTerm[] | undefined, breakdown: [string, unknown][], diluentDepth: unknown, plan: CcrGasPlan) {
  const list: CcrGasTerm[] =
    terms && terms.length > 0 ? terms : breakdown.filter(([, l]) => isNum(l)).map(([kind, l]) => ({ kind, litresL: l as number }));
  return list
    .filter((t) => isNum(t.litresL) && t.litresL !== 0)
    .map((t) => ({ name: termName(t.kind, diluentDepth, plan), litres: rawFigure(t.litresL, " L"), bar: rawFigure(t.bar, " bar") }));
}

const SUFFICIENCY: Record<string, RequirementCard["status"]["tone"]> = { Ample: "good", Thin: "warning", Short: "danger" };
const TASKS_NOTE = "Tasks are the raw figures. The requirement is rounded up, so they add to slightly less.";

function requirementCard(
  name: string,
  tags: string[],
  budget: { requiredL?: unknown; requiredBar?: unknown; availableL?: unknown; sufficiency?: string },
  taskList: RequirementCard["tasks"],
): RequirementCard {
  const sufficiency = budget.sufficiency ?? "Unknown";
  const card: RequirementCard = {
    kind: "requirement",
    name,
    tags,
    status: { text: sufficiency, tone: SUFFICIENCY[sufficiency] ?? "neutral" },
    tasks: taskList,
    required: { litres: litresNeededText(budget.requiredL), bar: barNeededText(budget.requiredBar) },
    available: litresLeftText(budget.availableL),
  };
  if (taskList.length > 0) card.note = TASKS_NOTE;
  return card;
}

export function requirementCards(plan: CcrGasPlan, gases: readonly GasMixView[]): RequirementCard[] {
  const oxygenGas = gases.find((g) => g.useType === "CCR Oxygen");
  const o = plan.oxygen;
  const cards = [
    requirementCard(
      oxygenGas?.name || "Oxygen",
      uniq([cylinderSize(oxygenGas)]),
      o,
      tasks(o.terms, [["MetabolicOxygen", o.breakdown?.metabolicL], ["OxygenLoopFill", o.breakdown?.loopFillL]], null, plan),
    ),
  ];
  const diluents = [...plan.diluents].sort(
    (a, b) => (b.depthM ?? 0) - (a.depthM ?? 0) || Number(a.offboard === true) - Number(b.offboard === true),
  );
  for (const d of diluents) cards.push(diluentCard(d, gases, plan));
  return cards;
}

function diluentCard(d: CcrDiluentBudget, gases: readonly GasMixView[], plan: CcrGasPlan): RequirementCard {
  const gas = findPlanGas(gases, { gasId: d.gasId, gasIndex: d.gasIndex });
  const tags = uniq([cylinderSize(gas), d.offboard ? "OFFBOARD" : null, d.offboard ? `Switch @ ${depth(d.depthM)}` : null]);
  const b = d.breakdown ?? {};
  const breakdown: [string, unknown][] = [
    ["LoopFill", b.descentFillL],
    ["MaskClear", b.maskClearL],
    ["DiluentFlush", b.flushL],
    ["Wing", b.wingL],
    ["Suit", b.suitL],
    ["Buffer", b.bufferL],
  ];
  // The diluent is called by the name the diver gave its gas, as everywhere else.
  return requirementCard(gas?.name || d.gasName, tags, d, tasks(d.terms, breakdown, d.depthM, plan));
}

const AIR_BREAK_NOTE = "Open circuit, breathed only during O₂ air breaks. This is the one carried mix a closed-circuit plan consumes.";
const CARRIED_BAILOUT_NOTE =
  "Carried as bailout; the loop is not flown on it. This figure is the whole dive replayed open circuit - a stock check on this one cylinder.";
const BAIL_POINT_NOTE = "Open circuit from the bail point onward, at the bailout SAC rates.";
const LOST_TEXT = "Treated as unavailable for the whole dive in this scenario, not only from the point it was lost.";

export function readinessLine(cards: readonly LedgerCard[]): string | null {
  const short = cards.filter((c) => c.verdict === "Short");
  if (short.length === 1) return `${short[0]!.name} runs out before the end of the dive.`;
  if (short.length > 1) return `${short.length} cylinders run out before the end of the dive.`;
  const reserve = cards.filter((c) => c.verdict === "IntoReserve");
  if (reserve.length === 1) {
    const rule = reserve[0]!.reserveRule ? `${reserve[0]!.reserveRule.toLowerCase()} ` : "";
    return `${reserve[0]!.name} finishes inside its ${rule}reserve.`;
  }
  if (reserve.length > 1) return `${reserve.length} cylinders finish inside their reserve.`;
  if (cards.some((c) => c.verdict === "Ok")) return "All cylinders finish above their reserve.";
  return null;
}

export interface GasViewInput {
  summary: PlanSummary | null | undefined;
  gases: readonly GasMixView[];
  rebreather: boolean;
  scenario: FocusedScenario | null;
  /** The focused plan's warnings: the planner's note on a gas it never breathes. */
  warnings?: readonly PlanIssue[];
}

const NOT_BREATHED = "The schedule never switches to this gas, so none of it is used.";

/** The planner's note that it never breathes a gas: its message begins with the gas's label. */
export function neverBreathedNote(gas: { o2: number; he: number }, warnings: readonly PlanIssue[]): string | null {
  const prefix = `${gasLabel(gas.o2, gas.he)} is never breathed`;
  return warnings.find((w) => w.code === "decoGasNeverBreathed" && w.message.startsWith(prefix))?.message ?? null;
}

/** Whether a ledger entry speaks of the plan gas at `index`. */
function entryIsGas(entry: GasLedgerEntry, gas: GasMixView, index: number): boolean {
  if (entry.gasIndices && entry.gasIndices.length > 0) return entry.gasIndices.includes(index);
  if (entry.gasId != null && gas.id != null) return entry.gasId === String(gas.id);
  return Math.round(entry.o2Percent) === Math.round(gas.o2) && Math.round(entry.hePercent) === Math.round(gas.he);
}

/**
 * The cylinders of an open-circuit plan that its gas ledger does not list:
 * the gases the schedule never breathes (less those a scenario lost).
 */
export function gasesNotBreathed(gases: readonly GasMixView[], ledger: readonly GasLedgerEntry[], lost: readonly number[] = []): GasMixView[] {
  if (ledger.length === 0) return [];
  return gases.filter((g, i) => !lost.includes(i) && !ledger.some((e) => entryIsGas(e, g, i)));
}

/** A cylinder's opening volume and fill as the plan describes it. */
export function cylinderOpening(gas: GasMixView): { litres: number | null; bar: number | null } {
  const c = gas.cylinders;
  const size = isNum(c?.sizeL) ? c.sizeL * (isNum(c.count) && c.count > 1 ? c.count : 1) : null;
  const fill = isNum(c?.workingPressureBar) ? c.workingPressureBar : null;
  return { litres: size !== null && fill !== null ? size * fill : null, bar: fill };
}

function unusedCard(gas: GasMixView, warnings: readonly PlanIssue[]): UnusedCard {
  const c = gas.cylinders;
  const opening = cylinderOpening(gas);
  const note = neverBreathedNote(gas, warnings);
  return {
    kind: "unused",
    name: gas.name || gasLabel(gas.o2, gas.he),
    colour: gas.color ?? null,
    tags: uniq([
      c?.mount ? (MOUNTS[c.mount] ?? c.mount) : null,
      cylinderSize(gas),
      gas.useType,
      isNum(gas.switchDepth) ? `Switch @ ${typedDepth(gas.switchDepth)}` : null,
    ]),
    opening: { litres: litresLeftText(opening.litres), bar: barLeftText(opening.bar) },
    used: litresNeededText(0),
    reason: note ?? NOT_BREATHED,
    noted: note !== null,
  };
}

export function gasView({ summary, gases, rebreather, scenario, warnings = [] }: GasViewInput): GasView {
  const sections: GasSection[] = [];
  const ledger = summary?.gasLedger ?? [];
  const consumption = summary?.gasConsumption ?? [];
  const ccr = summary?.ccrGasPlan ?? null;
  const drawOf = (entry: GasLedgerEntry) =>
    consumption.find((r) => {
      const a = r.gasIndices?.[0] ?? r.gasIndex;
      const b = entry.gasIndices?.[0];
      return isNum(a) && isNum(b) ? a === b : Math.round(r.o2Percent) === Math.round(entry.o2Percent) && Math.round(r.hePercent) === Math.round(entry.hePercent);
    });

  if (rebreather && scenario) {
    if (ccr) sections.push({ title: "Closed circuit", cards: requirementCards(ccr, gases) });
    const entries =
      ledger.length > 0
        ? ledger
        : consumption.filter((r) => r.role !== "loopOxygen" && r.role !== "loopDiluent").map((r) => consumptionAsLedger(r, gases));
    const cards = entries.map((e) => ledgerCard(e, gases, { purpose: BAIL_POINT_NOTE, loopDraw: drawOf(e) }));
    if (cards.length > 0) sections.push({ title: "Open circuit", cards });
  } else if (rebreather && ccr) {
    sections.push({ title: "Closed circuit", cards: requirementCards(ccr, gases) });
    let cards: LedgerCard[];
    if (consumption.some((r) => r.role != null)) {
      const diluentIndices = new Set(ccr.diluents.map((d) => d.gasIndex).filter(isNum));
      cards = consumption
        .filter((r) => r.role === "airBreak" || (r.role === "loopDiluentAndBailout" && !diluentIndices.has((r.gasIndices?.[0] ?? r.gasIndex) as number)))
        .map((r) => ledgerCard(consumptionAsLedger(r, gases), gases, { purpose: r.role === "airBreak" ? AIR_BREAK_NOTE : CARRIED_BAILOUT_NOTE }));
    } else {
      cards = ledger.map((e) => ledgerCard(e, gases, {}));
    }
    if (cards.length > 0) sections.push({ title: "Open circuit", cards });
  } else if (ledger.length > 0) {
    sections.push({ title: null, cards: ledger.map((e) => ledgerCard(e, gases, {})) });
  }

  const lost = [...(scenario?.lostGasIndices ?? [])].sort((a, b) => a - b);
  // On open circuit every cylinder the plan carries is accounted for: one the
  // schedule never breathes has no ledger entry, yet the diver carries it and
  // should see that it stays full, and why.
  if (!rebreather) {
    const unused = gasesNotBreathed(gases, ledger, lost).map((g) => unusedCard(g, warnings));
    if (unused.length > 0) sections[sections.length - 1]!.cards.push(...unused);
  }
  if (lost.length > 0) {
    const cards: LostCard[] = lost.map((i) => {
      const gas = gases[i];
      return {
        kind: "lost",
        name: gas?.name || (gas ? gasLabel(gas.o2, gas.he) : `Gas ${i + 1}`),
        colour: gas?.color ?? null,
        tags: uniq([gas?.cylinders?.mount ? (MOUNTS[gas.cylinders.mount] ?? gas.cylinders.mount) : null, cylinderSize(gas)]),
        status: "Lost",
        text: LOST_TEXT,
      };
    });
    sections.push({ title: sections.length > 0 ? "Lost" : null, cards });
  }

  const ledgerCards = sections.flatMap((s) => s.cards).filter((c): c is LedgerCard => c.kind === "ledger");
  const any = sections.some((s) => s.cards.length > 0);
  return {
    sections,
    readiness: readinessLine(ledgerCards),
    empty: any ? null : (summary?.unresolvable?.detail ?? "Run the planner to see gas consumption."),
  };
}
