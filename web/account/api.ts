// The account back end's request operation: one envelope for every answer,
// `{data}` on success and `{error: {code, message, details}}` on failure.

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
  const envelope = body !== null && typeof body === "object" ? (body as Record<string, unknown>) : null;
  if (!response.ok || (envelope && envelope.error != null)) {
    const error = (envelope?.error ?? {}) as Record<string, unknown>;
    throw new ApiRequestError(
      response.status,
      typeof error.code === "string" ? error.code : "unknown",
      typeof error.message === "string" ? error.message : `Request failed (${response.status}).`,
      Array.isArray(error.details) ? error.details.filter((d): d is string => typeof d === "string") : [],
    );
  }
  return (envelope ? envelope.data : undefined) as T;
}
