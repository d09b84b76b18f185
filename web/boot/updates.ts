// The in-app update: one check per page load inside the desktop shell, the
// offer on the update screen, the download with its progress, and the
// restart into the new version. A failed check only goes to the console; a
// failed install tells the user that nothing changed.

import { create } from "zustand";
import { platform as currentPlatform, type Platform } from "../kit/platform/platform";

export type UpdatePhase = "idle" | "available" | "downloading" | "installing" | "error";

export interface UpdateOffer {
  version: string;
  /** Release notes in Markdown; "" when the update has none. */
  notes: string;
}

export const INSTALL_FAILED_TEXT = "The update could not be installed. Nothing was changed - the app will try again next launch.";

export interface UpdateState {
  phase: UpdatePhase;
  offer: UpdateOffer | null;
  receivedBytes: number;
  /** Null until the download says how long it is (and when it never does). */
  totalBytes: number | null;
  error: string | null;
  /** The shell's handle of the offered update; one per page, dropped on failure. */
  handle: number | null;
}

const initial: UpdateState = { phase: "idle", offer: null, receivedBytes: 0, totalBytes: null, error: null, handle: null };

export const useUpdate = create<UpdateState>(() => initial);

const DESKTOP_PLATFORMS: ReadonlySet<Platform> = new Set(["macos", "windows", "linux"]);

let checked = false;

/** Asks the shell once per page load whether a newer version is offered. */
export async function checkForUpdate(on: Platform = currentPlatform): Promise<void> {
  if (checked || !DESKTOP_PLATFORMS.has(on)) return;
  checked = true;
  try {
    const glue = await import("./updater-glue");
    const update = await glue.checkForUpdate();
    if (!update) return;
    useUpdate.setState({
      phase: "available",
      offer: { version: update.version, notes: typeof update.body === "string" ? update.body : "" },
      receivedBytes: 0,
      totalBytes: null,
      error: null,
      handle: update.rid,
    });
  } catch (err) {
    console.error("[update] check failed", err);
  }
}

function releaseHandle(): void {
  const { handle } = useUpdate.getState();
  if (handle === null) return;
  useUpdate.setState({ handle: null });
  void import("./updater-glue").then((glue) => glue.releaseUpdate(handle)).catch(() => {});
}

/** "Install now": download with progress, install, restart. */
export async function installUpdate(): Promise<void> {
  const { phase, handle } = useUpdate.getState();
  if (phase !== "available" || handle === null) return;
  useUpdate.setState({ phase: "downloading", receivedBytes: 0, totalBytes: null });
  try {
    const glue = await import("./updater-glue");
    await glue.downloadAndInstall(handle, (message) => {
      switch (message.event) {
        case "Started": {
          const length = message.data?.contentLength;
          useUpdate.setState({ totalBytes: typeof length === "number" && length > 0 ? length : null });
          break;
        }
        case "Progress":
          useUpdate.setState((s) => ({ receivedBytes: s.receivedBytes + (message.data?.chunkLength ?? 0) }));
          break;
        case "Finished":
          useUpdate.setState({ phase: "installing" });
          break;
      }
    });
    await glue.restartApp();
  } catch (err) {
    console.error("[update] install failed", err);
    releaseHandle();
    useUpdate.setState({ phase: "error", error: INSTALL_FAILED_TEXT });
  }
}

/**
 * "Not now", "Back to the app" and Escape: back to the app. The offer stays
 * until the next check, the shell's handle is released. A running download
 * or installation cannot be left.
 */
export function dismissUpdate(): void {
  const { phase } = useUpdate.getState();
  if (phase === "downloading" || phase === "installing" || phase === "idle") return;
  releaseHandle();
  useUpdate.setState({ phase: "idle" });
}

const MB = 1_000_000;

/** The status line under the progress bar. */
export function progressText(state: Pick<UpdateState, "phase" | "receivedBytes" | "totalBytes">): string {
  if (state.phase === "installing") return "Installing · Restarts by itself";
  if (state.totalBytes === null) return "Downloading";
  return `Downloading · ${(state.receivedBytes / MB).toFixed(1)} / ${(state.totalBytes / MB).toFixed(1)} MB`;
}

/** The bar's fraction, or null for the indeterminate sweep. */
export function progressFraction(state: Pick<UpdateState, "phase" | "receivedBytes" | "totalBytes">): number | null {
  if (state.phase !== "downloading" || state.totalBytes === null) return null;
  return Math.min(1, state.receivedBytes / state.totalBytes);
}
