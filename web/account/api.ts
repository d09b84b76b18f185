// The account back end's request operation: one envelope for every answer,
// `{data}` on success and `{error: {code, message, details}}` on failure.

import { type AnswerOf, type BodyInputOf, type Endpoint, pathOf, readEnvelope } from "@quorvane/contract";
import { apiBase } from "../app/env";

export class ApiRequestError extends Error {
  readonly status: number;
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

/** Connectivity hooks: the monitor learns from every request's outcome. */
export const reachability = {
  onNetworkFailure: (): void => {},
  onReachable: (): void => {},
};

export interface RequestOptions {
  method?: string;
  body?: unknown;
  token?: string | null;
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

export async function apiRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const headers: Record<string, string> = { ...(options.headers ?? {}) };
  const init: RequestInit = { method: options.method ?? "GET", headers, signal: options.signal };
  if (options.body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(options.body);
  }
  if (options.token) headers.Authorization = `Bearer ${options.token}`;

  let response: Response;
  try {
    response = await fetch(`${apiBase()}${path}`, init);
  } catch (err) {
    if (err instanceof DOMException && err.name === "AbortError") throw err;
    reachability.onNetworkFailure();
    throw new ApiRequestError(0, "network_error", NETWORK_FAILURE_MESSAGE);
  }
  reachability.onReachable();
  if (response.status === 204) return undefined as T;

  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  const read = readEnvelope(response.status, body);
  if (!read.ok) {
    throw new ApiRequestError(
      response.status,
      read.code,
      read.message ?? `Request failed (${response.status}).`,
      read.details,
    );
  }
  return read.data as T;
}

export interface EndpointOptions<E extends Endpoint> {
  params?: Record<string, string>;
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
  const data = await apiRequest<unknown>(pathOf(e, options.params), {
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
