// The list of the plans section: side panel on wide and medium screens,
// full page on narrow ones.

import { useId, useState } from "react";
import { Link, useNavigate } from "react-router";
import { openSharedPlan, useSharedPlan } from "../../kit/plans/shared-plan-store";
import { COURSE_STATUS_LABELS, useCourseSource } from "../../kit/session/courses";
import { useLayoutClass } from "../../kit/ui/layout";
import { paths } from "../../kit/ui/routes";
import { usePlanDialogs } from "../plan-dialogs";
import { usePlanStore } from "../../kit/plans/plan-store";
import {
  courseProgress,
  dayMonth,
  divesText,
  hasAnything,
  noMatchText,
  planFigures,
  planGroups,
  planName,
  planReasons,
  shownStatusOf,
  STATUS_LABELS,
  type CourseEntry,
  type ListEntry,
  type PlanEntry,
  type PlanGroup,
} from "./plan-list-model";
import "./plans-list.css";

export function PlansList() {
  const plans = usePlanStore((s) => s.plans);
  const shared = usePlanStore((s) => s.sharedPlans);
  const localActiveId = usePlanStore((s) => s.activePlanId);
  const sharedOpen = useSharedPlan((s) => s.openId);
  const activeId = sharedOpen ? `server:${sharedOpen}` : localActiveId;
  const courses = useCourseSource((s) => s.courses);
  const narrow = useLayoutClass() === "narrow";
  const openNewPlan = usePlanDialogs((s) => s.openNewPlan);
  const [query, setQuery] = useState("");
  const sources = { plans, shared, courses };
  const now = Date.now();
  const groups = planGroups(sources, query, now);
  const anything = hasAnything(sources);

  return (
    <div className={`plans-list${narrow ? " plans-list--dense" : ""}`}>
      {narrow ? (
        <button type="button" className="primary-button plans-list-new" onClick={openNewPlan}>
          New plan
        </button>
      ) : null}
      {anything ? (
        <input
          type="search"
          className="plans-list-search"
          aria-label="Search plans"
          placeholder="Search plans"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
      ) : null}
      {!anything ? (
        <div className="plans-list-empty">
          <p>No plans yet.</p>
          <p className="results-muted">Create your first dive plan.</p>
        </div>
      ) : groups.length === 0 ? (
        <p className="plans-list-empty">{noMatchText(query)}</p>
      ) : (
        groups.map((g) => <Group key={g.id} group={g} activeId={activeId} narrow={narrow} searching={query.trim() !== ""} now={now} />)
      )}
    </div>
  );
}

function Group({ group, activeId, narrow, searching, now }: { group: PlanGroup; activeId: string | null; narrow: boolean; searching: boolean; now: number }) {
  const headingId = useId();
  const courseGroup = group.id === "courses" || group.id === "invitations";
  const teaching = group.entries.filter((e) => e.kind === "course" && e.course.viewerRole === "instructor");
  const subHeadings = group.id === "courses" && teaching.length > 0 && teaching.length < group.entries.length;
  const row = (e: ListEntry) =>
    e.kind === "plan" ? (
      <PlanRow key={e.id} entry={e} active={e.id === activeId} narrow={narrow} now={now} canDelete />
    ) : (
      // A search opens every course it lists, so the plans it found show.
      <CourseRow
        key={`${e.course.id}:${searching}`}
        entry={e}
        activeId={activeId}
        narrow={narrow}
        invitation={group.id === "invitations"}
        expandedAtFirst={searching}
        now={now}
      />
    );
  return (
    <section className="plans-group" aria-labelledby={headingId}>
      <div className="plans-group-head">
        <h3 id={headingId}>
          {group.title} <span className="plans-group-count">{group.entries.length}</span>
        </h3>
        {courseGroup ? <Link to="/courses">All courses</Link> : null}
      </div>
      {subHeadings ? (
        <>
          <h4 className="plans-subheading">Teaching</h4>
          <ul className="plans-rows">{teaching.map(row)}</ul>
          <h4 className="plans-subheading">Enrolled</h4>
          <ul className="plans-rows">{group.entries.filter((e) => !teaching.includes(e)).map(row)}</ul>
        </>
      ) : (
        <ul className="plans-rows">{group.entries.map(row)}</ul>
      )}
    </section>
  );
}

