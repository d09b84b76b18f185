// The Account tab: profile picture, name and sign-in address.

import { userEndpoints } from "@quorvane/contract";
import { useRef, useState } from "react";
import { Modal } from "../../kit/ui/modal";
import { initialsOf } from "../Account";
import { useAuth, type User } from "../../kit/session/auth-store";
import { AvatarImageError, prepareAvatar, useAvatarImage } from "./avatar";
import { ActionForm, CodeField, FormMessage, PasswordField, TextField } from "./fields";
import { ApiRequestError } from "../../kit/session/api";
import { uploadAvatar, userChange } from "./requests";
import { useSecondFactor } from "./second-factor";
import { avatarFileProblem, EMAIL_CHANGE_ERRORS, failureText } from "./texts";

export function AccountTab() {
  const user = useAuth((s) => s.user);
  if (!user) return null;
  return (
    <div className="settings-tab">
      <ProfilePicture user={user} />
      <NameForm user={user} />
      <EmailSection user={user} />
    </div>
  );
}

type PictureState = "idle" | "preparing" | "uploading" | "removing";
const PICTURE_STATE_TEXT: Record<Exclude<PictureState, "idle">, string> = {
  preparing: "Preparing image…",
  uploading: "Uploading…",
  removing: "Removing…",
};

function ProfilePicture({ user }: { user: User }) {
  const image = useAvatarImage(user.avatarUrl);
  const input = useRef<HTMLInputElement>(null);
  const [state, setState] = useState<PictureState>("idle");
  const [error, setError] = useState<string | null>(null);
  const busy = state !== "idle";

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setError(null);
    const problem = avatarFileProblem(file);
    if (problem) {
      setError(problem);
      return;
    }
    try {
      setState("preparing");
      const picture = await prepareAvatar(file);
      setState("uploading");
      await uploadAvatar(picture);
    } catch (err) {
      setError(err instanceof AvatarImageError ? err.message : failureText(err));
    } finally {
      setState("idle");
    }
  };

  const remove = async () => {
    setError(null);
    setState("removing");
    try {
      await userChange(userEndpoints.deleteAvatar);
    } catch (err) {
      setError(failureText(err));
    } finally {
      setState("idle");
    }
  };

  return (
    <section className="settings-section" aria-labelledby="settings-picture">
      <h2 id="settings-picture">Profile picture</h2>
      <div className="settings-picture">
        {image ? (
          <img className="settings-avatar" src={image} alt="Your profile picture" width={96} height={96} />
        ) : (
          <span className="settings-avatar settings-avatar--initials" aria-hidden="true">
            {initialsOf(user)}
          </span>
        )}
        <div className="settings-actions">
          <input
            ref={input}
            type="file"
            accept="image/png,image/jpeg,image/webp"
            className="visually-hidden"
            aria-label="Choose a profile picture"
            tabIndex={-1}
            onChange={(e) => {
              void choose(e.target.files?.[0]);
              e.target.value = "";
            }}
          />
          <button type="button" disabled={busy} onClick={() => input.current?.click()}>
            {user.avatarUrl ? "Change picture" : "Add picture"}
          </button>
          {user.avatarUrl ? (
            <button type="button" disabled={busy} onClick={() => void remove()}>
              Remove picture
            </button>
          ) : null}
        </div>
      </div>
      {busy ? <p role="status">{PICTURE_STATE_TEXT[state]}</p> : null}
      <FormMessage text={error} />
    </section>
  );
}

