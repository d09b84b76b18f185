// The session-replay recorder, loaded only after the rest of the analytics
// has started. Elements marked "qv-replay-block" are never recorded (only
// their place on the page), the text of "qv-replay-mask" elements and every
// input's value are masked. Screens mark what must never leave the device
// this way: recovery codes, authenticator secrets, one-time codes, health
// questions and chat messages.

import { record } from "rrweb";
import type { ReplayChunk } from "@quorvane/contract";
import type { ReplayRecorder } from "./client";
import type { Transport } from "./transport";

export const REPLAY_BLOCK_CLASS = "qv-replay-block";
export const REPLAY_MASK_CLASS = "qv-replay-mask";
/** A recording this long is sent at once rather than at the next flush. */
const CHUNK_EVENT_LIMIT = 1_000;
/** A beacon carries at most 64 KiB; a larger chunk is posted and may be lost with the page. */
const BEACON_BYTES = 60_000;

export interface ReplayOptions {
  transport: Transport;
  /** The analytics session the next chunk belongs to, and its position in that session's recording. */
  position: () => { sessionId: string; seq: number };
  anonymousId: () => string;
  userId: () => string | null;
  optedOut: () => boolean;
}

export function startReplay(o: ReplayOptions): ReplayRecorder {
  let buffer: unknown[] = [];
  let stopRecording: (() => void) | undefined;

  const chunk = (): ReplayChunk | null => {
    if (buffer.length === 0) return null;
    const events = buffer;
    buffer = [];
    const { sessionId, seq } = o.position();
    return { sessionId, anonymousId: o.anonymousId(), userId: o.userId(), seq, sentAt: new Date().toISOString(), events };
  };

  const recorder: ReplayRecorder = {
    flush(by) {
      if (o.optedOut()) {
        recorder.stop();
        return;
      }
      const body = chunk();
      if (!body) return;
      if (by === "beacon" && JSON.stringify(body).length <= BEACON_BYTES && o.transport.beacon("/i/r", body)) return;
      // A replay chunk that does not arrive is not kept: the recording goes on without it.
      void o.transport.post("/i/r", body);
    },
    stop() {
      stopRecording?.();
      stopRecording = undefined;
      buffer = [];
    },
  };

  stopRecording = record({
    emit(event) {
      buffer.push(event);
      if (buffer.length >= CHUNK_EVENT_LIMIT) recorder.flush("post");
    },
    blockClass: REPLAY_BLOCK_CLASS,
    maskTextClass: REPLAY_MASK_CLASS,
    maskAllInputs: true,
    recordCanvas: false,
    collectFonts: false,
    inlineImages: false,
    sampling: { mousemove: 50, scroll: 150, input: "last" },
  });
  return recorder;
}
