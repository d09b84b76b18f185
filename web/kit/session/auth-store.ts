// The authentication store: who is signed in and with which token, the sign-in
// step in progress (it survives a reload), and every account request that
// changes the signed-in user. Screens call its actions and read its state;
// other stores read the token through `currentToken()` or subscribe to
// `useAuth`.
//
// The token is kept in storage and sent only as a bearer header; it never
// appears in an error text or a log line.

import {
  accountEndpoints,
  authEndpoints,
  factorSchema,
  type SecondFactorProof,
  type Session,
  type TwoFactorMethod,
  type User as ContractUser,
} from "@quorvane/contract";
import { z } from "zod";
import { create } from "zustand";
import { readJson, readKey, removeKey, storageKeys, writeJson, writeKey } from "../platform/storage";
import { isShell } from "../platform/platform";
import { ApiRequestError, callEndpoint } from "./api";
import { botHeaders } from "./bot-check";
import { TERMS_VERSION } from "./terms";

export type AuthStatus = "signedOut" | "busy" | "awaitingCode" | "awaitingTwoFactor" | "signedIn";

/**
 * What a change of who can sign in (a factor on or off, recovery codes) is
 * confirmed with: the password and, once the service asked for it, a code of
 * the account's second factor.
 */
export interface OwnerProof {
  password: string;
  secondFactor: SecondFactorProof | null;
}

/** The signed-in user, as the back end describes it. */
export type User = ContractUser;
export type Factor = z.infer<typeof factorSchema>;

/** How long a second-factor step may wait, across reloads. */
export const PENDING_TWO_FACTOR_MS = 5 * 60_000;

export const GENERIC_ERROR = "Something went wrong. Try again.";

// A stored user is taken back only when it has the members the app relies
// on; the rest is filled in so that every reader sees the full shape.
const storedUserSchema = z.looseObject({
  id: z.union([z.string(), z.number()]).optional(),
  email: z.string().nullish(),
  firstName: z.string().nullish(),
  lastName: z.string().nullish(),
  avatarUrl: z.string().nullish(),
  emailVerified: z.boolean().optional(),
  twoFactor: z.looseObject({
    totp: z.boolean().optional(),
    email: z.boolean().optional(),
    recoveryCodesRemaining: z.number().optional(),
  }),
  onboarded: z.boolean(),
  acceptedTermsVersion: z.string().nullable(),
  preferences: z.record(z.string(), z.unknown()).nullish(),
  createdAt: z.string().optional(),
});

/** A stored user record, or null when it lacks `twoFactor`, `onboarded` or `acceptedTermsVersion`. */
export function parseUser(value: unknown): User | null {
  if (!value || typeof value !== "object" || !("acceptedTermsVersion" in value)) return null;
  const parsed = storedUserSchema.safeParse(value);
  if (!parsed.success) return null;
  const u = parsed.data;
  return {
    ...u,
    id: u.id === undefined ? "" : String(u.id),
    email: u.email ?? "",
    firstName: u.firstName ?? "",
    lastName: u.lastName ?? "",
    avatarUrl: u.avatarUrl ?? null,
    emailVerified: u.emailVerified ?? true,
    onboarded: u.onboarded,
    acceptedTermsVersion: u.acceptedTermsVersion,
    twoFactor: {
      ...u.twoFactor,
      totp: u.twoFactor.totp ?? false,
      email: u.twoFactor.email ?? false,
      recoveryCodesRemaining: u.twoFactor.recoveryCodesRemaining ?? 0,
    },
    preferences: u.preferences ?? {},
    createdAt: u.createdAt ?? "",
  };
}

const pendingSchema = z.discriminatedUnion("kind", [
  z.object({ kind: z.literal("verifyEmail"), email: z.string() }),
  z.object({
    kind: z.literal("twoFactor"),
    email: z.string(),
    challengeToken: z.string(),
    methods: z.array(factorSchema),
    expiresAt: z.number(),
  }),
]);
export type PendingStep = z.infer<typeof pendingSchema>;

/** The pending sign-in step; an expired second-factor step is removed. */
export function readPending(now: number = Date.now()): PendingStep | null {
  const pending = readJson(storageKeys.authPending, pendingSchema);
  if (pending?.kind === "twoFactor" && pending.expiresAt <= now) {
    removeKey(storageKeys.authPending);
    return null;
  }
  return pending;
}

