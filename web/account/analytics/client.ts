// The page's own analytics library: events queued and sent every 10 s in
// batches of at most 25 (by beacon when the page hides), a session that
// ends after 30 idle minutes or a day, page views and clicks, unsent
// batches kept for later, and the session-replay recorder loaded only once
// the rest runs. "quorvane.analytics.optOut" set to "true" stops
// all of it: nothing is queued, recorded or sent while it is set.

import {
  ANALYTICS_BATCH_SIZE,
  type AnalyticsContext,
  type AnalyticsEvent,
  type AnalyticsEventType,
  type DeviceClass,
} from "@quorvane/contract";
import { readKey, writeKey } from "../../kit/platform/storage";
import type { PendingBatch, PendingStore } from "./pending";
import type { Transport } from "./transport";

export const LIBRARY = { name: "quorvane-analytics", version: "1.0.0" } as const;

export const analyticsKeys = {
  anonymousId: "quorvane.analytics.anonymousId",
  optOut: "quorvane.analytics.optOut",
  /** Session storage. */
  session: "quorvane.analytics.session",
  /** Session storage. */
  replaySeq: "quorvane.analytics.replay.seq",
} as const;

export const ANONYMOUS_ID_COOKIE = "qv_aid";
export const FLUSH_INTERVAL_MS = 10_000;
export const SESSION_IDLE_MS = 30 * 60_000;
export const SESSION_MAX_MS = 24 * 60 * 60_000;
/** While the page hides, this many queued events go by beacon; the rest wait for later. */
export const BEACON_EVENT_LIMIT = 40;
export const PENDING_LIMIT = 10;
export const MAX_RETRIES = 5;

export function analyticsOptedOut(): boolean {
  return readKey(analyticsKeys.optOut) === "true";
}

// ---- Identity and session -------------------------------------------------

function newId(): string {
  return crypto.randomUUID();
}

function cookie(name: string): string | null {
  try {
    for (const part of document.cookie.split(";")) {
      const eq = part.indexOf("=");
      if (eq > 0 && part.slice(0, eq).trim() === name) return decodeURIComponent(part.slice(eq + 1).trim()) || null;
    }
  } catch {
    // no cookies here
  }
  return null;
}

export function anonymousId(): string {
  const known = cookie(ANONYMOUS_ID_COOKIE) ?? readKey(analyticsKeys.anonymousId);
  if (known && known.length <= 64) return known;
  const id = newId();
  writeKey(analyticsKeys.anonymousId, id);
  return id;
}

interface Session {
  id: string;
  startedAt: number;
  lastActivityAt: number;
  seq: number;
}

function readSession(): Session | null {
  try {
    const value = JSON.parse(readKey(analyticsKeys.session, "session") ?? "null") as Partial<Session> | null;
    if (!value || typeof value.id !== "string" || !value.id || value.id.length > 64) return null;
    const { startedAt, lastActivityAt, seq } = value;
    if (![startedAt, lastActivityAt, seq].every((n) => typeof n === "number" && Number.isFinite(n) && n >= 0)) return null;
    return value as Session;
  } catch {
    return null;
  }
}

/**
 * The session at `now`: the stored one while it is alive, else a new one.
 * An event (`activity`) counts as activity and takes the next position.
 */
export function sessionAt(now: number, activity: boolean): { id: string; seq: number } {
  let session = readSession();
  if (!session || now - session.lastActivityAt > SESSION_IDLE_MS || now - session.startedAt > SESSION_MAX_MS || now < session.startedAt) {
    session = { id: newId(), startedAt: now, lastActivityAt: now, seq: 0 };
  }
  const seq = session.seq;
  if (activity) session = { ...session, lastActivityAt: now, seq: seq + 1 };
  writeKey(analyticsKeys.session, JSON.stringify(session), "session");
  return { id: session.id, seq };
}

/** The next replay chunk's position in `sessionId`'s recording. */
export function nextReplaySeq(sessionId: string): number {
  let seq = 0;
  try {
    const stored = JSON.parse(readKey(analyticsKeys.replaySeq, "session") ?? "null") as { sessionId?: unknown; seq?: unknown } | null;
    if (stored && stored.sessionId === sessionId && typeof stored.seq === "number" && Number.isInteger(stored.seq) && stored.seq >= 0) seq = stored.seq;
  } catch {
    seq = 0;
  }
  writeKey(analyticsKeys.replaySeq, JSON.stringify({ sessionId, seq: seq + 1 }), "session");
  return seq;
}

