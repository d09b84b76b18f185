// The Security tab: password, second factors, recovery codes, the data
// request and deleting the account. Secrets (the authenticator key and its
// QR code, recovery codes, typed codes) are kept out of session recordings.
// A new password, turning a factor on or off, new recovery codes and deleting
// the account ask for the password and, on an account with a second factor,
// its code.

import { accountEndpoints, userEndpoints } from "@quorvane/contract";
import QRCode from "qrcode";
import { type ReactNode, useEffect, useState } from "react";
import { saveTextFile } from "../../kit/platform/files";
import { Modal } from "../../kit/ui/modal";
import { ApiRequestError, isNetworkFailure } from "../../kit/session/api";
import { type AuthState, type Factor, type OwnerProof, useAuth, type User } from "../../kit/session/auth-store";
import { ActionForm, CodeField, FormMessage, PasswordField, TextField } from "./fields";
import { signedInCall } from "./requests";
import { useSecondFactor } from "./second-factor";
import {
  CODE_ERRORS,
  DELETE_ERRORS,
  DELETE_PHRASE,
  deleteArmed,
  FACTOR_PASSWORD_ERRORS,
  failureText,
  hasSecondFactor,
  NETWORK_TEXT,
  newPasswordProblem,
  PASSWORD_CHANGE_ERRORS,
  RECOVERY_FILE_NAME,
  recoveryCodesFile,
  recoveryCodesSummary,
  twoFactorSummary,
} from "./texts";

type Dialog = "password" | "twoFactor" | "recovery" | "dataRequest" | null;

export function SecurityTab() {
  const user = useAuth((s) => s.user);
  const [dialog, setDialog] = useState<Dialog>(null);
  if (!user) return null;
  const factor = hasSecondFactor(user);
  const close = () => setDialog(null);
  return (
    <div className="settings-tab">
      <section className="settings-section" aria-labelledby="settings-security">
        <h2 id="settings-security">Sign-in &amp; security</h2>
        <p className="settings-hint">How you prove it's you. Each change opens in its own dialog.</p>
        <SecurityRow title="Password" state={null} action="Change" onAction={() => setDialog("password")} />
        <SecurityRow
          title="Two-factor authentication"
          state={twoFactorSummary(user)}
          action={factor ? "Manage" : "Set up"}
          onAction={() => setDialog("twoFactor")}
        />
        <SecurityRow
          title="Recovery codes"
          state={recoveryCodesSummary(user)}
          action={user.twoFactor.recoveryCodesRemaining > 0 ? "Regenerate" : "Generate"}
          disabled={!factor}
          onAction={() => setDialog("recovery")}
        />
      </section>
      <section className="settings-section" aria-labelledby="settings-data">
        <h2 id="settings-data">Your data</h2>
        <div className="settings-row">
          <p className="settings-hint">A copy of everything on your account, sent to your email address.</p>
          <button type="button" onClick={() => setDialog("dataRequest")}>
            Request my data
          </button>
        </div>
        <DeleteAccount user={user} />
      </section>
      {dialog === "password" ? <PasswordDialog user={user} onClose={close} /> : null}
      {dialog === "twoFactor" ? <TwoFactorDialog user={user} onClose={close} /> : null}
      {dialog === "recovery" ? <RecoveryCodesDialog user={user} onClose={close} /> : null}
      {dialog === "dataRequest" ? <DataRequestDialog email={user.email} onClose={close} /> : null}
    </div>
  );
}

function SecurityRow(props: { title: string; state: string | null; action: string; disabled?: boolean; onAction(): void }) {
  return (
    <div className="settings-row">
      <div>
        <h3>{props.title}</h3>
        {props.state ? <p className="settings-hint">{props.state}</p> : null}
      </div>
      <button type="button" disabled={props.disabled} onClick={props.onAction}>
        {props.action}
      </button>
    </div>
  );
}

/** The failure's code, for the second-factor step to read. */
const codeOf = (err: unknown) => (err instanceof ApiRequestError ? err.code : null);

