// The sign-in screen: sign in or create an account, confirm the e-mail
// address, give the second factor, or reset the password. The flow itself
// lives in the authentication store; this screen holds the form fields and
// turns failures into the user's words. Every back-end text is rendered as
// text, never as markup.

import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import { useLocation } from "react-router";
import { type AuthStatus, useAuth } from "../kit/session/auth-store";
import { BOT_CHECK_FAILED, BOT_CHECK_TEXTS, BOT_CHECK_UNLOADABLE, type BotCheck, useBotCheck } from "../kit/session/bot-check";
import { useConnectivity } from "../kit/session/connectivity";
import { confirmPasswordReset, forgetPasswordReset, readStoredReset, requestPasswordReset } from "./password-reset";
import {
  addedFactorsNote,
  cooldownLabel,
  keepSignupQuery,
  readSignupQuery,
  RESEND_COOLDOWN_S,
  resetErrorOf,
  type ResetStep,
  signInErrorText,
  type SignInMode,
  validateEmail,
  validateName,
  validateNewPassword,
} from "./sign-in-texts";
import { TermsDialog } from "./TermsDialog";
import { ActionForm, PasswordField, TextField } from "./settings/fields";

const TITLES = {
  signIn: "Sign in | Quorvane",
  createAccount: "Create an account | Quorvane",
  reset: "Reset password | Quorvane",
} as const;

/** Sets the page title while mounted; the previous one comes back on leaving. */
function useDocumentTitle(title: string): void {
  const previous = useRef<string | null>(null);
  useEffect(() => {
    previous.current ??= document.title;
    return () => {
      if (previous.current !== null) document.title = previous.current;
    };
  }, []);
  useEffect(() => {
    document.title = title;
  }, [title]);
}

/** A 60 s wait before a code may be sent again. */
function useCooldown(): { remaining: number; start(): void } {
  const [until, setUntil] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (until <= now) return;
    const tick = setTimeout(() => setNow(Date.now()), Math.min(1_000, until - now));
    return () => clearTimeout(tick);
  }, [until, now]);
  const start = useCallback(() => {
    const t = Date.now();
    setNow(t);
    setUntil(t + RESEND_COOLDOWN_S * 1_000);
  }, []);
  return { remaining: Math.max(0, (until - now) / 1_000), start };
}

function CodeField(props: { label: string; value: string; onChange(v: string): void; recovery?: boolean }) {
  return (
    <TextField
      label={props.label}
      value={props.value}
      onChange={props.onChange}
      inputMode={props.recovery ? "text" : "numeric"}
      autoComplete="one-time-code"
      maxLength={props.recovery ? 40 : 6}
      autoFocus
    />
  );
}

function FormMessage({ text, tone = "error" }: { text: string | null; tone?: "error" | "warning" }) {
  if (!text) return null;
  return (
    <p className={`form-message form-message--${tone}`} role="alert">
      {text}
    </p>
  );
}

function BotCheckSlot({ check, slot }: { check: BotCheck; slot: React.RefObject<HTMLDivElement> }) {
  if (!check.applies) return null;
  return (
    <div className="bot-check">
      <div ref={slot} className="bot-check-widget" />
      {check.state !== "idle" ? <p className={`bot-check-state bot-check-state--${check.state}`}>{BOT_CHECK_TEXTS[check.state]}</p> : null}
      {check.state === "failed" ? <FormMessage text={BOT_CHECK_FAILED} /> : null}
      {check.state === "unloadable" ? <FormMessage text={BOT_CHECK_UNLOADABLE} /> : null}
    </div>
  );
}

function OfflineNote({ text }: { text: string }) {
  const online = useConnectivity((s) => s.online);
  return online ? null : <p className="form-message form-message--warning">{text}</p>;
}

function ResendButton({ cooldown, onResend }: { cooldown: { remaining: number }; onResend(): void }) {
  const waiting = cooldown.remaining > 0;
  return (
    <button type="button" className="link-button" disabled={waiting} onClick={onResend}>
      {waiting ? cooldownLabel(cooldown.remaining) : "Resend code"}
    </button>
  );
}

