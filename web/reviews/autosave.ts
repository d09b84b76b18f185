// Saving a review's answers as the diver edits them: one save 1.2 s after the
// last edit when the answers differ from what was saved last, one save at a
// time (an edit during a save sends again afterwards), held while offline and
// sent when the connection returns, and refused when it would wipe most of
// what was stored (a review opened before its saved answers arrived would
// otherwise overwrite them with an almost empty set).

import type { Answers, ReviewAnswer } from "./questionnaire";

export type { Answers };

export const AUTOSAVE_DELAY_MS = 1200;
export const REFUSED_LOG = "[post-dive] refused an autosave that would drop most stored answers";

export type SaveState =
  | { kind: "idle" }
  | { kind: "saving" }
  | { kind: "saved"; at: number }
  | { kind: "failed" }
  | { kind: "refused" }
  | { kind: "offline" }
  | { kind: "signedOut" }
  | { kind: "notLoaded" };

const pad = (n: number) => String(n).padStart(2, "0");

/** The line the review shows about saving; "" while nothing happened. */
export function saveStateText(state: SaveState): string {
  switch (state.kind) {
    case "idle":
      return "";
    case "saving":
      return "Saving…";
    case "saved": {
      const d = new Date(state.at);
      return `Saved ${pad(d.getHours())}:${pad(d.getMinutes())}`;
    }
    case "failed":
    case "refused":
      return "Not saved";
    case "offline":
      return "Not saved - offline";
    case "signedOut":
      return "Sign in to save";
    case "notLoaded":
      return "Saved answers not loaded, not saving yet";
  }
}

/** Whether the state offers "Retry". */
export const offersRetry = (state: SaveState): boolean => state.kind === "failed" || state.kind === "refused";

const answered = (a: ReviewAnswer | null | undefined): boolean => a != null && a.value !== null;

function sorted(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sorted);
  if (value && typeof value === "object") {
    return Object.fromEntries(
      Object.keys(value)
        .sort()
        .map((k) => [k, sorted((value as Record<string, unknown>)[k])]),
    );
  }
  return value;
}

/** The same answers, whatever order their keys came in. */
export const sameAnswers = (a: Answers, b: Answers): boolean => JSON.stringify(sorted(a)) === JSON.stringify(sorted(b));

/** A save that clears at least two stored answers and keeps fewer than half of them. */
export function dropsMostAnswers(stored: Answers, next: Answers): boolean {
  const keys = Object.keys(stored).filter((k) => answered(stored[k]));
  const cleared = keys.filter((k) => !answered(next[k])).length;
  return cleared >= 2 && keys.length - cleared < keys.length / 2;
}

export interface AutosaveDeps {
  /** Posts the answers; rejects when the save failed. */
  send(answers: Answers): Promise<void>;
  /** Whether a save may run now; otherwise the state it shows instead. */
  blocked(): "signedOut" | "notLoaded" | null;
  isOnline(): boolean;
  isNetworkFailure(err: unknown): boolean;
  onState(state: SaveState): void;
  log?(message: string): void;
  now?(): number;
}

export interface Autosave {
  /** The diver changed the answers. */
  edit(answers: Answers): void;
  /** "Retry": saves now; a refused save is sent as the diver's own choice. */
  retry(): void;
  /** The saved answers arrived after the review opened: they are what is stored. */
  setStored(answers: Answers): void;
  dispose(): void;
}

export function createAutosave(stored: Answers, deps: AutosaveDeps): Autosave {
  let lastSaved = stored;
  let current = stored;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let saving = false;
  let again = false;
  let disposed = false;
  let waitingOnline = false;
  const now = deps.now ?? Date.now;

  const setState = (state: SaveState) => {
    if (!disposed) deps.onState(state);
  };

  const onOnline = () => {
    waitingOnline = false;
    window.removeEventListener("online", onOnline);
    void save(false);
  };
  const holdUntilOnline = () => {
    setState({ kind: "offline" });
    if (waitingOnline) return;
    waitingOnline = true;
    window.addEventListener("online", onOnline);
  };

  async function save(force: boolean): Promise<void> {
    if (disposed) return;
    if (saving) {
      again = true;
      return;
    }
    const answers = current;
    if (sameAnswers(answers, lastSaved)) return;
    const blocked = deps.blocked();
    if (blocked) return setState({ kind: blocked });
    if (!force && dropsMostAnswers(lastSaved, answers)) {
      (deps.log ?? console.warn)(REFUSED_LOG);
      return setState({ kind: "refused" });
    }
    if (!deps.isOnline()) return holdUntilOnline();
    saving = true;
    setState({ kind: "saving" });
    try {
      await deps.send(answers);
      lastSaved = answers;
      setState({ kind: "saved", at: now() });
    } catch (err) {
      if (deps.isNetworkFailure(err)) holdUntilOnline();
      else setState({ kind: "failed" });
      again = false;
    } finally {
      saving = false;
    }
    if (again) {
      again = false;
      await save(false);
    }
  }

  return {
    edit(answers) {
      current = answers;
      clearTimeout(timer);
      timer = setTimeout(() => void save(false), AUTOSAVE_DELAY_MS);
    },
    retry() {
      clearTimeout(timer);
      void save(true);
    },
    setStored(answers) {
      lastSaved = answers;
    },
    dispose() {
      disposed = true;
      clearTimeout(timer);
      window.removeEventListener("online", onOnline);
    },
  };
}
