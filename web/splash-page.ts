import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const bootDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "boot");
export const SPLASH_PAGE = path.join(bootDir, "splashscreen.html");
export const SCENE_CSS = path.join(bootDir, "scene.css");
/** The line of the page's source that the scene's rules take the place of. */
const SCENE_LINK = '<link rel="stylesheet" href="./scene.css" />';

/**
 * The splash window's page as it ships: boot/splashscreen.html with
 * boot/scene.css written into it. The shell shows the page before anything
 * else is up, so it must stay one file that asks for nothing; the boot veil
 * imports the same scene.css, so the two draw one scene.
 */
export function splashPage(page = readFileSync(SPLASH_PAGE, "utf8"), scene = readFileSync(SCENE_CSS, "utf8")): string {
  const parts = page.split(SCENE_LINK);
  if (parts.length !== 2) throw new Error(`${SPLASH_PAGE} must link scene.css exactly once, as ${SCENE_LINK}`);
  if (/<\/style/i.test(scene)) throw new Error(`${SCENE_CSS} must not close the style element it is written into`);
  const indent = /[ \t]*$/.exec(parts[0]!)![0];
  const rules = scene
    .trimEnd()
    .split("\n")
    .map((line) => (line === "" ? line : `${indent}  ${line}`))
    .join("\n");
  return `${parts[0]}<style>\n${rules}\n${indent}</style>${parts[1]}`;
}

/** Emits splashscreen.html into the build and serves it from the dev server. */
export function splashPagePlugin(): Plugin {
  return {
    name: "quorvane-splash-page",
    buildStart() {
      this.addWatchFile(SPLASH_PAGE);
      this.addWatchFile(SCENE_CSS);
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "splashscreen.html", source: splashPage() });
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        if (req.url?.split("?")[0] !== "/splashscreen.html") return next();
        res.setHeader("Content-Type", "text/html; charset=utf-8");
        res.end(splashPage());
      });
    },
  };
}