/** One step's form: submitting runs `onSubmit`, never a page load. */
function StepForm({ onSubmit, children }: { onSubmit(): void; children: ReactNode }) {
  return (
    <ActionForm className="sign-in-form" onSubmit={onSubmit}>
      {children}
    </ActionForm>
  );
}

/** The last failure of the authentication store, in the user's words. */
function StoreFailure({ during = "other" }: { during?: "register" | "other" }) {
  const error = useAuth((s) => s.error);
  const errorCode = useAuth((s) => s.errorCode);
  return <FormMessage text={error ? signInErrorText(errorCode, error, during) : null} tone={errorCode === "network_error" ? "warning" : "error"} />;
}

/** The status the screen shows: while busy, the step that started the request. */
function useShownStep(status: AuthStatus): Exclude<AuthStatus, "busy" | "signedIn"> {
  const last = useRef<Exclude<AuthStatus, "busy" | "signedIn">>("signedOut");
  if (status !== "busy" && status !== "signedIn") last.current = status;
  return last.current;
}

export function SignInScreen() {
  const location = useLocation();
  const status = useAuth((s) => s.status);
  const step = useShownStep(status);
  const [signup] = useState(() => readSignupQuery(location.search));
  const [mode, setMode] = useState<SignInMode>(signup.mode);
  const [reset, setReset] = useState<{ step: ResetStep; email: string } | null>(() => {
    const stored = readStoredReset();
    return stored ? { step: "confirm", email: stored.email } : null;
  });

  useEffect(() => keepSignupQuery(signup), [signup]);

  const title = reset ? TITLES.reset : mode === "createAccount" ? TITLES.createAccount : TITLES.signIn;
  useDocumentTitle(title);

  let body: ReactNode;
  if (reset) body = <PasswordReset initial={reset} onDone={() => setReset(null)} />;
  else if (step === "awaitingCode") body = <VerifyEmail onDifferentEmail={() => setMode("createAccount")} />;
  else if (step === "awaitingTwoFactor") body = <SecondFactor />;
  else
    body = (
      <Credentials
        mode={mode}
        onMode={setMode}
        prefill={signup.prefill}
        onForgot={(email) => setReset({ step: "request", email })}
      />
    );
  return <section className="sign-in-screen">{body}</section>;
}

