import { callNative } from "./native";
import { isShell } from "./platform";

const SLICE = 32_768;

/**
 * Base64 of raw bytes. The bytes become characters in slices, so a large file
 * never passes a huge argument list to String.fromCharCode.
 */
export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += SLICE) {
    parts.push(String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + SLICE))));
  }
  return btoa(parts.join(""));
}

/**
 * How long a download's object URL stays alive after the click. Revoking it
 * in the same task as the click can cancel the download before the browser
 * has read the blob.
 */
export const DOWNLOAD_URL_LIFETIME_MS = 10_000;

function offerDownload(defaultName: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = defaultName;
  link.rel = "noopener";
  link.style.display = "none";
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    window.setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
  }
}

interface SaveOptions {
  inShell?: boolean;
}

/**
 * Saves text through the native save dialog (true when saved, false when the
 * dialog was cancelled), or as a download in a browser (always true).
 */
export async function saveTextFile(defaultName: string, text: string, options: SaveOptions = {}): Promise<boolean> {
  if (options.inShell ?? isShell) {
    return callNative("save_text_file", { defaultName, contents: text });
  }
  offerDownload(defaultName, new Blob([text], { type: "text/plain" }));
  return true;
}

/**
 * Saves bytes through the native save dialog (true when saved, false when the
 * dialog was cancelled), or as a download in a browser (always true).
 */
export async function saveBinaryFile(
  defaultName: string,
  bytes: Uint8Array,
  mimeType: string,
  options: SaveOptions = {},
): Promise<boolean> {
  if (options.inShell ?? isShell) {
    return callNative("save_binary_file", { defaultName, contentsBase64: bytesToBase64(bytes) });
  }
  offerDownload(defaultName, new Blob([bytes as BlobPart], { type: mimeType }));
  return true;
}
