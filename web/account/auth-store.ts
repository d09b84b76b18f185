// The authentication store: who is signed in, with which token, and whether
// the cached session has been checked with the back end yet.

import { authEndpoints } from "@quorvane/contract";
import { z } from "zod";
import { create } from "zustand";
import { readKey, removeKey, storageKeys, writeKey } from "../app/storage";
import { ApiRequestError, callEndpoint } from "./api";

export type AuthStatus = "signedOut" | "busy" | "awaitingCode" | "awaitingTwoFactor" | "signedIn";

// A stored user is trusted only when it has the members the app relies on;
// anything else is treated as no user.
const storedUserSchema = z.looseObject({
  id: z.union([z.string(), z.number()]).optional(),
  email: z.string().optional(),
  firstName: z.string().nullish(),
  lastName: z.string().nullish(),
  avatarUrl: z.string().nullish(),
  twoFactor: z.looseObject({}),
  onboarded: z.boolean(),
  acceptedTermsVersion: z.unknown(),
  preferences: z.looseObject({}).nullish(),
});

export type User = z.infer<typeof storedUserSchema>;

export function parseUser(value: unknown): User | null {
  // The terms version may be null, but the member must be there.
  if (!value || typeof value !== "object" || !("acceptedTermsVersion" in value)) return null;
  const result = storedUserSchema.safeParse(value);
  return result.success ? result.data : null;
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

export interface AuthState {
  user: User | null;
  token: string | null;
  status: AuthStatus;
  error: string | null;
  errorCode: string | null;
  hydrated: boolean;
  hydrate(): Promise<void>;
}

function initialState(): Pick<AuthState, "user" | "token" | "status" | "hydrated"> {
  const token = readKey(storageKeys.authToken) || null;
  const user = readStoredUser();
  return {
    token,
    user,
    status: token && user ? "signedIn" : "signedOut",
    hydrated: !token || user !== null,
  };
}

export const useAuth = create<AuthState>((set, get) => ({
  ...initialState(),
  error: null,
  errorCode: null,
  async hydrate() {
    const { token } = get();
    if (!token) {
      set({ hydrated: true });
      return;
    }
    try {
      const answer = await callEndpoint(authEndpoints.me, { token });
      const user = parseUser(answer);
      if (!user) {
        set({ hydrated: true });
        return;
      }
      writeKey(storageKeys.authUser, JSON.stringify(user));
      set({ user, status: "signedIn", hydrated: true });
    } catch (err) {
      if (err instanceof ApiRequestError && err.status === 401) {
        removeKey(storageKeys.authToken);
        removeKey(storageKeys.authUser);
        set({ token: null, user: null, status: "signedOut", hydrated: true });
        return;
      }
      // Offline or a back-end hiccup: the cached session stays.
      set({ hydrated: true });
    }
  },
}));

export function currentToken(): string | null {
  return useAuth.getState().token;
}

/** The user's first name for the account chip, or "" when unknown. */
export function firstNameOf(user: User | null): string {
  return (user?.firstName ?? "").trim();
}
