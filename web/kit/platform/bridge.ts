// The page side of the page <-> native bridge (src/shell/BRIDGE.md). Only the
// names of the shell's globals and their shapes live here.

export interface ShellInternals {
  invoke(cmd: string, args?: Record<string, unknown>, options?: { headers?: Record<string, string> }): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, payload: unknown): void;
  /** The account service this launch was pointed at; null or absent: none. */
  accountService?: string | null;
  metadata?: unknown;
}

export interface ShellPublic {
  invoke?: ShellInternals["invoke"];
}

export interface OsPluginInternals {
  platform?: unknown;
}

export const INTERNALS_GLOBAL = "__QUORVANE_INTERNALS__";
export const PUBLIC_GLOBAL = "__QUORVANE__";
export const OS_GLOBAL = "__QUORVANE_OS_PLUGIN_INTERNALS__";

type ShellWindow = Window & {
  [INTERNALS_GLOBAL]?: ShellInternals;
  [PUBLIC_GLOBAL]?: ShellPublic;
  [OS_GLOBAL]?: OsPluginInternals;
};

export function shellWindow(): ShellWindow | null {
  return typeof window === "undefined" ? null : (window as ShellWindow);
}

export function shellInternals(): ShellInternals | null {
  return shellWindow()?.[INTERNALS_GLOBAL] ?? null;
}
