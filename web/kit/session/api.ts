// The account back end's request operation: one envelope for every answer,
// `{data}` on success and `{error: {code, message, details}}` on failure, and
// one error type, `ApiRequestError`, for every way a request can fail. Every
// outcome is reported to the connectivity monitor: a network failure marks
// the app offline, any answer marks the back end reachable.
//
// The bearer token travels only in the Authorization header; it is never put
// into a message, a log line or an error.

import { type AnswerOf, type BodyInputOf, type Endpoint, pathOf, type QueryInputOf, queryOf, readEnvelope } from "@quorvane/contract";
import { apiBase } from "../platform/env";

export class ApiRequestError extends Error {
  /** HTTP status; 0 when the back end could not be reached. */
  readonly status: number;
  /** The back end's error code, "unknown" when it sent none, "network_error" when unreachable. */
  readonly code: string;
  readonly details: string[];
  constructor(status: number, code: string, message: string, details: string[] = []) {
    super(message);
    this.name = "ApiRequestError";
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

export const NETWORK_FAILURE_MESSAGE = "Could not reach the Quorvane service.";

/** True for an error that means the back end was not reached at all. */
export function isNetworkFailure(err: unknown): boolean {
  if (err instanceof TypeError) return true;
  if (err instanceof ApiRequestError) return err.code === "network_error" || err.status === 0;
  if (err && typeof err === "object") {
    const e = err as { code?: unknown; status?: unknown };
    return e.code === "network_error" || e.status === 0;
  }
  return false;
}

function isAbort(err: unknown): boolean {
  return (err instanceof DOMException || err instanceof Error) && err.name === "AbortError";
}

/**
 * Connectivity hooks: the monitor installs these and learns from every
 * request's outcome. An answer carries when its request left
 * (`performance.now()`), so the monitor can tell an answer that was already on
 * its way when the device lost its network from one that came through since.
 */
export const reachability = {
  onNetworkFailure: (): void => {},
  onReachable: (_sentAt: number): void => {},
};

export interface RequestOptions {
  method?: string;
  /** Sent as JSON. */
  body?: unknown;
  token?: string | null;
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

function authHeaders(token: string | null | undefined, extra: Record<string, string> | undefined): Record<string, string> {
  const headers: Record<string, string> = { ...(extra ?? {}) };
  if (token) headers.Authorization = `Bearer ${token}`;
  return headers;
}

/** Sends one request; a network failure (not an abort) becomes the status-0 error. */
async function send(path: string, init: RequestInit): Promise<Response> {
  const sentAt = performance.now();
  let response: Response;
  try {
    response = await fetch(`${apiBase()}${path}`, init);
  } catch (err) {
    if (isAbort(err)) throw err;
    reachability.onNetworkFailure();
    throw new ApiRequestError(0, "network_error", NETWORK_FAILURE_MESSAGE);
  }
  reachability.onReachable(sentAt);
  return response;
}

async function readBody(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return null; // no body, or not JSON: counts as none
  }
}

/** The answer's `data`, or the failure it describes. */
function dataOrFail(status: number, body: unknown): unknown {
  const read = readEnvelope(status, body);
  if (!read.ok) throw new ApiRequestError(status, read.code, read.message ?? `Request failed (${status}).`, read.details);
  return read.data;
}

/** A JSON request: the answer's `data`, or nothing for 204. */
export async function apiRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const headers = authHeaders(options.token, options.headers);
  const init: RequestInit = { method: options.method ?? "GET", headers, signal: options.signal };
  if (options.body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(options.body);
  }
  const response = await send(path, init);
  if (response.status === 204) return undefined as T;
  return dataOrFail(response.status, await readBody(response)) as T;
}

/** A raw upload: PUT of the bytes as they are; the answer's `data`, or nothing for 204. */
export async function apiUpload<T = unknown>(
  path: string,
  bytes: Blob | ArrayBuffer | Uint8Array,
  options: { token?: string | null; contentType?: string; signal?: AbortSignal } = {},
): Promise<T> {
  const headers = authHeaders(options.token, options.contentType ? { "Content-Type": options.contentType } : undefined);
  const response = await send(path, { method: "PUT", headers, body: bytes as BodyInit, signal: options.signal });
  if (response.status === 204) return undefined as T;
  return dataOrFail(response.status, await readBody(response)) as T;
}

/** A download: GET with the bearer token, the body as a blob. Failures follow the envelope's rules. */
export async function apiBlob(path: string, options: { token?: string | null; signal?: AbortSignal } = {}): Promise<Blob> {
  const response = await send(path, { method: "GET", headers: authHeaders(options.token, undefined), signal: options.signal });
  if (!response.ok) dataOrFail(response.status, await readBody(response));
  return response.blob();
}

export interface EndpointOptions<E extends Endpoint> {
  params?: Record<string, string>;
  query?: QueryInputOf<E>;
  body?: BodyInputOf<E>;
  token?: string | null;
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

/**
 * One endpoint of the contract: the path built from its parameters, the
 * answer parsed with the endpoint's schema. An answer that does not match
 * fails as "invalid_answer", so a drifting service shows at once.
 */
export async function callEndpoint<E extends Endpoint>(e: E, options: EndpointOptions<E> = {}): Promise<AnswerOf<E>> {
  const query = queryOf(options.query as Record<string, string | number | boolean | undefined> | undefined);
  const data = await apiRequest<unknown>(pathOf(e, options.params) + query, {
    method: e.method,
    body: options.body,
    token: options.token,
    headers: options.headers,
    signal: options.signal,
  });
  if (e.answer === null) return undefined as AnswerOf<E>;
  const parsed = e.answer.safeParse(data);
  if (!parsed.success) {
    throw new ApiRequestError(200, "invalid_answer", "The Quorvane service answered something this app does not understand.");
  }
  return parsed.data as AnswerOf<E>;
}
