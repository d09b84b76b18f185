// The dives section in Chromium against the real account service: the dive
// list, the computers list and page, the dive page with its chart, and (with
// the bridge fake's scripted dive computers) scanning, forgetting, downloading
// and FIT import.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { DEFAULT_SHELL_API_BASE } from "../../kit/platform/env";
import { expectGolden, settle } from "./golden";
import { api, artifactDir, frameReady, type Harness, useHarness } from "./harness";

const WIDE = { width: 1200, height: 900 };
const START = 1_765_000_000; // 6 Dec 2025

interface Seeded {
  deviceId: string;
  diveIds: string[];
}

/** A computer on the account with `count` dives (numbers 1…count, one a day). */
async function seedComputer(h: Harness, address: string, name: string, count: number, extra: (i: number) => Record<string, unknown> = () => ({})): Promise<Seeded> {
  const device = await api<{ id: string }>(h, "PUT", "/api/devices", { address, name, lastConnectedAt: Date.now() });
  const dives = Array.from({ length: count }, (_, k) => ({
    deviceId: device.id,
    manifestId: `${address}-${k + 1}`,
    diveNumber: k + 1,
    startTime: START + k * 86_400,
    endTime: null,
    durationSec: 2700,
    maxDepthM: 30,
    avgDepthM: null,
    depthUnits: "meters",
    computerMode: "OC Tec",
    recordAddressStart: [0, 0, 1, k % 256],
    recordAddressEnd: [0, 0, 2, k % 256],
    manifestVersion: 1,
    ...extra(k),
  }));
  const ids: string[] = [];
  for (let i = 0; i < dives.length; i += 500) {
    const records = await api<{ id: string; manifestId: string }[]>(h, "PUT", "/api/dives", dives.slice(i, i + 500));
    const byManifest = new Map(records.map((r) => [r.manifestId, r.id]));
    ids.push(...dives.slice(i, i + 500).map((d) => byManifest.get(d.manifestId)!));
  }
  return { deviceId: device.id, diveIds: ids };
}

/** A 40 m dive on air and 50 % with a decompression ceiling, one sample every 10 s. */
function diveDocument(cns: number) {
  const samples: Record<string, unknown>[] = [];
  const push = (depth: number, ceiling: number, o2: number) => samples.push({ depth: Math.round(depth * 10), deco_ceiling: ceiling, o2_percent: o2, he_percent: 0 });
  for (let t = 0; t <= 12; t++) push((40 * t) / 12, 0, 21);
  for (let t = 0; t < 90; t++) push(40, t > 40 ? 6 : 0, 21);
  for (let t = 1; t <= 34; t++) push(40 - t, 6, 21);
  for (let t = 0; t < 30; t++) push(6, t < 24 ? 3 : 0, 50);
  for (let t = 1; t <= 12; t++) push(6 - t / 2, 0, 50);
  return {
    opening: { dive_number: 7, dive_start: START, depth_units: 0, computer_mode: "OC Tec", log_sample_rate_ms: 10_000, gf_low: 30, gf_high: 70, gas_0_oc_o2: 21, gas_1_oc_o2: 50, surface_pressure_mbars: 1013, battery_voltage_x100: 387 },
    samples,
    closing: { dive_length: samples.length * 10, max_depth_x10: 400, avg_depth_x10: 262, cns, serial_number: "A1B2", firmware_version: "92" },
    events: [],
  };
}

const DIVE_COMMANDS = new Set(["scan_all_computers", "connect_device", "connect_garmin", "connection_status", "get_manifest", "download_dive", "download_garmin_dive", "garmin_start_sync", "garmin_download_next", "garmin_finish_sync", "import_garmin_fit_data"]);

const panel = (page: Page) => page.locator(".side-panel");

async function shot(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: `${artifactDir()}/dives-${name}.png` });
}

