import { INTERNALS_GLOBAL, OS_GLOBAL, PUBLIC_GLOBAL, shellWindow } from "./bridge";

export type Platform = "ios" | "android" | "macos" | "windows" | "linux" | "web";

const knownPlatforms: ReadonlySet<string> = new Set(["ios", "android", "macos", "windows", "linux"]);

/** True inside the desktop shell: the shell's globals are the only sign of it. */
export function detectShell(): boolean {
  const w = shellWindow();
  if (!w) return false;
  return INTERNALS_GLOBAL in w || PUBLIC_GLOBAL in w;
}

export const isShell: boolean = detectShell();

/** The platform as the shell's OS plug-in reports it; "web" in a browser. */
export function readPlatform(inShell: boolean = detectShell()): Platform {
  if (!inShell) return "web";
  try {
    // A missing OS object is a failed read, not an unknown platform.
    const value = (shellWindow()![OS_GLOBAL] as { platform?: unknown }).platform;
    if (typeof value === "string" && knownPlatforms.has(value)) return value as Platform;
    // A shell on an unfamiliar system still is a desktop shell.
    return "linux";
  } catch {
    return "web";
  }
}

export const platform: Platform = readPlatform(isShell);
