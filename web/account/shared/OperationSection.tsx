// The operation part of the shared-plan view: its timeline, and for the
// owner the editor. Editing needs a connection; saving reads the plan again
// and sends the stored levels and configuration with the draft, so a change
// made meanwhile by the planner is not undone.

import { type Plan, type Team, planEndpoints } from "@quorvane/contract";
import { useState } from "react";
import { useConnectivity } from "../../kit/session/connectivity";
import { callEndpoint } from "../../kit/session/api";
import { currentToken } from "../../kit/session/auth-store";
import {
  type Assignment,
  CIRCUIT_LABELS,
  emptyOperation,
  nextOperationId,
  type Operation,
  OPERATION_ROLE_LABELS,
  type OperationRole,
  PURPOSE_LABELS,
  validationIssues,
} from "./operation-model";
import { OperationTimeline } from "./OperationTimeline";
import { useSharedPlan } from "../../kit/plans/shared-plan-store";
import { memberName } from "./team-model";

export const OFFLINE_EDIT_TEXT = "Editing the operation needs a connection. The timeline and your planner keep working offline.";
const SAVE_NOTE = "Saving clears everyone’s ready mark, as any change to the shared dive does.";

function storedOperation(plan: Plan): Operation | null {
  const op = plan.sharedConfig.operation as Operation | null;
  return op && typeof op === "object" ? op : null;
}

export function OperationSection({ plan, team }: { plan: Plan; team: Team }) {
  const stored = storedOperation(plan);
  const online = useConnectivity((s) => s.online);
  const [draft, setDraft] = useState<Operation | null>(null);
  const owner = plan.role === "owner";

  return (
    <section className="operation" aria-label="Operation">
      {stored ? <OperationTimeline operation={stored} team={team} /> : null}
      {owner && !draft ? (
        <div className="operation-actions">
          <button type="button" disabled={!online} onClick={() => setDraft(structuredClone(stored ?? emptyOperation()))}>
            {stored ? "Edit operation" : "Set up an operation"}
          </button>
          {!online ? <p className="results-muted">{OFFLINE_EDIT_TEXT}</p> : null}
        </div>
      ) : null}
      {owner && draft ? <OperationEditor plan={plan} team={team} draft={draft} onChange={setDraft} onClose={() => setDraft(null)} online={online} /> : null}
    </section>
  );
}

interface EditorProps {
  plan: Plan;
  team: Team;
  draft: Operation;
  online: boolean;
  onChange(op: Operation): void;
  onClose(): void;
}

const num = (v: string) => (v.trim() === "" ? 0 : Number(v));

