import { describe, expect, it } from "vitest";
import { request, signedIn, useService } from "./service";

const service = useService({ engine: null });

type Detail = {
  course: { id: string; status: string; viewerRole: string; viewerStatus: string; diveCount: number; studentCount: number; studentNames: string[] };
  dives: Array<{ id: string; label: string; sequence: number }>;
  students: Array<{ userId: string; status: string }>;
};

describe("courses", () => {
  it("lets the instructor lay out a course and its roster, a student see it once invited, accept and leave", async () => {
    const s = service.it;
    const teacher = await signedIn(s, { email: "rhea@example.com", firstName: "Rhea", lastName: "Tamsin" });
    const student = await signedIn(s, { email: "oskar@example.com", firstName: "Oskar", lastName: "Lind" });
    const stranger = await signedIn(s, { email: "una@example.com" });

    for (const diveCount of [0, 41, 2.5]) {
      const bad = await request(s, "POST", "/api/courses", { token: teacher.token, body: { name: "Trimix", diveCount } });
      expect(bad.status).toBe(400);
    }
    expect((await request(s, "POST", "/api/courses", { token: teacher.token, body: { name: "x".repeat(121), diveCount: 1 } })).status).toBe(400);

    const created = await request<Detail>(s, "POST", "/api/courses", { token: teacher.token, body: { name: "Trimix 1", agency: "TDI", diveCount: 3 } });
    expect(created.status).toBe(201);
    const id = created.body!.data!.course.id;
    expect(created.body!.data!.dives.map((d) => d.label)).toEqual(["Dive 1", "Dive 2", "Dive 3"]);
    expect(created.body!.data!.course).toMatchObject({ status: "draft", viewerRole: "instructor", diveCount: 3 });

    // A draft is the instructor's own until someone is invited.
    expect((await request(s, "GET", `/api/courses/${id}`, { token: student.token })).status).toBe(404);
    const dup = await request<Detail>(s, "POST", `/api/courses/${id}/dives/${created.body!.data!.dives[0]!.id}/duplicate`, { token: teacher.token });
    expect(dup.body!.data!.dives.map((d) => d.label)).toEqual(["Dive 1", "Dive 2", "Dive 3", "Dive 1 (copy)"]);
    const removed = await request<Detail>(s, "DELETE", `/api/courses/${id}/dives/${created.body!.data!.dives[1]!.id}`, { token: teacher.token });
    expect(removed.body!.data!.dives.map((d) => d.label)).toEqual(["Dive 1", "Dive 3", "Dive 1 (copy)"]);

    const invited = await request<Detail>(s, "POST", `/api/courses/${id}/members`, { token: teacher.token, body: { email: "OSKAR@example.com" } });
    expect(invited.body!.data!.students).toEqual([{ userId: student.user.id, name: "Oskar Lind", email: "oskar@example.com", status: "invited" }]);
    expect((await request(s, "POST", `/api/courses/${id}/members`, { token: teacher.token, body: { email: "nobody@example.com" } })).status).toBe(404);
    const notes = await request<Array<{ type: string; payload: Record<string, unknown> }>>(s, "GET", "/api/notifications", { token: student.token });
    expect(notes.body!.data![0]).toMatchObject({ type: "courseInvitation", payload: { courseId: id, courseName: "Trimix 1", instructorName: "Rhea Tamsin", diveCount: 3 } });

    const list = await request<Array<{ id: string; viewerStatus: string }>>(s, "GET", "/api/courses", { token: student.token });
    expect(list.body!.data!.map((c) => [c.id, c.viewerStatus])).toEqual([[id, "invited"]]);
    // Only the instructor changes the course; a stranger does not see it at all.
    expect((await request(s, "PATCH", `/api/courses/${id}`, { token: student.token, body: { status: "active" } })).status).toBe(403);
    expect((await request(s, "GET", `/api/courses/${id}`, { token: stranger.token })).status).toBe(404);
    expect((await request(s, "POST", `/api/courses/${id}/members/me/accept`, { token: stranger.token })).status).toBe(404);

    const accepted = await request<Detail>(s, "POST", `/api/courses/${id}/members/me/accept`, { token: student.token });
    expect(accepted.body!.data!.course).toMatchObject({ viewerRole: "student", viewerStatus: "enrolled" });
    expect(accepted.body!.data!.students).toEqual([]);
    // Enrolled in a draft: hidden until published.
    expect((await request(s, "GET", `/api/courses/${id}`, { token: student.token })).status).toBe(404);
    await request(s, "PATCH", `/api/courses/${id}`, { token: teacher.token, body: { status: "active" } });
    const seen = await request<Detail>(s, "GET", `/api/courses/${id}`, { token: student.token });
    expect(seen.body!.data!.course).toMatchObject({ status: "active", studentCount: 1 });

    expect((await request(s, "DELETE", `/api/courses/${id}/members/${teacher.user.id}`, { token: student.token })).status).toBe(403);
    expect((await request(s, "DELETE", `/api/courses/${id}/members/${student.user.id}`, { token: student.token })).status).toBe(204);
    expect((await request(s, "GET", `/api/courses/${id}`, { token: student.token })).status).toBe(404);
    const teacherNotes = await request<Array<{ type: string; payload: Record<string, unknown> }>>(s, "GET", "/api/notifications", { token: teacher.token });
    expect(teacherNotes.body!.data![0]).toMatchObject({ type: "courseRemoved", payload: { studentName: "Oskar Lind", withdrewSelf: true } });
  });

  it("gives each course dive a plan, shares it with enrolled students once published, and keeps each student's record of it", async () => {
    const s = service.it;
    const teacher = await signedIn(s, { email: "rhea@example.com", firstName: "Rhea", lastName: "Tamsin" });
    const student = await signedIn(s, { email: "oskar@example.com", firstName: "Oskar", lastName: "Lind" });
    const other = await signedIn(s, { email: "una@example.com", firstName: "Una", lastName: "Berg" });
    const past = Date.UTC(2026, 2, 5, 9, 0);
    const laidOut = { format: 1, plan: { id: "local-1", meta: { name: "Wreck" }, levels: [{ id: 1, depth: 40, bottomTime: 20 }], gasMixes: [], config: {} } };
    type Dive = { id: string; label: string; planId: string; configured: boolean; plannedAt: number | null };
    type Plans = Array<{ id: string; role: string; courseId: string | null; courseName: string | null; courseSequence: number | null }>;

    const own = await request<{ id: string }>(s, "POST", "/api/plans", { token: teacher.token, body: { name: "Wreck", payload: laidOut, plannedAt: past } });
    const created = await request<Omit<Detail, "dives"> & { dives: Dive[] }>(s, "POST", "/api/courses", { token: teacher.token, body: { name: "Trimix 1", diveCount: 2 } });
    const id = created.body!.data!.course.id;
    expect(created.body!.data!.dives.map((d) => [d.label, d.configured])).toEqual([["Dive 1", false], ["Dive 2", false]]);
    // From one of the instructor's plans: a laid-out copy; the plan itself stays theirs, outside the course.
    const copied = await request<{ dives: Dive[] }>(s, "POST", `/api/courses/${id}/dives/from-plan`, { token: teacher.token, body: { planId: own.body!.data!.id } });
    const dives = copied.body!.data!.dives;
    expect(dives.map((d) => [d.label, d.configured, d.plannedAt])).toEqual([["Dive 1", false, null], ["Dive 2", false, null], ["Wreck", true, past]]);
    expect(new Set(dives.map((d) => d.planId)).has(own.body!.data!.id)).toBe(false);
    const teacherPlans = await request<Plans>(s, "GET", "/api/plans", { token: teacher.token });
    expect(teacherPlans.body!.data!.map((p) => [p.courseName, p.courseSequence]).sort()).toEqual([[null, null], ["Trimix 1", 1], ["Trimix 1", 2], ["Trimix 1", 3]]);
    expect((await request(s, "POST", `/api/courses/${id}/dives/from-plan`, { token: student.token, body: { planId: own.body!.data!.id } })).status).toBe(404);

    for (const who of [student, other]) {
      await request(s, "POST", `/api/courses/${id}/members`, { token: teacher.token, body: { email: who.user.email } });
      await request(s, "POST", `/api/courses/${id}/members/me/accept`, { token: who.token });
    }
    // Enrolled in a draft: nothing shared yet.
    expect((await request<Plans>(s, "GET", "/api/plans", { token: student.token })).body!.data).toEqual([]);
    await request(s, "PATCH", `/api/courses/${id}`, { token: teacher.token, body: { status: "active" } });
    const studentPlans = (await request<Plans>(s, "GET", "/api/plans", { token: student.token })).body!.data!;
    expect(studentPlans.map((p) => [p.role, p.courseId, p.courseSequence]).sort()).toEqual([["diver", id, 1], ["diver", id, 2], ["diver", id, 3]]);
    const wreck = await request<{ courseName: string; payload: { plan: { id: string } } }>(s, "GET", `/api/plans/${dives[2]!.planId}`, { token: student.token });
    expect(wreck.body!.data).toMatchObject({ courseName: "Trimix 1", payload: { format: 1, plan: { meta: { name: "Wreck" }, levels: laidOut.plan.levels } } });
    // The copy has a planner id of its own, so the instructor's planner keeps both plans.
    expect(wreck.body!.data!.payload.plan.id).not.toBe(laidOut.plan.id);

    // The student reviews the laid-out dive with a recorded dive: Reviewed, and nothing configured comes next.
    const device = await request<{ id: string }>(s, "PUT", "/api/devices", { token: student.token, body: { address: "AA", name: "Perdix", lastConnectedAt: past } });
    const logged = await request<Array<{ id: string }>>(s, "PUT", "/api/dives", {
      token: student.token,
      body: [
        { deviceId: device.body!.data!.id, manifestId: "7", diveNumber: 7, startTime: past / 1000, endTime: null, durationSec: 3300, maxDepthM: 41.5, avgDepthM: null, depthUnits: "meters", computerMode: "OC", recordAddressStart: [], recordAddressEnd: [], manifestVersion: 1 },
      ],
    });
    const review = { planId: dives[2]!.planId, diveRef: {}, questionnaireVersion: "1.0.0", responses: {}, conductScore: 70, conductBand: "Provocative" };
    expect((await request(s, "POST", "/api/post-dive-reviews", { token: student.token, body: { ...review, diveId: logged.body!.data![0]!.id, triageLevel: "Urgent" } })).status).toBe(200);
    expect((await request(s, "POST", "/api/post-dive-reviews", { token: other.token, body: { ...review, diveId: null, triageLevel: "Monitor" } })).status).toBe(200);
    const summary = (await request<Array<{ divedCount: number; nextLabel: string | null }>>(s, "GET", "/api/courses", { token: student.token })).body!.data![0];
    expect(summary).toMatchObject({ divedCount: 1, nextLabel: null });

    type Record = { student: { name: string; status: string }; entries: Array<{ label: string; sequence: number; triageLevel: string | null; conductBand: string | null; dive: unknown }> };
    const record = await request<Record>(s, "GET", `/api/courses/${id}/students/${student.user.id}`, { token: teacher.token });
    expect(record.body!.data).toMatchObject({
      student: { name: "Oskar Lind", status: "enrolled" },
      entries: [{ label: "Wreck", sequence: 3, triageLevel: "Urgent", conductBand: "Provocative", dive: { id: logged.body!.data![0]!.id, diveNumber: 7, startTime: past / 1000, maxDepthM: 41.5, durationSec: 3300 } }],
    });
    const mine = await request<Record>(s, "GET", `/api/courses/${id}/students/${other.user.id}`, { token: other.token });
    expect(mine.body!.data!.entries).toEqual([expect.objectContaining({ triageLevel: "Monitor", dive: null })]);
    // A student sees only their own record; a stranger and an unknown student get nothing.
    const stranger = await signedIn(s, { email: "ivo@example.com" });
    for (const [token, userId] of [
      [other.token, student.user.id],
      [stranger.token, student.user.id],
      [teacher.token, stranger.user.id],
    ] as const) {
      expect((await request(s, "GET", `/api/courses/${id}/students/${userId}`, { token })).status).toBe(404);
    }

    // A student who leaves loses the plans, and the instructor the record.
    await request(s, "DELETE", `/api/courses/${id}/members/${student.user.id}`, { token: teacher.token });
    expect((await request<Plans>(s, "GET", "/api/plans", { token: student.token })).body!.data).toEqual([]);
    expect((await request(s, "GET", `/api/courses/${id}/students/${student.user.id}`, { token: teacher.token })).status).toBe(404);
    expect((await request<Plans>(s, "GET", "/api/plans", { token: other.token })).body!.data).toHaveLength(3);
  });
});
