import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";
import { control, request, type Running, useService } from "./service";

const service = useService({ engine: null });

/** Runs the stand-in bot-check script in a bare window and renders one widget. */
async function challenge(s: Running): Promise<string[]> {
  const script = await request(s, "GET", "/_test/bot-check.js");
  expect(script.status).toBe(200);
  const window: { turnstile?: { render(el: unknown, o: Record<string, unknown>): string; reset(id: string): void } } = {};
  runInNewContext(script.text, { window, document: { querySelector: () => null }, setTimeout });
  const seen: string[] = [];
  await new Promise<void>((resolve) => {
    const id = window.turnstile!.render(
      { setAttribute() {} },
      {
        sitekey: "k",
        callback: (token: string) => {
          seen.push(token);
          if (seen.length === 1) window.turnstile!.reset(id);
          else resolve();
        },
        "error-callback": () => {
          seen.push("error");
          resolve();
        },
      },
    );
  });
  return seen;
}

describe("the stand-in bot check", () => {
  it("answers each challenge with a fresh token, or fails them all when told, and journals each load", async () => {
    const s = service.it;
    await control(s, "bot-check", { mode: "pass" });
    expect(await challenge(s)).toEqual(["stand-in-token-1", "stand-in-token-2"]);
    await control(s, "bot-check", { mode: "error" });
    expect(await challenge(s)).toEqual(["error"]);
    const journal = await control<Array<{ method: string; path: string }>>(s, "journal");
    expect(journal.filter((e) => e.path === "/_test/bot-check.js")).toHaveLength(2);
    // A reset is a deployment without a check again: its script does not load.
    await control(s, "reset");
    expect((await request(s, "GET", "/_test/bot-check.js")).status).toBe(503);
  });
});

describe("the service's own code", () => {
  it("reaches no test support from its entry", () => {
    const src = path.resolve(import.meta.dirname, "..", "src");
    const seen = new Set<string>();
    const walk = (file: string) => {
      if (seen.has(file)) return;
      seen.add(file);
      for (const m of readFileSync(file, "utf8").matchAll(/\bfrom\s+"(\.{1,2}\/[^"]+)"|\bimport\(\s*"(\.{1,2}\/[^"]+)"/g)) {
        const target = path.resolve(path.dirname(file), m[1] ?? m[2]!);
        walk(existsSync(`${target}.ts`) ? `${target}.ts` : path.join(target, "index.ts"));
      }
    };
    walk(path.join(src, "main.ts"));
    const outside = [...seen].filter((f) => !f.startsWith(src + path.sep) || /test-control/.test(path.basename(f)));
    expect(outside).toEqual([]);
    expect(seen.size).toBeGreaterThan(20);
  });
});
