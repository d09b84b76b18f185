// The shared-plan view: a plan shared with a dive team, its parameters, the
// most conservative member's schedule, the team table and the footer
// actions. It replaces the planner on "/plans" while a shared plan is open.
// Every name and text from the team is rendered as text, never as markup.

import { type Plan, type Team, planEndpoints, splitPlanForTeam } from "@quorvane/contract";
import { type ReactNode, useEffect, useState } from "react";
import { metres, wholeMinutes } from "../../kit/ui/figures";
import { callEndpoint } from "../../kit/session/api";
import { currentToken, useAuth } from "../../kit/session/auth-store";
import { timeLabel } from "../notifications/texts";
import { ProfileChart } from "../../kit/results/ProfileChart";
import { selectActivePlan, usePlanStore } from "../../kit/plans/plan-store";
import { OperationSection } from "./OperationSection";
import { LIVE_PAUSED_TEXT, LOAD_FAILED_TEXT, useSharedPlan } from "../../kit/plans/shared-plan-store";
import {
  MISSING,
  memberName,
  memberStatus,
  notices,
  ownerOf,
  parameters,
  ROLE_LABELS,
  teamDisplaySteps,
  teamGasLabel,
} from "./team-model";
import "./shared.css";

export const UPDATED_TICK_MS = 30_000;

/** Re-renders every 30 s so "Updated {}" stays true. */
function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), UPDATED_TICK_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/** Shows the shared-plan view instead of the planner while a shared plan is open. */
export function SharedPlanGate({ children }: { children: ReactNode }) {
  const openId = useSharedPlan((s) => s.openId);
  return openId ? <SharedPlanView /> : <>{children}</>;
}

export function SharedPlanView() {
  const { plan, team, error, loading, loadedAt, refresh, close } = useSharedPlan();
  const now = useNow();

  if (!plan || !team) {
    return (
      <section className="shared-plan" aria-busy={loading || undefined}>
        <ViewHeader plan={null} team={null} loadedAt={null} now={now} onClose={close} />
        {error ? (
          <div className="shared-plan-failed" role="alert">
            <p>{error || LOAD_FAILED_TEXT}</p>
            <button type="button" onClick={() => void refresh()}>
              Retry
            </button>
          </div>
        ) : (
          <div className="shared-plan-placeholder" aria-label="Loading shared plan">
            <div className="skeleton-line" />
            <div className="skeleton-line" />
            <div className="skeleton-block" />
          </div>
        )}
      </section>
    );
  }

  const conservative = team.members.find((m) => m.userId === team.conservativeUserId) ?? null;
  return (
    <section className="shared-plan">
      <ViewHeader plan={plan} team={team} loadedAt={loadedAt} now={now} onClose={close} refreshing={loading} />
      <dl className="shared-plan-parameters">
        {parameters(plan, team).map((p) => (
          <div key={p.label}>
            <dt>{p.label}</dt>
            <dd>{p.value}</dd>
          </div>
        ))}
      </dl>
      {notices(team, plan.role).map((text) => (
        <p key={text} className="shared-plan-notice" role="note">
          {text}
        </p>
      ))}
      {team.configured && !team.operation && conservative?.steps ? (
        <section className="shared-plan-schedule" aria-label="Team schedule">
          <h2>Team schedule</h2>
          <p className="results-muted">{`${conservative.firstName}’s profile, the most conservative in the team`}</p>
          <ProfileChart steps={teamDisplaySteps(conservative)} height={240} />
        </section>
      ) : null}
      <TeamTable team={team} />
      <OperationSection plan={plan} team={team} />
      <Footer plan={plan} onDone={() => void refresh()} />
    </section>
  );
}

