// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  backTarget,
  legacyRedirect,
  navDirection,
  navKey,
  navKeyText,
  panelOpensOn,
  pathDepth,
  paths,
  railVisible,
  routeParams,
  routeTitle,
  sectionOf,
  type TitleLookups,
} from "../../kit/ui/routes";

describe("sectionOf", () => {
  it.each([
    ["/", "home"],
    ["/nowhere", "home"],
    ["/plans", "plans"],
    ["/plans/x", "plans"],
    ["/courses/c1", "plans"],
    ["/ledger/invoices/1", "ledger"],
    ["/dives", "dives"],
    ["/dives/review/p", "reviews"],
    ["/dives/computers", "dives"],
    ["/logs/a/b", "dives"],
    ["/reviews/p", "reviews"],
    ["/post-dive", "reviews"],
    ["/chat/c", "chat"],
    ["/tools/blend", "tools"],
    ["/gas", "tools"],
    ["/auth", "auth"],
    ["/settings/security", "auth"],
    ["/notifications", "auth"],
  ])("%s is in %s", (path, section) => {
    expect(sectionOf(path)).toBe(section);
  });
});

describe("route parameters", () => {
  const none = {
    planId: null,
    chatId: null,
    deviceAddress: null,
    diveId: null,
    postDivePlanId: null,
    courseId: null,
    toolId: null,
    invoiceId: null,
  };

  it.each([
    ["/plans/p1", { planId: "p1" }],
    ["/plans/", {}],
    ["/plans", {}],
    ["/chat/c9", { chatId: "c9" }],
    ["/dives/AA%3ABB/17", { deviceAddress: "AA:BB", diveId: "17" }],
    ["/dives/computers/AA:BB", { deviceAddress: "AA:BB" }],
    ["/dives/computers", {}],
    ["/dives/review/p3", { postDivePlanId: "p3" }],
    ["/reviews/p4", { postDivePlanId: "p4" }],
    ["/courses/c2", { courseId: "c2" }],
    ["/tools/mix-limits", { toolId: "mix-limits" }],
    ["/ledger/invoices/inv-1", { invoiceId: "inv-1" }],
    ["/plans/%E0%A4%A", { planId: "%E0%A4%A" }],
    ["/plans/p1/", { planId: "p1" }],
    ["/PLANS/p1", { planId: "p1" }],
  ])("%s", (path, expected) => {
    expect(routeParams(path)).toEqual({ ...none, ...expected });
  });

  it.each(["a/b", "a%2Fb", "plan 1", "100%", "ünï/cødé?#&", "local:7f3c"])(
    "an id %j survives the path builders and the parser",
    (id) => {
      expect(routeParams(paths.plan(id)).planId).toBe(id);
      expect(routeParams(paths.chat(id)).chatId).toBe(id);
      expect(routeParams(paths.course(id)).courseId).toBe(id);
      expect(routeParams(paths.tool(id)).toolId).toBe(id);
      expect(routeParams(paths.review(id)).postDivePlanId).toBe(id);
      expect(routeParams(paths.computer(id)).deviceAddress).toBe(id);
      const dive = routeParams(paths.dive(id, id));
      expect([dive.deviceAddress, dive.diveId]).toEqual([id, id]);
    },
  );

  it("builds each pattern with its parameter encoded", () => {
    expect(paths.plan("a/b")).toBe("/plans/a%2Fb");
    expect(paths.dive("AA:BB", "12")).toBe("/dives/AA%3ABB/12");
    expect(paths.computer("AA:BB")).toBe("/dives/computers/AA%3ABB");
  });
});

describe("legacy redirects", () => {
  it.each([
    ["/logs", "/dives"],
    ["/logs/dev", "/dives/computers/dev"],
    ["/logs/dev/12", "/dives/dev/12"],
    ["/logs/a/b/c", "/dives"],
    ["/logs/AA%3ABB/3", "/dives/AA%3ABB/3"],
    ["/post-dive", "/reviews"],
    ["/post-dive/p1", "/reviews/p1"],
    ["/post-dive/p1/x", "/reviews"],
    ["/dives/review", "/reviews"],
    ["/dives/review/p2", "/reviews/p2"],
    ["/dives/review/p2/x", "/reviews"],
    ["/gas", "/tools/blend"],
    ["/gas/anything", "/tools/blend"],
    ["/elsewhere", "/"],
  ])("%s -> %s", (from, to) => {
    expect(legacyRedirect(from)).toBe(to);
  });
});

describe("back targets", () => {
  it.each([
    ["/", null],
    ["/settings", "/"],
    ["/settings/security", "/settings"],
    ["/reviews/p1", "/reviews"],
    ["/reviews", "/"],
    ["/dives/dev/12", "/dives"],
    ["/dives/computers/dev", "/dives/computers"],
    ["/dives/computers", "/dives"],
    ["/dives", "/"],
    ["/plans/p1", "/plans"],
    ["/plans", "/"],
    ["/chat/c1", "/chat"],
    ["/courses/c1", "/courses"],
    ["/courses", "/plans"],
    ["/tools/blend", "/tools"],
    ["/notifications", "/"],
    ["/nowhere", "/"],
  ])("%s -> %s", (path, target) => {
    expect(backTarget(path)).toBe(target);
  });

  // Wide and medium screens have no settings menu: "/settings" opens the
  // first tab again, so Back leaves settings for where they were opened from.
  it.each([
    ["/settings/profile", "medium", "/plans/p1", "/plans/p1"],
    ["/settings/security", "wide", "/tools/mix", "/tools/mix"],
    ["/settings", "wide", "/dives", "/dives"],
    ["/settings/preferences", "medium", "/", "/"],
    ["/settings/profile", "wide", "/settings/security", "/"],
    ["/settings/profile", "narrow", "/plans/p1", "/settings"],
  ] as const)("%s on a %s screen, opened from %s -> %s", (path, layout, from, target) => {
    expect(backTarget(path, layout, from)).toBe(target);
  });
});

