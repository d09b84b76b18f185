import type { EngineArgs, EngineCommandName, EngineResult } from "@quorvane/contract";
import { apiBase } from "./env";
import { isShell } from "./platform";

type TokenGetter = () => string | null | undefined;

let tokenGetter: TokenGetter = () => null;

/** Boot installs the authentication store's current token here. */
export function setEngineTokenGetter(getter: TokenGetter): void {
  tokenGetter = getter;
}

/** An engine command that failed; `message` is what the screen shows. */
export class EngineError extends Error {
  readonly status: number | null;
  constructor(message: string, status: number | null = null) {
    super(message);
    this.name = "EngineError";
    this.status = status;
  }
}

interface EngineOptions {
  inShell?: boolean;
  base?: string;
  fetchImpl?: typeof fetch;
}

/**
 * Runs one engine command. Inside the shell it is the native command; in a
 * browser the account back end runs the same engine behind
 * POST {api base}/api/engine/{command}. The argument object is the same in
 * both settings; its type and the result's come from the shared contract.
 */
export function callEngine<C extends EngineCommandName>(
  command: C,
  args: EngineArgs<C>,
  options: EngineOptions = {},
): Promise<EngineResult<C>> {
  return callEngineByName(command, args as Record<string, unknown>, options) as Promise<EngineResult<C>>;
}

/** The same call for any command name, untyped (the test probe's road). */
export async function callEngineByName(
  command: string,
  args: Record<string, unknown> = {},
  options: EngineOptions = {},
): Promise<unknown> {
  const inShell = options.inShell ?? isShell;
  if (inShell) {
    const glue = await import("./shell-invoke");
    try {
      return await glue.invoke(command, args);
    } catch (err) {
      // The shell rejects with the command's error text.
      throw new EngineError(typeof err === "string" ? err : err instanceof Error ? err.message : String(err));
    }
  }

  const headers: Record<string, string> = { "Content-Type": "application/json" };
  const token = tokenGetter();
  if (token) headers.Authorization = `Bearer ${token}`;
  const base = options.base ?? apiBase(false);
  const doFetch = options.fetchImpl ?? fetch;
  const response = await doFetch(`${base}/api/engine/${encodeURIComponent(command)}`, {
    method: "POST",
    headers,
    body: JSON.stringify(args),
  });

  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    body = null; // no body, or not JSON: counts as none
  }
  const envelope = body !== null && typeof body === "object" ? (body as Record<string, unknown>) : null;
  if (!response.ok || (envelope && "error" in envelope && envelope.error != null)) {
    const error = envelope?.error;
    const message =
      error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string"
        ? (error as { message: string }).message
        : `Engine request failed (${response.status})`;
    throw new EngineError(message, response.status);
  }
  return envelope ? envelope.data : undefined;
}