// ---- What every event carries --------------------------------------------

export function deviceClass(width: number): DeviceClass {
  if (width < 640) return "mobile";
  if (width < 1024) return "tablet";
  return "desktop";
}

const hundreds = (n: number) => Math.max(0, Math.floor((Number.isFinite(n) ? n : 0) / 100) * 100);

export function campaignOf(search: string): Record<string, string> {
  const campaign: Record<string, string> = {};
  for (const [key, value] of new URLSearchParams(search)) {
    if (Object.keys(campaign).length >= 10) break;
    if ((key.startsWith("utm_") && key.length <= 40) || key === "ref") campaign[key] = value.slice(0, 200);
  }
  return campaign;
}

export interface AppIdentity {
  name: string;
  version: string;
  platform: string;
}

export function pageContext(app: AppIdentity): AnalyticsContext {
  let timeZone = "";
  try {
    timeZone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";
  } catch {
    timeZone = "";
  }
  return {
    library: { ...LIBRARY },
    app: { name: app.name, version: app.version },
    platform: app.platform,
    device: deviceClass(window.innerWidth),
    screen: { width: hundreds(window.screen?.width ?? 0), height: hundreds(window.screen?.height ?? 0) },
    viewport: { width: hundreds(window.innerWidth), height: hundreds(window.innerHeight) },
    timeZone: timeZone.slice(0, 64),
    page: { path: location.pathname.slice(0, 2048), title: document.title.slice(0, 255) },
    campaign: campaignOf(location.search),
  };
}

// ---- Clicks ---------------------------------------------------------------

const CLICKABLE =
  "a[href], button, input[type='button'], input[type='submit'], [role='button'], [role='link'], [role='menuitem'], [role='tab'], [data-analytics-id], [data-testid]";

/** What a click is called: its analytics id, its test id, or its label; null for a click on nothing named. */
export function clickName(target: EventTarget | null): string | null {
  if (!(target instanceof Element)) return null;
  const element = target.closest(CLICKABLE);
  if (!element || element.closest("[data-analytics-ignore]")) return null;
  const label =
    element.getAttribute("data-analytics-id") ||
    element.getAttribute("data-testid") ||
    element.getAttribute("aria-label") ||
    (element instanceof HTMLInputElement ? element.value : element.textContent) ||
    "";
  const name = label.replace(/\s+/g, " ").trim().slice(0, 100);
  return name || null;
}

// ---- The client -----------------------------------------------------------

function batches<T>(items: T[]): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += ANALYTICS_BATCH_SIZE) out.push(items.slice(i, i + ANALYTICS_BATCH_SIZE));
  return out;
}

/** The session recorder, once loaded (replay.ts). */
export interface ReplayRecorder {
  /** Sends what was recorded since the last chunk; by beacon while the page hides. */
  flush(by: "post" | "beacon"): void;
  stop(): void;
}

export interface AnalyticsOptions {
  app: AppIdentity;
  transport: Transport;
  pending: PendingStore;
  userId: () => string | null;
  /** Loads and starts the session recorder; none when absent. */
  replay?: () => Promise<ReplayRecorder>;
  now?: () => number;
}

export class AnalyticsClient {
  private queue: AnalyticsEvent[] = [];
  private started = false;
  private stops: Array<() => void> = [];
  private recorder: ReplayRecorder | null = null;
  private retrying: Promise<void> | null = null;
  // Every read-modify-write of the pending list runs in turn.
  private pendingTurn: Promise<unknown> = Promise.resolve();

  constructor(private readonly o: AnalyticsOptions) {}

  private now(): number {
    return (this.o.now ?? Date.now)();
  }