function Credentials(props: {
  mode: SignInMode;
  onMode(mode: SignInMode): void;
  prefill: { firstName: string; lastName: string; email: string };
  onForgot(email: string): void;
}) {
  const { mode } = props;
  const busy = useAuth((s) => s.status === "busy");
  const [lastAction, setLastAction] = useState<"register" | "other">("other");
  const [firstName, setFirstName] = useState(props.prefill.firstName);
  const [lastName, setLastName] = useState(props.prefill.lastName);
  const [email, setEmail] = useState(props.prefill.email);
  const [password, setPassword] = useState("");
  const [terms, setTerms] = useState(false);
  const [termsOpen, setTermsOpen] = useState(false);
  const [errors, setErrors] = useState<Record<string, string | null>>({});
  const slot = useRef<HTMLDivElement>(null);
  const bot = useBotCheck(slot, true);
  const needsToken = bot.applies && !bot.token;

  const switchMode = (next: SignInMode) => {
    if (next === mode) return;
    setErrors({});
    useAuth.getState().clearError();
    props.onMode(next);
  };

  const submit = () => {
    if (busy) return;
    const found: Record<string, string | null> = { email: validateEmail(email) };
    if (mode === "signIn") {
      found.password = password === "" ? "Enter your password." : null;
    } else {
      found.firstName = validateName(firstName, "first");
      found.lastName = validateName(lastName, "last");
      found.password = validateNewPassword(password);
      found.terms = terms ? null : "You must read and accept the terms to create an account.";
    }
    setErrors(found);
    if (Object.values(found).some(Boolean) || needsToken) return;
    const token = bot.token;
    bot.reset();
    const auth = useAuth.getState();
    if (mode === "signIn") {
      setLastAction("other");
      void auth.login(email.trim(), password, token);
    } else {
      setLastAction("register");
      void auth.register({ firstName: firstName.trim(), lastName: lastName.trim(), email: email.trim(), password }, token);
    }
  };

  return (
    <StepForm onSubmit={submit}>
      <div className="segmented" role="group" aria-label="Sign in or create an account">
        <button type="button" aria-pressed={mode === "signIn"} onClick={() => switchMode("signIn")}>
          Sign in
        </button>
        <button type="button" aria-pressed={mode === "createAccount"} onClick={() => switchMode("createAccount")}>
          Create account
        </button>
      </div>
      <h1>{mode === "signIn" ? "Sign in" : "Create an account"}</h1>
      {mode === "createAccount" ? (
        <>
          <TextField label="First name" value={firstName} onChange={setFirstName} error={errors.firstName} autoComplete="given-name" />
          <TextField label="Last name" value={lastName} onChange={setLastName} error={errors.lastName} autoComplete="family-name" />
        </>
      ) : null}
      <TextField label="Email" type="email" inputMode="email" value={email} onChange={setEmail} error={errors.email} autoComplete="email" />
      <PasswordField
        label="Password"
        value={password}
        onChange={setPassword}
        error={errors.password}
        autoComplete={mode === "signIn" ? "current-password" : "new-password"}
      />
      {mode === "createAccount" ? (
        <div className="form-field form-field--check">
          <label>
            <input type="checkbox" checked={terms} onChange={(e) => setTerms(e.target.checked)} /> I have read and agree to the{" "}
          </label>
          <button type="button" className="link-button" onClick={() => setTermsOpen(true)}>
            Terms of Use &amp; Acknowledgement of Risk
          </button>
          {errors.terms ? <p className="form-field-error">{errors.terms}</p> : null}
        </div>
      ) : null}
      <BotCheckSlot check={bot} slot={slot} />
      <StoreFailure during={lastAction} />
      <OfflineNote text={mode === "signIn" ? "Sign-in needs a connection." : "Creating an account needs a connection."} />
      <button type="submit" className="primary-button" disabled={busy || needsToken}>
        {mode === "signIn" ? (busy ? "Signing in…" : "Sign in") : busy ? "Creating account…" : "Create account"}
      </button>
      {mode === "signIn" ? (
        <button type="button" className="link-button" onClick={() => props.onForgot(email.trim())}>
          Forgot password?
        </button>
      ) : null}
      <TermsDialog open={termsOpen} onClose={() => setTermsOpen(false)} />
    </StepForm>
  );
}

function VerifyEmail({ onDifferentEmail }: { onDifferentEmail(): void }) {
  const email = useAuth((s) => s.pendingEmail);
  const busy = useAuth((s) => s.status === "busy");
  const autoResend = useAuth((s) => s.autoResendPending);
  const [code, setCode] = useState("");
  const cooldown = useCooldown();
  const slot = useRef<HTMLDivElement>(null);
  const bot = useBotCheck(slot, true);
  const { start } = cooldown;

  useEffect(() => start(), [start]);

  // A sign-in that found the address unverified asks for a fresh code as
  // soon as the bot check allows it.
  useEffect(() => {
    if (!autoResend || (bot.applies && !bot.token)) return;
    const token = bot.token;
    bot.reset();
    void useAuth.getState().resendCode(token);
    // Runs again only when the token or the request changes, not for every
    // new `bot` object.
  }, [autoResend, bot.applies, bot.token]); // eslint-disable-line react-hooks/exhaustive-deps

  const resend = () => {
    if (bot.applies && !bot.token) return;
    const token = bot.token;
    bot.reset();
    start();
    void useAuth.getState().resendCode(token);
  };

  return (
    <StepForm
      onSubmit={() => {
        if (!busy && code.trim() !== "") void useAuth.getState().verifyCode(code);
      }}
    >
      <h1>Confirm your email</h1>
      <p>
        We sent a 6-digit code to <strong>{email}</strong>
      </p>
      <CodeField label="6-digit code" value={code} onChange={setCode} />
      <BotCheckSlot check={bot} slot={slot} />
      <StoreFailure />
      <OfflineNote text="Sign-in needs a connection." />
      <button type="submit" className="primary-button" disabled={busy}>
        {busy ? "Verifying…" : "Verify"}
      </button>
      <ResendButton cooldown={cooldown} onResend={resend} />
      <button
        type="button"
        className="link-button"
        onClick={() => {
          void useAuth.getState().logout();
          onDifferentEmail();
        }}
      >
        Use a different email
      </button>
    </StepForm>
  );
}

