// The Tools screen ("/tools", "/tools/:toolId"): the grouped list, and a tool
// page with its inputs, readout and method. Registers the list with the frame
// and the tools' titles for the header.

import { useEffect, useState } from "react";
import { Link, Navigate, NavLink, useParams } from "react-router";
import { useFrameContributions } from "../kit/ui/frame-store";
import { useLayoutClass } from "../kit/ui/layout";
import { isShell } from "../kit/platform/platform";
import { paths } from "../kit/ui/routes";
import { neighbours, toolById, TOOL_GROUPS, TOOLS, type ToolEntry, type ToolId } from "./catalog";
import { FigureView, ReadoutView } from "./ReadoutView";
import { useToolRun } from "./run-tool";
import { METHODS } from "./tool-defs";
import { ToolInputs } from "./ToolInputs";
import { useToolsStore } from "./tools-store";
import "./tools.css";

/** Where the tools' figures are worked out, as the list and each page say it. */
export function whereLine(inShell: boolean = isShell): string {
  return inShell
    ? "Worked out on this device, so the tools work offline."
    : "Worked out by Quorvane online. In the desktop and mobile apps the tools also work offline.";
}

export function ToolList() {
  return (
    <nav className="tool-list" aria-label="Tools">
      {TOOL_GROUPS.map((group) => (
        <section key={group} className="tool-list-group">
          <h2>{group}</h2>
          <ul>
            {TOOLS.filter((t) => t.group === group).map((t) => (
              <li key={t.id}>
                <NavLink to={paths.tool(t.id)}>
                  <span className="tool-list-title">{t.title}</span>
                  <span className="tool-list-question">{t.question}</span>
                </NavLink>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </nav>
  );
}

/** Gives the frame the tools list and the tools' titles. */
export function registerToolsView(): void {
  useFrameContributions.setState((s) => ({
    views: { ...s.views, tools: { List: ToolList } },
    titles: { ...s.titles, toolTitle: (toolId) => toolById(toolId)?.title ?? null },
  }));
}

/** On a narrow screen, whether an element has scrolled out of view above. */
function useScrolledAway(target: HTMLElement | null, active: boolean): boolean {
  const [away, setAway] = useState(false);
  useEffect(() => {
    if (!active || !target || typeof IntersectionObserver === "undefined") {
      setAway(false);
      return;
    }
    const observer = new IntersectionObserver(([entry]) => setAway(!entry.isIntersecting && entry.boundingClientRect.top < 0));
    observer.observe(target);
    return () => observer.disconnect();
  }, [target, active]);
  return away;
}

function ToolPage({ tool }: { tool: ToolEntry }) {
  const narrow = useLayoutClass() === "narrow";
  const run = useToolRun(tool.id);
  const shared = useToolsStore((s) => s.shared);
  const [primary, setPrimary] = useState<HTMLDivElement | null>(null);
  const pinned = useScrolledAway(primary, narrow);
  const { previous, next } = neighbours(tool.id);
  useEffect(() => useToolsStore.getState().open(tool.id), [tool.id]);
  const adopt = (rmv: number) => useToolsStore.getState().setShared({ rmvLPerMin: rmv, rmvSource: "measured" });
  const adopted =
    run.readout?.adoptRmv !== undefined && shared.rmvSource === "measured" && shared.rmvLPerMin === run.readout.adoptRmv;
  return (
    <article className="tool-page" aria-labelledby="tool-title" aria-busy={run.pending || undefined}>
      {pinned && run.readout ? (
        <dl className="tool-pinned" aria-hidden="true">
          <FigureView figure={run.readout.primary} stale={run.stale} />
        </dl>
      ) : null}
      <header className="tool-head">
        <h1 id="tool-title">{tool.title}</h1>
        <p className="tool-meta">
          Tools · {tool.group}. {whereLine()}
        </p>
        <p className="tool-question">{tool.question}</p>
      </header>
      <div className="tool-body">
        <ToolInputs id={tool.id} />
        <ReadoutView
          readout={run.readout}
          stale={run.stale}
          problem={run.problem}
          primaryRef={setPrimary}
          onAdopt={tool.id === "rmv" ? adopt : undefined}
          adopted={adopted}
        />
      </div>
      <p className="tool-method">{METHODS[tool.id]}</p>
      <nav className="tool-neighbours" aria-label="Other tools">
        {previous ? (
          <Link to={paths.tool(previous.id)} rel="prev">
            Previous<span className="tool-neighbour-title">{previous.title}</span>
          </Link>
        ) : (
          <span />
        )}
        {next ? (
          <Link to={paths.tool(next.id)} rel="next">
            Next<span className="tool-neighbour-title">{next.title}</span>
          </Link>
        ) : null}
      </nav>
    </article>
  );
}

/** "/tools" and "/tools/:toolId". */
export function ToolsScreen() {
  const { toolId } = useParams();
  const narrow = useLayoutClass() === "narrow";
  const lastToolId = useToolsStore((s) => s.lastToolId);
  if (toolId === undefined) {
    if (!narrow) return <Navigate to={paths.tool(lastToolId ?? TOOLS[0].id)} replace />;
    return (
      <section className="tools-home">
        <p className="tool-where">{whereLine()}</p>
        <ToolList />
      </section>
    );
  }
  const tool = toolById(toolId);
  if (!tool) return <Navigate to="/tools" replace />;
  return <ToolPage key={tool.id as ToolId} tool={tool} />;
}
