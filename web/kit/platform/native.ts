import { shellInternals } from "./bridge";

export const NOT_IN_SHELL = "This needs the Quorvane desktop app.";

/**
 * Invokes a native command of the desktop shell. Resolves with the command's
 * JSON result and rejects with its error text (a string). Only for features
 * that exist inside the shell: splash, help, dive computers, saving files and
 * plug-in commands ("plugin:{plug-in}|{command}").
 */
export function callNative<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const internals = shellInternals();
  if (!internals) return Promise.reject(NOT_IN_SHELL);
  try {
    return internals.invoke(command, args ?? {}) as Promise<T>;
  } catch (err) {
    return Promise.reject(err instanceof Error ? err.message : String(err));
  }
}