  /** Starts sending, listening for clicks and recording; nothing when opted out. */
  start(): void {
    if (this.started || analyticsOptedOut()) return;
    this.started = true;
    const interval = setInterval(() => void this.flush(), FLUSH_INTERVAL_MS);
    const onVisibility = () => {
      if (document.visibilityState === "hidden") this.flushOnHide();
      else void this.retryPending();
    };
    const onOnline = () => void this.retryPending();
    const onClick = (event: MouseEvent) => {
      const name = clickName(event.target);
      if (name) this.enqueue("click", name, { element: (event.target as Element).tagName.toLowerCase() });
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("online", onOnline);
    document.addEventListener("click", onClick, true);
    this.stops.push(
      () => clearInterval(interval),
      () => document.removeEventListener("visibilitychange", onVisibility),
      () => window.removeEventListener("online", onOnline),
      () => document.removeEventListener("click", onClick, true),
    );
    void this.retryPending();
    if (this.o.replay) {
      void this.o
        .replay()
        .then((recorder) => {
          if (this.started && !analyticsOptedOut()) this.recorder = recorder;
          else recorder.stop();
        })
        .catch((err: unknown) => console.warn("[analytics] session replay unavailable", err));
    }
  }

  stop(): void {
    this.started = false;
    for (const stop of this.stops.splice(0)) stop();
    this.recorder?.stop();
    this.recorder = null;
    this.queue = [];
  }

  page(path: string): void {
    this.enqueue("page", path, { path });
  }

  track(name: string, properties: Record<string, unknown> = {}): void {
    this.enqueue("track", name, properties);
  }

  private enqueue(type: AnalyticsEventType, name: string, properties: Record<string, unknown>): void {
    if (!this.started || analyticsOptedOut()) return;
    const now = this.now();
    const session = sessionAt(now, true);
    this.queue.push({
      id: newId(),
      type,
      name: name.slice(0, 200),
      timestamp: new Date(now).toISOString(),
      anonymousId: anonymousId(),
      userId: this.o.userId(),
      sessionId: session.id,
      seq: session.seq,
      properties,
      context: pageContext(this.o.app),
    });
  }

  /** Sends everything queued, in batches, and the recorder's latest chunk. */
  async flush(): Promise<void> {
    this.recorder?.flush("post");
    await Promise.all(batches(this.queue.splice(0)).map((batch) => this.send(batch)));
  }

  private async send(events: AnalyticsEvent[]): Promise<void> {
    if (analyticsOptedOut()) return;
    const result = await this.o.transport.post("/i/e", { sentAt: new Date(this.now()).toISOString(), events });
    if (result === "retry") await this.keep([{ id: newId(), events, retries: 0 }]);
  }

  /** The page hides and may never come back: beacons for the first events, the rest kept. */
  private flushOnHide(): void {
    this.recorder?.flush("beacon");
    const events = this.queue.splice(0);
    if (events.length === 0 || analyticsOptedOut()) return;
    const unsent: AnalyticsEvent[][] = [];
    for (const batch of batches(events.slice(0, BEACON_EVENT_LIMIT))) {
      if (!this.o.transport.beacon("/i/e", { sentAt: new Date(this.now()).toISOString(), events: batch })) unsent.push(batch);
    }
    unsent.push(...batches(events.slice(BEACON_EVENT_LIMIT)));
    if (unsent.length > 0) void this.keep(unsent.map((batch) => ({ id: newId(), events: batch, retries: 0 })));
  }

  private inTurn<T>(work: () => Promise<T>): Promise<T> {
    const turn = this.pendingTurn.then(work, work);
    this.pendingTurn = turn.catch(() => {});
    return turn;
  }

  /** Adds batches to the kept ones; only the newest ten are kept. */
  private keep(entries: PendingBatch[]): Promise<void> {
    return this.inTurn(async () => {
      const kept = [...(await this.o.pending.load()), ...entries];
      await this.o.pending.save(kept.slice(-PENDING_LIMIT));
    });
  }

  /** Tries the kept batches again; each gets five more tries at most. */
  retryPending(): Promise<void> {
    if (!this.started || analyticsOptedOut()) return Promise.resolve();
    this.retrying ??= this.inTurn(async () => {
      const kept = await this.o.pending.load();
      if (kept.length === 0) return;
      const left: PendingBatch[] = [];
      for (const batch of kept) {
        if (analyticsOptedOut()) return;
        const result = await this.o.transport.post("/i/e", { sentAt: new Date(this.now()).toISOString(), events: batch.events });
        const retries = batch.retries + 1;
        if (result === "retry" && retries < MAX_RETRIES) left.push({ ...batch, retries });
      }
      await this.o.pending.save(left);
    }).finally(() => {
      this.retrying = null;
    });
    return this.retrying;
  }
}
