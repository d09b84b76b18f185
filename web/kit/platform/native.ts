import type { DesktopArgs, DesktopCommandName, DesktopResult } from "@quorvane/contract";
import { shellInternals } from "./bridge";

export const NOT_IN_SHELL = "This needs the Quorvane desktop app.";

/**
 * Invokes a command of the desktop shell by name. Resolves with the command's
 * JSON result and rejects with its error text (a string). The typed roads go
 * through it: `callNative` for the desktop-only commands, `callEngine` for
 * the engine's.
 */
export function invokeShell(command: string, args?: Record<string, unknown>): Promise<unknown> {
  const internals = shellInternals();
  if (!internals) return Promise.reject(NOT_IN_SHELL);
  try {
    return internals.invoke(command, args ?? {});
  } catch (err) {
    return Promise.reject(err instanceof Error ? err.message : String(err));
  }
}

/**
 * Invokes a desktop-only command, with the argument and answer types of its
 * entry in the contract's table: splash, help, dive computers, saving files
 * and plug-in commands ("plugin:{plug-in}|{command}").
 */
export function callNative<C extends DesktopCommandName>(command: C, ...args: DesktopArgs<C>): Promise<DesktopResult<C>> {
  return invokeShell(command, args[0]) as Promise<DesktopResult<C>>;
}
