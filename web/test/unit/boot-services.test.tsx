import { act, fireEvent, render, screen } from "@testing-library/react";
import { BrowserRouter, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { handbookPathFor, useHelpContext } from "../../boot/help-context";
import { routeFromDeepLink, routeFromDeepLinks } from "../../boot/deep-links";
import { commands, type FakeShell, installFakeShell, removeFakeShell } from "./fake-shell";
import { setMediaMatches } from "./setup";

const flush = () => act(() => vi.advanceTimersByTimeAsync(10));
/** Waits (in real time: glue modules load for real) until `check` passes, moving the fake timers along. */
const settle = (check: () => void) => act(() => vi.waitFor(check, { interval: 5, timeout: 30_000 }));

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
  history.replaceState(null, "", "/");
});

describe("help context", () => {
  it.each([
    ["/settings/security", "/account/security"],
    ["/settings/x", "/account/preferences"],
    ["/settings/profile", "/account/preferences"],
    ["/settings", "/account/preferences"],
    ["/dives/computers/AA", "/log/pairing"],
    ["/dives/computers", "/log/pairing"],
    ["/dives/AA/7", "/log/reading-a-dive"],
    ["/divesx", "/start/interface"],
    ["/", "/start/interface"],
    ["/plans/abc", "/planning/creating-a-plan"],
    ["/courses", "/account/courses"],
    ["/reviews/p1", "/post-dive/starting-a-review"],
    ["/chat/c1", "/assistants/asking"],
    ["/auth", "/start/account"],
    ["/notifications", "/account/notifications"],
    ["/ledger/invoices/7", "/account/ledger"],
    ["/tools/blend", "/tools/using-the-tools"],
  ])("%s opens %s", (path, page) => {
    expect(handbookPathFor(path)).toBe(page);
  });

  it("inside the shell tells the shell on every path change, and nothing in a browser", async () => {
    const fake = installFakeShell();
    function Probe({ path, inShell }: { path: string; inShell: boolean }) {
      useHelpContext(path, inShell);
      return null;
    }
    const view = render(<Probe path="/dives/computers/AA" inShell />);
    await settle(() => expect(commands(fake, "set_help_context")).toHaveLength(1));
    view.rerender(<Probe path="/settings/security" inShell />);
    await settle(() => expect(commands(fake, "set_help_context")).toHaveLength(2));
    view.rerender(<Probe path="/plans" inShell={false} />);
    await flush();
    expect(commands(fake, "set_help_context")).toEqual([{ path: "/log/pairing" }, { path: "/account/security" }]);
  });
});