function PasswordDialog({ user, onClose }: { user: User; onClose(): void }) {
  const secondFactor = useSecondFactor(user);
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [again, setAgain] = useState("");
  const [errors, setErrors] = useState<{ current?: string | null; next?: string | null; again?: string | null }>({});
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    const found = {
      current: current ? null : "Enter your current password.",
      next: newPasswordProblem(next),
      again: !again ? "Confirm your new password." : again !== next ? "Passwords don't match." : null,
    };
    setErrors(found);
    if (found.current || found.next || found.again) return;
    const proof = secondFactor.proof();
    if (proof === false) return;
    setBusy(true);
    setError(null);
    try {
      const token = useAuth.getState().token;
      const body = { currentPassword: current, newPassword: next, secondFactor: proof };
      const user = await signedInCall(accountEndpoints.changePassword, { body });
      if (token) useAuth.getState().replaceUser(user, token);
      onClose();
    } catch (err) {
      if (!secondFactor.takeFailure(codeOf(err))) setError(failureText(err, PASSWORD_CHANGE_ERRORS));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal open onClose={onClose} title="Change password" subtitle="Other signed-in devices are signed out when it changes.">
      <ActionForm onSubmit={() => void submit()} className="settings-form">
        <PasswordField label="Current password" value={current} onChange={setCurrent} error={errors.current} autoComplete="current-password" autoFocus />
        <PasswordField label="New password" value={next} onChange={setNext} error={errors.next} autoComplete="new-password" />
        <PasswordField label="Confirm new password" value={again} onChange={setAgain} error={errors.again} autoComplete="new-password" />
        {secondFactor.field}
        <FormMessage text={error} />
        <div className="settings-actions">
          <button type="submit" className="primary-button" disabled={busy}>
            {busy ? "Changing…" : "Change password"}
          </button>
        </div>
      </ActionForm>
    </Modal>
  );
}

/** The store's last failure as this dialog words it. */
function storeFailure(s: Pick<AuthState, "error" | "errorCode">, byCode: Readonly<Record<string, string>>): string | null {
  if (!s.error) return null;
  if (s.errorCode === "network_error") return NETWORK_TEXT;
  return (s.errorCode && byCode[s.errorCode]) || s.error;
}

function QrCode({ text }: { text: string }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void QRCode.toDataURL(text, { width: 176, margin: 1, color: { dark: "#f2f6fb", light: "#0000" } }).then((url) => {
      if (live) setSrc(url);
    });
    return () => {
      live = false;
    };
  }, [text]);
  return src ? (
    <img className="settings-qr qv-replay-block" src={src} width={176} height={176} alt="QR code for your authenticator app" />
  ) : (
    <div className="settings-qr qv-replay-block" style={{ width: 176, height: 176 }} />
  );
}

/**
 * A form that changes who can sign in (a factor on or off, recovery codes):
 * its own fields, then the password and, once the service asks for it, a code
 * of the account's second factor. `run` does the step with that proof and
 * answers whether it was done; its failure is the store's.
 */
function ProofForm(props: {
  user: User;
  hint: string;
  action: string;
  busyAction: string;
  run(proof: OwnerProof): Promise<boolean>;
  onDone(): void;
  /** Checks the form's own fields; answers what is wrong, or null. */
  check?(): string | null;
  primary?: boolean;
  /** Buttons beside the submit button. */
  more?: ReactNode;
  children?: ReactNode;
}) {
  const secondFactor = useSecondFactor(props.user);
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    const problem = props.check?.() ?? (password ? null : props.hint);
    if (problem) return setError(problem);
    const proof = secondFactor.proof();
    if (proof === false) return;
    setBusy(true);
    setError(null);
    const ok = await props.run({ password, secondFactor: proof });
    setBusy(false);
    if (ok) return props.onDone();
    const failed = useAuth.getState();
    if (secondFactor.takeFailure(failed.errorCode)) useAuth.getState().clearError();
    else setError(storeFailure(failed, FACTOR_PASSWORD_ERRORS));
  };
  return (
    <ActionForm onSubmit={() => void submit()} className="settings-form">
      {props.children}
      <p className="settings-hint">{props.hint}</p>
      <PasswordField label="Password" value={password} onChange={setPassword} autoComplete="current-password" autoFocus={!props.children} />
      {secondFactor.field}
      <FormMessage text={error} />
      <div className="settings-actions">
        <button type="submit" className={props.primary ? "primary-button" : undefined} disabled={busy}>
          {busy ? props.busyAction : props.action}
        </button>
        {props.more}
      </div>
    </ActionForm>
  );
}

