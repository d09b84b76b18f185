// The scenario bar above the review's views: the control that focuses the
// plan itself or one scenario of the scenario set, the focused series' line
// sample and name, and the set's plan-wide notes.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import type { FocusedPlan } from "../../kit/results/focus";
import { LOOP_ID } from "../../kit/results/focus";
import { closedSummary, focusName, planWideNotes, scenarioGroups, scenarioList } from "../../kit/results/scenario-list";
import { hasSchedule } from "./summary-lines";
import type { PlanSummary, ScenarioSet } from "../../kit/results/types";

export interface ScenarioBarProps {
  set: ScenarioSet | null;
  loading: boolean;
  error: string | null;
  rebreather: boolean;
  selectedId: string;
  planSummary: PlanSummary | null;
  focused: FocusedPlan;
  onSelect(id: string): void;
  onRetry(): void;
}

/** Room kept between the open list and the window's edge, and the least height worth opening downward into (px). */
const LIST_MARGIN = 12;
const MIN_LIST_HEIGHT = 240;

/** The part of the window an element's scrolled area shows (the page's own area lies below the header). */
function visibleBounds(el: HTMLElement): { top: number; bottom: number } {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === "auto" || overflow === "scroll") {
      const r = p.getBoundingClientRect();
      return { top: Math.max(0, r.top), bottom: Math.min(window.innerHeight, r.bottom) };
    }
  }
  return { top: 0, bottom: window.innerHeight };
}

const countScenarios = (set: ScenarioSet | null) => (set ? (set.scenarios?.length ?? 0) + (set.lossOfDeco?.length ?? 0) + (set.overruns?.length ?? 0) : 0);

function LineSample({ dash }: { dash: string | null }) {
  return (
    <svg className="scenario-sample" width="28" height="8" aria-hidden="true">
      <line x1="1" y1="4" x2="27" y2="4" strokeDasharray={dash ?? undefined} />
    </svg>
  );
}

export function ScenarioBar(props: ScenarioBarProps) {
  const { set, loading, error, rebreather, selectedId, focused } = props;
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const groups = scenarioGroups(scenarioList(set, props.planSummary, rebreather), set);
  // The keys move through the entries in the order the list shows them.
  const entries = groups.flatMap((g) => g.entries);
  const selectedIndex = Math.max(
    0,
    entries.findIndex((e) => e.id === selectedId),
  );

  // The open list fits the window: it takes the room below the control (or
  // above it, when that is larger) and scrolls inside it, so every entry can
  // be reached in a small window.
  const [fit, setFit] = useState<{ maxHeight: number; above: boolean } | null>(null);
  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const root = rootRef.current;
      if (!root) return;
      const control = root.getBoundingClientRect();
      const view = visibleBounds(root);
      const below = view.bottom - control.bottom - LIST_MARGIN;
      const above = control.top - view.top - LIST_MARGIN;
      const up = below < MIN_LIST_HEIGHT && above > below;
      setFit({ maxHeight: Math.max(MIN_LIST_HEIGHT / 2, up ? above : below), above: up });
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (!rootRef.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", close);
    listRef.current?.querySelector<HTMLElement>('[aria-checked="true"]')?.focus();
    return () => document.removeEventListener("mousedown", close);
  }, [open]);

  if (error) {
    return (
      <div className="scenario-bar scenario-bar--error" role="alert">
        <span>{error}</span>
        <button type="button" onClick={props.onRetry}>
          Retry
        </button>
      </div>
    );
  }
  if (!loading && countScenarios(set) === 0) return null;

  const choose = (index: number) => {
    const entry = entries[(index + entries.length) % entries.length];
    if (!entry) return;
    props.onSelect(entry.id);
    const radios = listRef.current?.querySelectorAll<HTMLElement>('[role="radio"]') ?? [];
    [...radios].find((r) => r.dataset.id === entry.id)?.focus();
  };
  const onKey = (e: KeyboardEvent) => {
    const keys: Record<string, () => void> = {
      ArrowDown: () => choose(selectedIndex + 1),
      ArrowRight: () => choose(selectedIndex + 1),
      ArrowUp: () => choose(selectedIndex - 1),
      ArrowLeft: () => choose(selectedIndex - 1),
      Home: () => choose(0),
      End: () => choose(entries.length - 1),
      Enter: () => setOpen(false),
      " ": () => setOpen(false),
      Escape: () => setOpen(false),
    };
    const act = keys[e.key];
    if (!act) return;
    e.preventDefault();
    act();
  };

  const selected = entries[selectedIndex];
  const shown = focusName(focused.scenario, rebreather, hasSchedule(focused.summary, focused.steps.length));
  const notes = planWideNotes(set);
  return (
    <div className="scenario-bar-wrap">
      <div className="scenario-bar" ref={rootRef}>
        {loading ? (
          <span className="scenario-loading" role="status">
            {rebreather ? "Planning bailouts…" : "Planning scenarios…"}
          </span>
        ) : (
          <button type="button" className="scenario-control" aria-haspopup="true" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
            <span className="results-muted">Scenarios</span> {closedSummary(focused.scenario, rebreather)}
          </button>
        )}
        {open && !loading ? (
          <div
            className={`scenario-list${fit?.above ? " scenario-list--above" : ""}`}
            role="radiogroup"
            aria-label="Scenarios"
            ref={listRef}
            onKeyDown={onKey}
            style={fit ? { maxHeight: fit.maxHeight } : undefined}
          >
            {groups.map((group, g) => (
              <div key={g} className="scenario-group" role="group" aria-label={group.heading ?? undefined}>
                {group.heading ? <div className="scenario-group-heading">{group.heading}</div> : null}
                {group.entries.map((entry) => {
                  const checked = entry.id === (selected?.id ?? LOOP_ID);
                  return (
                    <div
                      key={entry.id}
                      role="radio"
                      aria-checked={checked}
                      tabIndex={checked ? 0 : -1}
                      data-id={entry.id}
                      className="scenario-entry"
                      onClick={() => {
                        props.onSelect(entry.id);
                        setOpen(false);
                      }}
                    >
                      <LineSample dash={entry.dash} />
                      <span className="scenario-entry-label">{entry.label}</span>
                      <span className="results-muted" title={entry.noPlanDetail ?? undefined}>
                        {entry.tts}
                      </span>
                    </div>
                  );
                })}
              </div>
            ))}
          </div>
        ) : null}
        <span className="scenario-focus">
          <LineSample dash={selected?.dash ?? null} />
          <span>{shown.name}</span>
          {shown.tag ? <span className="scenario-tag">{shown.tag}</span> : null}
        </span>
      </div>
      {notes ? <p className="scenario-notes">{notes}</p> : null}
    </div>
  );
}