describe("depth, navigation keys and direction", () => {
  it.each([
    ["/dives/dev/1", 2],
    ["/dives/computers/dev", 2],
    ["/courses/c", 2],
    ["/dives/computers", 1],
    ["/courses", 1],
    ["/plans/p", 1],
    ["/chat/c", 1],
    ["/tools/blend", 1],
    ["/reviews/p", 1],
    ["/plans", 0],
    ["/", 0],
  ])("on a narrow screen %s is %i deep", (path, depth) => {
    expect(pathDepth(path, "narrow")).toBe(depth);
    expect(pathDepth(path, "wide")).toBe(0);
  });

  it.each([
    ["/settings/security", "narrow", "auth:settings:sub"],
    ["/settings/security", "wide", "auth:settings"],
    ["/settings", "narrow", "auth:settings"],
    ["/notifications", "narrow", "auth:notifications"],
    ["/auth", "wide", "auth:account"],
    ["/plans/p", "narrow", "plans:1"],
    ["/plans/p", "wide", "plans"],
    ["/dives/dev/1", "narrow", "dives:2"],
  ] as const)("%s on %s has key %s", (path, layout, key) => {
    expect(navKeyText(navKey(path, layout))).toBe(key);
  });

  it.each([
    ["/plans", "/plans/p", false, "forward"],
    ["/plans/p", "/plans", false, "back"],
    ["/plans/p", "/plans/q", false, "forward"],
    ["/plans", "/dives", false, "forward"],
    ["/dives", "/plans", false, "back"],
    ["/chat", "/", false, "back"],
    ["/", "/settings", false, "forward"],
    ["/settings/security", "/settings", false, "back"],
    ["/settings", "/notifications", false, "forward"],
    ["/plans/p", "/plans", true, "swipe"],
  ] as const)("%s -> %s (swipe %s) is %s", (from, to, swipe, direction) => {
    expect(navDirection(navKey(from, "narrow"), navKey(to, "narrow"), swipe)).toBe(direction);
  });
});

describe("route titles", () => {
  const lookups: TitleLookups = {
    planName: (id) => (id === "p1" ? "Blue Hole" : null),
    courseName: (id) => (id === "c1" ? "Trimix" : null),
    reviewPlanName: (id) => (id === "p1" ? "Blue Hole" : null),
    diveNumber: (_dev, dive) => (dive === "9" ? 42 : null),
    computerName: (dev) => (dev === "AA" ? "Perdix" : null),
    toolTitle: (id) => (id === "blend" ? "Partial-pressure fill" : null),
  };

  it.each([
    ["/", "Home"],
    ["/nowhere", "Page not found"],
    ["/plans", "Plans"],
    ["/plans/p1", "Blue Hole"],
    ["/plans/unknown", "Plans"],
    ["/courses", "Courses"],
    ["/courses/c1", "Trimix"],
    ["/courses/c2", "Course"],
    ["/reviews", "Reviews"],
    ["/reviews/p1", "Blue Hole"],
    ["/reviews/p2", "Review"],
    ["/dives", "Dives"],
    ["/dives/computers", "Computers"],
    ["/dives/computers/AA", "Perdix"],
    ["/dives/computers/BB", "BB"],
    ["/dives/AA/9", "Dive #42"],
    ["/dives/AA/8", "Dive"],
    ["/tools", "Tools"],
    ["/tools/blend", "Partial-pressure fill"],
    ["/chat/c", "Assistant"],
    ["/notifications", "Notifications"],
    ["/settings", "Settings"],
    ["/settings/profile", "Account"],
    ["/settings/security", "Security"],
    ["/settings/preferences", "Preferences"],
    ["/auth", "Account"],
  ])("%s is titled %s", (path, title) => {
    expect(routeTitle(path, lookups)).toBe(title);
  });
});

describe("frame visibility", () => {
  it.each([
    ["/", "narrow", false, true],
    ["/plans", "narrow", false, true],
    ["/plans/p", "narrow", false, false],
    ["/plans/p", "narrow", true, true],
    ["/chat", "narrow", false, false],
    ["/settings/profile", "wide", false, false],
    ["/settings", "medium", false, false],
    ["/plans/p", "wide", false, true],
  ] as const)("rail on %s (%s, shared plan %s): %s", (path, layout, shared, visible) => {
    expect(railVisible(path, layout, shared)).toBe(visible);
  });

  it.each([
    ["/plans", true],
    ["/courses", true],
    ["/dives/computers/AA", true],
    ["/dives/AA/1", false],
    ["/tools", false],
    ["/chat/c", false],
  ])("panel opens by itself on %s: %s", (path, opens) => {
    expect(panelOpensOn(path)).toBe(opens);
  });
});