describe("deep links", () => {
  it.each([
    ["quorvane://open/plans/abc", "/plans/abc"],
    ["  quorvane://open/plans/abc\n", "/plans/abc"],
    ["quorvane://open", "/"],
    ["quorvane://open/", "/"],
    ["QUORVANE://open/plans", "/plans"],
    ["quorvane://open/logs/dev/12", "/logs/dev/12"],
    ["quorvane://open/post-dive/p1", "/post-dive/p1"],
    ["quorvane://open/dives/AA:BB:CC/7", "/dives/AA:BB:CC/7"],
    ["quorvane://open/plans/caf%C3%A9", "/plans/caf%C3%A9"],
    ["https://app.quorvane.app/plans/abc", "/plans/abc"],
    ["quorvane://open/plans/a/b/c", null],
    ["quorvane://open/plans/a!b", null],
    ["quorvane://open/plans/a%2Fb", null],
    ["quorvane://open/plans/%zz", null],
    // The URL parser itself drops an encoded dot segment.
    ["quorvane://open/plans/%2E", "/plans"],
    ["quorvane://open/settings", null],
    ["quorvane://open/plansx", null],
    ["quorvane://elsewhere/plans", null],
    ["quorvane://open:80/plans", null],
    ["quorvane://user:secret@open/plans", null],
    ["https://app.quorvane.app:8443/plans", null],
    ["https://evil.example/plans", null],
    ["http://app.quorvane.app/plans", null],
    ["not a url", null],
  ])("%j opens %j", (link, route) => {
    expect(routeFromDeepLink(link, "app.quorvane.app")).toBe(route);
  });

  it("takes the last link of a list that opens something", () => {
    const valid = "quorvane://open/plans/a";
    expect(routeFromDeepLinks([valid, "quorvane://open/plans/a!b"])).toBe("/plans/a");
    expect(routeFromDeepLinks([valid, "quorvane://open/dives"])).toBe("/dives");
    expect(routeFromDeepLinks(null)).toBeNull();
    expect(routeFromDeepLinks([7, "https://evil.example/plans"])).toBeNull();
  });

  async function mountHook(fake: FakeShell) {
    // The start-up links are read once per page load: a fresh module per test.
    vi.resetModules();
    const { useDeepLinks } = await import("../../boot/deep-links");
    function Probe() {
      useDeepLinks(true);
      return <output>{useLocation().pathname}</output>;
    }
    const app = () => (
      <BrowserRouter>
        <Probe />
      </BrowserRouter>
    );
    const view = render(app());
    const listens = () => commands(fake, "plugin:event|listen");
    await settle(() => expect(listens().length + commands(fake, "plugin:deep-link|get_current").length).toBeGreaterThan(0));
    await flush();
    return { view, app, listens };
  }

  it("opens the start-up link and each later launch's, adding history only for a new path", async () => {
    const fake = installFakeShell({ answers: { "plugin:deep-link|get_current": { result: ["quorvane://open/plans/abc"] } } });
    const { view, app, listens } = await mountHook(fake);
    const path = () => screen.getByRole("status").textContent;
    expect(listens()).toEqual([{ event: "deep-link://new-url", target: { kind: "Any" }, handler: expect.any(Number) }]);
    expect(path()).toBe("/plans/abc");
    const entries = history.length;

    const launch = async (links: unknown) => {
      act(() => fake.emit("deep-link://new-url", links));
      await flush();
    };
    await launch(["quorvane://open/plans/abc"]);
    expect([path(), history.length]).toEqual(["/plans/abc", entries]);
    await launch(["quorvane://open/dives", "quorvane://open/plans/four/deep/links"]);
    expect([path(), history.length]).toEqual(["/dives", entries + 1]);
    await launch(["quorvane://open/tools", "quorvane://open/chat"]);
    expect(path()).toBe("/chat");
    await launch(null);
    expect(path()).toBe("/chat");

    // A remount listens again but does not read the start-up link twice.
    view.unmount();
    await flush();
    const [{ eventId }] = commands(fake, "plugin:event|unlisten");
    expect(typeof eventId).toBe("number");
    render(app());
    await settle(() => expect(listens()).toHaveLength(2));
    expect(commands(fake, "plugin:deep-link|get_current")).toHaveLength(1);
  });

  it("runs on without deep links when the shell refuses them", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = installFakeShell({ answers: { "plugin:event|listen": { error: "Command plugin:event|listen not allowed by ACL" } } });
    await mountHook(fake);
    expect(logged).toHaveBeenCalledWith("[deep-link] unavailable:", "Command plugin:event|listen not allowed by ACL");
    expect(commands(fake, "plugin:deep-link|get_current")).toEqual([]);
  });
});

