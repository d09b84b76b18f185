// What the suite's set-up starts for each worker (see global-setup.ts), and
// how Chromium is started there.

// Debian's headless shell: the same engine as the full browser without its
// windowing and profile layers, which had the suite spend about twice the CPU
// time. QV_CHROMIUM=/usr/bin/chromium runs the suite in the full browser.
export const CHROMIUM = process.env.QV_CHROMIUM ?? "/usr/bin/chromium-headless-shell";
export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // The headless shell hints glyphs fully unless told; the full browser takes
  // fontconfig's slight hinting, which the goldens were drawn with.
  "--font-render-hinting=slight",
];

export interface WorkerSlot {
  serviceUrl: string;
  browserEndpoint: string;
}

declare module "vitest" {
  export interface ProvidedContext {
    qvWorkerSlots: WorkerSlot[];
  }
}
