// A plan of the list opened in the planner, its review, and the PDF the
// review exports, as the planner tests drive them.

import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { artifactDir, frameReady } from "./harness";

/** Opens the plan named `name` from the plans list, with the list's overlay closed on a medium window. */
export async function openPlan(page: Page, name: string): Promise<void> {
  await page.goto("/plans");
  await frameReady(page);
  await page.getByRole("link", { name: new RegExp(name) }).first().click();
  await page.getByRole("heading", { name, level: 1 }).waitFor();
  const overlay = page.locator(".side-panel--overlay.is-open");
  if ((await overlay.count()) > 0) await page.keyboard.press("Escape");
}

/** Goes to the open plan's review and waits until no computation of the plan is under way. */
export async function review(page: Page): Promise<void> {
  await page.getByRole("tab", { name: "Review", exact: true }).click();
  await page.locator(".review-view").waitFor();
  await page.locator(".review-banner", { hasText: "Computing dive plan" }).waitFor({ state: "detached" });
}

/** Exports the PDF from the review into `folder` of the artifacts and answers its text (pdftotext, in content order), page by page. */
export async function exportedPages(page: Page, folder: string, name: string): Promise<string[]> {
  const download = page.waitForEvent("download");
  await page.locator(".plan-review").getByRole("button", { name: "Export PDF" }).click();
  const file = path.join(artifactDir(), folder, `${name}.pdf`);
  mkdirSync(path.dirname(file), { recursive: true });
  await (await download).saveAs(file);
  expect(readFileSync(file).subarray(0, 5).toString("latin1")).toBe("%PDF-");
  return execFileSync("pdftotext", ["-raw", file, "-"], { encoding: "utf8" }).split("\f");
}
