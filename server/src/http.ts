// Routes built from the contract: every request's parameters and body are
// validated with the endpoint's schemas (400 invalid_request otherwise),
// the caller's session is resolved when the endpoint needs one, and the
// answer is checked against the endpoint's answer schema before it leaves
// in the envelope.

import type { AnswerOf, BodyOf, Endpoint, ErrorCode, ParamsOf, QueryOf } from "@quorvane/contract";
import { isIP } from "node:net";
import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import type { z } from "zod";
import type { UsersTable } from "./db/schema";
import type { Settings } from "./settings";

export class ApiError extends Error {
  constructor(
    readonly status: number,
    readonly code: ErrorCode,
    message: string,
    readonly details: string[] = [],
  ) {
    super(message);
  }
}

/**
 * Whether `origin` (a request's Origin header) is one of the service's own
 * pages: the address it was asked at (a page it serves), the public address,
 * or a configured origin such as the desktop shell's. No Origin is none of them.
 */
export function isOwnOrigin(origin: string | undefined, host: string | undefined, settings: Pick<Settings, "allowedOrigins" | "publicUrl">): boolean {
  if (!origin) return false;
  if (settings.allowedOrigins.includes(origin)) return true;
  if (host && (origin === `http://${host}` || origin === `https://${host}`)) return true;
  if (settings.publicUrl) {
    try {
      return new URL(settings.publicUrl).origin === origin;
    } catch {
      return false;
    }
  }
  return false;
}

/**
 * Whether a request names this service in its Host (and, behind a trusted
 * proxy, in every X-Forwarded-Host it carries): an IP address (a page served
 * from one is on that address, so no foreign page can pose as it),
 * "localhost", the host of the public address or the name the service
 * listens on. Any other name is a page elsewhere whose name was made to
 * resolve to this service (DNS rebinding): it gets nothing, not even a
 * preflight.
 */
export function servesHost(request: FastifyRequest, settings: Pick<Settings, "host" | "publicUrl" | "trustProxy">): boolean {
  const forwarded = request.headers["x-forwarded-host"];
  const hosts = [request.headers.host, ...(settings.trustProxy && typeof forwarded === "string" ? forwarded.split(",") : [])];
  const own = [settings.publicUrl ? hostnameOf(new URL(settings.publicUrl).host) : null, hostnameOf(settings.host)];
  return hosts.every((host) => {
    const name = hostnameOf(host?.trim());
    if (name === null) return false;
    return name === "localhost" || isIP(name.replace(/^\[|\]$/g, "")) !== 0 || own.includes(name);
  });
}

/** The lower-case host name of a Host value ("[::1]" for IPv6), or null when it is none. */
function hostnameOf(host: string | undefined): string | null {
  if (!host) return null;
  try {
    const url = new URL(`http://${host}`);
    return url.username || url.password || url.pathname !== "/" ? null : url.hostname;
  } catch {
    return null;
  }
}

export const unauthorized = () => new ApiError(401, "unauthorized", "Sign in to continue.");
/** The database cannot be reached just now: the page tries again. */
export const storeUnavailable = () => new ApiError(503, "unavailable", "The Quorvane service is briefly unavailable. Try again in a moment.");
export const notFound = (what = "That") => new ApiError(404, "not_found", `${what} was not found.`);

export function sendError(reply: FastifyReply, error: ApiError): FastifyReply {
  return reply
    .code(error.status)
    .header("Cache-Control", "no-store")
    .send({ error: { code: error.code, message: error.message, details: error.details } });
}

/** The zod issues as short readable lines: "email: Enter a valid email address.". */
export function issueLines(error: z.ZodError): string[] {
  return error.issues.slice(0, 20).map((issue) => {
    const where = issue.path.length > 0 ? `${issue.path.join(".")}: ` : "";
    return `${where}${issue.message}`;
  });
}

export function invalidRequest(part: string, error: z.ZodError): ApiError {
  const details = issueLines(error);
  return new ApiError(400, "invalid_request", `The request ${part} is not valid: ${details[0] ?? "unexpected value"}`, details);
}

export interface Caller {
  user: UsersTable;
  sessionId: string;
}

export interface RouteContext<E extends Endpoint> {
  params: ParamsOf<E>;
  query: QueryOf<E>;
  body: BodyOf<E>;
  /** The signed-in caller; present on every endpoint with `auth`. */
  caller: E["auth"] extends true ? Caller : Caller | null;
  request: FastifyRequest;
  reply: FastifyReply;
}

export type Authenticate = (request: FastifyRequest) => Promise<Caller | null>;

export function makeRoute(app: FastifyInstance, authenticate: Authenticate) {
  return function route<E extends Endpoint>(
    e: E,
    handler: (ctx: RouteContext<E>) => Promise<E["answer"] extends null ? void : AnswerOf<E>>,
    options: { bodyLimit?: number } = {},
  ): void {
    app.route({
      method: e.method,
      url: e.path,
      bodyLimit: options.bodyLimit,
      handler: async (request, reply) => {
        const caller = e.auth ? await authenticate(request) : null;
        if (e.auth && !caller) throw unauthorized();
        let params: unknown = request.params;
        if (e.params) {
          const parsed = e.params.safeParse(request.params);
          if (!parsed.success) throw invalidRequest("path", parsed.error);
          params = parsed.data;
        }
        let query: unknown = undefined;
        if (e.query) {
          const parsed = e.query.safeParse(request.query ?? {});
          if (!parsed.success) throw invalidRequest("query", parsed.error);
          query = parsed.data;
        }
        let body: unknown = request.body;
        if (e.body) {
          const parsed = e.body.safeParse(request.body);
          if (!parsed.success) throw invalidRequest("body", parsed.error);
          body = parsed.data;
        } else if (request.body !== undefined && request.body !== null && !isEmptyObject(request.body)) {
          throw new ApiError(400, "invalid_request", "This request takes no body.");
        }
        const answer = await handler({ params, query, body, caller, request, reply } as RouteContext<E>);
        if (reply.sent) return reply;
        reply.header("Cache-Control", "no-store");
        if (e.answer === null) return reply.code(204).send();
        const checked = e.answer.safeParse(answer);
        if (!checked.success) {
          request.log.error({ issues: issueLines(checked.error), route: e.path }, "answer does not match the contract");
          throw new ApiError(500, "internal_error", "The service could not answer this request.");
        }
        return reply.code(e.status ?? 200).send({ data: checked.data });
      },
    });
  };
}

function isEmptyObject(value: unknown): boolean {
  return typeof value === "object" && value !== null && !Array.isArray(value) && Object.keys(value).length === 0;
}
