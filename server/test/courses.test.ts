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
});
