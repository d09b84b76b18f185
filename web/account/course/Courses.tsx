// The courses list, the course form and the course page.

import { COURSE_LIMITS, courseEndpoints, type CourseDetail } from "@quorvane/contract";
import { useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { Modal } from "../../app/modal";
import { paths } from "../../app/routes";
import { useAuth } from "../auth-store";
import { useConnectivity } from "../connectivity";
import { COURSE_STATUS_LABELS, type CourseStatus, type CourseSummary, useCourseSource } from "../courses";
import { ActionForm, FormMessage, TextField } from "../settings/fields";
import { COURSES_OFFLINE, CourseActionError, courseFormErrors, SIGNED_OUT, useCourseStore } from "./course-store";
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
      <button type="button" className="course-row" onClick={() => navigate(paths.course(course.id))}>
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

export function CoursePage() {
  const { courseId = "" } = useParams();
  const navigate = useNavigate();
  const { detail, detailError, detailLoading } = useCourseStore();
  const online = useConnectivity((s) => s.online);
  const [editing, setEditing] = useState(false);
  const [emails, setEmails] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  useEffect(() => void useCourseStore.getState().open(courseId), [courseId]);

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
      <FormMessage text={error} />
      <section aria-labelledby="course-dives">
        <h2 id="course-dives">Dives</h2>
        <ol className="course-dives">
          {dives.map((d) => (
            <li key={d.id}>
              <span>{d.label}</span>
              {instructor ? (
                <span className="settings-actions">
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
                </span>
              ) : d.planId === null ? (
                <span className="settings-hint" title="Your instructor has not set up this dive yet.">
                  Not configured yet
                </span>
              ) : null}
            </li>
          ))}
        </ol>
        {instructor ? (
          <button type="button" disabled={!online || busy !== null} onClick={() => void run("add", () => change(courseEndpoints.addDive, { params: { id } }))}>
            + Add dive
          </button>
        ) : null}
      </section>
      {instructor ? (
        <section aria-labelledby="course-roster">
          <h2 id="course-roster">Students</h2>
          <ul className="course-roster">
            {students.map((st) => (
              <li key={st.userId}>
                <span>{st.name}</span>
                <span className="settings-hint">{st.email}</span>
                <span className="course-badge">{{ invited: "Invited", enrolled: "Enrolled", completed: "Completed", withdrawn: "Withdrawn" }[st.status]}</span>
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
      {editing ? <CourseForm course={course} onClose={() => setEditing(false)} /> : null}
    </section>
  );
}