function DisableFactor({ user, method, onDone }: { user: User; method: Factor; onDone(): void }) {
  const disableFactor = useAuth((s) => s.disableFactor);
  return (
    <ProofForm
      user={user}
      hint="Enter your password to disable this factor."
      action="Disable"
      busyAction="Disabling…"
      run={(proof) => disableFactor(method, proof)}
      onDone={onDone}
    />
  );
}

export function TwoFactorDialog({ user, onClose }: { user: User; onClose(): void }) {
  const { startTotpSetup, confirmTotp, enableEmailFactor, clearError } = useAuth.getState();
  const [enrolment, setEnrolment] = useState<{ secret: string; otpauthUrl: string } | null>(null);
  const [code, setCode] = useState("");
  const [disabling, setDisabling] = useState<Factor | null>(null);
  const [enablingEmail, setEnablingEmail] = useState(false);
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => clearError(), [clearError]);

  const setup = async () => {
    setStarting(true);
    setError(null);
    const started = await startTotpSetup();
    setStarting(false);
    setEnrolment(started);
    setError(storeFailure(useAuth.getState(), CODE_ERRORS));
  };
  const endEnrolment = () => {
    setEnrolment(null);
    setCode("");
  };

  return (
    <Modal open onClose={onClose} title="Two-factor authentication">
      <section className="settings-factor" aria-labelledby="factor-totp">
        <h3 id="factor-totp">Authenticator app</h3>
        <p className="settings-hint">Time-based codes from an authenticator app, the strongest factor.</p>
        {user.twoFactor.totp ? (
          disabling === "totp" ? (
            <DisableFactor user={user} method="totp" onDone={() => setDisabling(null)} />
          ) : (
            <p>
              <span className="settings-badge">On</span>{" "}
              <button type="button" onClick={() => setDisabling("totp")}>
                Disable
              </button>
            </p>
          )
        ) : enrolment ? (
          <ProofForm
            user={user}
            hint="Enter your password to turn the authenticator app on."
            action="Confirm and enable"
            busyAction="Confirming…"
            primary
            check={() => (/^\d{6}$/.test(code.trim()) ? null : "Enter the 6-digit code from your authenticator app.")}
            run={(proof) => confirmTotp(code.trim(), proof)}
            onDone={endEnrolment}
            more={
              <button type="button" onClick={endEnrolment}>
                Cancel enrollment
              </button>
            }
          >
            <QrCode text={enrolment.otpauthUrl} />
            <p>
              Manual entry key: <code className="qv-replay-block">{enrolment.secret}</code>
            </p>
            <CodeField label="6-digit code" value={code} onChange={setCode} />
          </ProofForm>
        ) : (
          <button type="button" disabled={starting} onClick={() => void setup()}>
            {starting ? "Starting…" : "Set up"}
          </button>
        )}
      </section>
      <section className="settings-factor" aria-labelledby="factor-email">
        <h3 id="factor-email">Email codes</h3>
        <p className="settings-hint">A one-time code sent to your email at sign-in.</p>
        {user.twoFactor.email ? (
          disabling === "email" ? (
            <DisableFactor user={user} method="email" onDone={() => setDisabling(null)} />
          ) : (
            <p>
              <span className="settings-badge">On</span>{" "}
              <button type="button" onClick={() => setDisabling("email")}>
                Disable
              </button>
            </p>
          )
        ) : enablingEmail ? (
          <ProofForm
            user={user}
            hint="Enter your password to turn email codes on."
            action="Enable"
            busyAction="Enabling…"
            run={enableEmailFactor}
            onDone={() => setEnablingEmail(false)}
          />
        ) : (
          <button type="button" onClick={() => setEnablingEmail(true)}>
            Enable
          </button>
        )}
      </section>
      <FormMessage text={error} />
    </Modal>
  );
}