function NameForm({ user }: { user: User }) {
  const [first, setFirst] = useState(user.firstName);
  const [last, setLast] = useState(user.lastName);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<{ first?: string; last?: string }>({});
  const changed = first.trim() !== user.firstName || last.trim() !== user.lastName;

  const save = async () => {
    const errors = {
      first: first.trim() ? undefined : "Enter your first name.",
      last: last.trim() ? undefined : "Enter your last name.",
    };
    setFieldErrors(errors);
    if (errors.first || errors.last || !changed) return;
    setSaving(true);
    setError(null);
    try {
      const next = await userChange(userEndpoints.updateProfile, { body: { firstName: first.trim(), lastName: last.trim() } });
      setFirst(next.firstName);
      setLast(next.lastName);
    } catch (err) {
      setError(failureText(err));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="settings-section" aria-labelledby="settings-name">
      <h2 id="settings-name">Name</h2>
      <ActionForm onSubmit={() => void save()} className="settings-form">
        <TextField label="First name" value={first} onChange={setFirst} autoComplete="given-name" maxLength={120} error={fieldErrors.first} />
        <TextField label="Last name" value={last} onChange={setLast} autoComplete="family-name" maxLength={120} error={fieldErrors.last} />
        <FormMessage text={error} />
        <div className="settings-actions">
          <button type="submit" className="primary-button" disabled={saving || !changed} title={changed ? undefined : "No changes to save"}>
            {saving ? "Saving…" : "Save"}
          </button>
          {!changed && !saving ? <span className="settings-hint">No changes to save</span> : null}
        </div>
      </ActionForm>
    </section>
  );
}

function EmailSection({ user }: { user: User }) {
  const [open, setOpen] = useState(false);
  const pending = user.pendingEmail ?? null;
  return (
    <section className="settings-section" aria-labelledby="settings-email">
      <h2 id="settings-email">Email address</h2>
      <p className="settings-value">
        <span>{user.email}</span> <span className="settings-badge">{user.emailVerified ? "Verified" : "Unverified"}</span>
      </p>
      {pending ? <p className="settings-hint">Change to {pending} awaiting its code</p> : null}
      <button type="button" onClick={() => setOpen(true)}>
        {pending ? "Enter confirmation code" : "Change email"}
      </button>
      {open ? <EmailDialog user={user} pending={pending} onClose={() => setOpen(false)} /> : null}
    </section>
  );
}

function EmailDialog({ user, pending, onClose }: { user: User; pending: string | null; onClose(): void }) {
  const secondFactor = useSecondFactor(user);
  const [password, setPassword] = useState("");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState<"send" | "confirm" | "cancel" | null>(null);
  const [error, setError] = useState<string | null>(null);

  const run = async (what: "send" | "confirm" | "cancel", action: () => Promise<unknown>, after?: () => void) => {
    setBusy(what);
    setError(null);
    try {
      await action();
      after?.();
    } catch (err) {
      if (!secondFactor.takeFailure(err instanceof ApiRequestError ? err.code : null)) setError(failureText(err, EMAIL_CHANGE_ERRORS));
    } finally {
      setBusy(null);
    }
  };

  const send = () => {
    if (!password) return setError("Enter your password.");
    if (!(email.trim().indexOf("@", 1) > 0 && email.trim().indexOf("@", 1) < email.trim().length - 1)) {
      return setError("Enter a valid email address.");
    }
    const proof = secondFactor.proof();
    if (proof === false) return;
    const body = { password, email: email.trim(), secondFactor: proof };
    void run("send", () => userChange(userEndpoints.startEmailChange, { body }), () => setPassword(""));
  };
  const confirm = () => {
    if (!/^\d{6}$/.test(code.trim())) return setError("Enter the 6-digit code.");
    void run("confirm", () => userChange(userEndpoints.confirmEmailChange, { body: { code: code.trim() } }), onClose);
  };
  const cancel = () => void run("cancel", () => userChange(userEndpoints.cancelEmailChange), () => setCode(""));

  return (
    <Modal open onClose={onClose} title="Change email address">
      {pending ? (
        <ActionForm onSubmit={confirm} className="settings-form">
          <p>
            We sent a code to <strong>{pending}</strong>
          </p>
          <CodeField label="Confirmation code" value={code} onChange={setCode} />
          <FormMessage text={error} />
          <div className="settings-actions">
            <button type="submit" className="primary-button" disabled={busy !== null}>
              {busy === "confirm" ? "Confirming…" : "Confirm"}
            </button>
            <button type="button" disabled={busy !== null} onClick={cancel}>
              {busy === "cancel" ? "Cancelling…" : "Cancel change"}
            </button>
          </div>
        </ActionForm>
      ) : (
        <ActionForm onSubmit={send} className="settings-form">
          <PasswordField label="Current password" value={password} onChange={setPassword} autoComplete="current-password" autoFocus />
          <TextField label="New email address" value={email} onChange={setEmail} type="email" inputMode="email" autoComplete="email" />
          {secondFactor.field}
          <FormMessage text={error} />
          <div className="settings-actions">
            <button type="submit" className="primary-button" disabled={busy !== null}>
              {busy === "send" ? "Sending code…" : "Send code"}
            </button>
          </div>
        </ActionForm>
      )}
    </Modal>
  );
}
