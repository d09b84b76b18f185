// The "Finalize" step: the plan's figures, the readiness block with its
// acknowledgements, the plan's facts and settings, and the actions that sign
// the plan off (the owner) or mark a member ready.

import type { PlanRecord } from "@quorvane/contract";
import { useState, type ReactNode } from "react";
import { UNTITLED_PLAN } from "../list/plan-list-model";
import {
  allAcknowledged,
  FINALIZE_BLOCKED,
  FINALIZE_REFUSED,
  finalName,
  gasLine,
  notReviewedText,
  planDateText,
  readinessBlock,
  STATUS_BANNER,
  shownStatus,
} from "./finalize-model";
import { FiguresRow, NotAppliedBanner } from "./parts";
import { settingsGroups } from "./settings-groups";
import { NOT_APPLIED_HOLD, STALE_HOLD } from "./stale";
import { SettingsGroups } from "./SettingsView";
import { overviewFigures } from "./summary-lines";
import type { GfSolverOutput, PlanSummary } from "../../kit/results/types";
import type { WarningEntry } from "./warnings";

/** A member of a shared plan as the account lists them. */
export interface FinalizeMember {
  userId: string;
  firstName: string;
  lastName: string;
  ready: boolean;
  readyAt: string | null;
}

export interface FinalizeStepProps {
  plan: PlanRecord;
  owner: boolean;
  /** The warnings list of the plan itself. */
  entries: readonly WarningEntry[];
  summary: PlanSummary | null;
  stepCount: number;
  gfSolverOutput?: GfSolverOutput | null;
  /** The plan's members (a team of one lists none). */
  members: readonly FinalizeMember[];
  /** The signed-in user's id, to find their own readiness. */
  myUserId: string | null;
  onFixInPlan(): void;
  onFinalize(name: string, notes: string): void;
  onUnfinalize(): void;
  onReadiness(ready: boolean): void;
  /** "Export PDF" and "View report". */
  reportActions: ReactNode;
  /** The label of results that describe an earlier version of the plan. */
  outOfDate?: string | null;
  /** What Finalize waits for (the plan or its scenarios being computed), or null. */
  waiting?: string | null;
  /** Values typed into the plan that were not applied, each as a sentence. */
  notApplied?: readonly string[];
  /** Forgets them: the fields show the plan's values again. */
  onSetBackHeld?: () => void;
}

const readyTime = (iso: string | null) => {
  if (!iso) return "";
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
};

/** The planner header's status line of a finalized or completed plan (or of one that no longer is a plan). */
export function PlanStatusBanner({ plan, now }: { plan: Parameters<typeof shownStatus>[0]; now: number }) {
  const status = shownStatus(plan, now);
  if (status === "draft") return null;
  const banner = STATUS_BANNER[status];
  return (
    <div className={`plan-status-banner${status === "void" ? " plan-status-banner--void" : ""}`} role="status">
      <strong>{banner.title}</strong> <span>{banner.text}</span>
    </div>
  );
}

