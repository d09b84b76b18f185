// Back-end test double: one Node process on 127.0.0.1 that serves the built
// front end and answers the account back end's /api/... requests with the
// same envelope ({data} or {error: {code, message}}). Tests steer it through
// a control surface outside /api:
//
//   POST /_double/reset            forget seeds, faults and the journal
//   POST /_double/seed             {users: [{token, user}], routes: [{method, path, status?, data?, error?, text?}]}
//   POST /_double/fault            {path, method?, times?, status?, body?, text?, network?, delayMs?}
//   GET  /_double/journal          the /api requests seen since the last reset
//
// /api/engine/{command} runs the real engine through `qv-invoke`, so browser
// tests plan with the same code the desktop app runs. The double also answers
// CORS for the desktop shell's asset-scheme origin, so the real shell can use
// it as its back end.

import { spawn } from "node:child_process";
import { existsSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const STANDIN_INVOKE = path.join(here, "qv-invoke-standin.mjs");

const MAX_BODY_BYTES = 16 * 1024 * 1024;
const ENGINE_TIMEOUT_MS = 120_000;
const ENGINE_MAX_OUTPUT = 64 * 1024 * 1024;
const COMMAND_NAME = /^[a-z][a-z0-9_]{0,63}$/;

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".webp": "image/webp",
  ".ico": "image/vnd.microsoft.icon",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".ttf": "font/ttf",
  ".txt": "text/plain; charset=utf-8",
  ".xml": "application/xml",
};

/** Which program answers engine commands: the real qv-invoke when it exists. */
export function resolveEngine(qvInvoke = process.env.QV_INVOKE) {
  if (qvInvoke && existsSync(qvInvoke)) return { command: qvInvoke, args: [], real: true };
  return { command: process.execPath, args: [STANDIN_INVOKE], real: false };
}

function freshState() {
  return { users: new Map(), routes: [], faults: [], journal: [] };
}

function send(res, status, body, headers = {}) {
  const text = body === undefined ? "" : typeof body === "string" ? body : JSON.stringify(body);
  res.writeHead(status, {
    "Content-Type": typeof body === "string" ? "text/plain; charset=utf-8" : "application/json",
    "Cache-Control": "no-store",
    ...headers,
  });
  res.end(text);
}

const fail = (res, status, code, message) => send(res, status, { error: { code, message } });

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let tooLarge = false;
    req.on("data", (chunk) => {
      if (tooLarge) return; // drained and dropped, so the client still gets the answer
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        tooLarge = true;
        chunks.length = 0;
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () =>
      tooLarge
        ? reject(Object.assign(new Error("too large"), { tooLarge: true }))
        : resolve(Buffer.concat(chunks).toString("utf8")),
    );
    req.on("error", reject);
  });
}

function parseJson(text) {
  if (!text) return { ok: true, value: undefined };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function pathMatches(pattern, pathname) {
  return pattern.endsWith("*") ? pathname.startsWith(pattern.slice(0, -1)) : pattern === pathname;
}

function bearer(req) {
  const header = req.headers.authorization ?? "";
  const m = /^Bearer (.+)$/.exec(header);
  return m ? m[1] : null;
}

/** Runs one engine command through qv-invoke with the JSON on standard input. */
function runEngine(engine, command, jsonText) {
  return new Promise((resolve) => {
    const child = spawn(engine.command, [...engine.args, command], { stdio: ["pipe", "pipe", "pipe"] });
    const out = [];
    const err = [];
    let outSize = 0;
    let settled = false;
    const finish = (result) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(result);
    };
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      finish({ kind: "timeout" });
    }, ENGINE_TIMEOUT_MS);
    const collect = (list) => (chunk) => {
      outSize += chunk.length;
      if (outSize > ENGINE_MAX_OUTPUT) {
        child.kill("SIGKILL");
        finish({ kind: "crash", detail: "output too large" });
        return;
      }
      list.push(chunk);
    };
    child.stdout.on("data", collect(out));
    child.stderr.on("data", collect(err));
    child.on("error", (e) => finish({ kind: "crash", detail: e.message }));
    child.stdin.on("error", () => {}); // the engine may exit before reading everything
    child.on("close", (code, signal) =>
      finish({
        kind: "exit",
        code,
        signal,
        stdout: Buffer.concat(out).toString("utf8"),
        stderr: Buffer.concat(err).toString("utf8"),
      }),
    );
    child.stdin.end(jsonText);
  });
}

