// The cards of tool results and their actions. Card data is the agent's:
// it is shown as text only, and links open outside the app.
//
// A plan card's figures are those of the plan its action gives: the card
// builds that plan as "Open" or "Apply" would (with the planner's settings
// and the earlier dives of the day as they are now) and plans it itself.

import { type PlanInput, type PlanRecord, proposalOf, type ToolCard, VARIATION_SETPOINTS } from "@quorvane/contract";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { callEngine } from "../kit/platform/engine";
import { paths, SECTION_ROOTS } from "../kit/ui/routes";
import { fixed, isNum, num, wholeMinutes } from "../kit/ui/figures";
import { usePlanStore } from "../kit/plans/plan-store";
import type { Message } from "./conversation";
import { applyVariation, createPlanFromCard, overridesOf, planFromCard, planRequestOf, proposedPlan, restoreVariation, variationPlan } from "./plan-actions";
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
}

export const CARD_TEXTS = {
  open: "Open",
  apply: "Apply",
  restore: "Restore",
  applied: "Applied to plan",
  computing: "Planning…",
  noSchedule: "No schedule",
  failed: (message: string) => `This plan could not be computed: ${message}`,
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
  warnings: Array<{ severity: string; message: string }>;
}

type Outcome = { kind: "done"; figures: PlanFigures } | { kind: "unresolvable"; detail: string } | { kind: "failed"; message: string };

// One plan is planned once however often its card is drawn; the newest few are kept.
const outcomes = new Map<string, Promise<Outcome>>();
const KEPT_OUTCOMES = 64;

function figuresOf(result: { summary: Record<string, unknown>; warnings: Array<{ severity: string; message: string }> }): PlanFigures {
  const s = result.summary;
  return {
    runtimeMin: s.totalRuntimeMin,
    ttsMin: s.ttsMin,
    firstStopM: s.firstStopDepthM ?? null,
    cnsPercent: s.cnsPercent,
    warnings: result.warnings.map((w) => ({ severity: w.severity, message: w.message })),
  };
}

function planOutcome(input: PlanInput, key: string): Promise<Outcome> {
  let outcome = outcomes.get(key);
  if (!outcome) {
    outcome = callEngine("plan_dive", { input }).then(
      (result): Outcome => {
        const unresolvable = asRecord(result.summary).unresolvable;
        if (unresolvable) return { kind: "unresolvable", detail: shown(asRecord(unresolvable).detail) };
        return { kind: "done", figures: figuresOf(result as never) };
      },
      (err: unknown): Outcome => {
        outcomes.delete(key);
        return { kind: "failed", message: err instanceof Error ? err.message : String(err) };
      },
    );
    outcomes.set(key, outcome);
    while (outcomes.size > KEPT_OUTCOMES) outcomes.delete(outcomes.keys().next().value!);
  }
  return outcome;
}

/** The outcome of planning `plan` (null while it is planned, or without a plan). */
function usePlanOutcome(plan: PlanRecord | null): Outcome | null {
  const input = plan ? planRequestOf(plan) : null;
  const key = input ? JSON.stringify(input) : null;
  const [state, setState] = useState<{ key: string; outcome: Outcome } | null>(null);
  useEffect(() => {
    if (!input || !key) return;
    let live = true;
    void planOutcome(input, key).then((outcome) => live && setState({ key, outcome }));
    return () => {
      live = false;
    };
    // The request is known by its text.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return state && state.key === key ? state.outcome : null;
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
      <p className="chat-card-figures">
        Runtime {wholeMinutes(f.runtimeMin)} min · TTS {wholeMinutes(f.ttsMin)} min
        {first ? (
          <>
            {" "}
            · First stop {isNum(f.firstStopM) ? `${fixed(f.firstStopM, 1)} m` : "none"} · CNS {num(f.cnsPercent)}%
          </>
        ) : null}
      </p>
      {f.warnings.length > 0 ? (
        <ul className="chat-card-warnings">
          {f.warnings.map((w, i) => (
            <li key={i}>
              [{w.severity}] {w.message}
            </li>
          ))}
        </ul>
      ) : null}
    </>
  );
}

/** The figures a card got from the agent, for a plan that is not on this device. */
function toolOutcome(data: unknown): Outcome {
  const d = asRecord(data);
  const warnings = (Array.isArray(d.warnings) ? d.warnings : []).map(asRecord).map((w) => ({ severity: shown(w.severity), message: shown(w.message) }));
  return { kind: "done", figures: { runtimeMin: d.runtimeMin, ttsMin: d.ttsMin, firstStopM: d.firstStopM, cnsPercent: d.cnsPercent, warnings } };
}

// ---- Proposed plans ------------------------------------------------------------------

const levelText = (l: { depth: number; bottomTime: number; label?: string }) => `${shown(l.depth)}m × ${shown(l.bottomTime)} min${l.label ? ` (${l.label})` : ""}`;

function DivePlanCard({ toolId, data, ctx }: { toolId: string; data: unknown; ctx: CardContext }) {
  const navigate = useNavigate();
  const chatId = ctx.chatId ?? "";
  const creates = ctx.page === "assistant" && !ctx.linked;
  // The plan the card stands for follows the planner's settings and plans as
  // they are now; the plan made from it is looked up again as the stored
  // plans arrive (after a reload they load after the chat).
  usePlanStore((s) => s.plans);
  const [made, setMade] = useState<string | null>(null);
  const planId = made ?? planFromCard(chatId, toolId, data);
  useEffect(() => {
    // A card whose plan was made before makes none again (null until the plans are here).
    if (creates && planId === null) setMade(createPlanFromCard(chatId, toolId, data));
  }, [creates, planId, chatId, toolId, data]);
  const plan = proposedPlan(data, planId ?? undefined);
  const outcome = usePlanOutcome(plan);
  const p = proposalOf(data);
  const when = [p.date, p.time, p.location].filter(Boolean).join(" · ");
  const open = () => {
    const id = planId ?? usePlanStore.getState().activePlanId;
    navigate(id ? paths.plan(id) : SECTION_ROOTS.plans);
  };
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
      <button type="button" onClick={open}>
        {CARD_TEXTS.open}
      </button>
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
  const apply = () => {
    if (!ctx.planId) return;
    const restore = applyVariation(ctx.planId, toolId, data);
    if (restore) ctx.append({ role: "tool", content: "", name: "plan_restore", status: "done", card: { type: "plan_restore", data: restore } });
  };
  // Once applied, the plan holds the variation: the card names what it set.
  const lines = changes(applied ? null : current, data);
  return (
    <div className="chat-card chat-card-variation">
      <ul className="chat-card-changes">
        {lines.length > 0 ? lines.map((line) => <li key={line}>{line}</li>) : <li>No change to the plan</li>}
      </ul>
      <Figures outcome={outcome} first />
      {applied ? <p className="chat-card-applied">{CARD_TEXTS.applied}</p> : null}
      {!applied && ctx.planId && outcome?.kind === "done" ? (
        <button type="button" onClick={apply}>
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

export function Card({ card, toolId, ctx }: { card: ToolCard; toolId: string; ctx: CardContext }) {
  switch (card.type) {
    case "dive_plan":
      return <DivePlanCard toolId={toolId} data={card.data} ctx={ctx} />;
    case "plan_variation":
      return <VariationCard toolId={toolId} data={card.data} ctx={ctx} />;
    case "plan_restore":
      return <RestoreCard data={card.data} />;
    case "handbook":
      return <HandbookCard data={card.data} />;
    default:
      return <DataText data={card.data} />;
  }
}
