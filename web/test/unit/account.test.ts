import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SERVICE_USER } from "./fixtures";
import { ApiRequestError, apiBlob, apiRequest, apiUpload, isNetworkFailure, NETWORK_FAILURE_MESSAGE } from "../../kit/session/api";

const USER = { id: "u1", firstName: "Rhea", twoFactor: {}, onboarded: true, acceptedTermsVersion: null };
const ME = SERVICE_USER;

function answer(status: number, body: string | null) {
  return vi.fn(async () => new Response(body, { status }));
}

afterEach(() => vi.unstubAllGlobals());

describe("apiRequest", () => {
  it("sends JSON with the bearer token and answers the data", async () => {
    const fetchMock = answer(200, JSON.stringify({ data: { id: 1 } }));
    vi.stubGlobal("fetch", fetchMock);
    await expect(apiRequest("/api/plans", { method: "POST", body: { a: 1 }, token: "t" })).resolves.toEqual({ id: 1 });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/api/plans");
    expect(init.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer t" });
    expect(init.body).toBe('{"a":1}');
  });

  it.each([
    [500, null, { status: 500, code: "unknown", message: "Request failed (500).", details: [] }],
    [
      409,
      JSON.stringify({ error: { code: "conflict", message: "Taken.", details: ["a", 3, "b"] } }),
      { status: 409, code: "conflict", message: "Taken.", details: ["a", "b"] },
    ],
    [200, JSON.stringify({ error: { message: "Odd." } }), { status: 200, code: "unknown", message: "Odd.", details: [] }],
  ])("status %i with %s fails as %j", async (status, body, expected) => {
    vi.stubGlobal("fetch", answer(status, body));
    const error = await apiRequest("/api/x").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiRequestError);
    const e = error as ApiRequestError;
    expect({ status: e.status, code: e.code, message: e.message, details: e.details }).toEqual(expected);
  });

  it("answers nothing for 204 and reports a network failure as status 0", async () => {
    vi.stubGlobal("fetch", answer(204, null));
    await expect(apiRequest("/api/x", { method: "DELETE" })).resolves.toBeUndefined();
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))));
    const error = (await apiRequest("/api/x").catch((e: unknown) => e)) as ApiRequestError;
    expect([error.status, error.code, error.message]).toEqual([0, "network_error", NETWORK_FAILURE_MESSAGE]);
  });
});

describe("upload and download", () => {
  it("puts raw bytes with the token and reads a blob, with the same failures", async () => {
    const fetchMock = vi.fn(async (_url: string, init: RequestInit) =>
      init.method === "PUT" ? new Response(null, { status: 204 }) : new Response("IMG"),
    );
    vi.stubGlobal("fetch", fetchMock);
    const bytes = new Uint8Array([1, 2, 3]);
    await expect(apiUpload("/api/users/me/avatar", bytes, { token: "t", contentType: "image/webp" })).resolves.toBeUndefined();
    const [, put] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect([put.method, put.body, put.headers]).toEqual(["PUT", bytes, { "Content-Type": "image/webp", Authorization: "Bearer t" }]);
    expect(await (await apiBlob("/avatars/u1", { token: "t" })).text()).toBe("IMG");
    vi.stubGlobal("fetch", answer(404, JSON.stringify({ error: { code: "not_found", message: "Gone." } })));
    await expect(apiBlob("/avatars/u1")).rejects.toMatchObject({ status: 404, code: "not_found", message: "Gone." });
  });

  it.each([
    [new TypeError("Failed to fetch"), true],
    [new ApiRequestError(0, "network_error", "x"), true],
    [{ code: "network_error" }, true],
    [new ApiRequestError(500, "unknown", "x"), false],
    [new Error("x"), false],
  ])("counts %o as a network failure: %s", (err, expected) => {
    expect(isNetworkFailure(err)).toBe(expected);
  });
});

describe("authentication store", () => {
  beforeEach(() => vi.resetModules());

  async function freshStore() {
    return (await import("../../kit/session/auth-store")).useAuth;
  }

  it.each([
    [{}, { status: "signedOut", hydrated: true }],
    [{ "quorvane.auth.token": "t", "quorvane.auth.user": JSON.stringify(USER) }, { status: "signedIn", hydrated: true }],
    // A user without the members the app needs is no user: wait for the back end.
    [
      { "quorvane.auth.token": "t", "quorvane.auth.user": JSON.stringify({ ...USER, onboarded: "yes" }) },
      { status: "signedOut", hydrated: false },
    ],
    [{ "quorvane.auth.token": "t", "quorvane.auth.user": "{not json" }, { status: "signedOut", hydrated: false }],
    [
      { "quorvane.auth.token": "t", "quorvane.auth.user": JSON.stringify({ twoFactor: {}, onboarded: false }) },
      { status: "signedOut", hydrated: false },
    ],
  ])("starts from storage %j as %j", async (stored, expected) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    const { status, hydrated } = (await freshStore()).getState();
    expect({ status, hydrated }).toEqual(expected);
  });

  it("signs out when the back end refuses the stored token", async () => {
    localStorage.setItem("quorvane.auth.token", "expired");
    localStorage.setItem("quorvane.auth.user", JSON.stringify(USER));
    vi.stubGlobal("fetch", answer(401, JSON.stringify({ error: { code: "unauthorized", message: "No." } })));
    const useAuth = await freshStore();
    expect(useAuth.getState().status).toBe("signedIn");
    await useAuth.getState().hydrate();
    expect(useAuth.getState()).toMatchObject({ status: "signedOut", token: null, user: null, hydrated: true });
    expect(localStorage.getItem("quorvane.auth.token")).toBeNull();
    expect(localStorage.getItem("quorvane.auth.user")).toBeNull();
  });

  it("keeps the cached session when the back end cannot be reached", async () => {
    localStorage.setItem("quorvane.auth.token", "t");
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("offline"))));
    const useAuth = await freshStore();
    expect(useAuth.getState().hydrated).toBe(false);
    await useAuth.getState().hydrate();
    expect(useAuth.getState()).toMatchObject({ status: "signedOut", token: "t", hydrated: true });
  });

  it("does not take an answer that breaks the contract", async () => {
    localStorage.setItem("quorvane.auth.token", "t");
    vi.stubGlobal("fetch", answer(200, JSON.stringify({ data: { ...ME, twoFactor: "on" } })));
    const useAuth = await freshStore();
    await useAuth.getState().hydrate();
    expect(useAuth.getState()).toMatchObject({ status: "signedOut", token: "t", hydrated: true, user: null });
  });

  it("takes the user the back end answers", async () => {
    localStorage.setItem("quorvane.auth.token", "t");
    const fetchMock = answer(200, JSON.stringify({ data: ME }));
    vi.stubGlobal("fetch", fetchMock);
    const useAuth = await freshStore();
    await useAuth.getState().hydrate();
    expect(useAuth.getState()).toMatchObject({ status: "signedIn", hydrated: true, user: ME });
    expect(JSON.parse(localStorage.getItem("quorvane.auth.user")!)).toEqual(ME);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/api/auth/me");
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer t");
  });
});
