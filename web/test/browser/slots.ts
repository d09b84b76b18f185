// What the suite's set-up starts for each worker (see global-setup.ts), and
// how Chromium is started there.

export const CHROMIUM = process.env.QV_CHROMIUM ?? "/usr/bin/chromium";
export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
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
