// The plan details form: "New Dive Plan" (then, online, "Invite your team")
// or "Edit Dive Plan" for the open plan.

import { userEndpoints } from "@quorvane/contract";
import { useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { ApiRequestError, callEndpoint } from "../../kit/session/api";
import { useAuth } from "../../kit/session/auth-store";
import { useConnectivity } from "../../kit/session/connectivity";
import { Modal } from "../../kit/ui/modal";
import { paths } from "../../kit/ui/routes";
import { NumberField } from "../../kit/form/NumberField";
import { useFieldValidity } from "../editor/validity";
import { localDateText } from "../../kit/plan-model/chain";
import { usePlanDialogs, type DetailsDialog } from "../plan-dialogs";
import { usePlanStore } from "../../kit/plans/plan-store";
import {
  canConfirm,
  chainCaption,
  detailsFormOf,
  detailsToSave,
  newDetailsForm,
  sameForm,
  timeChoices,
  type DetailsForm,
} from "./details-model";

type InviteRole = "diver" | "surfaceSupport" | "observer";

export const INVITE_ROLES: { value: InviteRole; label: string }[] = [
  { value: "diver", label: "Diver" },
  { value: "surfaceSupport", label: "Surface support" },
  { value: "observer", label: "Observer" },
];

interface Invitee {
  email: string;
  name: string;
  role: InviteRole;
}

export function PlanDetailsDialog() {
  const dialog = usePlanDialogs((s) => s.details);
  if (!dialog) return null;
  return <DetailsDialogBody key={dialog.mode === "edit" ? `edit:${dialog.planId}` : "new"} dialog={dialog} />;
}

function DetailsDialogBody({ dialog }: { dialog: DetailsDialog }) {
  const close = usePlanDialogs((s) => s.closeDetails);
  const plan = usePlanStore((s) => (dialog.mode === "edit" ? s.plans.find((p) => p.id === dialog.planId) : undefined));
  const online = useConnectivity((s) => s.online);
  const navigate = useNavigate();
  const editing = dialog.mode === "edit";
  // The form starts once, from the plan as it was when the dialog opened.
  const initial = useMemo(() => (plan ? detailsFormOf(plan) : newDetailsForm()), []);
  const [form, setForm] = useState<DetailsForm>(initial);
  const [step, setStep] = useState<"details" | "invite">("details");
  const [invitees, setInvitees] = useState<Invitee[]>([]);
  const validity = useFieldValidity();

  if (editing && !plan) return null;
  const changed = !sameForm(form, initial) || invitees.length > 0;
  const ready = canConfirm(form, validity.allValid);
  const set = (patch: Partial<DetailsForm>) => setForm((f) => ({ ...f, ...patch }));

  const create = (withInvites: Invitee[]) => {
    const { details, settings } = detailsToSave(form);
    const created = usePlanStore
      .getState()
      .createPlan({ ...details, invites: withInvites.map(({ email, role }) => ({ email, role })) }, settings);
    close();
    navigate(paths.plan(created.id));
  };

  const confirm = () => {
    if (!ready) return;
    if (editing) {
      const { details, settings } = detailsToSave(form);
      usePlanStore.getState().setPlanMeta(details, settings);
      close();
    } else if (online) setStep("invite");
    else create([]);
  };

  if (step === "invite") {
    return (
      <Modal
        open
        onClose={close}
        title="Invite your team"
        subtitle="Step 2 of 2"
        unsavedMessage="Discard this plan?"
        className="plan-details-dialog"
        footer={
          <>
            <button type="button" onClick={() => setStep("details")}>
              ← Details
            </button>
            <button type="button" className="primary-button" onClick={() => create(invitees)}>
              Create plan
            </button>
          </>
        }
      >
        <InviteStep invitees={invitees} onChange={setInvitees} />
      </Modal>
    );
  }

  const onEnter = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      confirm();
    }
  };
  const extraTime = form.time === initial.time ? initial.time : "";
  return (
    <Modal
      open
      onClose={close}
      title={editing ? "Edit Dive Plan" : "New Dive Plan"}
      subtitle={editing ? undefined : "Step 1 of 2"}
      unsavedMessage={changed ? (editing ? "Discard these changes?" : "Discard this plan?") : null}
      className="plan-details-dialog"
      footer={
        <button type="button" className="primary-button" disabled={!ready} onClick={confirm}>
          {editing ? "Save" : "Next →"}
        </button>
      }
    >
      <form
        className="plan-details-form"
        onSubmit={(e) => {
          e.preventDefault();
          confirm();
        }}
      >
        <div className="form-field">
          <label htmlFor="plan-name">Dive Name</label>
          <input
            id="plan-name"
            type="text"
            required
            autoComplete="off"
            placeholder="e.g. Morning wreck dive"
            value={form.name}
            onChange={(e) => set({ name: e.target.value })}
            onKeyDown={onEnter}
          />
        </div>
        <div className="form-field-row">
          <div className="form-field">
            <label htmlFor="plan-date">Date</label>
            <input
              id="plan-date"
              type="date"
              min={localDateText()}
              value={form.date}
              onChange={(e) => set({ date: e.target.value })}
            />
          </div>
          <div className="form-field">
            <label htmlFor="plan-time">Entry Time</label>
            <select id="plan-time" value={form.time} onChange={(e) => set({ time: e.target.value })}>
              {timeChoices(extraTime).map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </select>
          </div>
        </div>
        <p className="form-caption">{chainCaption(form)}</p>
        <div className="form-field form-field--check">
          <input
            id="plan-interval"
            type="checkbox"
            checked={form.intervalByHand}
            onChange={(e) => set(e.target.checked ? { intervalByHand: true } : { intervalByHand: false, hours: null, minutes: null })}
          />
          <label htmlFor="plan-interval">Set the surface interval by hand</label>
        </div>
        {form.intervalByHand ? (
          <div className="form-field-row">
            <NumberField
              label="Hours since last dive"
              unit="h"
              value={form.hours}
              onCommit={(hours) => set({ hours })}
              integer
              min={0}
              max={48}
              requiredText="Enter the interval"
              onValidity={validity.track("hours")}
              onEnter={confirm}
            />
            <NumberField
              label="Minutes"
              unit="min"
              value={form.minutes}
              onCommit={(minutes) => set({ minutes })}
              integer
              clearable
              min={0}
              max={59}
              onValidity={validity.track("minutes")}
              onEnter={confirm}
            />
          </div>
        ) : null}
        <div className="form-field">
          <label htmlFor="plan-location">Location (optional)</label>
          <input
            id="plan-location"
            type="text"
            autoComplete="off"
            placeholder="e.g. Blue Hole, Dahab"
            value={form.location}
            onChange={(e) => set({ location: e.target.value })}
            onKeyDown={onEnter}
          />
        </div>
        <fieldset className="form-field choice-group">
          <legend>Breathing Mode</legend>
          <label>
            <input type="radio" name="plan-mode" checked={!form.ccr} onChange={() => set({ ccr: false })} /> Open circuit
          </label>
          <label>
            <input type="radio" name="plan-mode" checked={form.ccr} onChange={() => set({ ccr: true })} /> Rebreather (CCR)
          </label>
        </fieldset>
      </form>
    </Modal>
  );
}