function readStoredUser(): User | null {
  const text = readKey(storageKeys.authUser);
  if (!text) return null;
  try {
    return parseUser(JSON.parse(text));
  } catch {
    return null;
  }
}

export interface RegisterFields {
  firstName: string;
  lastName: string;
  email: string;
  password: string;
}

export interface AuthState {
  user: User | null;
  token: string | null;
  status: AuthStatus;
  /** The address of the pending verification or second-factor step. */
  pendingEmail: string | null;
  twoFactorMethods: readonly Factor[];
  twoFactorChallengeToken: string | null;
  /** A browser sign-in found the address unverified: send a fresh code once a bot-check token is ready. */
  autoResendPending: boolean;
  /** The last failure's text and back-end code (null when it was not a back-end error). */
  error: string | null;
  errorCode: string | null;
  /** The last failure's HTTP status (0 for a network failure). */
  errorStatus: number | null;
  /** The cached session has been checked with the back end (or there was none). */
  hydrated: boolean;

  hydrate(): Promise<void>;
  register(fields: RegisterFields, botToken?: string | null): Promise<void>;
  verifyCode(code: string): Promise<void>;
  resendCode(botToken?: string | null): Promise<void>;
  login(email: string, password: string, botToken?: string | null): Promise<void>;
  verifyTwoFactor(method: TwoFactorMethod, code: string): Promise<void>;
  resendTwoFactor(): Promise<void>;
  startTotpSetup(): Promise<{ secret: string; otpauthUrl: string } | null>;
  /** Turns the authenticator set up on with its first code; the owner's proof confirms it. */
  confirmTotp(code: string, proof: OwnerProof): Promise<boolean>;
  enableEmailFactor(proof: OwnerProof): Promise<boolean>;
  generateRecoveryCodes(proof: OwnerProof): Promise<string[] | null>;
  savePreferences(changes: Record<string, unknown>): Promise<boolean>;
  acceptTerms(version: string): Promise<boolean>;
  finishOnboarding(): Promise<void>;
  /** Turns a factor off; the owner's proof confirms it. */
  disableFactor(method: Factor, proof: OwnerProof): Promise<boolean>;
  /** Takes the user record a settings request answered, if `token` is still the session's. */
  replaceUser(user: User, token: string): void;
  /** Takes a session the back end answered elsewhere (a password reset). */
  adoptSession(session: Session): void;
  logout(): Promise<void>;
  clearError(): void;
}

/** The text and code of a failure, as screens show them. */
export function failureOf(err: unknown): Pick<AuthState, "error" | "errorCode" | "errorStatus"> {
  if (err instanceof ApiRequestError) return { error: err.message, errorCode: err.code, errorStatus: err.status };
  return { error: GENERIC_ERROR, errorCode: null, errorStatus: null };
}

const noError = { error: null, errorCode: null, errorStatus: null } as const;
const noPending = { pendingEmail: null, twoFactorMethods: [], twoFactorChallengeToken: null, autoResendPending: false } as const;

type Data = Omit<AuthState, { [K in keyof AuthState]: AuthState[K] extends (...args: never[]) => unknown ? K : never }[keyof AuthState]>;

/** The state a page load starts from, read from storage. */
export function initialAuthState(): Data {
  const token = readKey(storageKeys.authToken) || null;
  const user = readStoredUser();
  const hydrated = !token || user !== null;
  const base = { ...noError, ...noPending, token, user, hydrated };
  if (token && user) return { ...base, status: "signedIn" };
  const pending = readPending();
  if (pending?.kind === "twoFactor") {
    return {
      ...base,
      status: "awaitingTwoFactor",
      pendingEmail: pending.email,
      twoFactorMethods: pending.methods,
      twoFactorChallengeToken: pending.challengeToken,
    };
  }
  if (pending?.kind === "verifyEmail") return { ...base, status: "awaitingCode", pendingEmail: pending.email };
  return { ...base, status: "signedOut" };
}

function storeUser(user: User): void {
  writeKey(storageKeys.authUser, JSON.stringify(user));
}

