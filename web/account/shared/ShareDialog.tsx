// "Share Dive": the dive team of the planner's active plan. The owner sees the
// members with their roles and the pending invitations, changes roles,
// removes members, revokes invitations and invites by e-mail. A plan the
// account does not hold yet is saved there first.

import { type MemberRole, type PlanInviteRecord, planEndpoints, type planMemberSchema } from "@quorvane/contract";
import type { z } from "zod";
import { type FormEvent, useEffect, useState } from "react";
import { create } from "zustand";
import { Modal } from "../../kit/ui/modal";
import { currentPlanSync } from "../../kit/plans/lifecycle";
import { selectActivePlan, usePlanStore } from "../../kit/plans/plan-store";
import { callEndpoint } from "../../kit/session/api";
import { currentToken } from "../../kit/session/auth-store";
import { ROLE_LABELS } from "./team-model";

type Member = z.infer<typeof planMemberSchema>;
type InviteRole = Exclude<MemberRole, "owner">;

export const SHARE_TEXTS = {
  signedOut: "Sign in to share this plan.",
  noPlan: "Open a plan to share it.",
  saveFailed: "Couldn't save the plan to the server. Check your connection and try again.",
  loading: "Loading team…",
  alone: "Only you so far. Invite your dive team by email.",
  failed: "Something went wrong. Check your connection and try again.",
} as const;

const INVITE_ROLES: InviteRole[] = ["diver", "surfaceSupport", "observer"];

export const useShareDialog = create<{ open: boolean; show(): void; hide(): void }>((set) => ({
  open: false,
  show: () => set({ open: true }),
  hide: () => set({ open: false }),
}));

const messageOf = (err: unknown) => (err instanceof Error && err.message ? err.message : SHARE_TEXTS.failed);
const nameOf = (m: Member) => `${m.firstName} ${m.lastName}`.trim() || m.email;

/** The plan's id on the account, saving the plan there first when it has none. */
async function serverIdOf(planId: string): Promise<string | null> {
  const known = usePlanStore.getState().plans.find((p) => p.id === planId)?.serverPlanId;
  if (known) return known;
  await currentPlanSync()?.pushPending();
  return usePlanStore.getState().plans.find((p) => p.id === planId)?.serverPlanId ?? null;
}

export function ShareDialog() {
  const open = useShareDialog((s) => s.open);
  const hide = useShareDialog((s) => s.hide);
  if (!open) return null;
  return (
    <Modal open onClose={hide} title="Share Dive" className="share-dialog">
      <ShareBody />
    </Modal>
  );
}

function ShareBody() {
  const plan = usePlanStore(selectActivePlan);
  const token = currentToken();
  const [serverId, setServerId] = useState<string | null>(null);
  const [members, setMembers] = useState<Member[] | null>(null);
  const [invites, setInvites] = useState<PlanInviteRecord[]>([]);
  const [message, setMessage] = useState<string | null>(null);
  const [email, setEmail] = useState("");
  const [role, setRole] = useState<InviteRole>("diver");
  const [busy, setBusy] = useState(false);

  const reload = async (id: string) => {
    const t = currentToken();
    if (!t) return;
    const [m, i] = await Promise.all([
      callEndpoint(planEndpoints.members, { token: t, params: { id } }),
      callEndpoint(planEndpoints.invites, { token: t, params: { id } }),
    ]);
    setMembers(m);
    setInvites(i);
  };

  useEffect(() => {
    if (!token || !plan) return;
    let live = true;
    void (async () => {
      const id = await serverIdOf(plan.id);
      if (!live) return;
      if (!id) {
        setMessage(SHARE_TEXTS.saveFailed);
        return;
      }
      setServerId(id);
      try {
        await reload(id);
      } catch (err) {
        if (live) setMessage(messageOf(err));
      }
    })();
    return () => {
      live = false;
    };
  }, [token, plan?.id]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!token) return <p>{SHARE_TEXTS.signedOut}</p>;
  if (!plan) return <p>{SHARE_TEXTS.noPlan}</p>;

  const act = async (action: (t: string, id: string) => Promise<unknown>) => {
    const t = currentToken();
    if (!t || !serverId) return;
    setBusy(true);
    setMessage(null);
    try {
      await action(t, serverId);
      await reload(serverId);
      return true;
    } catch (err) {
      setMessage(messageOf(err));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const invite = async (e: FormEvent) => {
    e.preventDefault();
    const ok = await act((t, id) => callEndpoint(planEndpoints.invite, { token: t, params: { id }, body: { email, role } }));
    if (ok) setEmail("");
  };

  return (
    <div className="share-body">
      {message ? (
        <p className="form-error" role="alert">
          {message}
        </p>
      ) : null}
      {members === null ? (
        !message ? <p className="results-muted">{SHARE_TEXTS.loading}</p> : null
      ) : (
        <>
          {members.length <= 1 && invites.length === 0 ? <p className="results-muted">{SHARE_TEXTS.alone}</p> : null}
          <ul className="share-members">
            {members.map((m) => (
              <li key={m.userId}>
                <span>{nameOf(m)}</span>
                {m.role === "owner" ? (
                  <span className="chip">{ROLE_LABELS.owner}</span>
                ) : (
                  <>
                    <select
                      aria-label={`Role for ${nameOf(m)}`}
                      value={m.role}
                      disabled={busy}
                      onChange={(e) =>
                        void act((t, id) =>
                          callEndpoint(planEndpoints.updateMember, { token: t, params: { id, userId: m.userId }, body: { role: e.target.value as InviteRole } }),
                        )
                      }
                    >
                      {INVITE_ROLES.map((r) => (
                        <option key={r} value={r}>
                          {ROLE_LABELS[r]}
                        </option>
                      ))}
                    </select>
                    <button
                      type="button"
                      aria-label={`Remove ${nameOf(m)}`}
                      disabled={busy}
                      onClick={() => void act((t, id) => callEndpoint(planEndpoints.removeMember, { token: t, params: { id, userId: m.userId } }))}
                    >
                      Remove
                    </button>
                  </>
                )}
              </li>
            ))}
            {invites.map((i) => (
              <li key={i.id}>
                <span>{i.email}</span>
                <span className="chip">{`Invited · ${ROLE_LABELS[i.role]}`}</span>
                <button
                  type="button"
                  aria-label={`Revoke invite to ${i.email}`}
                  disabled={busy}
                  onClick={() => void act((t, id) => callEndpoint(planEndpoints.revokeInvite, { token: t, params: { id, inviteId: i.id } }))}
                >
                  Revoke
                </button>
              </li>
            ))}
          </ul>
          <form className="share-invite" onSubmit={(e) => void invite(e)}>
            <label>
              Invite by email
              <input type="email" value={email} onChange={(e) => setEmail(e.target.value)} required />
            </label>
            <select aria-label="Role for invite" value={role} onChange={(e) => setRole(e.target.value as InviteRole)}>
              {INVITE_ROLES.map((r) => (
                <option key={r} value={r}>
                  {ROLE_LABELS[r]}
                </option>
              ))}
            </select>
            <button type="submit" className="primary-button" disabled={busy || email.trim() === ""}>
              Invite
            </button>
          </form>
        </>
      )}
    </div>
  );
}
