// What a notification says: its title and detail by type (each falls back
// when a value is missing), and when it arrived.

import type { Notification } from "@quorvane/contract";

export interface NotificationText {
  title: string;
  detail: string | null;
}

function text(payload: Record<string, unknown>, key: string): string | null {
  const value = payload[key];
  if (typeof value === "string" && value.trim()) return value.trim();
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return null;
}

export function notificationText(n: Pick<Notification, "type" | "payload">): NotificationText {
  const p = n.payload ?? {};
  const plan = text(p, "planName");
  const member = text(p, "memberName");
  const course = text(p, "courseName");
  const withdrewSelf = p.withdrewSelf === true;
  switch (n.type) {
    case "planInvite": {
      const inviter = text(p, "inviterName");
      const role = text(p, "role");
      return {
        title: inviter ? `${inviter} invited you` : "Plan invite",
        detail: plan && role ? `${plan} · as ${role}` : plan,
      };
    }
    case "inviteAccepted":
      return { title: member && plan ? `${member} joined ${plan}` : "Invite accepted", detail: null };
    case "inviteDeclined":
      return { title: member && plan ? `${member} declined ${plan}` : "Invite declined", detail: null };
    case "memberLeft":
      if (withdrewSelf) return { title: member && plan ? `${member} left ${plan}` : "A member left your plan", detail: null };
      return { title: plan ? `You were removed from ${plan}` : "You were removed from a plan", detail: null };
    case "courseInvitation": {
      const instructor = text(p, "instructorName");
      const dives = typeof p.diveCount === "number" && p.diveCount > 0 ? p.diveCount : 0;
      return {
        title: instructor && course ? `${instructor} invited you to ${course}` : course ? `Invitation to ${course}` : "Course invitation",
        detail: `${dives > 0 ? `${dives} ${dives === 1 ? "dive" : "dives"}. ` : ""}Open the course to accept.`,
      };
    }
    case "courseRemoved": {
      const student = text(p, "studentName");
      if (withdrewSelf) return { title: student && course ? `${student} left ${course}` : "A student left your course", detail: null };
      return { title: course ? `You were removed from ${course}` : "You were removed from a course", detail: null };
    }
    default:
      return { title: "Account update", detail: null };
  }
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** "just now", "{n}m ago", "{n}h ago", "{n}d ago", then the day and short month (and the year when not this one). */
export function timeLabel(at: Date, now: Date): string {
  const age = Math.max(0, now.getTime() - at.getTime());
  if (age < MINUTE) return "just now";
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
  if (age < 7 * DAY) return `${Math.floor(age / DAY)}d ago`;
  const day = at.toLocaleDateString("en-GB", { day: "numeric", month: "short" });
  return at.getFullYear() === now.getFullYear() ? day : `${day} ${at.getFullYear()}`;
}