export const useAuth = create<AuthState>((set, get) => {
  const signIn = (session: Session) => {
    writeKey(storageKeys.authToken, session.token);
    storeUser(session.user);
    removeKey(storageKeys.authPending);
    set({ ...noError, ...noPending, token: session.token, user: session.user, status: "signedIn", hydrated: true });
  };

  const signOutLocally = (extra: Partial<Data> = {}) => {
    removeKey(storageKeys.authToken);
    removeKey(storageKeys.authUser);
    removeKey(storageKeys.authPending);
    set({ ...noPending, token: null, user: null, status: "signedOut", ...extra });
  };

  /** A signed-in request whose answer is the new user record. */
  const userAction = async (run: (token: string) => Promise<User>): Promise<boolean> => {
    const token = get().token;
    if (!token) return false;
    try {
      const user = await run(token);
      if (get().token !== token) return false; // signed out meanwhile
      storeUser(user);
      set({ user, ...noError });
      return true;
    } catch (err) {
      set(failureOf(err));
      return false;
    }
  };

  return {
    ...initialAuthState(),

    async hydrate() {
      const { token } = get();
      if (!token) {
        set({ hydrated: true });
        return;
      }
      try {
        const user = await callEndpoint(authEndpoints.me, { token });
        if (get().token !== token) return;
        storeUser(user);
        set({ user, status: "signedIn", hydrated: true });
      } catch (err) {
        if (get().token !== token) return;
        if (err instanceof ApiRequestError && err.status === 401) {
          signOutLocally({ hydrated: true });
          return;
        }
        // Offline, a back-end hiccup or an answer this build cannot read:
        // the cached session stays.
        set({ hydrated: true });
      }
    },

    async register(fields, botToken) {
      set({ status: "busy", ...noError });
      const ref = readKey(storageKeys.signupRef);
      try {
        const answer = await callEndpoint(authEndpoints.register, {
          body: { ...fields, acceptedTermsVersion: TERMS_VERSION, ...(ref ? { ref } : {}) },
          headers: botHeaders(botToken),
        });
        removeKey(storageKeys.signupRef);
        writeJson(storageKeys.authPending, { kind: "verifyEmail", email: answer.email } satisfies PendingStep);
        set({ ...noPending, status: "awaitingCode", pendingEmail: answer.email });
      } catch (err) {
        set({ status: "signedOut", ...failureOf(err) });
      }
    },

    async verifyCode(code) {
      const email = get().pendingEmail;
      if (!email) return;
      set({ status: "busy", ...noError });
      try {
        signIn(await callEndpoint(authEndpoints.verifyEmail, { body: { email, code } }));
      } catch (err) {
        set({ status: "awaitingCode", ...failureOf(err) });
      }
    },

    async resendCode(botToken) {
      const email = get().pendingEmail;
      set({ autoResendPending: false });
      if (!email) return;
      try {
        await callEndpoint(authEndpoints.resendVerification, { body: { email }, headers: botHeaders(botToken) });
      } catch {
        // The user can ask again; the step itself is unchanged.
      }
    },

    async login(email, password, botToken) {
      set({ status: "busy", ...noError });
      try {
        const answer = await callEndpoint(authEndpoints.login, { body: { email, password }, headers: botHeaders(botToken) });
        if ("twoFactorRequired" in answer) {
          const pending: PendingStep = {
            kind: "twoFactor",
            email,
            challengeToken: answer.challengeToken,
            methods: answer.methods,
            expiresAt: Date.now() + PENDING_TWO_FACTOR_MS,
          };
          writeJson(storageKeys.authPending, pending);
          set({
            ...noPending,
            status: "awaitingTwoFactor",
            pendingEmail: email,
            twoFactorMethods: answer.methods,
            twoFactorChallengeToken: answer.challengeToken,
          });
          return;
        }
        signIn(answer);
      } catch (err) {
        if (err instanceof ApiRequestError && err.code === "email_unverified") {
          writeJson(storageKeys.authPending, { kind: "verifyEmail", email } satisfies PendingStep);
          // A browser needs a fresh bot-check token for the resend; the
          // gate sends it once the widget has one. The shell needs none.
          set({ ...noPending, status: "awaitingCode", pendingEmail: email, autoResendPending: !isShell });
          if (isShell) void get().resendCode(null);
          return;
        }
        set({ status: "signedOut", ...failureOf(err) });
      }
    },

    async verifyTwoFactor(method, code) {
      const challengeToken = get().twoFactorChallengeToken;
      if (!challengeToken) return;
      set({ status: "busy", ...noError });
      try {
        signIn(await callEndpoint(authEndpoints.verifyTwoFactor, { body: { challengeToken, method, code } }));
      } catch (err) {
        if (err instanceof ApiRequestError && err.code === "challenge_expired") {
          removeKey(storageKeys.authPending);
          set({ ...noPending, status: "signedOut", ...failureOf(err) });
          return;
        }
        set({ status: "awaitingTwoFactor", ...failureOf(err) });
      }
    },

    async resendTwoFactor() {
      const challengeToken = get().twoFactorChallengeToken;
      if (!challengeToken) return;
      try {
        await callEndpoint(authEndpoints.resendTwoFactor, { body: { challengeToken } });
      } catch {
        // ignored: the user can ask again
      }
    },

    async startTotpSetup() {
      const token = get().token;
      if (!token) return null;
      try {
        const answer = await callEndpoint(authEndpoints.totpSetup, { token });
        set({ ...noError });
        return answer;
      } catch (err) {
        set(failureOf(err));
        return null;
      }
    },

    confirmTotp: (code, proof) => userAction((token) => callEndpoint(authEndpoints.totpConfirm, { token, body: { code, ...proof } })),
    enableEmailFactor: (proof) => userAction((token) => callEndpoint(authEndpoints.emailFactorEnable, { token, body: proof })),

    async generateRecoveryCodes(proof) {
      let codes: string[] | null = null;
      await userAction(async (token) => {
        const answer = await callEndpoint(authEndpoints.generateRecoveryCodes, { token, body: proof });
        codes = answer.codes;
        return answer.user;
      });
      return codes;
    },

    savePreferences: (changes) => userAction((token) => callEndpoint(accountEndpoints.preferences, { token, body: changes })),
    acceptTerms: (version) => userAction((token) => callEndpoint(accountEndpoints.acceptTerms, { token, body: { version } })),

    async finishOnboarding() {
      const token = get().token;
      if (!token) return;
      try {
        const user = await callEndpoint(accountEndpoints.onboarded, { token });
        if (get().token !== token) return;
        storeUser(user);
        set({ user });
      } catch {
        // ignored: the welcome is dismissed for this page load anyway
      }
    },

    disableFactor: (method, proof) => userAction((token) => callEndpoint(authEndpoints.disableFactor, { token, body: { method, ...proof } })),

    replaceUser(user, token) {
      if (get().token !== token || get().status !== "signedIn") return;
      storeUser(user);
      set({ user });
    },

    adoptSession(session) {
      signIn(session);
    },

    async logout() {
      const token = get().token;
      signOutLocally({ ...noError });
      if (!token) return;
      try {
        await callEndpoint(authEndpoints.logout, { token });
      } catch {
        // ignored: this device has forgotten the session either way
      }
    },

    clearError() {
      set({ ...noError });
    },
  };
});

/** The signed-in account's bearer token, or null. */
export function currentToken(): string | null {
  return useAuth.getState().token;
}

/** The user's first name for the account chip, or "" when unknown. */
export function firstNameOf(user: User | null): string {
  return (user?.firstName ?? "").trim();
}

/**
 * Follows the signed-in session: `enter` runs at each sign-in (a new user or
 * a new token), `leave` when that session ends, is replaced, or the binding
 * is undone. Answers the unbinding.
 */
export function followSignedInSession(enter: (user: User, token: string | null) => void, leave: () => void): () => void {
  let session: string | null = null;
  const follow = (auth: AuthState) => {
    const user = auth.status === "signedIn" ? auth.user : null;
    const next = user ? `${user.id}\n${auth.token ?? ""}` : null;
    if (next === session) return;
    if (session !== null) leave();
    session = next;
    if (user) enter(user, auth.token);
  };
  follow(useAuth.getState());
  const unsubscribe = useAuth.subscribe(follow);
  return () => {
    unsubscribe();
    if (session !== null) leave();
    session = null;
  };
}
