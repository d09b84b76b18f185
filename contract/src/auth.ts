// Accounts: registration, e-mail verification, sign-in with a second factor,
// password reset, the session and the signed-in user's own settings.

import { z } from "zod";
import { emailSchema, endpoint, idText, isoTime, lineText, nameText, sixDigitCode } from "./envelope";

export const passwordSchema = z
  .string()
  .min(8, "At least 8 characters.")
  .max(128, "Password is too long (128 max).");

const nameSchema = nameText(120);

/** The second factors a sign-in can ask for; "recovery" takes a recovery code. */
export const twoFactorMethodSchema = z.enum(["totp", "email", "recovery"]);
export type TwoFactorMethod = z.infer<typeof twoFactorMethodSchema>;
/** The factors an account can have enabled. */
export const factorSchema = z.enum(["totp", "email"]);

/**
 * A code of a second-factor step: six digits, or a recovery code ("abcde-fghij",
 * case and dashes ignored).
 */
const secondFactorCode = z.string().min(1).max(40);

/**
 * A second factor's code given with a step that changes who can sign in
 * (deleting the account, a new password or address, turning a factor on or
 * off, a new set of recovery codes), needed when the account has a factor.
 * Sent without one, such a step is answered 403 `second_factor_required` once
 * the password is right, and an e-mail factor's code is mailed then.
 */
export const secondFactorProofSchema = z.strictObject({ method: twoFactorMethodSchema, code: secondFactorCode });
export type SecondFactorProof = z.infer<typeof secondFactorProofSchema>;

/**
 * What proves the caller is the account's owner on such a step: the password
 * and, when the account has a second factor, its code. A session token alone
 * never is enough: whoever holds a stolen one cannot lock the diver out.
 */
export const ownerProof = {
  password: z.string().min(1).max(128),
  secondFactor: secondFactorProofSchema.nullish(),
};

export const userSchema = z.object({
  id: z.string(),
  email: z.string(),
  firstName: z.string(),
  lastName: z.string(),
  avatarUrl: z.string().nullable(),
  emailVerified: z.boolean(),
  /** The address a change is waiting to confirm with its code, or null. */
  pendingEmail: z.string().nullish(),
  onboarded: z.boolean(),
  acceptedTermsVersion: z.string().nullable(),
  twoFactor: z.object({
    totp: z.boolean(),
    email: z.boolean(),
    recoveryCodesRemaining: z.number().int().min(0),
  }),
  preferences: z.record(z.string(), z.unknown()),
  createdAt: isoTime,
});
export type User = z.infer<typeof userSchema>;

export const sessionSchema = z.object({ token: z.string(), user: userSchema });
export type Session = z.infer<typeof sessionSchema>;

export const twoFactorChallengeSchema = z.object({
  twoFactorRequired: z.literal(true),
  challengeToken: z.string(),
  methods: z.array(factorSchema),
  expiresAt: isoTime,
});

