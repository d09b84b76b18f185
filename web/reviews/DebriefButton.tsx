// The review's "Debrief this dive with AI": the review's figures go to the
// post-dive agent and its answer fills in below the button as it streams.

import { useEffect, useRef, useState } from "react";
import { currentToken, useAuth } from "../kit/session/auth-store";
import { Markdown } from "../kit/ui/markdown/Markdown";
import type { OpenReview } from "./review-store";
import { debriefInputOfReview, debriefText, runDebrief } from "./debrief";
import "./reviews.css";

export const DEBRIEF_BUTTON = "Debrief this dive with AI";

export function DebriefButton({ review }: { review: OpenReview }) {
  const signedIn = useAuth((s) => s.status === "signedIn");
  const [text, setText] = useState("");
  const [failure, setFailure] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const abort = useRef<AbortController | null>(null);

  // A debrief belongs to the review it was asked for.
  useEffect(() => {
    setText("");
    setFailure(null);
    return () => abort.current?.abort();
  }, [review.planId]);

  if (!signedIn) return null;

  const start = async () => {
    abort.current?.abort();
    const controller = new AbortController();
    abort.current = controller;
    setText("");
    setFailure(null);
    setRunning(true);
    const failed = await runDebrief(debriefText(debriefInputOfReview(review)), currentToken(), controller.signal, setText);
    if (controller.signal.aborted) return;
    setFailure(failed);
    setRunning(false);
  };

  return (
    <section className="review-debrief qv-replay-block" aria-label="Debrief">
      <button type="button" disabled={running} onClick={() => void start()}>
        {DEBRIEF_BUTTON}
      </button>
      {failure ? (
        <p className="review-debrief-error" role="alert">
          {failure}
        </p>
      ) : null}
      {text.trim() ? (
        <div className="review-debrief-text" aria-live="polite">
          <Markdown source={text} />
        </div>
      ) : null}
    </section>
  );
}
