import { afterEach, describe, expect, it, vi } from "vitest";
import { callEngineByName as callEngine, EngineError, setEngineTokenGetter } from "../../kit/platform/engine";
import { bytesToBase64, DOWNLOAD_URL_LIFETIME_MS, saveBinaryFile, saveTextFile } from "../../kit/platform/files";
import { apiBase, DEFAULT_SHELL_API_BASE } from "../../kit/platform/env";
import { callNative, NOT_IN_SHELL } from "../../kit/platform/native";
import { detectShell, readPlatform } from "../../kit/platform/platform";

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
const w = window as unknown as Record<string, unknown>;

/** Installs the shell's globals; `os` "none" leaves the OS plug-in's object out. */
function installShell(invoke: Invoke, os: unknown = { platform: "linux" }) {
  w.__QUORVANE_INTERNALS__ = { invoke, transformCallback: () => 1, unregisterCallback: () => {}, runCallback: () => {} };
  if (os !== "none") w.__QUORVANE_OS_PLUGIN_INTERNALS__ = os;
}

afterEach(() => {
  delete w.__QUORVANE_INTERNALS__;
  delete w.__QUORVANE__;
  delete w.__QUORVANE_OS_PLUGIN_INTERNALS__;
  setEngineTokenGetter(() => null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("shell detection and platform", () => {
  it("is a browser without the shell's globals", () => {
    expect(detectShell()).toBe(false);
    expect(readPlatform()).toBe("web");
  });

  it("recognises either global", () => {
    w.__QUORVANE__ = {};
    expect(detectShell()).toBe(true);
    delete w.__QUORVANE__;
    installShell(async () => null);
    expect(detectShell()).toBe(true);
  });

  it.each([
    [{ platform: "macos" }, "macos"],
    [{ platform: "windows" }, "windows"],
    [{ platform: "linux" }, "linux"],
    [{ platform: "freebsd" }, "linux"],
    [{}, "linux"],
    ["none", "web"],
  ])("reads OS values %j as %s", (os, platform) => {
    installShell(async () => null, os);
    expect(readPlatform()).toBe(platform);
  });
});

describe("the account service's address", () => {
  it.each([
    ["the launch's address", "http://127.0.0.1:41234/", "http://127.0.0.1:41234"],
    ["the built-in address without one", null, DEFAULT_SHELL_API_BASE],
    ["the built-in address for an empty one", "", DEFAULT_SHELL_API_BASE],
  ])("inside the shell is %s", (_, given, expected) => {
    installShell(async () => null);
    (w.__QUORVANE_INTERNALS__ as Record<string, unknown>).accountService = given;
    expect(apiBase(true)).toBe(expected);
  });

  it("in a browser is the page's own origin", () => {
    expect(apiBase(false)).toBe("");
  });
});

describe("callNative", () => {
  it("sends the command with an empty object for absent arguments", async () => {
    const invoke = vi.fn(async () => 7);
    installShell(invoke);
    await expect(callNative("close_splashscreen")).resolves.toBe(7);
    expect(invoke).toHaveBeenCalledWith("close_splashscreen", {});
  });

  it("hands the shell's error text to the caller", async () => {
    installShell(async () => Promise.reject("Bluetooth is not ready yet"));
    await expect(callNative("scan_all_computers", { timeoutMs: 5000 })).rejects.toBe("Bluetooth is not ready yet");
  });

  it("refuses outside the shell", async () => {
    await expect(callNative("save_text_file", { defaultName: "plan.txt", contents: "" })).rejects.toBe(NOT_IN_SHELL);
  });
});

function fakeFetch(status: number, body: string | null) {
  return vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status })) as unknown as typeof fetch & {
    mock: { calls: Array<[string, RequestInit]> };
  };
}

describe("callEngine in a browser", () => {
  it("posts the arguments as JSON to {base}/api/engine/{command} with the token", async () => {
    setEngineTokenGetter(() => "tok");
    const fetchImpl = fakeFetch(200, JSON.stringify({ data: { ok: 1 } }));
    await expect(
      callEngine("plan_dive", { input: { a: 1 } }, { inShell: false, base: "https://x.test", fetchImpl }),
    ).resolves.toEqual({ ok: 1 });
    const [url, init] = fetchImpl.mock.calls[0];
    expect(url).toBe("https://x.test/api/engine/plan_dive");
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer tok" });
    expect(init.body).toBe('{"input":{"a":1}}');
  });

  it("sends no Authorization header without a token", async () => {
    const fetchImpl = fakeFetch(200, JSON.stringify({ data: null }));
    await callEngine("analyze_gas", {}, { inShell: false, base: "", fetchImpl });
    expect(fetchImpl.mock.calls[0][0]).toBe("/api/engine/analyze_gas");
    expect(fetchImpl.mock.calls[0][1].headers).toEqual({ "Content-Type": "application/json" });
  });

  it.each([
    [500, null, "Engine request failed (500)"],
    [500, "<html>oops</html>", "Engine request failed (500)"],
    [404, JSON.stringify({ error: { code: "not_found" } }), "Engine request failed (404)"],
    [422, JSON.stringify({ error: { code: "e", message: "Use at least one cylinder." } }), "Use at least one cylinder."],
    [200, JSON.stringify({ error: { message: "Late failure." } }), "Late failure."],
  ])("status %i with body %s fails with %j", async (status, body, message) => {
    const fetchImpl = fakeFetch(status, body);
    const failure = callEngine("plan_dive", {}, { inShell: false, base: "", fetchImpl });
    await expect(failure).rejects.toBeInstanceOf(EngineError);
    await expect(failure).rejects.toThrow(message);
  });

  it("answers null data as null and a body without data as undefined", async () => {
    await expect(
      callEngine("x", {}, { inShell: false, base: "", fetchImpl: fakeFetch(200, '{"data":null}') }),
    ).resolves.toBeNull();
    await expect(callEngine("x", {}, { inShell: false, base: "", fetchImpl: fakeFetch(200, "{}") })).resolves.toBeUndefined();
  });
});