function ViewHeader(props: { plan: Plan | null; team: Team | null; loadedAt: number | null; now: Date; onClose(): void; refreshing?: boolean }) {
  const { plan, team, loadedAt, now, onClose, refreshing } = props;
  const owner = team ? ownerOf(team) : undefined;
  const paused = useSharedPlan((s) => s.livePaused);
  return (
    <header className="shared-plan-header">
      <div className="shared-plan-kicker">
        <span>Shared dive</span>
        {paused ? (
          <span className="shared-plan-live shared-plan-live-paused" title="Live updates are paused">
            Paused
          </span>
        ) : (
          <span className="shared-plan-live" title="Updates automatically">
            Live
          </span>
        )}
        {refreshing ? <span className="results-muted">Refreshing…</span> : null}
      </div>
      <h1>{plan?.name || "Shared plan"}</h1>
      {owner ? <p className="shared-plan-led">{`Led by ${owner.firstName} ${owner.lastName}`}</p> : null}
      {loadedAt !== null ? <p className="results-muted">{`Updated ${timeLabel(new Date(loadedAt), now)}`}</p> : null}
      {paused ? (
        <p className="shared-plan-paused" role="status">
          {LIVE_PAUSED_TEXT}
        </p>
      ) : null}
      <button type="button" className="shared-plan-close" aria-label="Close shared plan" onClick={onClose}>
        ×
      </button>
    </header>
  );
}

const fmtMin = (v: number | null | undefined) => (v === null || v === undefined ? MISSING : `${wholeMinutes(v)} min`);
const fmtDepth = (v: number | null | undefined) => (v === null || v === undefined ? MISSING : `${metres(v)} m`);

function TeamTable({ team }: { team: Team }) {
  const me = useAuth((s) => s.user?.id ?? null);
  return (
    <section className="shared-plan-team" aria-label="Dive team">
      <h2>Dive team</h2>
      <table className="shared-plan-table">
        <thead>
          <tr>
            <th scope="col">Name</th>
            <th scope="col">Role</th>
            <th scope="col">Gases</th>
            <th scope="col">TTS</th>
            <th scope="col">Runtime</th>
            <th scope="col">First stop</th>
            <th scope="col">Status</th>
          </tr>
        </thead>
        <tbody>
          {team.members.map((m) => (
            <tr key={m.userId}>
              <td>
                {memberName(m)}
                {m.userId === me ? <span className="chip">You</span> : null}
                {m.userId === team.conservativeUserId ? <span className="chip">Most conservative</span> : null}
              </td>
              <td>{ROLE_LABELS[m.role]}</td>
              <td>{m.gases.length > 0 ? m.gases.map((g) => teamGasLabel(g.o2Percent, g.hePercent)).join(", ") : MISSING}</td>
              <td>{fmtMin(m.summary?.ttsMin)}</td>
              <td>{fmtMin(m.summary?.totalRuntimeMin)}</td>
              <td>{fmtDepth(m.summary?.firstStopDepthM)}</td>
              <td>{memberStatus(m)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {team.mergedStops.length > 0 ? (
        <div className="shared-plan-stops">
          <h3>Team stops</h3>
          <ul>
            {team.mergedStops.map((s) => (
              <li key={s.depthM}>{`${s.depthM.toFixed(1)} m · ${Math.round(s.durationMin)} min`}</li>
            ))}
          </ul>
        </div>
      ) : null}
    </section>
  );
}

function Footer({ plan, onDone }: { plan: Plan; onDone(): void }) {
  const activePlan = usePlanStore(selectActivePlan);
  const [busy, setBusy] = useState<"settings" | "push" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const diver = plan.role === "owner" || plan.role === "diver";

  const run = async (kind: "settings" | "push") => {
    const token = currentToken();
    if (!token) {
      setError(kind === "settings" ? "Sign in to save your settings." : "Sign in to update the shared plan.");
      return;
    }
    if (!activePlan) {
      setError("Open a plan in the planner first.");
      return;
    }
    setBusy(kind);
    setError(null);
    try {
      const split = splitPlanForTeam(activePlan);
      const params = { id: plan.id };
      if (kind === "settings") await callEndpoint(planEndpoints.putMySettings, { token, params, body: split.memberSettings });
      else await callEndpoint(planEndpoints.updateSharedConfig, { token, params, body: split.sharedConfig });
      onDone();
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : LOAD_FAILED_TEXT);
    } finally {
      setBusy(null);
    }
  };

  return (
    <footer className="shared-plan-footer">
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {diver ? (
        <button type="button" className="primary-button" disabled={busy !== null} onClick={() => void run("settings")}>
          {busy === "settings" ? "Saving…" : "Use my planner setup"}
        </button>
      ) : null}
      {plan.role === "owner" ? (
        <button type="button" disabled={busy !== null} onClick={() => void run("push")}>
          {busy === "push" ? "Pushing…" : "Push my profile to team"}
        </button>
      ) : null}
      <button type="button" onClick={onDone}>
        Refresh
      </button>
    </footer>
  );
}