describe("dives in a browser", () => {
  const h = useHarness();

  it("pages 200 dives, filters by computer, and lists a dive without start time only on its computer page", async () => {
    const page = await h.newPage({ signedIn: true, viewport: WIDE });
    await seedComputer(h, "AA", "Perdix", 200);
    await seedComputer(h, "BB", "Teric", 2, (k) => (k === 1 ? { startTime: 0 } : { startTime: START - 86_400 }));
    await page.goto("/dives");
    await frameReady(page);
    const rows = panel(page).locator(".dive-rows > li");
    await page.getByRole("button", { name: "Show more · 100 of 201" }).waitFor();
    expect(await rows.count()).toBe(100);
    expect(await panel(page).locator(".dive-list-count").textContent()).toBe("201 dives");
    expect(await rows.first().locator(".dive-row-meta").textContent()).toBe("30.0 m · 45 min · OC Tec · Perdix");
    expect(await rows.first().getAttribute("title")).toBe("This dive has no profile on your account yet. Download it in the desktop or mobile app.");
    await shot(page, "list");

    await panel(page).getByLabel("Computer").selectOption({ label: "Teric" });
    expect(await panel(page).locator(".dive-list-count").textContent()).toBe("1 of 201 dives");
    expect(await rows.count()).toBe(1);

    await page.goto("/dives/computers/BB");
    const computerRows = panel(page).locator(".dive-rows > li");
    await computerRows.nth(1).waitFor();
    expect(await computerRows.locator(".dive-row-meta").allTextContents()).toEqual([expect.stringMatching(/^\d\d:\d\d · 45m 0s · 30\.0 m$/), "Not downloaded"]);
    await page.goto("/dives/computers/AA");
    await page.getByRole("button", { name: "Show more · 100 of 200" }).waitFor();
    expect(await computerRows.count()).toBe(100);
    expect(await panel(page).getByText("Dives marked No profile are not on your account yet.", { exact: false }).isVisible()).toBe(true);
    await shot(page, "computer-page");
  });

  it("rewrites a path naming the account's dive id, and sends an unknown id to the computer page with a notice", async () => {
    const page = await h.newPage({ signedIn: true, viewport: WIDE });
    const { diveIds } = await seedComputer(h, "AA", "Perdix", 3);
    await page.goto(`/dives/AA/${encodeURIComponent(diveIds[1]!)}`);
    await frameReady(page);
    await page.waitForURL((url) => url.pathname === "/dives/AA/AA-2");
    await page.locator(".dive-page").getByRole("heading", { name: "Dive #2" }).waitFor();
    expect(await page.locator(".dive-page .dives-notice").textContent()).toBe(
      "This dive's profile isn't on this device yet. Open it while connected, or download it from the computer in the desktop or mobile app.",
    );

    await page.goto("/dives/AA/no-such-dive");
    await page.waitForURL((url) => url.pathname === "/dives/computers/AA");
    await panel(page).getByText("That dive isn't on this account or hasn't synced yet.").waitFor();
  });

  it("draws the dive's profile with its stats, configuration and the theme's colours", async () => {
    for (const theme of ["dark", "light"] as const) {
      const page = await h.newPage({ signedIn: true, viewport: WIDE, deviceScaleFactor: 1, reducedMotion: "reduce", storage: { "quorvane.theme": theme } });
      if (theme === "dark") {
        const { diveIds } = await seedComputer(h, "AA", "Perdix", 2);
        await api(h, "PUT", `/api/dives/${diveIds[0]}/profile`, diveDocument(80));
        await api(h, "PUT", `/api/dives/${diveIds[1]}/profile`, diveDocument(100));
      }
      await page.goto("/dives");
      await frameReady(page);
      await panel(page).getByRole("button", { name: /Dive #1/ }).click();
      await page.waitForURL((url) => url.pathname === "/dives/AA/AA-1");
      const chart = page.locator(".dive-page .profile-chart");
      await page.locator(".dive-page .chart-depth").first().waitFor();
      expect(await page.locator(".dive-cns").getAttribute("data-tone")).toBe("warning");
      expect(await page.locator(".dive-stats dd").allTextContents()).toEqual(["40.0 m", "26.2 m", "29m 50s", "80%", "30/70"]);
      await settle(page);
      await expectGolden(chart, `dive-profile-chart-${theme}`);
      await shot(page, `dive-${theme}`);
      if (theme === "light") {
        await page.getByRole("tab", { name: "Configuration" }).click();
        expect(await page.locator(".dive-config h3").allTextContents()).toEqual(["Dive Summary", "Computer Settings", "Gas Mixes"]);
        expect(await page.locator(".dive-config-row").allTextContents()).toContain("Battery3.87 V");
        expect(await page.locator(".dive-config-row").allTextContents()).toContain("Gas 250% O₂");
        await shot(page, "dive-configuration");
        await panel(page).getByRole("button", { name: /Dive #2/ }).click();
        await page.waitForFunction(() => document.querySelector(".dive-cns")?.getAttribute("data-tone") === "danger");
      }
    }
  });
});

describe("dives inside the shell (bridge fake)", () => {
  const h = useHarness();
  /**
   * A page inside the fake shell whose account requests reach the test's
   * service: a shell build sends them to the default desktop address.
   */
  const shellPage = async (computer: Record<string, unknown>) => {
    const page = await h.newPage({ signedIn: true, viewport: WIDE, shell: { computer } });
    await page.context().route(`${DEFAULT_SHELL_API_BASE}/**`, (route) => route.continue({ url: route.request().url().replace(DEFAULT_SHELL_API_BASE, h.url) }));
    return page;
  };
  const fake = (page: Page) => page.evaluate(() => (window as unknown as { __qvFake: { calls: { cmd: string; args: Record<string, unknown> }[] } }).__qvFake.calls);

  it("shows a scan's rejection under the list, and found devices after a scan", async () => {
    const page = await shellPage({ scanError: "Bluetooth is unavailable on this device" });
    await page.goto("/dives/computers");
    await frameReady(page);
    await panel(page).getByText("No computers found.").waitFor();
    await panel(page).getByRole("button", { name: "Scan for computers" }).click();
    expect(await panel(page).getByRole("alert").textContent()).toBe("Bluetooth is unavailable on this device");
    await shot(page, "scan-rejected");

    const second = await shellPage({ devices: [{ address: "AA", name: "Perdix 2", rssi: -61, vendor: "shearwater" }, { address: "CC", rssi: -80 }] });
    await second.goto("/dives/computers");
    await frameReady(second);
    await panel(second).getByRole("button", { name: "Scan for computers" }).click();
    await panel(second).getByRole("button", { name: "Scan again" }).waitFor();
    expect(await panel(second).locator(".computer-row-main").allInnerTexts()).toEqual(["Perdix 2\nNew\n-61 dBm", "Unknown Device\nNew\n-80 dBm"]);
    expect((await fake(second)).filter((c) => DIVE_COMMANDS.has(c.cmd))).toEqual([{ cmd: "scan_all_computers", args: { timeoutMs: 5000 } }]);
  });

  it("forgets a computer: a conflict escalates to Delete dives & forget, a failure without message offers a retry", async () => {
    const page = await shellPage({});
    await seedComputer(h, "AA", "Perdix", 2);
    await seedComputer(h, "BB", "Teric", 0);
    await page.goto("/dives/computers");
    await frameReady(page);
    await panel(page).getByRole("button", { name: "Forget Perdix" }).click();
    const dialog = page.getByRole("dialog", { name: "Forget Perdix?" });
    await dialog.getByRole("button", { name: "Forget", exact: true }).click();
    await dialog.getByText("This dive computer still has dives on your account.").waitFor();
    await shot(page, "forget-conflict");
    await dialog.getByRole("button", { name: "Delete dives & forget" }).click();
    await dialog.waitFor({ state: "detached" });
    await panel(page).getByRole("button", { name: "Forget Perdix" }).waitFor({ state: "detached" });
    const deletes = (await h.journal()).filter((e) => e.method === "DELETE" && e.path.startsWith("/api/devices/"));
    expect(deletes.map((e) => [e.query.force ?? null, e.status])).toEqual([
      [null, 409],
      ["true", 204],
    ]);

    await h.control("fault", { path: "/api/devices/*", method: "DELETE", status: 500, body: { error: { code: "internal", message: "", details: [] } } });
    await panel(page).getByRole("button", { name: "Forget Teric" }).click();
    const second = page.getByRole("dialog", { name: "Forget Teric?" });
    await second.getByRole("button", { name: "Forget", exact: true }).click();
    expect(await second.getByRole("alert").textContent()).toBe("Could not forget this computer. Please try again.");
    await second.getByRole("button", { name: "Retry" }).click();
    await second.waitFor({ state: "detached" });
    await panel(page).getByText("No computers found.").waitFor();
  });

  /** Dive `n` as a Shearwater computer lists it. */
  const entry = (n: number) => ({
    id: `m${n}`,
    dive_number: n,
    start_time: START + n * 86_400,
    end_time: null,
    duration: 3900,
    max_depth: 100,
    avg_depth: null,
    record_address_start: [0, 0, 1, n],
    record_address_end: [0, 0, 2, n],
    depth_units: "feet",
    computer_mode: "OC Tec",
    manifest_version: 1,
  });

  it("connects a found computer, lists its dives, downloads one and imports a FIT file", async () => {
    const dive = diveDocument(20);
    const page = await shellPage({
      devices: [{ address: "AA", name: "Perdix 2", rssi: -61, vendor: "shearwater", manifest: [entry(1), entry(2)], dives: { "0,0,1,2": dive } }],
      fit: [{ manifest: { ...entry(5), id: "5" }, log: dive }],
    });
    // Another computer on the account: the new one's page must not be taken for an unknown computer's.
    await seedComputer(h, "BB", "Teric", 0);
    await page.goto("/dives/computers");
    await frameReady(page);
    await panel(page).getByRole("button", { name: "Scan for computers" }).click();
    await panel(page).getByRole("button", { name: /Perdix 2/ }).click();
    await page.waitForURL((url) => url.pathname === "/dives/computers/AA");
    await panel(page).getByText("Online").waitFor();
    const rows = panel(page).locator(".dive-rows > li");
    expect(await rows.locator(".dive-row-meta").allTextContents()).toEqual([expect.stringMatching(/^\d\d:\d\d · 1h 5m · 30\.5 m$/), expect.stringMatching(/ · 1h 5m · 30\.5 m$/)]);
    await shot(page, "computer-online");
    await rows.first().getByRole("button").click();
    await page.locator(".dive-page .chart-depth").first().waitFor();
    const calls = (await fake(page)).filter((c) => DIVE_COMMANDS.has(c.cmd)).map((c) => [c.cmd, c.args]);
    expect(calls).toEqual([
      ["scan_all_computers", { timeoutMs: 5000 }],
      ["connect_device", { address: "AA" }],
      ["get_manifest", { address: "AA" }],
      ["download_dive", { address: "AA", recordAddress: [0, 0, 1, 2] }],
    ]);
    // Stored: the dive list (beside the dive) lists it as available, the other one not.
    await panel(page).getByRole("button", { name: /Dive #2/ }).waitFor();
    expect(await panel(page).locator(".dive-row--muted .dive-row-title").allTextContents()).toEqual(["Dive #1"]);
    await page.goBack();
    await panel(page).locator(".dive-row-dot").waitFor();

    await page.goto("/dives/computers");
    await panel(page).getByRole("button", { name: "Import dive file" }).waitFor();
    await panel(page).getByTestId("dive-file-input").setInputFiles({ name: "dive.fit", mimeType: "application/octet-stream", buffer: Buffer.from([14, 16, 1, 2]) });
    // The row shows as soon as the computer is stored; its count follows with the dive.
    const imported = panel(page).getByRole("button", { name: /^Imported dives/ });
    await expect.poll(() => imported.innerText()).toContain("1 dive");
    await shot(page, "computers-imported");
  });

  it("stores nothing of a download that did not come whole and offers to try again", async () => {
    const broken = "Dive download corrupted: block 11 came where block 10 was asked for";
    const page = await shellPage({
      devices: [{ address: "AA", name: "Perdix 2", vendor: "shearwater", manifest: [entry(1)], dives: { "0,0,1,1": diveDocument(20) }, downloadErrors: { "0,0,1,1": [broken] } }],
    });
    await page.goto("/dives/computers");
    await frameReady(page);
    await panel(page).getByRole("button", { name: "Scan for computers" }).click();
    await panel(page).getByRole("button", { name: /Perdix 2/ }).click();
    await panel(page).getByText("Online").waitFor();
    await panel(page).locator(".dive-rows > li").first().getByRole("button").click();
    const card = page.locator(".dive-page .dives-error-card");
    expect(await card.getByRole("alert").textContent()).toBe(broken);
    await shot(page, "download-failed");
    // Nothing stored: the dive list beside the page has no profile for it.
    await panel(page).locator(".dive-row--muted").first().waitFor();
    expect(await panel(page).locator(".dive-row--muted .dive-row-title").allTextContents()).toEqual(["Dive #1"]);
    await card.getByRole("button", { name: "Retry" }).click();
    await page.locator(".dive-page .chart-depth").first().waitFor();
    await panel(page).getByRole("button", { name: /Dive #1/ }).waitFor();
    expect((await fake(page)).filter((c) => c.cmd === "download_dive")).toHaveLength(2);
  });
});
