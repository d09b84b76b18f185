// Live updates across a restart of PostgreSQL: the sockets hear that live
// updates pause and resume, and every change made afterwards reaches a socket
// on either of two instances.

import { describe, expect, it } from "vitest";
import { connect, until, wsUrl } from "./live-client";
import { startCluster } from "./pg-cluster";
import { PG_ADMIN_URL, request, type Running, signedIn, startService } from "./service";

const types = (messages: string[]) => messages.map((m) => (m === "pong" ? m : (JSON.parse(m) as { type: string }).type));

describe.skipIf(!PG_ADMIN_URL)("live updates across a PostgreSQL restart", () => {
  it("pauses every socket while the database is down, resumes them, and delivers each later change on both instances", async () => {
    const cluster = await startCluster();
    const services: Running[] = [];
    try {
      const a = await startService({ engine: null, pgAdminUrl: cluster.adminUrl });
      services.push(a);
      const b = await startService({ engine: null, sameDatabaseAs: a });
      services.push(b);
      const { token } = await signedIn(a);
      const plan = (await request<{ id: string }>(a, "POST", "/api/plans", { token, body: { name: "Wall" } })).body!.data!;
      const sockets = [await connect(wsUrl(a, `plans/${plan.id}`), token), await connect(wsUrl(b, `plans/${plan.id}`), token)];

      cluster.stop();
      await until(() => sockets.every((s) => types(s.messages).includes("livePaused")));
      // A two-second outage, as a restart of the database server takes.
      await new Promise((resolve) => setTimeout(resolve, 2_000));
      cluster.start();
      await until(() => sockets.every((s) => types(s.messages).includes("liveResumed")));

      for (let i = 1; i <= 10; i++) {
        const changed = await request(a, "PATCH", `/api/plans/${plan.id}`, { token, body: { name: `Wall ${i}` } });
        expect(changed.status).toBe(200);
      }
      for (const socket of sockets) {
        await until(() => types(socket.messages).filter((t) => t === "planUpdated").length === 10);
        expect(types(socket.messages)).toEqual(["livePaused", "liveResumed", ...Array(10).fill("planUpdated")]);
        socket.socket!.close();
      }
    } finally {
      for (const s of services.reverse()) await s.close();
      cluster.destroy();
    }
  }, 60_000);
});