// A plan shared with the user offers "Leave" where an own plan offers "Delete".
function PlanRow({ entry, active, narrow, now, canDelete }: { entry: PlanEntry; active: boolean; narrow: boolean; now: number; canDelete: boolean }) {
  const askDelete = usePlanDialogs((s) => s.askDelete);
  const navigate = useNavigate();
  const name = planName(entry);
  const date = entry.plannedAt !== null ? dayMonth(entry.plannedAt) : null;
  const figures = planFigures(entry);
  // A plan is listed under its status; one signed off that is no plan as it stands says so.
  const voided = shownStatusOf(entry, now) === "void";
  const body = (
    <>
      <span className="plan-row-name">
        <span className="plan-row-title">{name}</span>
        {entry.proposal ? (
          <span className="chip plan-row-proposal" title="Proposed by the assistant, not opened yet">
            Proposal
          </span>
        ) : null}
        {voided ? <span className="chip plan-row-void">{STATUS_LABELS.void}</span> : null}
      </span>
      {narrow ? (
        <span className="plan-row-line">
          <span>{figures}</span>
          {date ? <span className="plan-row-date">{date}</span> : null}
        </span>
      ) : (
        <span className="plan-row-line">{[date, figures].filter(Boolean).join(" · ")}</span>
      )}
      {planReasons(entry).map((reason) => (
        <span key={reason} className="plan-row-failure">
          {reason}
        </span>
      ))}
    </>
  );
  return (
    <li className={`plan-row${active ? " is-active" : ""}`}>
      {entry.shared ? (
        <button
          type="button"
          className="plan-row-main"
          aria-current={active ? "page" : undefined}
          onClick={() => openSharedPlan(entry.id.slice("server:".length), navigate)}
        >
          {body}
        </button>
      ) : (
        <Link
          className="plan-row-main"
          to={paths.plan(entry.id)}
          aria-current={active ? "page" : undefined}
          onClick={() => useSharedPlan.getState().close()}
        >
          {body}
        </Link>
      )}
      {canDelete ? (
        <button
          type="button"
          className="plan-row-delete"
          aria-label={`${entry.shared ? "Leave" : "Delete"} ${name}`}
          title={`${entry.shared ? "Leave" : "Delete"} ${name}`}
          onClick={() => askDelete(entry.id)}
        >
          <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
            <path d="M3 4h10M6 4V2.5h4V4M4.5 4l.7 9.5h5.6l.7-9.5" fill="none" stroke="currentColor" strokeWidth="1.3" />
          </svg>
        </button>
      ) : null}
    </li>
  );
}

interface CourseRowProps {
  entry: CourseEntry;
  activeId: string | null;
  narrow: boolean;
  invitation: boolean;
  expandedAtFirst: boolean;
  now: number;
}

function CourseRow({ entry, activeId, narrow, invitation, expandedAtFirst, now }: CourseRowProps) {
  const { course, plans } = entry;
  const holdsOpen = plans.some((p) => p.id === activeId);
  const [expanded, setExpanded] = useState(holdsOpen || expandedAtFirst);
  const teaching = course.viewerRole === "instructor";
  const meta = [invitation ? "Awaiting your answer" : COURSE_STATUS_LABELS[course.status], divesText(course.diveCount)].join(" · ");
  return (
    <li className="course-row">
      <div className="course-row-head">
        <Link className="course-row-name" to={paths.course(course.id)}>
          {course.name}
        </Link>
        {invitation ? <span className="chip">Invitation</span> : null}
        <button
          type="button"
          className="course-row-toggle"
          aria-expanded={expanded}
          aria-label={`${expanded ? "Collapse" : "Expand"} ${course.name}`}
          onClick={() => setExpanded((x) => !x)}
        >
          {expanded ? "▾" : "▸"}
        </button>
      </div>
      <span className="plan-row-line">{meta}</span>
      {!teaching && !invitation ? <span className="plan-row-line">{courseProgress(course)}</span> : null}
      {course.studentNames.length > 0 ? <span className="plan-row-line">{course.studentNames.join(", ")}</span> : null}
      {!expanded && holdsOpen ? <span className="plan-row-line course-row-open">Contains the open plan</span> : null}
      {expanded ? (
        <ul className="plans-rows course-plans">
          {plans.map((p) => (
            <PlanRow key={p.id} entry={p} active={p.id === activeId} narrow={narrow} now={now} canDelete={teaching} />
          ))}
        </ul>
      ) : null}
    </li>
  );
}