function SecondFactor() {
  const methods = useAuth((s) => s.twoFactorMethods);
  const busy = useAuth((s) => s.status === "busy");
  const [method, setMethod] = useState<"totp" | "email">(() => (methods.includes("email") && !methods.includes("totp") ? "email" : "totp"));
  const [recovery, setRecovery] = useState(false);
  const [code, setCode] = useState("");
  const cooldown = useCooldown();
  const emailChosen = useRef(false);
  const { start } = cooldown;

  // The code was mailed at sign-in: choosing e-mail the first time starts the wait.
  useEffect(() => {
    if (method === "email" && !emailChosen.current) {
      emailChosen.current = true;
      start();
    }
  }, [method, start]);

  const choose = (m: "totp" | "email") => {
    setMethod(m);
    setRecovery(false);
    setCode("");
    useAuth.getState().clearError();
  };

  const prompt = recovery
    ? "Enter one of your single-use recovery codes."
    : method === "totp"
      ? "Enter the 6-digit code from your authenticator app."
      : "Enter the 6-digit code from the email.";
  return (
    <StepForm
      onSubmit={() => {
        if (!busy && code.trim() !== "") void useAuth.getState().verifyTwoFactor(recovery ? "recovery" : method, code.trim());
      }}
    >
      <h1>Two-step sign-in</h1>
      {methods.length > 1 ? (
        <div className="segmented" role="group" aria-label="Second factor">
          <button type="button" aria-pressed={!recovery && method === "totp"} onClick={() => choose("totp")}>
            Authenticator
          </button>
          <button type="button" aria-pressed={!recovery && method === "email"} onClick={() => choose("email")}>
            Email code
          </button>
        </div>
      ) : null}
      <p>{prompt}</p>
      <CodeField label={recovery ? "Recovery code" : "6-digit code"} value={code} onChange={setCode} recovery={recovery} />
      <StoreFailure />
      <OfflineNote text="Sign-in needs a connection." />
      <button type="submit" className="primary-button" disabled={busy}>
        {busy ? "Verifying…" : "Verify"}
      </button>
      {!recovery && method === "email" ? (
        <ResendButton
          cooldown={cooldown}
          onResend={() => {
            start();
            void useAuth.getState().resendTwoFactor();
          }}
        />
      ) : null}
      {!recovery ? (
        <button
          type="button"
          className="link-button"
          onClick={() => {
            setRecovery(true);
            setCode("");
            useAuth.getState().clearError();
          }}
        >
          Use a recovery code
        </button>
      ) : null}
      <button type="button" className="link-button" onClick={() => void useAuth.getState().logout()}>
        Use a different account
      </button>
    </StepForm>
  );
}

