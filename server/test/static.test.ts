import http from "node:http";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { request, useService } from "./service";

// `make serve`: the built front end at "/", front-end routes answered with its main page.
const dist = mkdtempSync(path.join(os.tmpdir(), "qv-dist-"));
mkdirSync(path.join(dist, "assets"));
writeFileSync(path.join(dist, "index.html"), "<!doctype html><title>Quorvane</title>");
writeFileSync(path.join(dist, "assets", "app.js"), "console.log(1)");
afterAll(() => rmSync(dist, { recursive: true, force: true }));

describe("the built front end at /", () => {
  const service = useService({ engine: null, settings: { staticDir: dist } });

  it.each([
    ["/", 200, "<!doctype html><title>Quorvane</title>"],
    ["/plans/abc", 200, "<!doctype html><title>Quorvane</title>"],
    ["/assets/app.js", 200, "console.log(1)"],
  ])("GET %s answers %i", async (pathname, status, text) => {
    const answer = await request(service.it, "GET", pathname);
    expect([answer.status, answer.text]).toEqual([status, text]);
  });

  it("serves nothing outside its folder", async () => {
    const url = new URL(service.it.url);
    const text = await new Promise<string>((resolve, reject) => {
      // node:http sends the path as written; fetch would normalise it first.
      http
        .get({ host: url.hostname, port: url.port, path: "/assets/../../../../../../etc/passwd" }, (res) => {
          let body = "";
          res.on("data", (c) => (body += c));
          res.on("end", () => resolve(body));
        })
        .on("error", reject);
    });
    expect(text).not.toContain("root:");
  });

  it("keeps /api answers in the envelope", async () => {
    const answer = await request(service.it, "GET", "/api/nothing");
    expect([answer.status, answer.body!.error!.code]).toEqual([404, "not_found"]);
  });
});
