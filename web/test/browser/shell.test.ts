import { describe, expect, it } from "vitest";
import { frameReady, loadProbe, useHarness, withProbe } from "./harness";

type FakeCall = { cmd: string; args: Record<string, unknown> };
const fakeCalls = () => (window as unknown as { __qvFake: { calls: FakeCall[] } }).__qvFake.calls;

describe("inside the shell (bridge fake)", () => {
  const h = useHarness();

  it("keeps the context menu on editable fields and on selected text only", async () => {
    const page = await h.newPage({ signedIn: true, shell: {} });
    await page.goto("/");
    await frameReady(page);
    await page.evaluate(() => {
      const main = document.getElementById("app-main")!;
      main.insertAdjacentHTML(
        "beforeend",
        '<input id="t-input"><textarea id="t-area"></textarea><div id="t-edit" contenteditable="true">x</div>' +
          '<button id="t-button">Press</button><p id="t-text">Some words</p>',
      );
      (window as unknown as { menus: Record<string, boolean> }).menus = {};
      document.addEventListener("contextmenu", (e) => {
        (window as unknown as { menus: Record<string, boolean> }).menus[(e.target as Element).id] = !e.defaultPrevented;
      });
    });
    for (const id of ["t-input", "t-area", "t-edit", "t-button"]) {
      await page.locator(`#${id}`).click({ button: "right" });
    }
    await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById("t-text")!);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(range);
      document.getElementById("t-button")!.id = "t-button-selected";
    });
    await page.locator("#t-button-selected").dispatchEvent("contextmenu");
    const menus = await page.evaluate(() => (window as unknown as { menus: Record<string, boolean> }).menus);
    expect(menus).toEqual({ "t-input": true, "t-area": true, "t-edit": true, "t-button": false, "t-button-selected": true });
  });

  it("in a browser leaves the context menu alone", async () => {
    const page = await h.newPage({ signedIn: true });
    await page.goto("/");
    await frameReady(page);
    const kept = await page.evaluate(() => {
      const b = document.createElement("button");
      document.getElementById("app-main")!.appendChild(b);
      return b.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    });
    expect(kept).toBe(true);
  });

  it("takes an invitation token and lands on / with only the e-mail; the sign-in spends the token", async () => {
    const page = await h.newPage({ signedIn: true, shell: {} });
    await page.goto("/invites?token=T&email=a@b.c");
    await frameReady(page);
    const url = new URL(page.url());
    expect(url.pathname).toBe("/");
    expect([...url.searchParams.entries()]).toEqual([["email", "a@b.c"]]);
    // Signed in, the token is taken at once; an unknown one fails silently and the page stays.
    await page.waitForFunction(() => localStorage.getItem("quorvane.pendingInviteToken") === null);
    expect(new URL(page.url()).pathname).toBe("/");
    expect(await page.title()).toBe("Home · Quorvane");
  });

  it("sends more than 32,768 bytes to save_binary_file as Base64 of exactly those bytes", async () => {
    const page = await h.newPage({ signedIn: true, shell: {} });
    await page.goto("/");
    await frameReady(page);
    await loadProbe(page);
    const size = 100_003;
    const saved = await withProbe(
      page,
      (p, n: number) => {
        const bytes = new Uint8Array(n);
        for (let i = 0; i < n; i++) bytes[i] = (i * 7919 + (i >> 8)) & 0xff;
        return p.saveBinaryFile("plan.pdf", bytes, "application/pdf");
      },
      size,
    );
    expect(saved).toEqual({ value: true });
    const calls = await page.evaluate(fakeCalls);
    const call = calls.find((c) => c.cmd === "save_binary_file")!;
    expect(call.args.defaultName).toBe("plan.pdf");
    expect(Object.keys(call.args).sort()).toEqual(["contentsBase64", "defaultName"]);
    const decoded = Buffer.from(call.args.contentsBase64 as string, "base64");
    const expected = Buffer.alloc(size);
    for (let i = 0; i < size; i++) expected[i] = (i * 7919 + (i >> 8)) & 0xff;
    expect(decoded.equals(expected)).toBe(true);
  });

  it("answers false when the user cancels the save dialog", async () => {
    const page = await h.newPage({
      signedIn: true,
      shell: { answers: { save_text_file: { result: false } } },
    });
    await page.goto("/");
    await frameReady(page);
    await loadProbe(page);
    expect(await withProbe(page, (p) => p.saveTextFile("codes.txt", "a\nb"), null)).toEqual({ value: false });
    const calls = await page.evaluate(fakeCalls);
    expect(calls).toContainEqual({ cmd: "save_text_file", args: { defaultName: "codes.txt", contents: "a\nb" } });
  });

  it("hides the status bar while a full-screen sheet is open", async () => {
    const page = await h.newPage({ signedIn: true, shell: {} });
    await page.goto("/");
    await frameReady(page);
    await loadProbe(page);
    await withProbe(page, (p) => p.announceFullscreen(true), null);
    await withProbe(page, (p) => p.announceFullscreen(false), null);
    await page.waitForFunction(
      () =>
        (window as unknown as { __qvFake: { calls: Array<{ cmd: string }> } }).__qvFake.calls.filter(
          (c) => c.cmd === "set_status_bar_hidden",
        ).length === 2,
    );
    const calls = (await page.evaluate(fakeCalls)).filter((c) => c.cmd === "set_status_bar_hidden");
    expect(calls.map((c) => c.args)).toEqual([{ hidden: true }, { hidden: false }]);
  });
});

describe("saving in a browser", () => {
  const h = useHarness();

  it("offers the file as a download that arrives whole", async () => {
    const page = await h.newPage({ signedIn: true, acceptDownloads: true });
    await page.goto("/");
    await frameReady(page);
    await loadProbe(page);
    const [download, result] = await Promise.all([
      page.waitForEvent("download"),
      withProbe(page, (p) => p.saveTextFile("recovery-codes.txt", "one\ntwo\n"), null),
    ]);
    expect(result).toEqual({ value: true });
    expect(download.suggestedFilename()).toBe("recovery-codes.txt");
    const stream = await download.createReadStream();
    const chunks: Buffer[] = [];
    for await (const chunk of stream) chunks.push(chunk as Buffer);
    expect(Buffer.concat(chunks).toString("utf8")).toBe("one\ntwo\n");
  });
});
