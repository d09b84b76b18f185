import type { ReviewCandidate, SavedReview } from "@quorvane/contract";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type Answers, AUTOSAVE_DELAY_MS, createAutosave, dropsMostAnswers, REFUSED_LOG, sameAnswers, type SaveState, saveStateText } from "../../reviews/autosave";
import { firstToOpen, groupReviews, plannedEpoch, reviewItem, sameDive } from "../../reviews/review-list";
import { startingAnswers, underSaved } from "../../reviews/review-store";

const localEpoch = (y: number, m: number, d: number, h = 10) => new Date(y, m - 1, d, h, 0).getTime() / 1000;

type Dive = ReviewCandidate["suggestions"][number]["dive"];
const dive = (over: Partial<Dive> = {}): Dive => ({
  id: "d1",
  diveNumber: 12,
  startTime: localEpoch(2026, 3, 5),
  maxDepthM: 42.04,
  durationSec: 55 * 60 + 20,
  computerMode: "OC Tec",
  cnsPercent: 31,
  sampleRateSec: 10,
  hasProfile: true,
  ...over,
});
const row = (over: Partial<ReviewCandidate> = {}): ReviewCandidate => ({
  planId: "p1",
  localPlanId: "local-1",
  name: "Wall",
  date: "2026-03-05",
  time: "09:30",
  maxDepthM: 40,
  runtimeMin: 50,
  ccr: false,
  suggestions: [{ dive: dive() }],
  ...over,
});
const answer = (value: number | boolean | null) => ({ value, source: "diver" as const });
const saved = (planId: string, diveNumber: number | null, responses: SavedReview["responses"], updatedAt = "2026-03-06T10:00:00.000Z", startTime: number | null = null): SavedReview => ({
  id: `r-${planId}-${diveNumber}`,
  planId,
  diveId: "d1",
  diveRef: { diveNumber, startTime },
  questionnaireVersion: "1.0.0",
  responses,
  conductScore: null,
  conductBand: null,
  triageLevel: null,
  updatedAt,
});

describe("review items", () => {
  it("take the first suggested dive with a profile, its match, and note dives that are not downloaded", () => {
    const item = reviewItem(row({ suggestions: [{ dive: dive({ id: "d0", hasProfile: false }) }, { dive: dive() }] }));
    expect(item.log).toEqual({
      diveId: "d1",
      dive: { diveNumber: 12, startTime: localEpoch(2026, 3, 5), maxDepthM: 42, durationMin: 55, computerModel: null },
      loggedCnsPercent: 31,
      sampleRateSec: 10,
    });
    // 40 m for 50 min on 2026-03-05 against 42 m for 55 min that local day.
    expect(item.match).toMatchObject({ confidence: 1, matched: true, label: "Strong match" });
    expect(item.undownloaded).toBe(false);

    const waiting = reviewItem(row({ suggestions: [{ dive: dive({ hasProfile: false }) }] }));
    expect(waiting).toMatchObject({ log: null, match: null, undownloaded: true });
    expect(reviewItem(row({ suggestions: [] }))).toMatchObject({ log: null, undownloaded: false });
  });

  it("match a saved review by dive number (and computer), else by start within a minute", () => {
    const d = { diveNumber: 12, startTime: 1000, maxDepthM: 42, durationMin: 55, computerModel: null };
    const cases: Array<[string, Parameters<typeof sameDive>[0], boolean]> = [
      ["same number", { diveNumber: 12, startTime: 5000 }, true],
      ["other number", { diveNumber: 13, startTime: 1000 }, false],
      ["same number, another computer", { diveNumber: 12, computerModel: "Perdix" }, false],
      ["no number, 60 s apart", { diveNumber: null, startTime: 1060 }, true],
      ["no number, 61 s apart", { startTime: 1061 }, false],
      ["nothing to go by", {}, false],
    ];
    for (const [what, ref, same] of cases) expect(sameDive(ref, d), what).toBe(same);
  });
});

