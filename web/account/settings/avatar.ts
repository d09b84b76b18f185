// Profile pictures: a chosen image cropped to its centred square, scaled to
// 256 × 256 and encoded for upload; and the picture shown from `avatarUrl`.

import { useEffect, useState } from "react";
import { apiBase } from "../../kit/platform/env";
import { apiBlob } from "../../kit/session/api";
import { useAuth } from "../../kit/session/auth-store";
import { AVATAR_UNREADABLE_TEXT } from "./texts";

export const AVATAR_SIDE = 256;
export const AVATAR_QUALITY = 0.85;

export class AvatarImageError extends Error {}

function encode(canvas: HTMLCanvasElement, type: string): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, AVATAR_QUALITY));
}

/** The square of a w × h image that is kept: its centred largest square. */
export function centredSquare(width: number, height: number): { x: number; y: number; side: number } {
  const side = Math.min(width, height);
  return { x: (width - side) / 2, y: (height - side) / 2, side };
}

/**
 * The picture as it is uploaded: WebP, or JPEG where the engine cannot
 * encode WebP (WebKit answers a PNG then, not nothing).
 */
export async function prepareAvatar(file: Blob): Promise<Blob> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new AvatarImageError(AVATAR_UNREADABLE_TEXT);
  }
  try {
    const canvas = document.createElement("canvas");
    canvas.width = AVATAR_SIDE;
    canvas.height = AVATAR_SIDE;
    const context = canvas.getContext("2d");
    if (!context) throw new AvatarImageError(AVATAR_UNREADABLE_TEXT);
    const { x, y, side } = centredSquare(bitmap.width, bitmap.height);
    context.imageSmoothingQuality = "high";
    context.drawImage(bitmap, x, y, side, side, 0, 0, AVATAR_SIDE, AVATAR_SIDE);
    const webp = await encode(canvas, "image/webp");
    if (webp && webp.type === "image/webp") return webp;
    const jpeg = await encode(canvas, "image/jpeg");
    if (!jpeg) throw new AvatarImageError(AVATAR_UNREADABLE_TEXT);
    return jpeg;
  } finally {
    bitmap.close();
  }
}

/**
 * Where a picture is read from: the service path when `avatarUrl` is
 * relative or on the service's own origin (read with the bearer token), else
 * the outside address, read without credentials so the token never leaves
 * for another host.
 */
export function avatarSource(avatarUrl: string, base: string = apiBase(), pageOrigin: string = location.origin): { path: string } | { url: string } {
  const serviceOrigin = new URL(base || pageOrigin, pageOrigin).origin;
  let resolved: URL;
  try {
    resolved = new URL(avatarUrl, base ? `${base}/` : pageOrigin);
  } catch {
    return { url: avatarUrl };
  }
  if (resolved.origin === serviceOrigin) return { path: `${resolved.pathname}${resolved.search}` };
  return { url: resolved.toString() };
}

async function fetchAvatar(avatarUrl: string, token: string | null, signal: AbortSignal): Promise<Blob> {
  const source = avatarSource(avatarUrl);
  if ("path" in source) return apiBlob(source.path, { token, signal });
  const response = await fetch(source.url, { credentials: "omit", signal });
  if (!response.ok) throw new Error(`picture answered ${response.status}`);
  return response.blob();
}

/** An object URL of the user's picture, or null while there is none (or it failed). */
export function useAvatarImage(avatarUrl: string | null | undefined): string | null {
  const token = useAuth((s) => s.token);
  const [image, setImage] = useState<string | null>(null);
  useEffect(() => {
    setImage(null);
    if (!avatarUrl) return;
    const abort = new AbortController();
    let objectUrl: string | null = null;
    fetchAvatar(avatarUrl, token, abort.signal)
      .then((blob) => {
        if (abort.signal.aborted) return;
        objectUrl = URL.createObjectURL(blob);
        setImage(objectUrl);
      })
      .catch(() => {
        // the initials stay
      });
    return () => {
      abort.abort();
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [avatarUrl, token]);
  return image;
}