export function RecoveryCodesDialog({ user, onClose }: { user: User; onClose(): void }) {
  const generate = useAuth((s) => s.generateRecoveryCodes);
  const factor = hasSecondFactor(user);
  // Read once: the count changes to the new set's size as soon as codes arrive.
  const [replacing] = useState(user.twoFactor.recoveryCodesRemaining > 0);
  const [codes, setCodes] = useState<string[] | null>(null);

  useEffect(() => useAuth.getState().clearError(), []);

  const run = async (proof: OwnerProof) => {
    const answer = await generate(proof);
    if (answer) setCodes(answer);
    return answer !== null;
  };

  const download = () => void saveTextFile(RECOVERY_FILE_NAME, recoveryCodesFile(user.email, codes ?? [], new Date()));

  return (
    <Modal open onClose={onClose} title="Recovery codes">
      {!factor ? (
        <p>Recovery codes need a second factor to protect first. Enable an authenticator app or email codes above, then come back here.</p>
      ) : codes ? (
        <div className="settings-form">
          <p>These codes are shown once. Save or copy them now. Quorvane cannot show them to you again.</p>
          <ul className="settings-codes qv-replay-block" aria-label="Recovery codes">
            {codes.map((c) => (
              <li key={c}>
                <code>{c}</code>
              </li>
            ))}
          </ul>
          <div className="settings-actions">
            <button type="button" onClick={download}>
              Download .txt
            </button>
            <button type="button" className="primary-button" onClick={onClose}>
              Done, I've saved them
            </button>
          </div>
        </div>
      ) : (
        <ProofForm
          user={user}
          hint={
            replacing
              ? "Replacing your recovery codes invalidates the current set. Enter your password to continue."
              : "Enter your password to generate your recovery codes."
          }
          action={replacing ? "Confirm and replace" : "Generate"}
          busyAction="Generating…"
          primary
          run={run}
          onDone={() => {}}
        />
      )}
    </Modal>
  );
}

function DataRequestDialog({ email, onClose }: { email: string; onClose(): void }) {
  const [state, setState] = useState<"ask" | "sending" | "sent">("ask");
  const [error, setError] = useState<string | null>(null);
  const send = async () => {
    setState("sending");
    setError(null);
    try {
      await signedInCall(userEndpoints.dataRequest);
      setState("sent");
    } catch (err) {
      setState("ask");
      setError(isNetworkFailure(err) ? "Your request could not be sent. Check your connection and try again." : failureText(err));
    }
  };
  return (
    <Modal open onClose={onClose} title="Request my data">
      {state === "sent" ? (
        <>
          <FormMessage tone="note" text={`Your request was sent. A copy of your data goes to ${email}.`} />
          <button type="button" className="primary-button" onClick={onClose}>
            Done
          </button>
        </>
      ) : (
        <>
          <p>We will send a copy of everything on your account to {email}.</p>
          <FormMessage text={error} />
          <div className="settings-actions">
            <button type="button" className="primary-button" disabled={state === "sending"} onClick={() => void send()}>
              {state === "sending" ? "Sending…" : "Send request"}
            </button>
            <button type="button" onClick={onClose}>
              Cancel
            </button>
          </div>
        </>
      )}
    </Modal>
  );
}

function DeleteAccount({ user }: { user: User }) {
  const logout = useAuth((s) => s.logout);
  const secondFactor = useSecondFactor(user);
  const [typed, setTyped] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const armed = deleteArmed(typed);
  const remove = async () => {
    if (!armed) return;
    if (!password) return setError("Enter your password to delete your account.");
    const proof = secondFactor.proof();
    if (proof === false) return;
    setBusy(true);
    setError(null);
    try {
      await signedInCall(userEndpoints.deleteAccount, { body: { password, secondFactor: proof } });
      await logout();
    } catch (err) {
      if (!secondFactor.takeFailure(codeOf(err))) setError(failureText(err, DELETE_ERRORS));
      setBusy(false);
    }
  };
  return (
    <ActionForm onSubmit={() => void remove()} className="settings-form settings-danger">
      <h3>Delete account</h3>
      <p>
        Deleting your account is permanent and cannot be undone. Every dive plan, logged dive, AI chat, and post-dive review on this account will
        be deleted along with it.
      </p>
      <TextField label={`Type ${DELETE_PHRASE} to confirm`} value={typed} onChange={setTyped} autoComplete="off" />
      <PasswordField label="Password" value={password} onChange={setPassword} autoComplete="current-password" />
      {secondFactor.field}
      <FormMessage text={error} />
      <button type="submit" className="danger-button" disabled={!armed || busy}>
        {busy ? "Deleting account…" : "Delete account"}
      </button>
    </ActionForm>
  );
}
