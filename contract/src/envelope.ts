// Every answer of the account service travels in one envelope: `{data}` on
// success, `{error: {code, message, details}}` on failure, and no body at all
// for 204. Endpoints are described once here; the service validates requests
// and answers with these schemas and the front end parses answers with them.

import { z } from "zod";

/** The error codes the service answers with. Screens translate some of them. */
export const errorCodes = [
  "invalid_request",
  "unauthorized",
  "forbidden",
  "not_found",
  "conflict",
  "email_unverified",
  "invalid_code",
  "code_expired",
  "too_many_attempts",
  "bot_check_failed",
  "challenge_expired",
  "second_factor_required",
  "payload_too_large",
  "engine_error",
  "engine_failed",
  "engine_timeout",
  "unavailable",
  "assistant_unavailable",
  "assistant_failed",
  "internal_error",
] as const;
export type ErrorCode = (typeof errorCodes)[number];

export const apiErrorSchema = z.object({
  code: z.string(),
  message: z.string(),
  details: z.array(z.string()),
});
export type ApiError = z.infer<typeof apiErrorSchema>;

export const errorEnvelopeSchema = z.object({ error: apiErrorSchema });

export function dataEnvelope<T extends z.ZodType>(data: T) {
  return z.object({ data });
}

/**
 * What a client reads from any answer body, whatever the service sent: the
 * error's members when they have the right types (code "unknown" and the
 * status text otherwise), or the data member.
 */
export type ReadEnvelope = { ok: true; data: unknown } | { ok: false; code: string; message: string | null; details: string[] };

export function readEnvelope(status: number, body: unknown): ReadEnvelope {
  const envelope = body !== null && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : null;
  const success = status >= 200 && status < 300;
  if (!success || (envelope !== null && envelope.error != null)) {
    const error = (envelope?.error ?? {}) as Record<string, unknown>;
    return {
      ok: false,
      code: typeof error.code === "string" ? error.code : "unknown",
      message: typeof error.message === "string" ? error.message : null,
      details: Array.isArray(error.details) ? error.details.filter((d): d is string => typeof d === "string") : [],
    };
  }
  return { ok: true, data: envelope ? envelope.data : undefined };
}

export type HttpMethod = "GET" | "POST" | "PUT" | "PATCH" | "DELETE";

/**
 * One endpoint. `path` uses ":name" for path parameters (each a non-empty
 * segment, percent-encoded by clients). `answer` null means 204 without a
 * body. `auth` says whether a bearer token is required.
 */
export interface Endpoint {
  readonly method: HttpMethod;
  readonly path: string;
  readonly auth: boolean;
  readonly params?: z.ZodType;
  readonly query?: z.ZodType;
  readonly body?: z.ZodType;
  readonly answer: z.ZodType | null;
  /** Success status when it is not 200 (201 for creations). */
  readonly status?: number;
}

export function endpoint<const E extends Endpoint>(e: E): E {
  return e;
}

type Out<S> = S extends z.ZodType ? z.output<S> : undefined;
type In<S> = S extends z.ZodType ? z.input<S> : undefined;

export type AnswerOf<E extends Endpoint> = E["answer"] extends z.ZodType ? z.output<E["answer"]> : undefined;
export type BodyOf<E extends Endpoint> = Out<E["body"]>;
export type BodyInputOf<E extends Endpoint> = In<E["body"]>;
export type ParamsOf<E extends Endpoint> = Out<E["params"]>;
export type QueryOf<E extends Endpoint> = Out<E["query"]>;
export type QueryInputOf<E extends Endpoint> = In<E["query"]>;

/** The query text of an endpoint ("" or "?a=1&b=2"): members that are undefined are left out. */
export function queryOf(values: Record<string, string | number | boolean | undefined> | undefined): string {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(values ?? {})) if (value !== undefined) search.set(key, String(value));
  const q = search.toString();
  return q ? `?${q}` : "";
}

/** The path of an endpoint with its parameters filled in, each percent-encoded. */
export function pathOf(e: Endpoint, params: Record<string, string> = {}): string {
  return e.path.replace(/:([A-Za-z]+)/g, (_, name: string) => {
    const value = params[name];
    if (value === undefined) throw new Error(`${e.method} ${e.path} needs the parameter ${name}`);
    return encodeURIComponent(value);
  });
}

/**
 * C0 and C1 control characters: NUL, line breaks, tabs, escapes. They have no
 * place in a name or an id, and PostgreSQL cannot store a NUL in text at all.
 */
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f-\u009f]/;
export const hasControlCharacter = (s: string) => CONTROL_CHARACTER.test(s);
/** The text with each run of control characters turned into one space. */
export const withoutControlCharacters = (s: string) => s.replace(/[\u0000-\u001f\u007f-\u009f]+/g, " ");
export const NAME_CONTROL_MESSAGE = "A name can't contain control characters such as line breaks or tabs.";

/**
 * A name someone types (a person's, a plan's, a course's): trimmed, from `min`
 * to `max` characters, and none of them a control character. A name goes into
 * lists, headings and mail subjects, where a line break or a NUL would break
 * the line it sits on.
 */
export function nameText(max: number, min = 1) {
  return z.string().trim().min(min).max(max).refine((s) => !hasControlCharacter(s), NAME_CONTROL_MESSAGE);
}

/**
 * Free text that may run over several lines (a description), trimmed, without
 * NUL: it is stored in a text column, and PostgreSQL cannot hold a NUL in one.
 */
export function plainText(max: number) {
  return z.string().trim().max(max).refine((s) => !s.includes("\u0000"), "Text can't contain a NUL character.");
}

/** A name-like text kept exactly as sent (not trimmed, may be empty), without control characters. */
export function lineText(max: number) {
  return z.string().max(max).refine((s) => !hasControlCharacter(s), NAME_CONTROL_MESSAGE);
}

/**
 * An identifier the service reads (an id, a token, a cursor): at most `max`
 * characters, none of them a control character, on either database alike.
 */
export function idText(max: number) {
  return z.string().max(max).refine((s) => !hasControlCharacter(s), "An id can't contain control characters.");
}

/** Path parameter: a server id. */
export const idParam = idText(64).min(1);

/**
 * An e-mail address: trimmed, with an at sign somewhere after its first
 * character and before its last, as the sign-in form checks it. The service
 * keeps it as typed and compares addresses without regard to case.
 */
export const emailSchema = z
  .string()
  .trim()
  .min(3, "Enter a valid email address.")
  .max(254, "An email address has at most 254 characters.")
  .refine((s) => s.indexOf("@", 1) > 0 && s.indexOf("@", 1) < s.length - 1, "Enter a valid email address.")
  .refine((s) => !hasControlCharacter(s), "Enter a valid email address.");

/** A six-digit one-time code; spaces typed between groups are ignored. */
export const sixDigitCode = z
  .string()
  .max(20)
  .transform((s) => s.replace(/\s+/g, ""))
  .pipe(z.string().regex(/^\d{6}$/, "A code has six digits."));

/** An ISO 8601 time text. */
export const isoTime = z.string();