const LOOKUP_FAILED = "Could not look that address up. Try again.";

/** People found by e-mail, each with a role on the dive. */
function InviteStep({ invitees, onChange }: { invitees: Invitee[]; onChange: (next: Invitee[]) => void }) {
  const [email, setEmail] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const me = useAuth((s) => s.user);
  const token = useAuth((s) => s.token);

  const find = async () => {
    const address = email.trim();
    if (address === "" || busy) return;
    if (me && address.toLowerCase() === me.email.toLowerCase()) {
      setMessage("That is your own address.");
      return;
    }
    if (invitees.some((i) => i.email.toLowerCase() === address.toLowerCase())) {
      setMessage("Already on the list.");
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      const { user } = await callEndpoint(userEndpoints.lookup, { token, body: { email: address } });
      if (!user) setMessage("No Quorvane account uses that address.");
      else {
        onChange([...invitees, { email: user.email, name: `${user.firstName} ${user.lastName}`.trim(), role: "diver" }]);
        setEmail("");
      }
    } catch (err) {
      setMessage(err instanceof ApiRequestError && err.code !== "unknown" ? err.message : LOOKUP_FAILED);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="invite-step">
      <p className="form-caption">Optional: find your buddies by e-mail. The invitations travel with the plan.</p>
      <form
        className="form-field"
        onSubmit={(e) => {
          e.preventDefault();
          void find();
        }}
      >
        <label htmlFor="invite-email">E-mail address</label>
        <div className="form-field-row">
          <input id="invite-email" type="email" autoComplete="off" value={email} onChange={(e) => setEmail(e.target.value)} />
          <button type="submit" disabled={busy || email.trim() === ""}>
            {busy ? "Finding…" : "Find"}
          </button>
        </div>
        {message ? <p className="form-field-error">{message}</p> : null}
      </form>
      {invitees.length > 0 ? (
        <ul className="invite-list">
          {invitees.map((person, index) => (
            <li key={person.email}>
              <span className="invite-name">{person.name}</span>
              <span className="invite-email">{person.email}</span>
              <select
                aria-label={`Role of ${person.name}`}
                value={person.role}
                onChange={(e) =>
                  onChange(invitees.map((p, i) => (i === index ? { ...p, role: e.target.value as InviteRole } : p)))
                }
              >
                {INVITE_ROLES.map((r) => (
                  <option key={r.value} value={r.value}>
                    {r.label}
                  </option>
                ))}
              </select>
              <button type="button" aria-label={`Remove ${person.name}`} onClick={() => onChange(invitees.filter((_, i) => i !== index))}>
                Remove
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