export function FinalizeStep(props: FinalizeStepProps) {
  const { plan, owner, members } = props;
  const finalized = plan.status === "finalized" || plan.status === "completed";
  const voided = shownStatus(plan, Date.now()) === "void";
  const block = readinessBlock(props.entries);
  const [acknowledged, setAcknowledged] = useState<ReadonlySet<string>>(new Set());
  const [name, setName] = useState(plan.meta.name);
  const [notes, setNotes] = useState(plan.meta.notes ?? "");
  const notApplied = props.notApplied ?? [];
  const current = !props.outOfDate && notApplied.length === 0;
  const refused = (block?.refusals.length ?? 0) > 0;
  const ready = allAcknowledged(block, acknowledged);
  const canAcknowledge = owner && !finalized;

  const toggle = (key: string, on: boolean) =>
    setAcknowledged((prev) => {
      const next = new Set(prev);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });

  const me = members.find((m) => m.userId === props.myUserId);
  const awaiting = members.filter((m) => !m.ready).length;
  const date = planDateText(plan.meta);

  return (
    <section className="finalize-step">
      <header className="finalize-head">
        <h2>Finalize Plan</h2>
        <p className="results-muted">
          {owner ? "Name it, note the conditions, then finalize the dive plan for your team" : "Review the dive as configured, then mark yourself ready"}
        </p>
      </header>
      {props.outOfDate ? (
        <p className="review-banner review-banner--stale" role="status">
          {props.outOfDate} {STALE_HOLD}
        </p>
      ) : null}
      <NotAppliedBanner items={notApplied} onSetBack={props.onSetBackHeld} />
      <div className={props.outOfDate ? "results-stale" : undefined}>
        <FiguresRow figures={overviewFigures(props.summary, props.stepCount)} />
      </div>
      {block ? (
        <section className={`results-card finalize-readiness${refused ? " finalize-readiness--refused" : ""}`} aria-label="Readiness">
          <h3>{block.title}</h3>
          <button type="button" onClick={props.onFixInPlan}>
            Fix in Plan
          </button>
          <ul>
            {block.refusals.map((message, i) => (
              <li key={`r${i}`} className="finalize-critical finalize-refusal">
                <span className="warning-tag warning-tag--critical">No plan</span> {message}
              </li>
            ))}
            {block.critical.map((c) => (
              <li key={c.key} className="finalize-critical">
                <span className="warning-tag warning-tag--critical">Critical</span> {c.message}
                {canAcknowledge ? (
                  <label className="finalize-ack">
                    <input type="checkbox" checked={acknowledged.has(c.key)} onChange={(e) => toggle(c.key, e.target.checked)} /> Acknowledged
                  </label>
                ) : null}
              </li>
            ))}
            {block.advisories.map((message, i) => (
              <li key={`a${i}`}>
                <span className="warning-tag warning-tag--advisory">Advisory</span> {message}
              </li>
            ))}
          </ul>
          {canAcknowledge && block.advisoryKey ? (
            <label className="finalize-ack">
              <input type="checkbox" checked={acknowledged.has(block.advisoryKey)} onChange={(e) => toggle(block.advisoryKey!, e.target.checked)} />{" "}
              {block.advisoryLabel}
            </label>
          ) : null}
        </section>
      ) : null}
      <section className="results-card finalize-facts">
        {owner ? (
          <>
            <label className="form-field">
              <span>Plan Name</span>
              <input value={name} placeholder="e.g. Blue Hole 40m Tech" onChange={(e) => setName(e.target.value)} />
            </label>
            <label className="form-field">
              <span>Notes</span>
              <textarea rows={4} value={notes} placeholder="Site conditions, team notes, equipment reminders…" onChange={(e) => setNotes(e.target.value)} />
            </label>
          </>
        ) : (
          <>
            <h3>{plan.meta.name.trim() === "" ? UNTITLED_PLAN : plan.meta.name}</h3>
            {plan.meta.notes ? <p className="finalize-notes">{plan.meta.notes}</p> : null}
          </>
        )}
        <h4>Gases</h4>
        <ul className="finalize-gases">
          {plan.gasMixes.map((g) => (
            <li key={g.id}>
              <strong>{g.name}</strong> <span className="results-muted">{gasLine(g)}</span>
            </li>
          ))}
        </ul>
        <dl className="finalize-meta">
          {date ? (
            <div>
              <dt>Date</dt>
              <dd>{date}</dd>
            </div>
          ) : null}
          {plan.meta.location ? (
            <div>
              <dt>Location</dt>
              <dd>{plan.meta.location}</dd>
            </div>
          ) : null}
        </dl>
        <SettingsGroups groups={settingsGroups(plan.config, plan.gasMixes, props.gfSolverOutput)} />
      </section>
      <footer className="finalize-actions">
        {owner ? (
          finalized ? (
            <>
              <span className={`finalize-done${voided ? " finalize-done--void" : ""}`}>{voided ? STATUS_BANNER.void.title : "Finalized"}</span>
              <button type="button" onClick={props.onUnfinalize}>
                Unfinalize
              </button>
              {props.reportActions}
            </>
          ) : (
            <>
              <button
                type="button"
                className="primary-button"
                disabled={!ready || !current || !!props.waiting}
                onClick={() => props.onFinalize(finalName(name, plan.meta.name), notes)}
              >
                Finalize plan
              </button>
              {refused ? (
                <p className="form-caption">{FINALIZE_REFUSED}</p>
              ) : !ready ? (
                <p className="form-caption">{FINALIZE_BLOCKED}</p>
              ) : !current ? (
                <p className="form-caption">{props.outOfDate ? STALE_HOLD : NOT_APPLIED_HOLD}</p>
              ) : props.waiting ? (
                <p className="form-caption">{props.waiting}</p>
              ) : null}
            </>
          )
        ) : (
          <>
            {finalized ? props.reportActions : null}
            {me ? (
              <button type="button" aria-pressed={me.ready} onClick={() => props.onReadiness(!me.ready)}>
                {me.ready ? "Ready · Tap to withdraw" : "Mark as Reviewed"}
              </button>
            ) : null}
          </>
        )}
      </footer>
      {owner && members.length > 1 ? (
        <section className="results-card finalize-team" aria-label="Team Readiness">
          {awaiting > 0 ? <p>{notReviewedText(awaiting)}</p> : null}
          <h3>Team Readiness</h3>
          <ul>
            {members.map((m) => (
              <li key={m.userId}>
                {`${m.firstName} ${m.lastName}`.trim()} <span className="results-muted">{m.ready ? `Ready ${readyTime(m.readyAt)}`.trim() : "Awaiting review"}</span>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </section>
  );
}
