// The cards of tool results and their actions. Card data is the agent's:
// it is shown as text only, and links open outside the app.
//
// A plan card's figures are those of the plan its action gives: the card
// builds that plan as "Open" or "Apply" would (with the planner's settings
// and the earlier dives of the day as they are now) and plans it itself. It
// shows that plan as the planner's review does: critical warnings first, no
// runtime or TTS where the review withholds them, and a variation with
// critical warnings is applied only once each is acknowledged.

import { buildPlanInput, gasSetFindingOf, type PlanInput, type PlanRecord, proposalOf, proposalPlanId, type ToolCard, VARIATION_SETPOINTS, withheldFigures } from "@quorvane/contract";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { callEngine } from "../kit/platform/engine";
import { paths } from "../kit/ui/routes";
import { fixed, isNum, num, wholeMinutes } from "../kit/ui/figures";
import { allAcknowledged, countWarnings, mergeWarnings, planLevel, readinessBlock, WARNING_ORDER, type WarningEntry } from "../kit/results/warnings";
import { usePlanStore } from "../kit/plans/plan-store";
import type { Message } from "./conversation";
import { applyVariation, cardPlanId, createPlanFromCard, overridesOf, planRequestOf, proposedPlan, restoreVariation, variationPlan } from "./plan-actions";
import { algorithmName, mixName } from "./plan-context";

/** Where a card is shown, and what it may do there. */
export interface CardContext {
  page: "assistant" | "planner";
  /** The chat the card belongs to (its cards' ids are unique within it). */
  chatId: string | null;
  /** The plan the chat belongs to when it is stored on this device (its local id), else null. */
  planId: string | null;
  /** Whether the chat belongs to a plan at all. */
  linked: boolean;
  messages: Message[];
  append(message: Message): void;
  /** Changes one message of the conversation (by its id). */
  update(messageId: string, patch: Partial<Message>): void;
}

export const CARD_TEXTS = {
  open: "Open",
  apply: "Apply",
  restore: "Restore",
  applied: "Applied to plan",
  computing: "Planning…",
  noSchedule: "No schedule",
  failed: (message: string) => `This plan could not be computed: ${message}`,
  critical: (n: number) => `${n} critical warning${n === 1 ? "" : "s"}`,
  withheld: "No runtime or TTS: the planner shows none for this plan until the critical warnings are fixed.",
  acknowledge: "Acknowledged",
  notMadeHere: "This proposal is not a plan of yours: a dive's own chat makes none. Ask for it in a new chat on the Assistant page to open it.",
  planGone: "The plan made from this proposal is not on this device any more, so it cannot be opened.",
} as const;

const asRecord = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const shown = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? String(Math.round(v * 10) / 10) : typeof v === "string" && v ? v : "-");
const bar = (v: unknown) => (isNum(v) ? `${fixed(v, 2)} bar` : "-");

function DataText({ data }: { data: unknown }) {
  return <pre className="chat-card-data">{JSON.stringify(data ?? null, null, 2)}</pre>;
}

// ---- The figures of a card's plan ------------------------------------------------

interface PlanFigures {
  runtimeMin: unknown;
  ttsMin: unknown;
  firstStopM: unknown;
  cnsPercent: unknown;
}

/** A planned card: its figures (null where the review withholds them) and its warnings, critical first. */
type Outcome =
  | { kind: "done"; figures: PlanFigures | null; entries: WarningEntry[] }
  | { kind: "unresolvable"; detail: string }
  | { kind: "failed"; message: string };

// One plan is planned once however often its card is drawn; the newest few are kept.
const outcomes = new Map<string, Promise<Outcome>>();
const KEPT_OUTCOMES = 64;

function figuresOf(summary: Record<string, unknown>): PlanFigures {
  return { runtimeMin: summary.totalRuntimeMin, ttsMin: summary.ttsMin, firstStopM: summary.firstStopDepthM ?? null, cnsPercent: summary.cnsPercent };
}

/** The plan's schedule and the gas-set check, as the planner runs them for the open plan. */
async function planned(plan: PlanRecord, input: PlanInput): Promise<Outcome> {
  const [result, issues] = await Promise.all([
    callEngine("plan_dive", { input }),
    callEngine("check_gas_set", { input: buildPlanInput(plan.levels, plan.gasMixes, plan.config) }),
  ]);
  const summary = asRecord(result.summary);
  const unresolvable = summary.unresolvable;
  if (unresolvable) return { kind: "unresolvable", detail: shown(asRecord(unresolvable).detail) };
  const gasSetFinding = gasSetFindingOf(issues);
  const withheld = withheldFigures(plan.gasMixes, plan.config.ccrMode === true, gasSetFinding) !== null;
  return { kind: "done", figures: withheld ? null : figuresOf(summary), entries: mergeWarnings({ planWarnings: result.warnings, gasSetFinding }) };
}