describe("the review list", () => {
  const never = () => false;

  it("groups the rows in order, oldest first only in To review, and opens the first one to review", () => {
    const rows = [
      row({ planId: "new", suggestions: [{ dive: dive({ id: "a", diveNumber: 3, startTime: localEpoch(2026, 3, 7) }) }], date: "2026-03-07" }),
      row({ planId: "old", suggestions: [{ dive: dive({ id: "b", diveNumber: 1, startTime: localEpoch(2026, 3, 3) }) }], date: "2026-03-03" }),
      row({ planId: "begun", suggestions: [{ dive: dive({ id: "c", diveNumber: 2, startTime: localEpoch(2026, 3, 4) }) }], date: "2026-03-04" }),
      row({ planId: "done", suggestions: [{ dive: dive({ id: "e", diveNumber: 4, startTime: localEpoch(2026, 3, 8) }) }], date: "2026-03-08" }),
      // Unmatched: 20 m for 20 min on another day.
      row({ planId: "unmatched", suggestions: [{ dive: dive({ id: "f", maxDepthM: 20, durationSec: 1200, startTime: localEpoch(2026, 4, 1) }) }] }),
      row({ planId: "no-dive-late", suggestions: [], date: "2026-03-09", time: "" }),
      row({ planId: "no-dive-early", suggestions: [], date: "2026-03-01", time: "23:00" }),
    ];
    const reviews = [
      saved("begun", 2, { sleep_quality: answer(1), pfo_known: null }),
      saved("done", 4, { sleep_quality: answer(0) }),
      // Another plan's review of the same dive number does not count.
      saved("new", 99, { sleep_quality: answer(2) }),
    ];
    const groups = groupReviews(rows, reviews, (r) => r.planId === "done");
    expect(groups.map((g) => [g.title, g.items.map((i) => i.item.planId)])).toEqual([
      ["To review", ["old", "new"]],
      ["In progress", ["begun"]],
      ["Waiting for the dive", ["unmatched", "no-dive-late", "no-dive-early"]],
      ["Reviewed", ["done"]],
    ]);
    expect(firstToOpen(groups)?.planId).toBe("old");
    expect(firstToOpen(groupReviews([rows[2]!], reviews, never))?.planId).toBe("begun");
    expect(firstToOpen(groupReviews([rows[4]!], reviews, never))).toBeNull();
  });

  it("reads the planned date and time where the device is, midnight without a time", () => {
    expect(plannedEpoch("2026-03-05", "09:30")).toBe(localEpoch(2026, 3, 5, 9) + 30 * 60);
    expect(plannedEpoch("2026-03-05", "")).toBe(localEpoch(2026, 3, 5, 0));
    expect(plannedEpoch("", "09:30")).toBeNull();
  });
});

describe("the answers a review starts from", () => {
  const item = reviewItem(row());

  it("are the saved review's, else the shunt and past-DCS answers carried from the latest review", () => {
    const own = saved("p1", 12, { sleep_quality: answer(1) });
    expect(startingAnswers(item, [own])).toEqual({ sleep_quality: answer(1) });
    const older = saved("x", 1, { pfo_known: answer(false), prior_dcs: answer(false) }, "2026-01-01T00:00:00.000Z");
    const newer = saved("y", 2, { pfo_known: answer(true), prior_dcs: null, sleep_quality: answer(3) }, "2026-02-01T00:00:00.000Z");
    expect(startingAnswers(item, [older, newer])).toEqual({ pfo_known: { value: true, source: "carried" } });
  });

  it("lie under saved answers that arrive late, a carried answer giving way", () => {
    const current: Answers = { pfo_known: { value: true, source: "carried" }, sleep_quality: answer(2) };
    const late: Answers = { pfo_known: answer(false), sleep_quality: answer(0), alcohol_recent: answer(false) };
    expect(underSaved(current, late)).toEqual({ pfo_known: answer(false), sleep_quality: answer(2), alcohol_recent: answer(false) });
  });
});