describe("updates", () => {
  async function offer(update: Record<string, unknown> | null, platform = "linux") {
    const fake = installFakeShell(update ? { update } : {});
    vi.resetModules();
    const updates = await import("../../boot/updates");
    const { UpdateScreen } = await import("../../boot/UpdateScreen");
    render(<UpdateScreen />);
    const checked = updates.checkForUpdate(platform as "linux");
    // The glue loads for real; the bridge answers on (fake) timers.
    await act(() => vi.waitFor(() => checked, { interval: 5, timeout: 30_000 }));
    await flush();
    return { fake, updates };
  }

  it("checks once, only in a desktop shell, and shows nothing when there is no update or the check fails", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const none = await offer(null);
    await none.updates.checkForUpdate("linux");
    expect(commands(none.fake, "plugin:updater|check")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();

    removeFakeShell();
    const web = await offer({ metadata: {} }, "web");
    expect(commands(web.fake, "plugin:updater|check")).toEqual([]);

    removeFakeShell();
    const refused = await offer(null);
    void refused;
    installFakeShell({ answers: { "plugin:updater|check": { error: "Could not fetch a valid release JSON" } } });
    vi.resetModules();
    const again = await import("../../boot/updates");
    const checked = again.checkForUpdate("linux");
    await act(() => vi.waitFor(() => checked, { interval: 5, timeout: 30_000 }));
    expect(logged).toHaveBeenCalledWith("[update] check failed", "Could not fetch a valid release JSON");
    expect(again.useUpdate.getState().phase).toBe("idle");
  });

  it("offers the version without a notes block when there are no notes; Not now and Escape release the update", async () => {
    const { fake } = await offer({ metadata: { version: "0.3.0", body: null } });
    const dialog = screen.getByRole("dialog", { name: "Quorvane 0.3.0" });
    expect(dialog.textContent).toContain("A new version has surfaced");
    expect(dialog.querySelector(".update-notes")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Install now" }));
    fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(commands(fake, "plugin:resources|close")).toEqual([{ rid: 1 }]);
  });

  it("leaves on Escape while offered, but not while downloading, and shows the progress by the rule", async () => {
    const escape = () => fireEvent.keyDown(document, { key: "Escape" });
    const first = await offer({ metadata: { body: "Faster plans." } });
    escape();
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(commands(first.fake, "plugin:resources|close")).toHaveLength(1);

    removeFakeShell();
    const { fake } = await offer({ metadata: { body: "Faster plans." }, contentLength: 3_000_000, chunks: [1_000_000, 500_000], hold: true });
    fireEvent.click(screen.getByRole("button", { name: "Install now" }));
    await flush();
    const bar = screen.getByRole("progressbar");
    expect(screen.getByText("Downloading · 1.5 / 3.0 MB")).toBeTruthy();
    expect(bar.getAttribute("aria-valuenow")).toBe("50");
    expect(screen.queryByRole("button")).toBeNull();
    escape();
    await flush();
    expect(screen.getByRole("dialog")).toBeTruthy();
    act(() => fake.finishUpdate());
    await flush();
    expect(screen.getByText("Installing · Restarts by itself")).toBeTruthy();
    expect(screen.getByRole("progressbar").className).toContain("update-bar--indeterminate");
    expect(commands(fake, "plugin:process|restart")).toEqual([{}]);
    expect(commands(fake, "plugin:updater|download_and_install")).toEqual([{ rid: 1, onEvent: { __qvChannel: expect.any(Number) } }]);
  });

  it.each([
    ["without a content length", { contentLength: null, chunks: [4096] }, "Downloading"],
    ["past its content length", { contentLength: 1_000_000, chunks: [900_000, 400_000] }, "Downloading · 1.3 / 1.0 MB"],
  ])("a download %s reads %j", async (_what, download, text) => {
    await offer({ metadata: {}, hold: true, ...download });
    fireEvent.click(screen.getByRole("button", { name: "Install now" }));
    await flush();
    expect(screen.getByRole("status").textContent).toBe(text);
    const bar = screen.getByRole("progressbar");
    expect(bar.className.includes("update-bar--indeterminate")).toBe(download.contentLength === null);
    if (download.contentLength !== null) expect(bar.getAttribute("aria-valuenow")).toBe("100");
  });

  it.each(["download", "install", "restart"])("a failed %s tells the user nothing changed and offers only the way back", async (fail) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { fake, updates } = await offer({ metadata: { body: "Notes" }, contentLength: 10, chunks: [10], fail });
    fireEvent.click(screen.getByRole("button", { name: "Install now" }));
    await flush();
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain("Update not installed");
    expect(screen.getByRole("alert").textContent).toBe(
      "The update could not be installed. Nothing was changed - the app will try again next launch.",
    );
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Back to the app"]);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Back to the app" }));
    expect(logged.mock.calls[0]![0]).toBe("[update] install failed");
    expect(commands(fake, "plugin:resources|close")).toEqual([{ rid: 1 }]);
    fireEvent.click(screen.getByRole("button", { name: "Back to the app" }));
    await flush();
    expect(updates.useUpdate.getState().phase).toBe("idle");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("boot veil", () => {
  it("shows the splash scene on a narrow screen only", async () => {
    const { BootVeil } = await import("../../app/BootVeil");
    const wide = render(<BootVeil state="veiled" onFaded={() => {}} />);
    expect(wide.container.querySelector(".boot-veil-scene")).toBeNull();
    wide.unmount();
    setMediaMatches(["(max-width: 768px)"]);
    const narrow = render(<BootVeil state="veiled" onFaded={() => {}} />);
    const veil = narrow.container.querySelector(".boot-veil")!;
    expect(veil.className).toBe("boot-veil boot-veil--scene");
    expect(veil.querySelectorAll(".scene-bubble")).toHaveLength(8);
    expect(Array.from(veil.querySelectorAll("img")).map((i) => i.getAttribute("src"))).toEqual(["/splash-mark.svg", "/splash-word.svg"]);
    expect(veil.textContent).toContain("Plan Smarter, Dive Safer");
    expect(screen.getByRole("status").getAttribute("aria-busy")).toBe("true");
  });
});