function PasswordReset({ initial, onDone }: { initial: { step: ResetStep; email: string }; onDone(): void }) {
  const [step, setStep] = useState<ResetStep>(initial.step);
  const [email, setEmail] = useState(initial.email);
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [factorCode, setFactorCode] = useState("");
  const [methods, setMethods] = useState<Array<"totp" | "recovery">>([]);
  const [added, setAdded] = useState<Array<"totp" | "email" | "recovery">>([]);
  const [factor, setFactor] = useState<"totp" | "recovery">("totp");
  const [fieldErrors, setFieldErrors] = useState<Record<string, string | null>>({});
  const [message, setMessage] = useState<{ text: string; tone: "warning" | "error" } | null>(null);
  const [busy, setBusy] = useState(false);
  const cooldown = useCooldown();
  const slot = useRef<HTMLDivElement>(null);
  const bot = useBotCheck(slot, step !== "secondFactor");
  const { start } = cooldown;

  // A reset reopened from storage waits as if the code had just been sent.
  useEffect(() => {
    if (initial.step === "confirm") start();
  }, [initial.step, start]);

  const fail = (err: unknown, at: ResetStep) => {
    const e = err as { code?: string; status?: number; message?: string };
    const result = resetErrorOf(e, at);
    setMessage({ text: result.text, tone: result.tone });
    setStep(result.step);
  };

  const sendCode = async () => {
    const invalid = validateEmail(email);
    setFieldErrors({ email: invalid });
    if (invalid || (bot.applies && !bot.token)) return;
    const token = bot.token;
    bot.reset();
    setBusy(true);
    setMessage(null);
    try {
      await requestPasswordReset(email.trim(), token);
      setStep("confirm");
      start();
    } catch (err) {
      fail(err, step === "request" ? "request" : "confirm");
    } finally {
      setBusy(false);
    }
  };

  const confirm = async () => {
    const found = {
      code: code.trim() === "" ? "Enter the 6-digit code." : null,
      password: validateNewPassword(password, "Enter a new password."),
    };
    setFieldErrors(found);
    if (found.code || found.password) return;
    const at = step;
    setBusy(true);
    setMessage(null);
    try {
      const answer = await confirmPasswordReset({
        email: email.trim(),
        code,
        newPassword: password,
        secondFactor: at === "secondFactor" ? { method: factor, code: factorCode.trim() } : null,
      });
      if (answer === "done") return;
      setMethods(answer.secondFactor);
      setAdded(answer.addedSinceSignIn);
      setFactor(answer.secondFactor.includes("totp") ? "totp" : "recovery");
      setFactorCode("");
      setStep("secondFactor");
    } catch (err) {
      fail(err, at);
    } finally {
      setBusy(false);
    }
  };

  const leave = () => {
    forgetPasswordReset();
    onDone();
  };

  return (
    <StepForm
      onSubmit={() => {
        if (!busy) void (step === "request" ? sendCode() : confirm());
      }}
    >
      <h1>Reset password</h1>
      {step === "request" ? (
        <>
          <p>Enter the email you sign in with. If it has a Quorvane account, we’ll send it a 6-digit code.</p>
          <TextField label="Email" type="email" inputMode="email" value={email} onChange={setEmail} error={fieldErrors.email} autoComplete="email" />
        </>
      ) : null}
      {step === "confirm" ? (
        <>
          <p>
            We sent a 6-digit code to <strong>{email}</strong>
          </p>
          <TextField label="6-digit code" value={code} onChange={setCode} error={fieldErrors.code} inputMode="numeric" autoComplete="one-time-code" maxLength={6} />
          <PasswordField label="New password" value={password} onChange={setPassword} error={fieldErrors.password} autoComplete="new-password" />
        </>
      ) : null}
      {step === "secondFactor" ? (
        <>
          <FormMessage text={addedFactorsNote(added)} tone="warning" />
          {methods.length > 1 ? (
            <div className="segmented" role="group" aria-label="Second factor">
              <button type="button" aria-pressed={factor === "totp"} onClick={() => setFactor("totp")}>
                Authenticator
              </button>
              <button type="button" aria-pressed={factor === "recovery"} onClick={() => setFactor("recovery")}>
                Recovery code
              </button>
            </div>
          ) : null}
          <p>
            {factor === "totp"
              ? "Your account uses an authenticator app. Enter its 6-digit code to finish the reset."
              : "Enter one of your single-use recovery codes to finish the reset."}
          </p>
          <CodeField label={factor === "totp" ? "6-digit code" : "Recovery code"} value={factorCode} onChange={setFactorCode} recovery={factor === "recovery"} />
        </>
      ) : null}
      <BotCheckSlot check={bot} slot={slot} />
      <FormMessage text={message?.text ?? null} tone={message?.tone} />
      <OfflineNote text="Resetting a password needs a connection." />
      <button type="submit" className="primary-button" disabled={busy || (step === "request" && bot.applies && !bot.token)}>
        {step === "request" ? (busy ? "Sending code…" : "Send code") : busy ? "Resetting…" : "Reset password"}
      </button>
      {step === "confirm" ? <ResendButton cooldown={cooldown} onResend={() => void sendCode()} /> : null}
      <button type="button" className="link-button" onClick={leave}>
        Back to sign in
      </button>
    </StepForm>
  );
}