describe("autosave", () => {
  const four: Answers = { a: answer(1), b: answer(2), c: answer(true), d: answer(0) };
  const six: Answers = { ...four, e: answer(1), f: answer(false) };

  it("refuses a save that clears most stored answers", () => {
    const cases: Array<[string, Answers, Answers, boolean]> = [
      ["3 of 4 cleared", four, { a: answer(1), b: null, c: null, d: null }, true],
      ["3 of 4 missing", four, { a: answer(1) }, true],
      ["2 of 6 cleared", six, { ...six, a: null, b: null }, false],
      ["1 of 2 cleared", { a: answer(1), b: answer(1) }, { a: answer(1), b: null }, false],
      ["2 of 2 cleared", { a: answer(1), b: answer(1) }, { a: null, b: null }, true],
      ["3 of 6 cleared keeps half", six, { ...six, a: null, b: null, c: null }, false],
    ];
    for (const [what, stored, next, refused] of cases) expect(dropsMostAnswers(stored, next), what).toBe(refused);
  });

  it("compares answers whatever the order of their keys", () => {
    expect(sameAnswers({ a: answer(1), b: { source: "diver", value: 2 } }, { b: answer(2), a: answer(1) })).toBe(true);
    expect(sameAnswers({ a: answer(1) }, { a: answer(1), b: null })).toBe(false);
  });

  describe("timing", () => {
    let states: SaveState[];
    let sent: Answers[];
    let online: boolean;
    let fail: unknown;
    const log = vi.fn();
    const make = (stored: Answers) =>
      createAutosave(stored, {
        send: async (a) => {
          if (fail) throw fail;
          sent.push(a);
        },
        blocked: () => null,
        isOnline: () => online,
        isNetworkFailure: (e) => e === "network",
        onState: (s) => states.push(s),
        log,
        now: () => new Date(2026, 2, 5, 14, 7).getTime(),
      });

    beforeEach(() => {
      vi.useFakeTimers();
      states = [];
      sent = [];
      online = true;
      fail = null;
      log.mockClear();
    });
    afterEach(() => vi.useRealTimers());

    it("sends once, 1.2 s after the last of several edits", async () => {
      const saver = make({});
      saver.edit({ a: answer(1) });
      await vi.advanceTimersByTimeAsync(500);
      saver.edit({ a: answer(2) });
      await vi.advanceTimersByTimeAsync(500);
      saver.edit({ a: answer(3) });
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
      expect(sent).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(sent).toEqual([{ a: answer(3) }]);
      expect(states.map(saveStateText)).toEqual(["Saving…", "Saved 14:07"]);
      // The same answers again are not sent.
      saver.edit({ a: answer(3) });
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      expect(sent).toHaveLength(1);
    });

    it("refuses a wipe with the log line and offers Retry, which sends it", async () => {
      const saver = make(four);
      saver.edit({ a: answer(1), b: null, c: null, d: null });
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      expect(sent).toEqual([]);
      expect(log).toHaveBeenCalledWith(REFUSED_LOG);
      expect(saveStateText(states.at(-1)!)).toBe("Not saved");
      saver.retry();
      await vi.advanceTimersByTimeAsync(0);
      expect(sent).toHaveLength(1);

      const other = make(six);
      other.edit({ ...six, a: null, b: null });
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      expect(sent).toHaveLength(2);
    });

    it("holds the save while offline and sends it when the connection returns", async () => {
      online = false;
      const saver = make({});
      saver.edit({ a: answer(1) });
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      expect(saveStateText(states.at(-1)!)).toBe("Not saved - offline");
      online = true;
      window.dispatchEvent(new Event("online"));
      await vi.advanceTimersByTimeAsync(0);
      expect(sent).toEqual([{ a: answer(1) }]);

      // A request that never reached the service counts as offline too; any other failure is "Not saved".
      fail = "network";
      saver.edit({ a: answer(2) });
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      expect(states.at(-1)).toEqual({ kind: "offline" });
      fail = new Error("500");
      saver.retry();
      await vi.advanceTimersByTimeAsync(0);
      expect(states.at(-1)).toEqual({ kind: "failed" });
      saver.dispose();
    });

    it("runs one save at a time and saves an edit made during a save afterwards", async () => {
      let release: () => void = () => undefined;
      const calls: Answers[] = [];
      const saver = createAutosave(
        {},
        {
          send: (a) => {
            calls.push(a);
            return new Promise<void>((r) => (release = r));
          },
          blocked: () => null,
          isOnline: () => true,
          isNetworkFailure: () => false,
          onState: () => undefined,
        },
      );
      saver.edit({ a: answer(1) });
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      saver.edit({ a: answer(2) });
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      expect(calls).toHaveLength(1);
      release();
      await vi.advanceTimersByTimeAsync(0);
      expect(calls).toEqual([{ a: answer(1) }, { a: answer(2) }]);
    });
  });
});
