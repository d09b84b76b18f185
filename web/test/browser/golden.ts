// Screenshot checks against goldens kept in the repository (goldens/). Each
// golden was looked at by a person before it was kept. A run compares with a
// small tolerance for anti-aliasing; a mismatch leaves the actual picture and
// a diff next to the other artefacts. QV_UPDATE_GOLDENS=1 writes the goldens
// anew (look at every one before committing it).

import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import pixelmatch from "pixelmatch";
import { PNG } from "pngjs";
import type { Locator, Page } from "playwright-core";
import { artifactDir } from "./harness";

const goldenDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "goldens");

/** The share of pixels that may differ, and how different one may be. */
const MAX_DIFF_RATIO = 0.002;
const PIXEL_THRESHOLD = 0.1;

/** Waits until the bundled fonts are in and two frames have been drawn. */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(async () => {
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
}

export async function expectGolden(target: Locator, name: string): Promise<void> {
  const actual = PNG.sync.read(await target.screenshot({ animations: "disabled", caret: "hide" }));
  const file = path.join(goldenDir, `${name}.png`);
  if (process.env.QV_UPDATE_GOLDENS === "1") {
    mkdirSync(goldenDir, { recursive: true });
    writeFileSync(file, PNG.sync.write(actual));
    return;
  }
  if (!existsSync(file)) throw new Error(`No golden ${name}.png: run with QV_UPDATE_GOLDENS=1, look at it, then commit it.`);
  const golden = PNG.sync.read(readFileSync(file));
  const keep = (suffix: string, png: PNG) => writeFileSync(path.join(artifactDir(), `${name}.${suffix}.png`), PNG.sync.write(png));
  if (golden.width !== actual.width || golden.height !== actual.height) {
    keep("actual", actual);
    throw new Error(`${name}: ${actual.width}×${actual.height} against the golden's ${golden.width}×${golden.height}`);
  }
  const diff = new PNG({ width: golden.width, height: golden.height });
  const differing = pixelmatch(golden.data, actual.data, diff.data, golden.width, golden.height, { threshold: PIXEL_THRESHOLD });
  const ratio = differing / (golden.width * golden.height);
  if (ratio > MAX_DIFF_RATIO) {
    keep("actual", actual);
    keep("diff", diff);
    throw new Error(`${name}: ${differing} pixels (${(ratio * 100).toFixed(2)} %) differ from the golden`);
  }
}
