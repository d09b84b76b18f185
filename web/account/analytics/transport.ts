// How analytics bodies reach the service: a POST of JSON, gzipped above a
// kilobyte where the web view can, without a referrer; or, while the page
// hides, a beacon (text/plain, the only kind a beacon sends to another
// origin without asking first).

import { ANALYTICS_GZIP_THRESHOLD } from "@quorvane/contract";

export type AnalyticsPath = "/i/e" | "/i/r";

/** "retry": try again later (no answer, or the service is busy); "refused": the service will never take it. */
export type SendResult = "sent" | "retry" | "refused";

export interface Transport {
  post(path: AnalyticsPath, body: unknown): Promise<SendResult>;
  /** False when the beacon could not be queued (too large, none in this web view). */
  beacon(path: AnalyticsPath, body: unknown): boolean;
}

async function gzip(text: string): Promise<Uint8Array> {
  const stream = new Response(text).body!.pipeThrough(new CompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

function retryable(status: number): boolean {
  return status === 408 || status === 429 || status >= 500;
}

export function httpTransport(options: { base: () => string; token: () => string | null; fetchImpl?: typeof fetch }): Transport {
  return {
    async post(path, body) {
      const text = JSON.stringify(body);
      const headers: Record<string, string> = { "Content-Type": "application/json" };
      let payload: BodyInit = text;
      if (new TextEncoder().encode(text).length > ANALYTICS_GZIP_THRESHOLD && typeof CompressionStream === "function") {
        try {
          payload = (await gzip(text)) as BodyInit;
          headers["Content-Encoding"] = "gzip";
        } catch {
          payload = text;
        }
      }
      const token = options.token();
      if (token) headers.Authorization = `Bearer ${token}`;
      try {
        const response = await (options.fetchImpl ?? fetch)(`${options.base()}${path}`, {
          method: "POST",
          headers,
          body: payload,
          referrerPolicy: "no-referrer",
          credentials: "omit",
        });
        if (response.ok) return "sent";
        return retryable(response.status) ? "retry" : "refused";
      } catch {
        return "retry";
      }
    },
    beacon(path, body) {
      if (typeof navigator === "undefined" || typeof navigator.sendBeacon !== "function") return false;
      try {
        const blob = new Blob([JSON.stringify(body)], { type: "text/plain;charset=UTF-8" });
        return navigator.sendBeacon(`${options.base()}${path}`, blob);
      } catch {
        return false;
      }
    },
  };
}