export const authEndpoints = {
  me: endpoint({ method: "GET", path: "/api/auth/me", auth: true, answer: userSchema }),
  register: endpoint({
    method: "POST",
    path: "/api/auth/register",
    auth: false,
    status: 201,
    body: z.strictObject({
      firstName: nameSchema,
      lastName: nameSchema,
      email: emailSchema,
      password: passwordSchema,
      acceptedTermsVersion: lineText(32).nullish(),
      ref: z.string().max(120).nullish(),
    }),
    answer: z.object({ email: z.string() }),
  }),
  verifyEmail: endpoint({
    method: "POST",
    path: "/api/auth/verify-email",
    auth: false,
    body: z.strictObject({ email: emailSchema, code: sixDigitCode }),
    answer: sessionSchema,
  }),
  resendVerification: endpoint({
    method: "POST",
    path: "/api/auth/resend-verification",
    auth: false,
    body: z.strictObject({ email: emailSchema }),
    answer: null,
  }),
  login: endpoint({
    method: "POST",
    path: "/api/auth/login",
    auth: false,
    body: z.strictObject({ email: emailSchema, password: z.string().min(1).max(128) }),
    answer: z.union([twoFactorChallengeSchema, sessionSchema]),
  }),
  verifyTwoFactor: endpoint({
    method: "POST",
    path: "/api/auth/2fa/verify",
    auth: false,
    body: z.strictObject({
      challengeToken: idText(128).min(1),
      method: twoFactorMethodSchema,
      code: secondFactorCode,
    }),
    answer: sessionSchema,
  }),
  resendTwoFactor: endpoint({
    method: "POST",
    path: "/api/auth/2fa/resend",
    auth: false,
    body: z.strictObject({ challengeToken: idText(128).min(1) }),
    answer: null,
  }),
  logout: endpoint({ method: "POST", path: "/api/auth/logout", auth: true, answer: null }),
  totpSetup: endpoint({
    method: "POST",
    path: "/api/auth/2fa/totp/setup",
    auth: true,
    answer: z.object({ secret: z.string(), otpauthUrl: z.string() }),
  }),
  /** Turns the authenticator set up on: its first code, and the owner's proof. */
  totpConfirm: endpoint({
    method: "POST",
    path: "/api/auth/2fa/totp/confirm",
    auth: true,
    body: z.strictObject({ code: sixDigitCode, ...ownerProof }),
    answer: userSchema,
  }),
  emailFactorEnable: endpoint({
    method: "POST",
    path: "/api/auth/2fa/email/enable",
    auth: true,
    body: z.strictObject(ownerProof),
    answer: userSchema,
  }),
  disableFactor: endpoint({
    method: "POST",
    path: "/api/auth/2fa/disable",
    auth: true,
    body: z.strictObject({ method: factorSchema, ...ownerProof }),
    answer: userSchema,
  }),
  generateRecoveryCodes: endpoint({
    method: "POST",
    path: "/api/auth/2fa/recovery/generate",
    auth: true,
    body: z.strictObject(ownerProof),
    answer: z.object({ user: userSchema, codes: z.array(z.string()) }),
  }),
  passwordResetRequest: endpoint({
    method: "POST",
    path: "/api/auth/password-reset/request",
    auth: false,
    body: z.strictObject({ email: emailSchema }),
    answer: null,
  }),
  passwordResetConfirm: endpoint({
    method: "POST",
    path: "/api/auth/password-reset/confirm",
    auth: false,
    body: z.strictObject({
      email: emailSchema,
      code: sixDigitCode,
      newPassword: passwordSchema,
      secondFactor: z.strictObject({ method: z.enum(["totp", "recovery"]), code: secondFactorCode }).nullish(),
    }),
    // Once the mailed code is right every session of the account is signed
    // out, even when the second factor is asked for next. That answer names
    // the factors turned on, and recovery codes made, within one session
    // lifetime before the reset, whatever sign-ins happened meanwhile: the
    // diver may not have added them. (The field's name is older than that.)
    answer: z.union([
      z.object({
        twoFactorRequired: z.literal(true),
        methods: z.array(z.enum(["totp", "recovery"])),
        addedSinceSignIn: z.array(twoFactorMethodSchema),
      }),
      sessionSchema,
    ]),
  }),
} as const;

export const accountEndpoints = {
  acceptTerms: endpoint({
    method: "POST",
    path: "/api/users/me/accept-terms",
    auth: true,
    body: z.strictObject({ version: lineText(32).min(1) }),
    answer: userSchema,
  }),
  onboarded: endpoint({ method: "POST", path: "/api/users/me/onboarded", auth: true, answer: userSchema }),
  preferences: endpoint({
    method: "PATCH",
    path: "/api/users/me/preferences",
    auth: true,
    // The changed keys; null removes a key. The whole set is kept small.
    body: z
      .record(z.string().min(1).max(64), z.unknown())
      .refine((r) => Object.keys(r).length <= 64, "At most 64 preferences change at once."),
    answer: userSchema,
  }),
  changePassword: endpoint({
    method: "PUT",
    path: "/api/users/me/password",
    auth: true,
    body: z.strictObject({
      currentPassword: z.string().min(1).max(128),
      newPassword: passwordSchema,
      secondFactor: secondFactorProofSchema.nullish(),
    }),
    answer: userSchema,
  }),
} as const;
