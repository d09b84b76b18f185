// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ApiRequestError } from "../../kit/session/api";
import { avatarSource, centredSquare } from "../../account/settings/avatar";
import {
  avatarFileProblem,
  deleteArmed,
  EMAIL_CHANGE_ERRORS,
  failureText,
  newPasswordProblem,
  recoveryCodesFile,
  recoveryCodesSummary,
  twoFactorSummary,
} from "../../account/settings/texts";

const factors = (totp: boolean, email: boolean, recoveryCodesRemaining = 0) => ({ twoFactor: { totp, email, recoveryCodesRemaining } });

describe("account settings rules", () => {
  it("arms the delete button only with DELETE itself, spaces around it allowed", () => {
    expect(["DELETE", "  DELETE  ", "\tDELETE\n"].map(deleteArmed)).toEqual([true, true, true]);
    expect(["delete", "Delete", "DELETE IT", "DEL ETE", ""].map(deleteArmed)).toEqual([false, false, false, false, false]);
  });

  it("writes the recovery-codes file: four header lines, an empty line, the codes and a final line break", () => {
    const text = recoveryCodesFile("a@b.c", ["abcde-fghij", "klmno-pqrst"], new Date("2026-12-14T11:00:00.000Z"));
    expect(text).toBe(
      "QUORVANE\nRecovery codes for a@b.c\nGenerated 2026-12-14T11:00:00.000Z\nEach code works once. Store them somewhere safe.\n\nabcde-fghij\nklmno-pqrst\n",
    );
    expect(text.split("\n").slice(0, -1)).toHaveLength(7);
  });

  it.each([
    [factors(false, false), "Off", "Available once a second factor is on"],
    [factors(true, false), "On · authenticator app", "None yet, generate a set"],
    [factors(false, true, 1), "On · email codes", "1 unused code"],
    [factors(true, true, 9), "On · authenticator app and email codes", "9 unused codes"],
  ])("summarises the second factors and recovery codes of %j", (user, factor, codes) => {
    expect(twoFactorSummary(user)).toBe(factor);
    expect(recoveryCodesSummary(user)).toBe(codes);
  });

  it("checks a picture's type and size before reading it, in whole MB", () => {
    const MB = 1024 * 1024;
    expect(avatarFileProblem({ type: "image/png", size: 17 * MB })).toBe("That image is 17 MB. Pick one under 16 MB.");
    expect(avatarFileProblem({ type: "image/jpeg", size: 16 * MB })).toBeNull();
    expect(avatarFileProblem({ type: "image/gif", size: 10 })).toBe("Profile pictures must be a PNG, JPEG or WebP image.");
  });

  it("keeps the centred square of a picture", () => {
    expect(centredSquare(400, 300)).toEqual({ x: 50, y: 0, side: 300 });
    expect(centredSquare(300, 500)).toEqual({ x: 0, y: 100, side: 300 });
  });

  it("reads a picture with the token only from the service's own origin", () => {
    const page = "http://localhost:5173";
    expect(avatarSource("/api/users/u1/avatar?v=3", "", page)).toEqual({ path: "/api/users/u1/avatar?v=3" });
    expect(avatarSource("http://localhost:5173/api/users/u1/avatar", "", page)).toEqual({ path: "/api/users/u1/avatar" });
    const base = "http://127.0.0.1:8787";
    expect(avatarSource("/api/users/u1/avatar", base, "quorvane://app")).toEqual({ path: "/api/users/u1/avatar" });
    expect(avatarSource("http://127.0.0.1:8787/api/users/u1/avatar", base, "quorvane://app")).toEqual({ path: "/api/users/u1/avatar" });
    for (const outside of ["https://cdn.example.com/a.webp", "//evil.example/a.png", "http://127.0.0.1:9999/a.png"]) {
      expect(avatarSource(outside, base, "quorvane://app")).toHaveProperty("url");
    }
  });

  it("checks a new password's length and words failures by their code", () => {
    expect(["", "short", "p".repeat(8), "p".repeat(129)].map(newPasswordProblem)).toEqual([
      "Enter a new password.",
      "At least 8 characters.",
      null,
      "Password is too long (128 max).",
    ]);
    expect(failureText(new ApiRequestError(401, "unauthorized", "x"), EMAIL_CHANGE_ERRORS)).toBe("That password is not correct.");
    expect(failureText(new ApiRequestError(409, "conflict", "Another account already uses that address."), EMAIL_CHANGE_ERRORS)).toBe(
      "Another account already uses that address.",
    );
    expect(failureText(new ApiRequestError(0, "network_error", "x"))).toBe("Can't reach the server. Check your connection and try again.");
    expect(failureText(new Error("boom"))).toBe("Something went wrong. Try again.");
  });
});
