// The cards of tool results and their actions. Card data is the agent's:
// it is shown as text only, and links open outside the app.

import type { ToolCard } from "@quorvane/contract";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { paths, SECTION_ROOTS } from "../app/routes";
import { usePlanStore } from "../planner/store/plan-store";
import type { Message } from "./conversation";
import { applyVariation, createPlanFromCard, planFromCard, restoreVariation } from "./plan-actions";

/** Where a card is shown, and what it may do there. */
export interface CardContext {
  page: "assistant" | "planner";
  /** The plan the chat belongs to when it is stored on this device (its local id), else null. */
  planId: string | null;
  /** Whether the chat belongs to a plan at all. */
  linked: boolean;
  messages: Message[];
  append(message: Message): void;
}

const asRecord = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const shown = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? String(Math.round(v * 10) / 10) : typeof v === "string" && v ? v : "-");

function DataText({ data }: { data: unknown }) {
  return <pre className="chat-card-data">{JSON.stringify(data ?? null, null, 2)}</pre>;
}

function DivePlanCard({ toolId, data, ctx }: { toolId: string; data: unknown; ctx: CardContext }) {
  const navigate = useNavigate();
  const creates = ctx.page === "assistant" && !ctx.linked;
  const [planId, setPlanId] = useState<string | null>(() => planFromCard(toolId));
  useEffect(() => {
    if (creates && planId === null) setPlanId(createPlanFromCard(toolId, data));
  }, [creates, planId, toolId, data]);
  const d = asRecord(data);
  const open = () => {
    const id = planId ?? usePlanStore.getState().activePlanId;
    navigate(id ? paths.plan(id) : SECTION_ROOTS.plans);
  };
  return (
    <div className="chat-card chat-card-plan">
      <strong>{shown(d.name) === "-" ? "New Plan" : shown(d.name)}</strong>
      <p>
        Runtime {shown(d.runtimeMin)} min · TTS {shown(d.ttsMin)} min · GF {shown(d.gfLow)}/{shown(d.gfHigh)}
      </p>
      <button type="button" onClick={open}>
        open
      </button>
    </div>
  );
}

function VariationCard({ toolId, data, ctx }: { toolId: string; data: unknown; ctx: CardContext }) {
  const applied = ctx.messages.some((m) => m.card?.type === "plan_restore" && asRecord(m.card.data).variationId === toolId);
  const d = asRecord(data);
  const apply = () => {
    if (!ctx.planId) return;
    const restore = applyVariation(ctx.planId, toolId, data);
    if (restore) ctx.append({ role: "tool", content: "", name: "plan_restore", status: "done", card: { type: "plan_restore", data: restore } });
  };
  return (
    <div className="chat-card chat-card-variation">
      <p>
        Runtime {shown(d.runtimeMin)} min · TTS {shown(d.ttsMin)} min · First stop {shown(d.firstStopM)} m · CNS {shown(d.cnsPercent)}%
      </p>
      {applied ? <p className="chat-card-applied">Applied to plan</p> : null}
      {!applied && ctx.planId ? (
        <button type="button" onClick={apply}>
          apply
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
        restore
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