describe("callEngine inside the shell", () => {
  it("invokes the native command with the same arguments", async () => {
    const invoke = vi.fn(async () => ({ schedule: [] }));
    installShell(invoke);
    await expect(callEngine("plan_dive", { input: { x: 1 } }, { inShell: true })).resolves.toEqual({ schedule: [] });
    expect(invoke).toHaveBeenCalledWith("plan_dive", { input: { x: 1 } });
  });

  it("turns the command's error text into the error message", async () => {
    installShell(async () => Promise.reject("Use at least one cylinder."));
    await expect(callEngine("plan_dive", {}, { inShell: true })).rejects.toThrow("Use at least one cylinder.");
  });
});

describe("saving files", () => {
  it.each([0, 1, 2, 3, 32_767, 32_768, 32_769, 100_001])("Base64 of %i bytes matches the standard encoding", (n) => {
    const bytes = new Uint8Array(n);
    for (let i = 0; i < n; i++) bytes[i] = (i * 31 + 7) & 0xff;
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });

  it("inside the shell sends save_binary_file and answers the dialog's outcome", async () => {
    const invoke = vi.fn(async () => false);
    installShell(invoke);
    const bytes = new Uint8Array([0, 255, 16, 32]);
    await expect(saveBinaryFile("plan.pdf", bytes, "application/pdf", { inShell: true })).resolves.toBe(false);
    expect(invoke).toHaveBeenCalledWith("save_binary_file", { defaultName: "plan.pdf", contentsBase64: "AP8QIA==" });
  });

  it("inside the shell sends save_text_file", async () => {
    const invoke = vi.fn(async () => true);
    installShell(invoke);
    await expect(saveTextFile("codes.txt", "a\nb", { inShell: true })).resolves.toBe(true);
    expect(invoke).toHaveBeenCalledWith("save_text_file", { defaultName: "codes.txt", contents: "a\nb" });
  });

  it("in a browser revokes the download's URL only after the click, not at once", async () => {
    vi.useFakeTimers();
    const create = vi.fn(() => "blob:test/1");
    const revoke = vi.fn();
    Object.assign(URL, { createObjectURL: create, revokeObjectURL: revoke });
    const clicks: Array<{ href: string; download: string; revokedYet: boolean }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.href, download: this.download, revokedYet: revoke.mock.calls.length > 0 });
    });

    await expect(saveBinaryFile("plan.pdf", new Uint8Array([1, 2]), "application/pdf", { inShell: false })).resolves.toBe(true);
    expect(clicks).toEqual([{ href: "blob:test/1", download: "plan.pdf", revokedYet: false }]);
    expect(revoke).not.toHaveBeenCalled();
    expect(document.querySelector("a[download]")).toBeNull();
    const blob = (create.mock.calls[0] as unknown as [Blob])[0];
    expect(blob.type).toBe("application/pdf");

    vi.advanceTimersByTime(DOWNLOAD_URL_LIFETIME_MS);
    expect(revoke).toHaveBeenCalledWith("blob:test/1");
  });
});

describe("callEngine types", () => {
  it("takes each command's argument and result types from the contract", async () => {
    const { callEngine: typed } = await import("../../kit/platform/engine");
    const fetchImpl = fakeFetch(200, '{"data":{"steps":[],"summary":{},"warnings":[]}}');
    const result = await typed("plan_dive", { input: { levels: [], gases: [], config: {} } }, { inShell: false, base: "", fetchImpl });
    // The result is typed: `steps` is an array of schedule rows.
    const rows: unknown[] = result.steps;
    expect(rows).toEqual([]);
    // @ts-expect-error: plan_dive needs its `input`
    void (() => typed("plan_dive", {}));
    // @ts-expect-error: not an engine command
    void (() => typed("set_status_bar_hidden", { hidden: true }));
    // @ts-expect-error: a percentage is a number, not a text
    void (() => typed("analyze_gas", { input: { mix: { o2Percent: "32", hePercent: 0 }, depthM: 30, maxPpo2: 1.4 } }));
    // @ts-expect-error: the consumption commands take `tank` as a record of size and start pressure
    void (() => typed("consumption_calculate", { segments: [], tank: 12, config: { sacLPerMin: 20, surfacePressureBar: 1, waterType: "salt" } }));
  });
});
