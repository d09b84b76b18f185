// The updater, resource and process commands of the shell (src/shell/BRIDGE.md),
// loaded on demand by the update check so a browser never downloads them.

import type { UpdateMetadata } from "@quorvane/contract";
import { callNative } from "../kit/platform/native";
import { openChannel } from "../kit/platform/shell-events";

export type { UpdateMetadata };

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export function checkForUpdate(): Promise<UpdateMetadata | null> {
  return callNative("plugin:updater|check");
}

/** Downloads and installs the update; `onEvent` sees its progress until the call answers. */
export async function downloadAndInstall(rid: number, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const channel = openChannel<DownloadEvent>(onEvent);
  try {
    await callNative("plugin:updater|download_and_install", { rid, onEvent: channel.arg });
  } finally {
    channel.close();
  }
}

/** Releases the update the shell holds for the page. */
export function releaseUpdate(rid: number): Promise<unknown> {
  return callNative("plugin:resources|close", { rid });
}

/** Starts the installed version; the running page ends with it. */
export function restartApp(): Promise<unknown> {
  return callNative("plugin:process|restart");
}