function planOutcome(plan: PlanRecord, input: PlanInput, key: string): Promise<Outcome> {
  let outcome = outcomes.get(key);
  if (!outcome) {
    outcome = planned(plan, input).catch((err: unknown): Outcome => {
      outcomes.delete(key);
      return { kind: "failed", message: err instanceof Error ? err.message : String(err) };
    });
    outcomes.set(key, outcome);
    while (outcomes.size > KEPT_OUTCOMES) outcomes.delete(outcomes.keys().next().value!);
  }
  return outcome;
}

/** The outcome of planning `plan` (null while it is planned, or without a plan). */
function usePlanOutcome(plan: PlanRecord | null): Outcome | null {
  const input = plan ? planRequestOf(plan) : null;
  const key = plan && input ? JSON.stringify([input, plan.gasMixes]) : null;
  const [state, setState] = useState<{ key: string; outcome: Outcome } | null>(null);
  useEffect(() => {
    if (!plan || !input || !key) return;
    let live = true;
    void planOutcome(plan, input, key).then((outcome) => live && setState({ key, outcome }));
    return () => {
      live = false;
    };
    // The request is known by its text.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return state && state.key === key ? state.outcome : null;
}

function WarningList({ entries }: { entries: readonly WarningEntry[] }) {
  const critical = entries.filter((e) => e.level === "critical");
  const rest = entries.filter((e) => e.level !== "critical");
  return (
    <>
      {critical.length > 0 ? (
        <div className="chat-card-critical" role="alert">
          <strong>{CARD_TEXTS.critical(critical.length)}</strong>
          <ul>
            {critical.map((w, i) => (
              <li key={i}>
                <span className="warning-tag warning-tag--critical">Critical</span> {w.message}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {rest.length > 0 ? (
        <ul className="chat-card-warnings">
          {rest.map((w, i) => (
            <li key={i}>
              [{w.level === "note" ? "Note" : "Advisory"}] {w.message}
            </li>
          ))}
        </ul>
      ) : null}
    </>
  );
}

function Figures({ outcome, first }: { outcome: Outcome | null; first?: boolean }) {
  if (!outcome) return <p className="chat-card-figures form-caption">{CARD_TEXTS.computing}</p>;
  if (outcome.kind === "failed") {
    return (
      <p className="chat-card-failure" role="alert">
        {CARD_TEXTS.failed(outcome.message)}
      </p>
    );
  }
  if (outcome.kind === "unresolvable") {
    return (
      <div className="chat-card-failure" role="alert">
        <strong>{CARD_TEXTS.noSchedule}</strong>
        <p>{outcome.detail}</p>
      </div>
    );
  }
  const f = outcome.figures;
  return (
    <>
      <WarningList entries={outcome.entries} />
      {f ? (
        <p className="chat-card-figures">
          Runtime {wholeMinutes(f.runtimeMin)} min · TTS {wholeMinutes(f.ttsMin)} min
          {first ? (
            <>
              {" "}
              · First stop {isNum(f.firstStopM) ? `${fixed(f.firstStopM, 1)} m` : "none"} · CNS {num(f.cnsPercent)}%
            </>
          ) : null}
        </p>
      ) : (
        <p className="chat-card-figures chat-card-withheld">{CARD_TEXTS.withheld}</p>
      )}
    </>
  );
}

/** The figures a card got from the agent, for a plan that is not on this device. */
function toolOutcome(data: unknown): Outcome {
  const d = asRecord(data);
  const entries = (Array.isArray(d.warnings) ? d.warnings : [])
    .map(asRecord)
    .map((w): WarningEntry => ({ level: planLevel(shown(w.severity)), message: shown(w.message) }))
    .sort((a, b) => WARNING_ORDER[a.level] - WARNING_ORDER[b.level]);
  const withheld = typeof d.figuresWithheld === "string" || !isNum(d.runtimeMin);
  return { kind: "done", figures: withheld ? null : { runtimeMin: d.runtimeMin, ttsMin: d.ttsMin, firstStopM: d.firstStopM, cnsPercent: d.cnsPercent }, entries };
}

// ---- Proposed plans ------------------------------------------------------------------

const levelText = (l: { depth: number; bottomTime: number; label?: string }) => `${shown(l.depth)}m × ${shown(l.bottomTime)} min${l.label ? ` (${l.label})` : ""}`;

function DivePlanCard({ message, data, ctx }: { message: Message; data: unknown; ctx: CardContext }) {
  const navigate = useNavigate();
  const chatId = ctx.chatId ?? "";
  const toolId = message.toolId ?? "";
  // A chat of no plan, on the Assistant page, makes the card's plan.
  const creates = ctx.page === "assistant" && !ctx.linked && ctx.chatId !== null;
  // The plan the card stands for follows the planner's settings and plans as
  // they are now; the plan it made is looked up again as the stored plans
  // arrive (after a reload they load after the chat).
  const plans = usePlanStore((s) => s.plans);
  const restored = usePlanStore((s) => s.plansRestored);
  const made = cardPlanId(chatId, message);
  const messageId = message.id;
  useEffect(() => {
    // Until the stored plans are here, a plan made before cannot be told from one never made.
    if (!creates || !restored || messageId === undefined || made === null) return;
    const planId = made ?? createPlanFromCard(chatId, toolId, data);
    // The chat remembers the plan, so that no copy of it makes another.
    if (message.planId !== planId) ctx.update(messageId, { planId });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [creates, restored, made, chatId, toolId, messageId, message.planId]);
  const plan = proposedPlan(data, made ?? proposalPlanId(chatId, toolId));
  const outcome = usePlanOutcome(plan);
  const here = typeof made === "string" && plans.some((p) => p.id === made);
  const p = proposalOf(data);
  const when = [p.date, p.time, p.location].filter(Boolean).join(" · ");
  let action: React.ReactNode = null;
  if (here) {
    action = (
      <button type="button" onClick={() => navigate(paths.plan(made!))}>
        {CARD_TEXTS.open}
      </button>
    );
  } else if (made === null || (made !== undefined && restored)) {
    action = <p className="chat-card-note">{CARD_TEXTS.planGone}</p>;
  } else if (!creates) {
    action = <p className="chat-card-note">{CARD_TEXTS.notMadeHere}</p>;
  }
  return (
    <div className="chat-card chat-card-plan">
      <strong>{plan.meta.name}</strong>
      {when ? <p className="form-caption">{when}</p> : null}
      <dl className="chat-card-list">
        <dt>Levels</dt>
        {plan.levels.map((l) => (
          <dd key={l.id}>{levelText(l)}</dd>
        ))}
        <dt>Gases</dt>
        {plan.gasMixes.map((g) => (
          <dd key={g.id}>
            {mixName(g.o2, g.he)} – {g.useType || "Bottom Gas"}
            {isNum(g.switchDepth) ? `, switch at ${shown(g.switchDepth)}m` : ""}
            {isNum(g.maxPpO2) ? `, max ppO₂ ${shown(g.maxPpO2)} bar` : ""}
          </dd>
        ))}
        <dt>Decompression</dt>
        <dd>
          {algorithmName(plan.config.algorithm, plan.config.thalmannVariant)} · GF {shown(plan.config.gfLow)}/{shown(plan.config.gfHigh)}
          {plan.config.ccrMode === true ? " · Rebreather" : ""}
        </dd>
      </dl>
      <Figures outcome={outcome} />
      {action}
    </div>
  );
}

// ---- Variations ----------------------------------------------------------------------

function changes(plan: PlanRecord | null, data: unknown): string[] {
  const o = overridesOf(data);
  const lines: string[] = [];
  const from = (text: string) => (plan ? `${text} → ` : "");
  if (o.gfOverridden) lines.push(`GF ${from(`${shown(plan?.config.gfLow)}/${shown(plan?.config.gfHigh)}`)}${shown(o.gfLow)}/${shown(o.gfHigh)}`);
  if (o.levels.length > 0) {
    const before = plan ? plan.levels.map(levelText).join(", ") : "";
    lines.push(`Levels ${from(before)}${o.levels.map(levelText).join(", ")}`);
  }
  const names = { descentSetpoint: "Descent setpoint", workingSetpoint: "Working setpoint", decoSetpoint: "Deco setpoint" } as const;
  for (const s of VARIATION_SETPOINTS) {
    const value = o[s.from];
    if (value !== null) lines.push(`${names[s.from]} ${from(bar(plan?.config[s.key]))}${bar(value)}`);
  }
  return lines;
}

function VariationCard({ toolId, data, ctx }: { toolId: string; data: unknown; ctx: CardContext }) {
  const applied = ctx.messages.some((m) => m.card?.type === "plan_restore" && asRecord(m.card.data).variationId === toolId);
  const current = usePlanStore((s) => (ctx.planId ? (s.plans.find((p) => p.id === ctx.planId) ?? null) : null));
  const varied = current && ctx.planId ? variationPlan(ctx.planId, data) : null;
  const planned = usePlanOutcome(varied);
  const outcome = current ? planned : toolOutcome(data);
  // A plan with critical warnings is applied as it is finalized: each one acknowledged.
  const block = outcome?.kind === "done" && countWarnings(outcome.entries).critical > 0 ? readinessBlock(outcome.entries) : null;
  const [acknowledged, setAcknowledged] = useState<ReadonlySet<string>>(new Set());
  const toggle = (key: string, on: boolean) =>
    setAcknowledged((prev) => {
      const next = new Set(prev);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });
  const apply = () => {
    if (!ctx.planId) return;
    const restore = applyVariation(ctx.planId, toolId, data);
    if (restore) ctx.append({ id: crypto.randomUUID(), role: "tool", content: "", name: "plan_restore", status: "done", card: { type: "plan_restore", data: restore } });
  };
  // Once applied, the plan holds the variation: the card names what it set.
  const lines = changes(applied ? null : current, data);
  const canApply = !applied && ctx.planId !== null && outcome?.kind === "done";
  return (
    <div className="chat-card chat-card-variation">
      <ul className="chat-card-changes">
        {lines.length > 0 ? lines.map((line) => <li key={line}>{line}</li>) : <li>No change to the plan</li>}
      </ul>
      <Figures outcome={outcome} first />
      {applied ? <p className="chat-card-applied">{CARD_TEXTS.applied}</p> : null}
      {canApply && block ? (
        <div className="chat-card-acknowledge">
          {block.critical.map((c) => (
            <label key={c.key} className="finalize-ack">
              <input type="checkbox" checked={acknowledged.has(c.key)} onChange={(e) => toggle(c.key, e.target.checked)} /> {CARD_TEXTS.acknowledge}: {c.message}
            </label>
          ))}
          {block.advisoryKey ? (
            <label className="finalize-ack">
              <input type="checkbox" checked={acknowledged.has(block.advisoryKey)} onChange={(e) => toggle(block.advisoryKey!, e.target.checked)} /> {block.advisoryLabel}
            </label>
          ) : null}
        </div>
      ) : null}
      {canApply ? (
        <button type="button" onClick={apply} disabled={!allAcknowledged(block, acknowledged)}>
          {CARD_TEXTS.apply}
        </button>
      ) : null}
    </div>
  );
}

function RestoreCard({ data }: { data: unknown }) {
  const d = asRecord(data);
  return (
    <div className="chat-card chat-card-restore">
      <strong>{shown(d.name)}</strong>
      <button type="button" onClick={() => restoreVariation(data)}>
        {CARD_TEXTS.restore}
      </button>
    </div>
  );
}

function HandbookCard({ data }: { data: unknown }) {
  const passages = (Array.isArray(asRecord(data).passages) ? (asRecord(data).passages as unknown[]) : []).map(asRecord);
  if (asRecord(data).found !== true || passages.length === 0) {
    return (
      <div className="chat-card chat-card-handbook">
        <strong>Not in the handbook</strong>
        <p>The handbook has no page on this, so anything said about the app here is not coming from the documentation.</p>
      </div>
    );
  }
  const link = (p: Record<string, unknown>) => {
    const title = `${shown(p.title)}${typeof p.section === "string" && p.section ? ` → ${p.section}` : ""}`;
    return typeof p.url === "string" && /^https:\/\//.test(p.url) ? (
      <a href={p.url} target="_blank" rel="noopener noreferrer">
        {title}
      </a>
    ) : (
      <span>{title}</span>
    );
  };
  const [first, ...rest] = passages;
  return (
    <div className="chat-card chat-card-handbook">
      <strong>From the handbook</strong>
      <p>{link(first!)}</p>
      <p>{shown(first!.text)}</p>
      {rest.length > 0 ? (
        <details>
          <summary>Open this page</summary>
          {rest.map((p, i) => (
            <p key={i}>
              {link(p)}: {shown(p.text)}
            </p>
          ))}
        </details>
      ) : null}
    </div>
  );
}

export function Card({ card, message, ctx }: { card: ToolCard; message: Message; ctx: CardContext }) {
  switch (card.type) {
    case "dive_plan":
      return <DivePlanCard message={message} data={card.data} ctx={ctx} />;
    case "plan_variation":
      return <VariationCard toolId={message.toolId ?? ""} data={card.data} ctx={ctx} />;
    case "plan_restore":
      return <RestoreCard data={card.data} />;
    case "handbook":
      return <HandbookCard data={card.data} />;
    default:
      return <DataText data={card.data} />;
  }
}