function OperationEditor({ plan, team, draft, online, onChange, onClose }: EditorProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const issues = validationIssues(draft, team);
  const assigned = Object.keys(draft.assignments);
  const nameOf = (id: string) => {
    const m = team.members.find((x) => x.userId === id);
    return m ? memberName(m) : "A member";
  };
  const setAssignment = (id: string, a: Assignment) => onChange({ ...draft, assignments: { ...draft.assignments, [id]: a } });

  const save = async (operation: Operation | null) => {
    const token = currentToken();
    if (!token) {
      setError("Sign in to change the operation.");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const params = { id: plan.id };
      const fresh = await callEndpoint(planEndpoints.get, { token, params });
      await callEndpoint(planEndpoints.updateSharedConfig, {
        token,
        params,
        body: { levels: fresh.sharedConfig.levels as { depthM: number; bottomTimeMin: number }[], config: fresh.sharedConfig.config, operation },
      });
      onClose();
      void useSharedPlan.getState().refresh();
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : "Something went wrong. Check your connection and try again.");
    } finally {
      setBusy(false);
    }
  };

  const addMember = (userId: string) => {
    const m = team.members.find((x) => x.userId === userId);
    const surfaceOnly = m?.role === "surfaceSupport" || m?.role === "observer";
    setAssignment(userId, {
      role: surfaceOnly ? "surface" : "support",
      kit: { circuit: "oc", unit: "" },
      carries: [],
      siteId: draft.sites[0]?.id ?? null,
      entryOffsetMin: 0,
    });
  };

  const removeMember = (userId: string) => {
    const assignments = Object.fromEntries(
      Object.entries(draft.assignments)
        .filter(([id]) => id !== userId)
        .map(([id, a]) => [id, a.handoffs ? { ...a, handoffs: a.handoffs.filter((h) => h.withUserId !== userId) } : a]),
    );
    onChange({ ...draft, assignments, objectives: draft.objectives.map((o) => ({ ...o, assigneeIds: o.assigneeIds.filter((id) => id !== userId) })) });
  };

  const removeSite = (siteId: string) =>
    onChange({
      sites: draft.sites.filter((s) => s.id !== siteId),
      assignments: Object.fromEntries(Object.entries(draft.assignments).map(([id, a]) => [id, a.siteId === siteId ? { ...a, siteId: null } : a])),
      objectives: draft.objectives.map((o) => (o.siteId === siteId ? { ...o, siteId: null } : o)),
    });

  const siteOptions = (
    <>
      <option value="">Not set</option>
      {draft.sites.map((s, i) => (
        <option key={s.id} value={s.id}>
          {s.name.trim() || `Entry point ${i + 1}`}
        </option>
      ))}
    </>
  );

  return (
    <div className="operation-editor">
      <fieldset disabled={!online || busy}>
        <section>
          <h3>Entry points</h3>
          <p className="results-muted">Where divers go in: a shot line, a jetty, a support vessel or the shore.</p>
          {draft.sites.length === 0 ? <p>No entry points yet.</p> : null}
          {draft.sites.map((s, i) => (
            <div key={s.id} className="operation-row">
              <input aria-label={`Entry point ${i + 1} name`} value={s.name} maxLength={80} onChange={(e) => onChange({ ...draft, sites: draft.sites.map((x) => (x.id === s.id ? { ...x, name: e.target.value } : x)) })} />
              <input
                aria-label="Note (optional)"
                placeholder="Note (optional)"
                value={s.note ?? ""}
                maxLength={500}
                onChange={(e) => onChange({ ...draft, sites: draft.sites.map((x) => (x.id === s.id ? { ...x, note: e.target.value || undefined } : x)) })}
              />
              <button type="button" aria-label={`Remove entry point ${i + 1}`} onClick={() => removeSite(s.id)}>
                Remove
              </button>
            </div>
          ))}
          <button type="button" disabled={draft.sites.length >= 20} onClick={() => onChange({ ...draft, sites: [...draft.sites, { id: nextOperationId("site", draft.sites), name: "" }] })}>
            Add entry point
          </button>
        </section>

        <section>
          <h3>Assignments</h3>
          <p className="results-muted">
            Each member’s part: role, kit, where and when they go in, and their own levels when they do not dive the shared profile. Times are minutes on the operation clock, where 0 is the first entry.
          </p>
          {assigned.map((id) => {
            const a = draft.assignments[id]!;
            const name = nameOf(id);
            const surface = a.role === "surface";
            const others = assigned.filter((x) => x !== id);
            return (
              <fieldset key={id} className="operation-assignment">
                <legend>{name}</legend>
                <label>
                  Role
                  <select value={a.role} onChange={(e) => setAssignment(id, { ...a, role: e.target.value as OperationRole })}>
                    {(Object.keys(OPERATION_ROLE_LABELS) as OperationRole[]).map((r) => (
                      <option key={r} value={r}>
                        {OPERATION_ROLE_LABELS[r].split(" ")[0]}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  Role wording (optional)
                  <input value={a.label ?? ""} maxLength={40} onChange={(e) => setAssignment(id, { ...a, label: e.target.value || undefined })} />
                </label>
                <label>
                  Entry point
                  <select value={a.siteId ?? ""} onChange={(e) => setAssignment(id, { ...a, siteId: e.target.value || null })}>
                    {siteOptions}
                  </select>
                </label>
                <label>
                  {surface ? "On station from" : "Enters at"}
                  <input type="number" min={0} max={1440} value={a.entryOffsetMin} onChange={(e) => setAssignment(id, { ...a, entryOffsetMin: Math.min(1440, Math.max(0, num(e.target.value))) })} />
                </label>
                <label>
                  Circuit
                  <select value={a.kit.circuit} onChange={(e) => setAssignment(id, { ...a, kit: { ...a.kit, circuit: e.target.value as "oc" | "ccr" } })}>
                    {(["ccr", "oc"] as const).map((c) => (
                      <option key={c} value={c}>
                        {CIRCUIT_LABELS[c]}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  Unit
                  <input value={a.kit.unit} maxLength={60} onChange={(e) => setAssignment(id, { ...a, kit: { ...a.kit, unit: e.target.value } })} />
                </label>
                <div>
                  <h4>Carries</h4>
                  {a.carries.length === 0 ? <p>No cylinders listed.</p> : null}
                  {a.carries.map((c, i) => {
                    const setCarry = (next: Partial<typeof c>) => setAssignment(id, { ...a, carries: a.carries.map((x, j) => (j === i ? { ...x, ...next } : x)) });
                    return (
                      <div key={i} className="operation-row">
                        <input aria-label="Gas" placeholder="Gas" value={c.gas} maxLength={24} onChange={(e) => setCarry({ gas: e.target.value })} />
                        <input aria-label="Cylinder" type="number" min={0} max={50} step={0.1} value={c.cylinderL || ""} onChange={(e) => setCarry({ cylinderL: Math.min(50, Math.max(0, num(e.target.value))) })} />
                        <select aria-label="Purpose" value={c.purpose} onChange={(e) => setCarry({ purpose: e.target.value as typeof c.purpose })}>
                          {(Object.keys(PURPOSE_LABELS) as (keyof typeof PURPOSE_LABELS)[]).map((p) => (
                            <option key={p} value={p}>
                              {PURPOSE_LABELS[p]}
                            </option>
                          ))}
                        </select>
                        <button type="button" onClick={() => setAssignment(id, { ...a, carries: a.carries.filter((_, j) => j !== i) })}>
                          Remove
                        </button>
                      </div>
                    );
                  })}
                  <button type="button" disabled={a.carries.length >= 12} onClick={() => setAssignment(id, { ...a, carries: [...a.carries, { gas: "", cylinderL: 0, purpose: "own" }] })}>
                    Add cylinder
                  </button>
                </div>
                <label>
                  Profile
                  <select
                    value={a.levels ? "own" : "shared"}
                    onChange={(e) => setAssignment(id, { ...a, levels: e.target.value === "own" ? [{ depthM: 0, bottomTimeMin: 0 }] : undefined })}
                  >
                    <option value="shared">Shared levels</option>
                    <option value="own">Own levels</option>
                  </select>
                </label>
                {(a.levels ?? []).map((l, i) => (
                  <div key={i} className="operation-row">
                    <input aria-label="Depth" type="number" min={0} max={350} step={0.1} value={l.depthM || ""} onChange={(e) => setAssignment(id, { ...a, levels: a.levels!.map((x, j) => (j === i ? { ...x, depthM: num(e.target.value) } : x)) })} />
                    <input aria-label="Time" type="number" min={0} max={1440} step={1} value={l.bottomTimeMin || ""} onChange={(e) => setAssignment(id, { ...a, levels: a.levels!.map((x, j) => (j === i ? { ...x, bottomTimeMin: num(e.target.value) } : x)) })} />
                  </div>
                ))}
                {a.levels && a.levels.length < 10 ? (
                  <button type="button" onClick={() => setAssignment(id, { ...a, levels: [...a.levels!, { depthM: 0, bottomTimeMin: 0 }] })}>
                    Add level
                  </button>
                ) : null}
                <div>
                  <h4>Hand-offs</h4>
                  {others.length === 0 ? (
                    <p>Add another member to the operation to plan a meeting.</p>
                  ) : (a.handoffs ?? []).length === 0 ? (
                    <p>No meetings planned.</p>
                  ) : null}
                  {(a.handoffs ?? []).map((h, i) => {
                    const setHandoff = (next: Partial<typeof h>) => setAssignment(id, { ...a, handoffs: a.handoffs!.map((x, j) => (j === i ? { ...x, ...next } : x)) });
                    return (
                      <div key={i} className="operation-row">
                        <select aria-label="With" value={h.withUserId} onChange={(e) => setHandoff({ withUserId: e.target.value })}>
                          {[...new Set([h.withUserId, ...others])].map((o) => (
                            <option key={o} value={o}>
                              {nameOf(o)}
                            </option>
                          ))}
                        </select>
                        <input aria-label="At" type="number" min={0} max={1440} value={h.atMin} onChange={(e) => setHandoff({ atMin: Math.min(1440, Math.max(0, num(e.target.value))) })} />
                        <input aria-label="Depth" type="number" min={0} max={350} value={h.depthM} onChange={(e) => setHandoff({ depthM: Math.min(350, Math.max(0, num(e.target.value))) })} />
                        <input aria-label="What" value={h.note} maxLength={200} onChange={(e) => setHandoff({ note: e.target.value })} />
                      </div>
                    );
                  })}
                  {others.length > 0 && (a.handoffs ?? []).length < 20 ? (
                    <button type="button" onClick={() => setAssignment(id, { ...a, handoffs: [...(a.handoffs ?? []), { withUserId: others[0]!, atMin: 0, depthM: 0, note: "" }] })}>
                      Add hand-off
                    </button>
                  ) : null}
                </div>
                <button type="button" onClick={() => removeMember(id)}>
                  Remove from operation
                </button>
              </fieldset>
            );
          })}
          {team.members
            .filter((m) => !Object.hasOwn(draft.assignments, m.userId))
            .map((m) => (
              <button key={m.userId} type="button" onClick={() => addMember(m.userId)}>
                {`Add to operation: ${memberName(m)}`}
              </button>
            ))}
        </section>

        <section>
          <h3>Objectives</h3>
          <p className="results-muted">What the operation is for, each held in a window of the operation clock.</p>
          {draft.objectives.length === 0 ? <p>No objectives yet.</p> : null}
          {draft.objectives.map((o, i) => {
            const setObjective = (next: Partial<typeof o>) => onChange({ ...draft, objectives: draft.objectives.map((x, j) => (j === i ? { ...x, ...next } : x)) });
            return (
              <fieldset key={o.id} className="operation-objective">
                <legend>{`Objective ${i + 1}`}</legend>
                <label>
                  Title
                  <input value={o.title} maxLength={120} onChange={(e) => setObjective({ title: e.target.value })} />
                </label>
                <label>
                  Detail (optional)
                  <input value={o.detail ?? ""} maxLength={500} onChange={(e) => setObjective({ detail: e.target.value || undefined })} />
                </label>
                <label>
                  Depth (optional)
                  <input type="number" min={0} max={350} value={o.depthM ?? ""} onChange={(e) => setObjective({ depthM: e.target.value === "" ? undefined : Math.min(350, Math.max(0, num(e.target.value))) })} />
                </label>
                <label>
                  From
                  <input type="number" min={0} max={1440} value={o.fromMin} onChange={(e) => setObjective({ fromMin: Math.min(1440, Math.max(0, num(e.target.value))) })} />
                </label>
                <label>
                  To
                  <input type="number" min={0} max={1440} value={o.toMin} onChange={(e) => setObjective({ toMin: Math.min(1440, Math.max(0, num(e.target.value))) })} />
                </label>
                <label>
                  Where
                  <select value={o.siteId ?? ""} onChange={(e) => setObjective({ siteId: e.target.value || null })}>
                    {siteOptions}
                  </select>
                </label>
                {assigned.length === 0 ? (
                  <p>Add members to the operation first.</p>
                ) : (
                  assigned.map((id) => (
                    <label key={id}>
                      <input
                        type="checkbox"
                        checked={o.assigneeIds.includes(id)}
                        onChange={(e) => setObjective({ assigneeIds: e.target.checked ? [...o.assigneeIds, id] : o.assigneeIds.filter((x) => x !== id) })}
                      />
                      {nameOf(id)}
                    </label>
                  ))
                )}
                <button type="button" onClick={() => onChange({ ...draft, objectives: draft.objectives.filter((_, j) => j !== i) })}>
                  Remove objective
                </button>
              </fieldset>
            );
          })}
          <button
            type="button"
            disabled={draft.objectives.length >= 50}
            onClick={() =>
              onChange({ ...draft, objectives: [...draft.objectives, { id: nextOperationId("objective", draft.objectives), title: "", fromMin: 0, toMin: 0, assigneeIds: [], siteId: null }] })
            }
          >
            Add objective
          </button>
        </section>
      </fieldset>

      {issues.length > 0 ? (
        <div className="operation-issues" role="alert">
          <h4>Fix before saving</h4>
          <ul>
            {issues.map((text, i) => (
              <li key={i}>{text}</li>
            ))}
          </ul>
        </div>
      ) : null}
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {!online ? <p className="results-muted">{OFFLINE_EDIT_TEXT}</p> : null}
      <div className="operation-actions">
        <button
          type="button"
          className="primary-button"
          disabled={!online || busy || issues.length > 0}
          title={issues.length > 0 ? "Fix the items listed above first" : undefined}
          onClick={() => void save(draft)}
        >
          {busy ? "Saving…" : "Save operation"}
        </button>
        {storedOperation(plan) ? (
          <button type="button" disabled={!online || busy} onClick={() => void save(null)}>
            Remove operation
          </button>
        ) : null}
        <button type="button" onClick={onClose}>
          Cancel
        </button>
      </div>
      <p className="results-muted">{SAVE_NOTE}</p>
    </div>
  );
}
