import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installShellContextMenuRule, keepsContextMenu } from "../../app/context-menu";
import { captureInvitation, readInvitation } from "../../app/invite";
import { parsePreference, resolveTheme, startTheme, THEME_CHANGE_EVENT, useTheme } from "../../kit/ui/theme";
import { SCENE_CSS, splashPage } from "../../splash-page";
import { setMediaMatches } from "./setup";

const base64url = (value: unknown) =>
  Buffer.from(JSON.stringify(value), "utf8").toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

describe("invitation links", () => {
  it.each([
    ["/invites", "?token=T&email=a@b.c", "T", "/?email=a%40b.c"],
    ["/invites", "?token=T", "T", "/"],
    ["/invites", "?token=&email=a@b.c", null, "/?email=a%40b.c"],
    ["/invites", `?token=T&i=${base64url({ email: "ö@b.c", ref: "r1" })}`, "T", "/?email=%C3%B6%40b.c&ref=r1"],
    ["/invites", `?token=T&i=${base64url({ ref: "r2" })}&email=q@b.c`, "T", "/?email=q%40b.c&ref=r2"],
    ["/invites", "?token=T&i=%%%not-base64&email=q@b.c", "T", "/?email=q%40b.c"],
    ["/invites", `?i=${base64url(["not", "an", "object"])}`, null, "/"],
  ])("%s%s stores %j and becomes %s", (pathname, search, token, replacement) => {
    expect(readInvitation(pathname, search)).toEqual({ token, replacement });
  });

  it("leaves every other address alone", () => {
    expect(readInvitation("/plans", "?token=T")).toBeNull();
  });

  it("keeps the token and rewrites the address before the app renders", () => {
    history.replaceState(null, "", "/invites?token=abc&email=a@b.c&other=1");
    captureInvitation();
    expect(localStorage.getItem("quorvane.pendingInviteToken")).toBe("abc");
    expect(location.pathname + location.search).toBe("/?email=a%40b.c");
  });
});

describe("the splash window's page", () => {
  const link = '<link rel="stylesheet" href="./scene.css" />';

  it("is built as one file with the scene's shared rules written in", () => {
    const page = splashPage();
    // Nothing that would make a second request: the shell shows the page
    // before anything else is up.
    expect(page).not.toMatch(/<link|<script[^>]*\ssrc=|\shref=|@import|url\((?!#)/i);
    const scene = readFileSync(SCENE_CSS, "utf8");
    const rules = (css: string) => css.replace(/\/\*[\s\S]*?\*\//g, "").replace(/\s+/g, " ").trim();
    const styles = [...page.matchAll(/<style>([\s\S]*?)<\/style>/g)].map((m) => rules(m[1]!));
    // The scene's rules first, so that the page's own rules can build on them.
    expect(styles).toHaveLength(2);
    expect(styles[0]).toBe(rules(scene));
    expect(styles[1]).toContain(".rail::after { animation-delay: 1120ms; }");
  });

  it.each([
    ["no link to the scene", "<style></style>", ".a {}"],
    ["two links to the scene", `${link}${link}`, ".a {}"],
    ["rules that close the style element", link, ".a {} </style><script>alert(1)</script>"],
  ])("refuses a page with %s", (_, page, scene) => {
    expect(() => splashPage(page, scene)).toThrow(/scene\.css/);
  });
});

describe("context menu inside the shell", () => {
  function fixture() {
    document.body.innerHTML = `
      <input id="i"><textarea id="t"></textarea>
      <div id="ce" contenteditable=""><span id="inner">x</span></div>
      <div id="cet" contenteditable="true"></div><div id="cef" contenteditable="false"></div>
      <button id="b">b</button>`;
    return (id: string) => document.getElementById(id);
  }

  it.each([
    ["i", "", true],
    ["t", "", true],
    ["ce", "", true],
    ["inner", "", true],
    ["cet", "", true],
    ["cef", "", false],
    ["b", "", false],
    ["b", "selected words", true],
  ])("on #%s with selection %j keeps the menu: %s", (id, selection, kept) => {
    const el = fixture();
    expect(keepsContextMenu(el(id), selection)).toBe(kept);
  });

  it("cancels the default menu from a capturing listener", () => {
    const el = fixture();
    const remove = installShellContextMenuRule();
    const fire = (target: Element) => target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    expect(fire(el("b")!)).toBe(false);
    expect(fire(el("i")!)).toBe(true);
    remove();
    expect(fire(el("b")!)).toBe(true);
  });
});

describe("theme", () => {
  afterEach(() => document.documentElement.removeAttribute("data-theme"));

  it.each([
    [null, "dark"],
    ["", "dark"],
    ["purple", "dark"],
    ["DARK", "dark"],
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
  ])("stored %j reads as %s", (stored, pref) => {
    expect(parsePreference(stored)).toBe(pref);
  });

  it("resolves system through the colour-scheme query", () => {
    expect(resolveTheme("system", true)).toBe("light");
    expect(resolveTheme("system", false)).toBe("dark");
    expect(resolveTheme("light", false)).toBe("light");
  });

  // The inline script of index.html runs before any module; it must apply
  // exactly the rules of theme.ts.
  const html = readFileSync(path.resolve(__dirname, "../../index.html"), "utf8");
  const inline = /<script>([\s\S]*?)<\/script>/.exec(html)![1];

  it("index.html sets the theme inline before its style sheet and main script", () => {
    const head = html.slice(0, html.indexOf("</head>"));
    expect(head.indexOf("<script>")).toBeGreaterThan(-1);
    expect(head.indexOf("<script>")).toBeLessThan(head.indexOf('<script type="module"'));
    expect(head).not.toMatch(/<link[^>]+stylesheet/);
    expect(html).toContain('<div id="root"></div>');
    expect(html).toContain("<title>Quorvane</title>");
    expect(html).toContain('href="/quorvane.svg"');
    expect(html).toMatch(/viewport-fit=cover/);
    expect(html).toMatch(/interactive-widget=resizes-content/);
  });

  it.each([
    [null, false, "dark"],
    ["purple", true, "dark"],
    ["light", false, "light"],
    ["system", true, "light"],
    ["system", false, "dark"],
  ])("the inline script paints stored %j (system light %s) %s", (stored, systemLight, expected) => {
    if (stored !== null) localStorage.setItem("quorvane.theme", stored);
    setMediaMatches(systemLight ? ["(prefers-color-scheme: light)"] : []);
    new Function(inline)();
    expect(document.documentElement.getAttribute("data-theme")).toBe(expected);
  });

  it("the inline script treats unreadable storage as no value", () => {
    const spy = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    new Function(inline)();
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    spy.mockRestore();
  });

  it("a change of preference is stored, applied and announced; 'system' follows the system live", () => {
    const events: string[] = [];
    window.addEventListener(THEME_CHANGE_EVENT, (e) => events.push((e as CustomEvent<string>).detail));
    startTheme();
    useTheme.getState().setPreference("light");
    expect(localStorage.getItem("quorvane.theme")).toBe("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");

    useTheme.getState().setPreference("system");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    setMediaMatches(["(prefers-color-scheme: light)"]);
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    // The same resolved theme again is no change, so no event.
    useTheme.getState().setPreference("light");
    expect(events).toEqual(["dark", "light", "dark", "light"]);
  });
});