export async function startDouble(options = {}) {
  const distDir = path.resolve(options.distDir ?? path.join(here, "..", "..", "dist"));
  const engine = options.engine ?? resolveEngine(options.qvInvoke);
  const allowedOrigins = new Set(
    options.allowedOrigins ?? (process.env.QV_DOUBLE_ALLOWED_ORIGINS ?? "app://localhost").split(",").filter(Boolean),
  );
  // Extra folders served under a prefix (the browser tests' probe bundle).
  const mounts = Object.entries(options.mounts ?? {}).map(([prefix, dir]) => [prefix, path.resolve(dir)]);
  let state = freshState();
  let port = 0;

  function corsHeaders(req) {
    const origin = req.headers.origin;
    if (!origin || !allowedOrigins.has(origin)) return {};
    return {
      "Access-Control-Allow-Origin": origin,
      "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
      "Access-Control-Allow-Headers": "Content-Type, Authorization, CF-Turnstile-Response, Accept",
      "Access-Control-Max-Age": "600",
      Vary: "Origin",
    };
  }

  async function control(req, res, pathname) {
    const raw = await readBody(req);
    const body = parseJson(raw);
    if (!body.ok) return fail(res, 400, "invalid_json", "The control request is not valid JSON.");
    const input = body.value ?? {};
    if (req.method === "POST" && pathname === "/_double/reset") {
      state = freshState();
      return send(res, 200, { data: null });
    }
    if (req.method === "POST" && pathname === "/_double/seed") {
      for (const u of input.users ?? []) state.users.set(String(u.token), u.user);
      for (const r of input.routes ?? []) state.routes.unshift({ method: (r.method ?? "GET").toUpperCase(), ...r });
      return send(res, 200, { data: null });
    }
    if (req.method === "POST" && pathname === "/_double/fault") {
      if (typeof input.path !== "string") return fail(res, 400, "invalid_fault", "A fault needs a path.");
      state.faults.push({ times: 1, ...input, method: input.method?.toUpperCase() });
      return send(res, 200, { data: null });
    }
    if (req.method === "GET" && pathname === "/_double/journal") {
      return send(res, 200, { data: state.journal });
    }
    return fail(res, 404, "not_found", `No control ${req.method} ${pathname}`);
  }

  function takeFault(method, pathname) {
    const fault = state.faults.find(
      (f) => f.times > 0 && (!f.method || f.method === method) && pathMatches(f.path, pathname),
    );
    if (fault) fault.times -= 1;
    return fault ?? null;
  }

  async function api(req, res, url) {
    const method = req.method ?? "GET";
    const pathname = url.pathname;
    let raw;
    try {
      raw = await readBody(req);
    } catch (e) {
      if (e.tooLarge) return fail(res, 413, "payload_too_large", "The request body is too large.");
      throw e;
    }
    const parsed = parseJson(raw);
    state.journal.push({
      method,
      path: pathname,
      query: Object.fromEntries(url.searchParams),
      headers: {
        authorization: req.headers.authorization ?? null,
        "content-type": req.headers["content-type"] ?? null,
        origin: req.headers.origin ?? null,
      },
      body: parsed.ok ? parsed.value ?? null : raw,
    });

    const fault = takeFault(method, pathname);
    if (fault) {
      if (fault.delayMs) await new Promise((r) => setTimeout(r, Math.min(fault.delayMs, 30_000)));
      if (fault.network) {
        req.socket.destroy();
        return;
      }
      if (fault.status) {
        if (fault.text !== undefined) return send(res, fault.status, String(fault.text));
        if (fault.body !== undefined) return send(res, fault.status, fault.body);
        res.writeHead(fault.status, { "Cache-Control": "no-store" });
        return res.end();
      }
    }

    const route = state.routes.find((r) => r.method === method && pathMatches(r.path, pathname));
    if (route) {
      const status = route.status ?? (route.error ? 400 : 200);
      if (route.text !== undefined) return send(res, status, String(route.text));
      if (status === 204) {
        res.writeHead(204);
        return res.end();
      }
      return send(res, status, route.error ? { error: route.error } : { data: route.data ?? null });
    }

    if (method === "GET" && pathname === "/api/health") return send(res, 200, { data: { ok: true } });

    if (method === "GET" && pathname === "/api/auth/me") {
      const token = bearer(req);
      const user = token ? state.users.get(token) : undefined;
      if (!user) return fail(res, 401, "unauthorized", "Sign in to continue.");
      return send(res, 200, { data: user });
    }

    const engineMatch = /^\/api\/engine\/([^/]+)$/.exec(pathname);
    if (engineMatch && method === "POST") {
      const command = decodeURIComponent(engineMatch[1]);
      if (!COMMAND_NAME.test(command)) return fail(res, 404, "engine_error", `Command ${command} not found`);
      if (!parsed.ok) return fail(res, 400, "invalid_json", "The request body is not valid JSON.");
      const args = parsed.value ?? {};
      if (args === null || typeof args !== "object" || Array.isArray(args)) {
        return fail(res, 400, "invalid_json", "The request body must be a JSON object.");
      }
      const result = await runEngine(engine, command, JSON.stringify(args));
      if (result.kind === "timeout") return fail(res, 504, "engine_timeout", "The engine took too long to answer.");
      if (result.kind === "crash") return fail(res, 500, "engine_failed", `The engine could not run: ${result.detail}`);
      if (result.code === 0) {
        const answer = parseJson(result.stdout.trim());
        if (!answer.ok) return fail(res, 502, "engine_failed", "The engine answered something that is not JSON.");
        return send(res, 200, { data: answer.value ?? null });
      }
      if (result.code === 1) return fail(res, 422, "engine_error", result.stderr.trim());
      return fail(res, 500, "engine_failed", `The engine failed (${result.signal ?? `exit ${result.code}`}).`);
    }

    return fail(res, 404, "not_found", `No such endpoint: ${method} ${pathname}`);
  }

  function mountedFile(pathname) {
    for (const [prefix, dir] of mounts) {
      if (!pathname.startsWith(prefix)) continue;
      const full = path.resolve(dir, `.${pathname.slice(prefix.length - 1)}`);
      if (!full.startsWith(dir + path.sep)) return null;
      try {
        return statSync(full).isFile() ? full : null;
      } catch {
        return null;
      }
    }
    return undefined;
  }

  function fileFor(pathname) {
    const mounted = mountedFile(pathname);
    if (mounted !== undefined) return mounted;
    // Same fallbacks as the desktop shell's asset scheme: the file, then
    // .html, then /index.html below it, then the main page.
    const candidates = [pathname, `${pathname}.html`, `${pathname.replace(/\/$/, "")}/index.html`, "/index.html"];
    for (const candidate of candidates) {
      const full = path.resolve(distDir, `.${candidate}`);
      if (!full.startsWith(distDir + path.sep)) continue;
      try {
        if (statSync(full).isFile()) return full;
      } catch {
        // next candidate
      }
    }
    return null;
  }

  function serveStatic(req, res, url) {
    if (req.method !== "GET" && req.method !== "HEAD") return fail(res, 405, "method_not_allowed", "Method not allowed.");
    let pathname;
    try {
      pathname = decodeURIComponent(url.pathname);
    } catch {
      return fail(res, 400, "bad_path", "Bad path.");
    }
    if (pathname.includes("\0")) return fail(res, 400, "bad_path", "Bad path.");
    const file = fileFor(pathname);
    if (!file) return fail(res, 404, "not_found", `Nothing at ${pathname}.`);
    const type = CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream";
    const data = readFileSync(file);
    res.writeHead(200, { "Content-Type": type, "Content-Length": data.length, "Cache-Control": "no-store" });
    res.end(req.method === "HEAD" ? undefined : data);
  }

  const server = createServer(async (req, res) => {
    try {
      // Only this machine's own names: a page elsewhere that rebinds its
      // host name to 127.0.0.1 must not reach the control surface.
      const host = req.headers.host ?? "";
      if (host !== `127.0.0.1:${port}` && host !== `localhost:${port}`) {
        return fail(res, 421, "misdirected", "Unknown host.");
      }
      const url = new URL(req.url ?? "/", `http://${host}`);
      const cors = corsHeaders(req);
      for (const [k, v] of Object.entries(cors)) res.setHeader(k, v);
      if (req.method === "OPTIONS") {
        res.writeHead(cors["Access-Control-Allow-Origin"] ? 204 : 403);
        return res.end();
      }
      if (url.pathname.startsWith("/_double/")) return await control(req, res, url.pathname);
      if (url.pathname === "/api" || url.pathname.startsWith("/api/")) return await api(req, res, url);
      return serveStatic(req, res, url);
    } catch (err) {
      if (!res.headersSent) fail(res, 500, "double_failed", `The test double failed: ${err?.message ?? err}`);
      else res.destroy();
    }
  });
  // Idle keep-alive connections are closed by the clients only. With Node's
  // default idle timer the server may close a pooled connection just as a
  // client sends its next request on it: the unread request makes the close a
  // reset, and the client's request fails. The tests' clients share this
  // process, so one long synchronous stretch (writing a large body on a busy
  // machine) lets the timer and the waiting request come due together, and
  // Node runs the timer first. close() still ends every connection.
  server.keepAliveTimeout = 0;

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 0, "127.0.0.1", resolve);
  });
  port = server.address().port;
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    port,
    engine,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

// Run on its own: `node test/backend/server.mjs [--port N] [--dist DIR]`.
if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const arg = (name) => {
    const i = process.argv.indexOf(name);
    return i >= 0 ? process.argv[i + 1] : undefined;
  };
  const double = await startDouble({ port: Number(arg("--port") ?? 0), distDir: arg("--dist") });
  console.log(`back-end double on ${double.url} (engine: ${double.engine.real ? double.engine.command : "stand-in"})`);
  const stop = () => double.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}
