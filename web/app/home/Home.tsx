// Home: the greeting, the plan to continue (or a new one), the figures, the
// recent plans, the latest dives and the courses.

import { useNavigate } from "react-router";
import { useAuth } from "../../kit/session/auth-store";
import { useConnectivity } from "../../kit/session/connectivity";
import { useCourseSource } from "../../kit/session/courses";
import { depthUnitsOf, toMetres } from "../../kit/dives/dive-rows";
import { useDiveStore } from "../../kit/dives/dive-store";
import { STATUS_LABELS } from "../../planner/list/plan-list-model";
import { usePlanDialogs } from "../../planner/plan-dialogs";
import { usePlanStore } from "../../kit/plans/plan-store";
import { paths } from "../../kit/ui/routes";
import { dayMonth, type HomeDive, homeModel } from "./home-model";
import "../../kit/ui/row-button.css";
import "./home.css";

function useHomeDives(): { dives: HomeDive[]; addressOf: Record<string, string> } {
  const manifests = useDiveStore((s) => s.manifests);
  const dives: HomeDive[] = [];
  const addressOf: Record<string, string> = {};
  for (const [address, entries] of Object.entries(manifests)) {
    for (const e of entries) {
      addressOf[e.id] = address;
      dives.push({
        id: e.id,
        startMs: e.start_time * 1000,
        durationSec: e.duration,
        maxDepthM: e.max_depth === null ? null : toMetres(e.max_depth, depthUnitsOf(e.depth_units)),
      });
    }
  }
  return { dives, addressOf };
}

export function Home() {
  const navigate = useNavigate();
  const user = useAuth((s) => s.user);
  const plans = usePlanStore((s) => s.plans);
  const courses = useCourseSource((s) => s.courses);
  const online = useConnectivity((s) => s.online);
  const { dives, addressOf } = useHomeDives();
  const model = homeModel({ firstName: user?.firstName, plans, dives, courses, online, now: Date.now() });

  return (
    <section className="home">
      <header className="home-greeting">
        <h1>{model.greeting}</h1>
        {model.next ? <p>{model.next}</p> : null}
      </header>

      {model.primary.kind === "continue" ? (
        <button type="button" className="home-primary" onClick={() => navigate(paths.plan(model.primary.kind === "continue" ? model.primary.plan.id : ""))}>
          <span className="home-primary-label">Continue planning</span>
          <strong>{model.primary.plan.name}</strong>
          <span>{model.primary.plan.line}</span>
        </button>
      ) : (
        <button type="button" className="home-primary" onClick={() => usePlanDialogs.getState().openNewPlan()}>
          <span className="home-primary-label">Start a dive plan</span>
          <span>Depth, gases, and deco schedule</span>
        </button>
      )}

      <dl className="home-figures">
        <div>
          <dt>Plans</dt>
          <dd>{model.figures.plans}</dd>
        </div>
        <div>
          <dt>Dives</dt>
          <dd>{model.figures.dives}</dd>
        </div>
        <div>
          <dt>Dive time</dt>
          <dd>{model.figures.diveTime}</dd>
        </div>
        <div>
          <dt>Deepest plan</dt>
          <dd>{model.figures.deepestM === null ? "–" : `${Math.round(model.figures.deepestM)} m`}</dd>
        </div>
      </dl>

      <section className="home-card" aria-labelledby="home-recent">
        <header>
          <h2 id="home-recent">Recent plans</h2>
          {model.recentPlans.length > 0 ? (
            <button type="button" className="link-button" onClick={() => navigate("/plans")}>
              All plans
            </button>
          ) : null}
        </header>
        {model.recentPlans.length > 0 ? (
          <ul className="home-list">
            {model.recentPlans.map((p) => (
              <li key={p.id}>
                <button type="button" className="row-button" onClick={() => navigate(paths.plan(p.id))}>
                  <strong>{p.name}</strong>
                  <span>{[p.meta, p.date].filter(Boolean).join(" · ")}</span>
                  <span className={`home-badge${p.status === "void" ? " home-badge--void" : ""}`}>{STATUS_LABELS[p.status]}</span>
                </button>
              </li>
            ))}
          </ul>
        ) : (
          <div className="home-empty">
            <p>{plans.length === 0 ? "Plans you build are listed here, by dive date." : "No other plans yet. New plans are listed here, by dive date."}</p>
            <button type="button" className="link-button" onClick={() => navigate("/plans")}>
              Open plans
            </button>
          </div>
        )}
      </section>

      <section className="home-card" aria-labelledby="home-dives">
        <header>
          <h2 id="home-dives">Latest dives</h2>
          {model.latestDives.length > 0 ? (
            <button type="button" className="link-button" onClick={() => navigate("/dives")}>
              All dives
            </button>
          ) : null}
        </header>
        {model.latestDives.length > 0 ? (
          <ul className="home-list">
            {model.latestDives.map((d) => (
              <li key={d.id}>
                <button type="button" className="row-button" onClick={() => navigate(paths.dive(addressOf[d.id] ?? "", d.id))}>
                  <strong>{dayMonth(d.startMs)}</strong>
                  <span>
                    {[d.maxDepthM === null ? null : `${d.maxDepthM.toFixed(1)} m`, `${Math.round(d.durationSec / 60)} min`].filter(Boolean).join(" · ")}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        ) : (
          <div className="home-empty">
            <p>No dives logged yet. Connect your dive computer in Dives to sync the dives it recorded.</p>
            <button type="button" className="link-button" onClick={() => navigate("/dives")}>
              Open dives
            </button>
          </div>
        )}
      </section>

      <section className="home-card" aria-labelledby="home-courses">
        <header>
          <h2 id="home-courses">Courses</h2>
        </header>
        <button type="button" className="link-button" disabled={!online} onClick={() => navigate("/courses")}>
          {model.courses}
        </button>
      </section>
    </section>
  );
}
