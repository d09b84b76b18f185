// Built separately for the browser tests and loaded into a page next to the
// app: it exposes the bridge functions so a test can call them the way a
// screen does. Its boot lines mirror app/main.tsx. Never part of dist/.

import { accountEndpoints, authEndpoints, type Endpoint, LIVE_READY, planEndpoints } from "@quorvane/contract";
import { callEndpoint, type EndpointOptions } from "../../kit/session/api";
import { currentToken, useAuth } from "../../kit/session/auth-store";
import { startConnectivityMonitor, useConnectivity } from "../../kit/session/connectivity";
import { openLiveChannel } from "../../kit/session/live";
import { callEngineByName as callEngine, setEngineTokenGetter } from "../../kit/platform/engine";
import { saveBinaryFile, saveTextFile } from "../../kit/platform/files";
import { announceFullscreen } from "../../kit/platform/fullscreen";
import { callNative } from "../../kit/platform/native";
import { isShell, platform } from "../../kit/platform/platform";
import { bindPlanDataToAuth, currentPlanSync } from "../../kit/plans/lifecycle";
import { readLocalDefaults } from "../../kit/plans/planner-defaults";
import { usePlanStore } from "../../kit/plans/plan-store";
import { PLAN_DB_NAME } from "../../kit/plans/plan-db";
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import type { Answers } from "../../reviews/questionnaire/answers";
import { EmergencyGuidance } from "../../reviews/questionnaire/ReviewSteps";
import { triageReview } from "../../reviews/questionnaire/triage";
import { closeReview, loadReviews, openReview, setAnswers, useReviews } from "../../reviews/review-store";

setEngineTokenGetter(currentToken);

const endpoints: Record<string, Endpoint> = { ...authEndpoints, ...accountEndpoints, ...planEndpoints };

/** One endpoint of the contract by its name, through the app's own client. */
async function api(name: string, options: EndpointOptions<Endpoint> = {}): Promise<unknown> {
  const e = endpoints[name];
  if (!e) throw new Error(`no endpoint ${name}`);
  try {
    return await callEndpoint(e, options);
  } catch (err) {
    const { status, code, message } = err as { status?: number; code?: string; message: string };
    return { failed: { status, code, message } };
  }
}

/** Every record of the plan database, read without the app's own code. */
function readPlanDb(): Promise<{ plans: unknown[]; tombstones: unknown[] }> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(PLAN_DB_NAME);
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains("plans")) {
        db.close();
        resolve({ plans: [], tombstones: [] });
        return;
      }
      const tx = db.transaction(["plans", "tombstones"], "readonly");
      const plans = tx.objectStore("plans").getAll();
      const tombstones = tx.objectStore("tombstones").getAll();
      tx.oncomplete = () => {
        db.close();
        resolve({ plans: plans.result, tombstones: tombstones.result });
      };
      tx.onerror = () => reject(tx.error);
    };
  });
}

/**
 * The plan data as the frame runs it (a page without the app itself, so the
 * probe's modules are the only ones at work): bound to the authentication
 * store, with the connectivity monitor on.
 */
const plans = {
  start() {
    startConnectivityMonitor();
    bindPlanDataToAuth();
  },
  ready: () => currentPlanSync()?.ready,
  pushPending: () => currentPlanSync()?.pushPending(),
  reloadSharedPlans: () => currentPlanSync()?.reloadSharedPlans(),
  store: usePlanStore,
  auth: useAuth,
  connectivity: useConnectivity,
  readDb: readPlanDb,
  readLocalDefaults,
};

export type ProbePlans = typeof plans;


/**
 * One live channel whose events, "ready" answers and reconnects a test reads
 * back. The channel counts a reconnect only for a socket that got ready after
 * an earlier one did, so a test that drops the channel waits for its first
 * ready: the page's WebSocket is wrapped to count the service's answers.
 */
const live = { events: [] as unknown[], readies: 0, reconnects: 0 };
function isReady(data: unknown): boolean {
  try {
    return typeof data === "string" && (JSON.parse(data) as { type?: unknown } | null)?.type === LIVE_READY;
  } catch {
    return false;
  }
}
function openLive(channel: string, token: string): void {
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      // Added before the channel's own handler, so it hears each answer first.
      this.addEventListener("message", (m: MessageEvent) => {
        if (isReady(m.data)) live.readies += 1;
      });
    }
  };
  openLiveChannel(channel, { token, onEvent: (e) => live.events.push(e), onReconnect: () => (live.reconnects += 1) });
}

/**
 * The emergency guidance for these answers, drawn into the page. The probe is
 * built with a test hotline number (global-setup.ts), so this is where the
 * number's link can be seen; the app in dist/ is built without one.
 */
function showEmergency(answers: Answers): void {
  const host = document.createElement("div");
  host.className = "probe-emergency";
  document.body.append(host);
  createRoot(host).render(createElement(EmergencyGuidance, { triage: triageReview(answers) }));
}

/** The reviews' data as the review page runs it. */
const reviews = { load: loadReviews, open: openReview, close: closeReview, setAnswers, store: useReviews, showEmergency };
export type ProbeReviews = typeof reviews;

const probe = { api, openLive, live, callEngine, callNative, saveBinaryFile, saveTextFile, announceFullscreen, isShell, platform, plans, reviews };
(window as unknown as { __qvProbe: typeof probe }).__qvProbe = probe;
