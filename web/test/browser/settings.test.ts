import path from "node:path";
import type { Page } from "playwright-core";
import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { artifactDir, frameReady, TEST_ACCOUNT, useHarness } from "./harness";

/** The test account's password (the test service's default). */
const PASSWORD = "correct horse battery";

const wide = { viewport: { width: 1280, height: 800 } };
type FakeCall = { cmd: string; args: Record<string, unknown> };

/** A w × h PNG of one colour. */
function png(width: number, height: number): Buffer {
  const image = new PNG({ width, height });
  image.data.fill(0x80);
  return PNG.sync.write(image);
}

// The settings screens against the real service.
describe("account settings", () => {
  const h = useHarness();

  async function openSecurity(page: Page) {
    await page.goto("/settings/security");
    await frameReady(page);
    await page.getByRole("heading", { name: "Sign-in & security" }).waitFor();
  }

  it("arms Delete account only with DELETE, asks for the password, then deletes the account and signs out", async () => {
    const page = await h.newPage({ ...wide, signedIn: true });
    await openSecurity(page);
    const field = page.getByLabel("Type DELETE to confirm");
    const button = page.getByRole("button", { name: "Delete account" });
    await field.fill("delete");
    expect(await button.isDisabled()).toBe(true);
    await field.fill("  DELETE  ");
    expect(await button.isEnabled()).toBe(true);
    await button.click();
    await page.getByText("Enter your password to delete your account.").waitFor();
    const password = page.locator(".settings-danger").getByLabel("Password", { exact: true });
    await password.fill("not my password");
    await button.click();
    await page.getByText("That password is not correct.").waitFor();
    await password.fill(PASSWORD);
    await button.click();
    await page.getByRole("button", { name: "Sign in" }).first().waitFor();
    const journal = await h.journal();
    expect(journal.filter((e) => e.method === "DELETE" && e.path === "/api/users/me").map((e) => e.status)).toEqual([401, 204]);
    expect(await page.evaluate(() => localStorage.getItem("quorvane.auth.token"))).toBeNull();
  });

  it("sets up the authenticator from its QR code, and disables it only with the password and a code", async () => {
    const page = await h.newPage({ ...wide, signedIn: true });
    await openSecurity(page);
    await page.getByRole("button", { name: "Set up" }).click();
    const dialog = page.getByRole("dialog", { name: "Two-factor authentication" });
    await dialog.getByRole("button", { name: "Set up" }).click();
    const qr = dialog.getByRole("img", { name: "QR code for your authenticator app" });
    await qr.waitFor();
    expect(await qr.evaluate((img: HTMLImageElement) => [img.width, img.naturalWidth, img.classList.contains("qv-replay-block")])).toEqual([
      176,
      176,
      true,
    ]);
    expect(await dialog.locator("code.qv-replay-block").textContent()).toMatch(/^[A-Z2-7]{16,}$/);

    const { code } = await h.control<{ code: string }>(`totp?email=${TEST_ACCOUNT.email}`);
    await dialog.getByLabel("6-digit code").fill(code);
    // Turning it on takes the password too: a session alone does not.
    await dialog.getByRole("button", { name: "Confirm and enable" }).click();
    await dialog.getByText("Enter your password to turn the authenticator app on.", { exact: true }).last().waitFor();
    await dialog.getByLabel("Password", { exact: true }).fill("not my password");
    await dialog.getByRole("button", { name: "Confirm and enable" }).click();
    await dialog.getByText("That password didn't match. Try again.").waitFor();
    await dialog.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await dialog.getByRole("button", { name: "Confirm and enable" }).click();
    await dialog.getByRole("button", { name: "Disable" }).first().click();
    await dialog.getByLabel("Password", { exact: true }).fill("not my password");
    await dialog.locator('form button[type="submit"]', { hasText: "Disable" }).click();
    await dialog.getByText("That password didn't match. Try again.").waitFor();
    // The right password: the service asks for the second factor, and the dialog shows its field.
    await dialog.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await dialog.locator('form button[type="submit"]', { hasText: "Disable" }).click();
    await dialog.getByText("Enter the 6-digit code from your authenticator app to confirm.").waitFor();
    expect(await dialog.getByLabel("6-digit code").evaluate((el) => el.classList.contains("qv-replay-block"))).toBe(true);
    await h.control("clock", { advanceMs: 30_000 });
    const next = await h.control<{ code: string }>(`totp?email=${TEST_ACCOUNT.email}`);
    await dialog.getByLabel("6-digit code").fill(next.code);
    await dialog.locator('form button[type="submit"]', { hasText: "Disable" }).click();
    await dialog.getByRole("button", { name: "Set up" }).waitFor();
    await dialog.getByRole("button", { name: "Close" }).click();
    await page.getByText("Off", { exact: true }).waitFor();
    const mail = await h.control<{ subject: string }>(`mail/last?email=${TEST_ACCOUNT.email}`);
    expect(mail.subject).toBe("Two-factor sign-in was turned off on your Quorvane account");
    expect((await h.journal()).filter((e) => e.path === "/api/auth/2fa/totp/confirm").map((e) => e.status)).toEqual([401, 200]);
  });

  it("turns email codes on with the password, then makes recovery codes with the password and the mailed code", async () => {
    const page = await h.newPage({ viewport: { width: 1000, height: 600 }, signedIn: true });
    await openSecurity(page);
    await page.getByRole("button", { name: "Set up" }).click();
    const dialog = page.getByRole("dialog", { name: "Two-factor authentication" });
    await dialog.getByRole("button", { name: "Enable" }).click();
    await dialog.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await dialog.locator('form button[type="submit"]', { hasText: "Enable" }).click();
    await dialog.locator(".settings-badge").waitFor();
    expect((await h.control<{ subject: string }>(`mail/last?email=${TEST_ACCOUNT.email}`)).subject).toBe(
      "Two-factor sign-in was turned on for your Quorvane account",
    );
    await dialog.getByRole("button", { name: "Close" }).click();

    await page.getByRole("button", { name: "Generate" }).click();
    const codes = page.getByRole("dialog", { name: "Recovery codes" });
    await codes.getByText("Enter your password to generate your recovery codes.").waitFor();
    await codes.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await codes.getByRole("button", { name: "Generate" }).click();
    // The service mailed a code for the e-mail factor and asked for it.
    await codes.getByText("We emailed you a 6-digit code. Enter it to confirm.").waitFor();
    await page.screenshot({ path: path.join(artifactDir(), "recovery-codes-second-factor-1000x600.png") });
    const { code } = await h.control<{ code: string }>(`mail/last?email=${TEST_ACCOUNT.email}`);
    await codes.getByLabel("6-digit code").fill(code);
    await codes.getByRole("button", { name: "Generate" }).click();
    await codes.getByText("These codes are shown once.", { exact: false }).waitFor();
    expect(await codes.locator(".settings-codes li").count()).toBe(10);
    expect((await h.control<{ subject: string }>(`mail/last?email=${TEST_ACCOUNT.email}`)).subject).toBe(
      "New recovery codes were made for your Quorvane account",
    );
  });

  it("refuses a picture over 16 MB and uploads a 400 × 300 PNG once, as a 256 × 256 square", async () => {
    const page = await h.newPage({ ...wide, signedIn: true });
    await page.goto("/settings/profile");
    await frameReady(page);
    const input = page.getByLabel("Choose a profile picture");
    // Made inside the page: sending 17 MB through the driver is slow on a loaded machine.
    await input.evaluate((el: HTMLInputElement) => {
      const files = new DataTransfer();
      files.items.add(new File([new Uint8Array(17 * 1024 * 1024)], "big.png", { type: "image/png" }));
      el.files = files.files;
      el.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await page.getByText("That image is 17 MB. Pick one under 16 MB.").waitFor();

    await input.setInputFiles({ name: "wide.png", mimeType: "image/png", buffer: png(400, 300) });
    const picture = page.getByRole("img", { name: "Your profile picture" });
    await picture.waitFor();
    expect(await picture.evaluate(async (img: HTMLImageElement) => {
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    })).toEqual([256, 256]);
    const uploads = (await h.journal()).filter((e) => e.path === "/api/users/me/avatar");
    expect(uploads.map((e) => [e.method, e.status])).toEqual([["PUT", 200]]);
  });

  it("inside the shell saves the recovery codes as the seven-line file", async () => {
    const session = await h.control<{ token: string }>("session", { ...TEST_ACCOUNT, email: "a@b.c" });
    const enabled = await fetch(`${h.url}/api/auth/2fa/email/enable`, {
      method: "POST",
      headers: { Authorization: `Bearer ${session.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ password: PASSWORD }),
    });
    const { data: user } = (await enabled.json()) as { data: unknown };
    await h.control("fault", {
      path: "/api/auth/2fa/recovery/generate",
      status: 200,
      body: { data: { user: { ...(user as object), twoFactor: { totp: false, email: true, recoveryCodesRemaining: 2 } }, codes: ["abcde-fghij", "klmno-pqrst"] } },
    });
    const page = await h.newPage({
      ...wide,
      shell: {},
      storage: { "quorvane.auth.token": session.token, "quorvane.auth.user": JSON.stringify(user) },
    });
    // Inside the shell the page asks the service at the shell's default address.
    await page.route("http://127.0.0.1:8787/**", async (route) => {
      const target = new URL(route.request().url());
      await route.fulfill({ response: await route.fetch({ url: `${h.url}${target.pathname}${target.search}` }) });
    });
    await openSecurity(page);
    await page.getByRole("button", { name: "Generate" }).click();
    const dialog = page.getByRole("dialog", { name: "Recovery codes" });
    await dialog.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await dialog.getByRole("button", { name: "Generate" }).click();
    await dialog.getByText("These codes are shown once.", { exact: false }).waitFor();
    await dialog.getByRole("button", { name: "Download .txt" }).click();
    const save = await page.waitForFunction(() =>
      (window as unknown as { __qvFake: { calls: FakeCall[] } }).__qvFake.calls.find((c) => c.cmd === "save_text_file"),
    );
    const { args } = (await save.jsonValue()) as FakeCall;
    expect(args.defaultName).toBe("quorvane-recovery-codes.txt");
    const lines = String(args.contents).split("\n");
    expect(lines.pop()).toBe("");
    expect(lines).toEqual([
      "QUORVANE",
      "Recovery codes for a@b.c",
      expect.stringMatching(/^Generated \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
      "Each code works once. Store them somewhere safe.",
      "",
      "abcde-fghij",
      "klmno-pqrst",
    ]);
  });
});
