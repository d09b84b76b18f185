// The courses list, the course form and the course page.

import { COURSE_LIMITS, courseDiveStates, courseEndpoints, type CourseDetail } from "@quorvane/contract";
import { useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { Modal } from "../../kit/ui/modal";
import { paths } from "../../kit/ui/routes";
import { useAuth } from "../../kit/session/auth-store";
import { useConnectivity } from "../../kit/session/connectivity";
import { COURSE_STATUS_LABELS, type CoursePlans, type CourseStatus, type CourseSummary, useCourseSource } from "../../kit/session/courses";
import { ActionForm, FormMessage, TextField } from "../settings/fields";
import { COURSES_OFFLINE, CourseActionError, courseFormErrors, SIGNED_OUT, useCourseStore } from "./course-store";
import "../../kit/ui/row-button.css";
import "./courses.css";

const divesText = (n: number) => `${n} ${n === 1 ? "dive" : "dives"}`;
const actionText = (err: unknown) => (err instanceof CourseActionError ? err.message : "Something went wrong. Try again.");

function OfflineNote({ online }: { online: boolean }) {
  return online ? null : <FormMessage tone="warning" text={COURSES_OFFLINE} />;
}

function CourseRow({ course }: { course: CourseSummary }) {
  const navigate = useNavigate();
  const meta = [[course.certification, course.agency].filter(Boolean).join(" · ") || null, divesText(course.diveCount)].filter(Boolean).join(" · ");
  return (
    <li>
      <button type="button" className="row-button courses-row" onClick={() => navigate(paths.course(course.id))}>
        <strong>{course.name}</strong>
        <span>{meta}</span>
        {course.viewerRole === "instructor" ? <span>{`${course.studentCount} students`}</span> : null}
        <span className="course-badge">{COURSE_STATUS_LABELS[course.status]}</span>
      </button>
    </li>
  );
}

function Invitation({ course, online }: { course: CourseSummary; online: boolean }) {
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (accept: boolean) => {
    setError(null);
    try {
      if (accept) await useCourseStore.getState().change(courseEndpoints.acceptMine, { params: { id: course.id } });
      else await useCourseStore.getState().change(courseEndpoints.removeMember, { params: { id: course.id, userId: useAuth.getState().user?.id ?? "" } });
    } catch (err) {
      setError(actionText(err));
    }
  };
  const meta = [[course.certification, course.agency].filter(Boolean).join(" · ") || null, divesText(course.diveCount)].filter(Boolean).join(" · ");
  return (
    <li className="course-invitation">
      <strong>{course.name}</strong>
      <span>{meta}</span>
      <p className="settings-hint">Accepting lets your instructor see the dives and reviews you log against this course.</p>
      <div className="settings-actions">
        <button type="button" className="primary-button" disabled={!online} onClick={() => void run(true)}>
          Accept enrolment
        </button>
        <button type="button" disabled={!online} onClick={() => setConfirming(true)}>
          Decline
        </button>
      </div>
      <FormMessage text={error} />
      {confirming ? (
        <Modal open onClose={() => setConfirming(false)} title={`Decline your place on ${course.name}? Your instructor will not see any of your dives.`}>
          <p>Your instructor can invite you again if this was a mistake.</p>
          <div className="settings-actions">
            <button
              type="button"
              className="danger-button"
              onClick={() => {
                setConfirming(false);
                void run(false);
              }}
            >
              Decline
            </button>
            <button type="button" onClick={() => setConfirming(false)}>
              Cancel
            </button>
          </div>
        </Modal>
      ) : null}
    </li>
  );
}

export function CoursesPage() {
  const courses = useCourseSource((s) => s.courses);
  const listError = useCourseStore((s) => s.listError);
  const online = useConnectivity((s) => s.online);
  const [creating, setCreating] = useState(false);
  useEffect(() => void useCourseStore.getState().load(), []);
  const invitations = courses.filter((c) => c.viewerRole === "student" && c.viewerStatus === "invited");
  const teaching = courses.filter((c) => c.viewerRole === "instructor");
  const enrolled = courses.filter((c) => c.viewerRole === "student" && c.viewerStatus !== "invited");

  return (
    <section className="courses-page">
      <header className="courses-head">
        <h1>Courses</h1>
        <button type="button" className="primary-button" disabled={!online} onClick={() => setCreating(true)}>
          New course
        </button>
      </header>
      <OfflineNote online={online} />
      <FormMessage text={listError} />
      {courses.length === 0 ? (
        <div className="courses-empty">
          <h2>No courses yet</h2>
          <p>A course is a named sequence of dives with a roster. Create one, lay out its dives, then invite your students.</p>
        </div>
      ) : null}
      {invitations.length > 0 ? (
        <section aria-labelledby="courses-invitations">
          <h2 id="courses-invitations">Pending enrolments</h2>
          <ul className="course-list">
            {invitations.map((c) => (
              <Invitation key={c.id} course={c} online={online} />
            ))}
          </ul>
        </section>
      ) : null}
      {(
        [
          ["Teaching", teaching],
          ["Enrolled", enrolled],
        ] as const
      ).map(([title, list]) =>
        list.length > 0 ? (
          <section key={title} aria-label={title}>
            <h2>{title}</h2>
            <ul className="course-list">
              {list.map((c) => (
                <CourseRow key={c.id} course={c} />
              ))}
            </ul>
          </section>
        ) : null,
      )}
      {creating ? <CourseForm onClose={() => setCreating(false)} /> : null}
    </section>
  );
}

const STATUS_HELP: Record<CourseStatus, string> = {
  draft: "Only you can see it.",
  active: "Students see the course and its dives.",
  completed: "The course is over; its records stay.",
  archived: "Hidden from lists; nothing is deleted.",
};

export function CourseForm({ course, onClose }: { course?: CourseDetail["course"]; onClose(): void }) {
  const navigate = useNavigate();
  const isNew = !course;
  const [name, setName] = useState(course?.name ?? "");
  const [certification, setCertification] = useState(course?.certification ?? "");
  const [agency, setAgency] = useState(course?.agency ?? "");
  const [startsOn, setStartsOn] = useState(course?.startsOn ?? "");
  const [diveCount, setDiveCount] = useState("4");
  const [status, setStatus] = useState<CourseStatus>(course?.status ?? "draft");
  const [description, setDescription] = useState(course?.description ?? "");
  const [errors, setErrors] = useState<ReturnType<typeof courseFormErrors>>({});
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const online = useConnectivity((s) => s.online);

  const submit = async () => {
    const found = courseFormErrors({ name, diveCount }, isNew);
    setErrors(found);
    if (found.name || found.diveCount) return;
    setBusy(true);
    setError(null);
    const fields = {
      name: name.trim(),
      certification: certification.trim() || null,
      agency: agency.trim() || null,
      startsOn: startsOn || null,
      description: description.trim() || null,
    };
    try {
      const store = useCourseStore.getState();
      if (isNew) {
        const created = await store.change(courseEndpoints.create, { body: { ...fields, diveCount: Number(diveCount) } }, SIGNED_OUT.create);
        onClose();
        navigate(paths.course(created.course.id));
      } else {
        await store.change(courseEndpoints.update, { params: { id: course.id }, body: { ...fields, status } });
        onClose();
      }
    } catch (err) {
      setError(actionText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal open onClose={onClose} title={isNew ? "New course" : "Edit course"}>
      <ActionForm onSubmit={() => void submit()} className="settings-form">
        <TextField label="Course name" value={name} onChange={setName} error={errors.name} autoFocus />
        <TextField label="Certification (optional)" value={certification} onChange={setCertification} maxLength={120} />
        <TextField label="Agency (optional)" value={agency} onChange={setAgency} maxLength={120} />
        <TextField label="Starts on (optional)" value={startsOn} onChange={setStartsOn} type="date" />
        {isNew ? (
          <>
            <TextField label="Number of dives" value={diveCount} onChange={setDiveCount} inputMode="numeric" error={errors.diveCount} />
            <p className="settings-hint">
              Creates that many dives, 1 to 40. Configure each one in the planner afterwards. The course starts as a draft that students cannot see until
              you publish it.
            </p>
          </>
        ) : (
          <fieldset className="course-status">
            <legend>Status</legend>
            {(Object.keys(COURSE_STATUS_LABELS) as CourseStatus[]).map((s) => (
              <label key={s}>
                <input type="radio" name="course-status" checked={status === s} onChange={() => setStatus(s)} />
                <span>
                  {COURSE_STATUS_LABELS[s]} <span className="settings-hint">{STATUS_HELP[s]}</span>
                </span>
              </label>
            ))}
          </fieldset>
        )}
        <div className="form-field">
          <label htmlFor="course-description">Description (optional)</label>
          <textarea id="course-description" value={description} maxLength={COURSE_LIMITS.description} onChange={(e) => setDescription(e.target.value)} />
        </div>
        <FormMessage text={error} />
        <button type="submit" className="primary-button" disabled={busy || !online}>
          {isNew ? "Create course" : "Save changes"}
        </button>
      </ActionForm>
    </Modal>
  );
}

const DIVE_STATE_LABELS = { reviewed: "Reviewed", dived: "Dived", next: "Next" } as const;
const ENROLMENT_LABELS = { invited: "Invited", enrolled: "Enrolled", completed: "Completed", withdrawn: "Withdrawn" } as const;

/** "From one of my plans": the user's own plans on the account, one of which becomes a new course dive. */
function PlanPicker({ plans, busy, onPick, onClose }: { plans: CoursePlans; busy: boolean; onPick(planId: string): void; onClose(): void }) {
  const own = plans.useOwnPlans();
  return (
    <Modal open onClose={onClose} title="From one of my plans" subtitle="The plan's levels, gases and settings are copied into a new course dive. Your plan stays as it is.">
      {own.length === 0 ? (
        <p>No plans to copy yet. Plans you create and sync appear here.</p>
      ) : (
        <ul className="course-plan-picker">
          {own.map((p) => (
            <li key={p.serverPlanId}>
              <button type="button" disabled={busy} onClick={() => onPick(p.serverPlanId)}>
                {p.name}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}

const diveTime = (startTime: number) =>
  new Date(startTime * 1000).toLocaleString("en-GB", { day: "numeric", month: "short", year: "numeric", hour: "2-digit", minute: "2-digit" });

/** A student's course-linked reviews and the dives they are about. */
function StudentRecordDialog({ onClose }: { onClose(): void }) {
  const { record, recordError, recordLoading } = useCourseStore();
  return (
    <Modal open onClose={onClose} title={record ? record.student.name : "Student record"} subtitle={record ? ENROLMENT_LABELS[record.student.status] : undefined}>
      {recordLoading ? <p>Loading…</p> : null}
      <FormMessage text={recordError} />
      {record && record.entries.length === 0 ? <p className="settings-hint">No dives or reviews logged against this course yet.</p> : null}
      {record ? (
        <ul className="course-record">
          {record.entries.map((e) => (
            <li key={e.reviewId}>
              <strong>{e.label}</strong>
              {e.dive ? <span>{`Dive #${e.dive.diveNumber} · ${diveTime(e.dive.startTime)} · ${e.dive.maxDepthM.toFixed(1)} m · ${Math.round(e.dive.durationSec / 60)} min`}</span> : <span>No recorded dive</span>}
              <span className="settings-hint">{`Reviewed ${new Date(e.reviewedAt).toLocaleDateString("en-GB", { day: "numeric", month: "short" })}${e.conductBand ? ` · ${e.conductBand}` : ""}`}</span>
              {e.triageLevel === "Urgent" ? <span className="course-flag course-flag-urgent">Urgent symptoms reported</span> : null}
              {e.triageLevel === "Monitor" ? <span className="course-flag">Symptoms reported</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </Modal>
  );
}

export function CoursePage({ plans }: { plans: CoursePlans }) {
  const { courseId = "" } = useParams();
  const navigate = useNavigate();
  const { detail, detailError, detailLoading, reviewedPlanIds } = useCourseStore();
  const userId = useAuth((s) => s.user?.id);
  const online = useConnectivity((s) => s.online);
  const [editing, setEditing] = useState(false);
  const [adding, setAdding] = useState(false);
  const [picking, setPicking] = useState(false);
  const [recordOf, setRecordOf] = useState<string | null>(null);
  const [emails, setEmails] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  // Opened again once the session is bound: a page loaded at this address renders before that.
  const token = useCourseStore((s) => s.token);
  useEffect(() => void useCourseStore.getState().open(courseId), [courseId, token]);

  if (detailLoading) return <p className="courses-page">Loading…</p>;
  if (!detail || detail.course.id !== courseId) {
    return (
      <section className="courses-page">
        <h1>Course not found</h1>
        {detailError ? <FormMessage text={detailError} /> : null}
        <button type="button" onClick={() => navigate("/courses")}>
          Back to Courses
        </button>
      </section>
    );
  }
  const { course, dives, students } = detail;
  const instructor = course.viewerRole === "instructor";
  const states = instructor ? [] : courseDiveStates(dives, reviewedPlanIds, Date.now());
  const run = async (what: string, action: () => Promise<unknown>) => {
    setBusy(what);
    setError(null);
    try {
      await action();
    } catch (err) {
      setError(actionText(err));
    } finally {
      setBusy(null);
    }
  };
  const change = useCourseStore.getState().change;
  const id = course.id;
  const openPlan = (planId: string) =>
    void run("plan", async () => {
      const local = await plans.localPlanId(planId);
      if (!local) throw new CourseActionError("This course dive's plan could not be loaded. Check your connection and try again.");
      navigate(paths.plan(local));
    });
  const showRecord = (studentId: string) => {
    setRecordOf(studentId);
    void useCourseStore.getState().openRecord(id, studentId);
  };

  return (
    <section className="courses-page">
      <header className="courses-head">
        <h1>{course.name}</h1>
        <span className="course-badge">{COURSE_STATUS_LABELS[course.status]}</span>
        {instructor ? (
          <button type="button" disabled={!online} onClick={() => setEditing(true)}>
            Edit course
          </button>
        ) : null}
      </header>
      <OfflineNote online={online} />
      {instructor && course.status === "draft" ? (
        <div className="course-draft">
          <p>This course is a draft. Students cannot see it</p>
          <button type="button" className="primary-button" disabled={!online || busy !== null} onClick={() => void run("publish", () => change(courseEndpoints.update, { params: { id }, body: { status: "active" } }))}>
            {busy === "publish" ? "Publishing…" : "Publish course"}
          </button>
        </div>
      ) : null}
      {!instructor && course.viewerStatus === "invited" ? (
        <div className="settings-actions">
          <button type="button" className="primary-button" disabled={!online} onClick={() => void run("accept", () => change(courseEndpoints.acceptMine, { params: { id } }))}>
            Accept enrolment
          </button>
        </div>
      ) : null}
      {!instructor && course.viewerStatus !== "invited" && userId ? (
        <div className="settings-actions">
          <button type="button" disabled={!online} onClick={() => showRecord(userId)}>
            My record
          </button>
        </div>
      ) : null}
      <FormMessage text={error} />
      <section aria-labelledby="course-dives">
        <h2 id="course-dives">Dives</h2>
        <ol className="course-dives">
          {dives.map((d, i) => {
            const state = states[i];
            return (
              <li key={d.id}>
                <span>{d.label}</span>
                {state === "unconfigured" ? (
                  <span className="settings-hint" title="Your instructor has not set up this dive yet.">
                    Not configured yet
                  </span>
                ) : state ? (
                  <span className={`course-badge course-state-${state}`}>{DIVE_STATE_LABELS[state]}</span>
                ) : null}
                <span className="settings-actions">
                  {d.planId !== null && (instructor || d.configured) ? (
                    <button type="button" disabled={busy !== null} onClick={() => openPlan(d.planId!)}>
                      {instructor && !d.configured ? "Configure plan" : "View plan"}
                    </button>
                  ) : null}
                  {instructor ? (
                    <>
                      <button type="button" disabled={!online || busy !== null} onClick={() => void run("dup", () => change(courseEndpoints.duplicateDive, { params: { id, diveId: d.id } }))}>
                        Duplicate
                      </button>
                      <button
                        type="button"
                        disabled={!online || busy !== null}
                        onClick={() => {
                          if (window.confirm(`Remove "${d.label}" from ${course.name}? Its plan is deleted for you and every student. Dives and reviews students logged against it stay in their own logbooks, but leave this course's records.\n\nThis cannot be undone.`)) {
                            void run("remove", () => change(courseEndpoints.removeDive, { params: { id, diveId: d.id } }));
                          }
                        }}
                      >
                        Remove
                      </button>
                    </>
                  ) : null}
                </span>
              </li>
            );
          })}
        </ol>
        {instructor ? (
          <div className="course-add">
            <button type="button" aria-expanded={adding} disabled={!online || busy !== null} onClick={() => setAdding(!adding)}>
              + Add dive
            </button>
            {adding ? (
              <span className="settings-actions">
                <button type="button" disabled={!online || busy !== null} onClick={() => void run("add", () => change(courseEndpoints.addDive, { params: { id } })).then(() => setAdding(false))}>
                  New dive
                </button>
                <button type="button" disabled={!online || busy !== null} onClick={() => setPicking(true)}>
                  From one of my plans
                </button>
              </span>
            ) : null}
          </div>
        ) : null}
      </section>
      {instructor ? (
        <section aria-labelledby="course-roster">
          <h2 id="course-roster">Students</h2>
          <ul className="course-roster">
            {students.map((st) => (
              <li key={st.userId}>
                {st.status === "withdrawn" ? (
                  <span>{st.name}</span>
                ) : (
                  <button type="button" className="link-button" disabled={!online} onClick={() => showRecord(st.userId)}>
                    {st.name}
                  </button>
                )}
                <span className="settings-hint">{st.email}</span>
                <span className="course-badge">{ENROLMENT_LABELS[st.status]}</span>
                {st.status !== "withdrawn" ? (
                  <button
                    type="button"
                    disabled={!online || busy !== null}
                    onClick={() => {
                      if (window.confirm(`Remove ${st.name} from ${course.name}? You will no longer see their course dives or reviews. Their own logbook is not touched.\n\nYou can invite them back onto this course at any time.`)) {
                        void run("student", () => change(courseEndpoints.removeMember, { params: { id, userId: st.userId } }).then(() => useCourseStore.getState().open(id)));
                      }
                    }}
                  >
                    Remove student
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
          <ActionForm
            className="settings-form"
            onSubmit={() =>
              void run("invite", async () => {
                // One request per address.
                for (const email of emails.split(/[\s,;]+/).filter(Boolean)) await change(courseEndpoints.addMember, { params: { id }, body: { email } });
                setEmails("");
              })
            }
          >
            <TextField label="Add students" value={emails} onChange={setEmails} autoComplete="off" />
            <button type="submit" disabled={!online || busy !== null || !emails.trim()}>
              Add students
            </button>
          </ActionForm>
        </section>
      ) : null}
      {picking ? (
        <PlanPicker
          plans={plans}
          busy={busy !== null}
          onClose={() => setPicking(false)}
          onPick={(planId) =>
            void run("from-plan", async () => {
              setPicking(false);
              setAdding(false);
              await change(courseEndpoints.diveFromPlan, { params: { id }, body: { planId } });
            })
          }
        />
      ) : null}
      {recordOf !== null ? (
        <StudentRecordDialog
          onClose={() => {
            setRecordOf(null);
            useCourseStore.getState().closeRecord();
          }}
        />
      ) : null}
      {editing ? <CourseForm course={course} onClose={() => setEditing(false)} /> : null}
    </section>
  );
}
