// The computers side of the dives section (side panel on wide and medium
// screens, full page on narrow ones): the list of known and found computers
// with scanning, forgetting and file import, and one computer's page with its
// dives.

import { useEffect, useId, useMemo, useRef, useState } from "react";
import { Link, useNavigate } from "react-router";
import { ApiRequestError } from "../kit/session/api";
import { useConnectivity } from "../kit/session/connectivity";
import { useLayoutClass } from "../kit/ui/layout";
import { Modal } from "../kit/ui/modal";
import { useRouteParams } from "../kit/ui/navigation";
import { isShell } from "../kit/platform/platform";
import { paths } from "../kit/ui/routes";
import type { NativeManifestEntry } from "../kit/dives/dive-db";
import type { CachedComputer } from "../kit/dives/dive-store";
import { useDiveStore } from "../kit/dives/dive-store";
import { findComputerByAddress, forgetComputer, refreshDiveSnapshot, registerComputer } from "../kit/dives/dive-sync";
import {
  connectAndList,
  type FoundDevice,
  importDiveFile,
  openComputer,
  scanForComputers,
  useDiveScreens,
} from "./dive-flows";
import {
  cacheKey,
  computerSummary,
  IMPORT_ADDRESS,
  NO_PROFILE,
  PAGE_SIZE,
  rowTexts,
  showMoreText,
  sortEntries,
  statusText,
} from "../kit/dives/dive-model";
import { DiveNotice } from "./DiveNotice";
import "../kit/dives/dives.css";

/** The panel's content: a computer's page on its path, else the list. */
export function ComputersPanel() {
  const { deviceAddress } = useRouteParams();
  return deviceAddress ? <ComputerPage key={deviceAddress} address={deviceAddress} /> : <ComputersList />;
}

function BackRow({ to, label }: { to: string; label: string }) {
  return (
    <Link className="dives-back" to={to}>
      <span aria-hidden="true">‹ </span>
      {label}
    </Link>
  );
}

const findComputer = (computers: readonly CachedComputer[], address: string) =>
  computers.find((c) => c.address === address || c.addresses.includes(address)) ?? null;

// ---------------------------------------------------------------- list

export function ComputersList() {
  const computers = useDiveStore((s) => s.computers);
  const manifests = useDiveStore((s) => s.manifests);
  const cachedIds = useDiveStore((s) => s.cachedIds);
  const { found, scanning, scanError } = useDiveScreens();
  const narrow = useLayoutClass() === "narrow";
  const navigate = useNavigate();
  const [forgetting, setForgetting] = useState<CachedComputer | null>(null);
  const now = new Date();

  const known = new Set(computers.flatMap((c) => [c.address, ...c.addresses]));
  const newDevices = found.filter((d) => !known.has(d.address));
  const live = new Set(found.map((d) => d.address));
  const empty = computers.length === 0 && newDevices.length === 0;

  // The page opens once the computer is known, so that the path is not
  // taken for an unknown computer's.
  const choose = async (address: string, name: string) => {
    await registerComputer(address, name).catch(() => {});
    await refreshDiveSnapshot().catch(() => {});
    navigate(paths.computer(address));
  };

  return (
    <div className="computers-list">
      <DiveNotice />
      {!narrow ? <BackRow to="/dives" label="All dives" /> : null}
      {empty ? (
        isShell ? (
          <div className="dives-empty">
            <p>No computers found.</p>
            <p className="dives-muted">Scan to discover nearby devices.</p>
          </div>
        ) : (
          <div className="dives-empty">
            <p>Dive computers connect over Bluetooth from the desktop or mobile app.</p>
            <p className="dives-muted">Once a dive syncs there, it appears here on every device you sign in to.</p>
          </div>
        )
      ) : (
        <ul className="computer-rows" aria-label="Dive computers">
          {computers.map((c) => (
            <li key={c.address} className="computer-row">
              <button type="button" className="computer-row-main" onClick={() => void choose(c.address, c.name ?? "")}>
                <span className="computer-row-name">
                  {c.name || c.address}
                  {c.addresses.some((a) => live.has(a)) || live.has(c.address) ? <span className="dives-badge dives-badge--live">Live</span> : null}
                </span>
                <span className="dives-muted">{computerSummary(c, { computers, manifests, cachedIds }, now)}</span>
              </button>
              <button
                type="button"
                className="computer-row-forget"
                aria-label={`Forget ${c.name || c.address}`}
                title={`Forget ${c.name || c.address}`}
                onClick={() => setForgetting(c)}
              >
                <TrashIcon />
              </button>
            </li>
          ))}
          {newDevices.length > 0 ? <li className="computer-divider" role="separator" /> : null}
          {newDevices.map((d) => (
            <FoundRow key={d.address} device={d} onChoose={() => void choose(d.address, d.name ?? "")} />
          ))}
        </ul>
      )}
      {!isShell && !empty ? <p className="dives-muted">Bluetooth sync needs the desktop or mobile app.</p> : null}
      {isShell ? (
        <div className="computers-actions">
          <button type="button" className="primary-button" disabled={scanning} onClick={() => void scanForComputers()}>
            {scanning ? (
              <>
                <span className="dives-spinner" aria-hidden="true" />
                Scanning…
              </>
            ) : found.length > 0 ? (
              "Scan again"
            ) : (
              "Scan for computers"
            )}
          </button>
          <ImportButton />
        </div>
      ) : null}
      {scanError ? (
        <p className="dives-error" role="alert">
          {scanError}
        </p>
      ) : null}
      <ForgetDialog computer={forgetting} onDone={() => setForgetting(null)} />
    </div>
  );
}

function FoundRow({ device, onChoose }: { device: FoundDevice; onChoose: () => void }) {
  return (
    <li className="computer-row">
      <button type="button" className="computer-row-main" onClick={onChoose}>
        <span className="computer-row-name">
          {device.name || "Unknown Device"}
          <span className="dives-badge">New</span>
        </span>
        {device.rssi !== null ? <span className="dives-muted">{device.rssi} dBm</span> : null}
      </button>
    </li>
  );
}

function TrashIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.4">
      <path d="M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.6 8.5h5.8l.6-8.5" />
    </svg>
  );
}

function ImportButton() {
  const importing = useDiveScreens((s) => s.importing);
  const importError = useDiveScreens((s) => s.importError);
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <input
        ref={input}
        type="file"
        accept=".fit"
        hidden
        data-testid="dive-file-input"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          if (file) void importDiveFile(file);
        }}
      />
      <button type="button" disabled={importing} onClick={() => input.current?.click()}>
        {importing ? "Importing…" : "Import dive file"}
      </button>
      {importError ? (
        <p className="dives-error" role="alert">
          {importError}
        </p>
      ) : null}
    </>
  );
}

// ---------------------------------------------------------------- forgetting

type ForgetStep =
  | { kind: "confirm" }
  | { kind: "busy" }
  | { kind: "conflict"; message: string }
  | { kind: "failed"; message: string; force: boolean };

const FORGET_FAILED = "Could not forget this computer. Please try again.";

/** The forget confirmation, its "conflict" escalation and its retry. */
function ForgetDialog({ computer, onDone }: { computer: CachedComputer | null; onDone: () => void }) {
  const [step, setStep] = useState<ForgetStep>({ kind: "confirm" });
  const attempt = useRef(0);
  useEffect(() => {
    setStep({ kind: "confirm" });
    attempt.current += 1;
  }, [computer]);
  if (!computer) return null;
  const name = computer.name || computer.address;

  const run = async (force: boolean) => {
    const mine = ++attempt.current;
    setStep({ kind: "busy" });
    try {
      await forgetComputer(await deviceIdOf(computer.address), force);
      if (mine === attempt.current) onDone();
    } catch (err) {
      if (mine !== attempt.current) return;
      if (!force && err instanceof ApiRequestError && err.code === "conflict") setStep({ kind: "conflict", message: err.message });
      else setStep({ kind: "failed", message: (err instanceof Error && err.message) || FORGET_FAILED, force });
    }
  };
  const cancel = () => {
    attempt.current += 1;
    onDone();
  };

  const body =
    step.kind === "conflict" ? step.message : step.kind === "failed" ? step.message : `Removes ${name} from this list. If it still has synced dives, you'll be asked before any are deleted.`;
  const action =
    step.kind === "conflict" ? (
      <button type="button" className="danger-button" onClick={() => void run(true)}>
        Delete dives & forget
      </button>
    ) : step.kind === "failed" ? (
      <button type="button" className="primary-button" onClick={() => void run(step.force)}>
        Retry
      </button>
    ) : (
      <button type="button" className="danger-button" disabled={step.kind === "busy"} onClick={() => void run(false)}>
        Forget
      </button>
    );
  return (
    <Modal
      open
      onClose={cancel}
      title={`Forget ${name}?`}
      className="forget-dialog"
      footer={
        <>
          <button type="button" onClick={cancel}>
            Cancel
          </button>
          {action}
        </>
      }
    >
      <p className={step.kind === "failed" ? "dives-error" : undefined} role={step.kind === "failed" ? "alert" : undefined}>
        {body}
      </p>
    </Modal>
  );
}

/** The cache's device id of an address (forgetting works on device records). */
async function deviceIdOf(address: string): Promise<string> {
  const device = await findComputerByAddress(address);
  if (!device) throw new Error(FORGET_FAILED);
  return device.id;
}

// ---------------------------------------------------------------- computer page

function ComputerPage({ address: routeAddress }: { address: string }) {
  const computers = useDiveStore((s) => s.computers);
  const computer = findComputer(computers, routeAddress);
  const address = computer?.address ?? routeAddress;
  const entries = useDiveStore((s) => s.manifests[address]);
  const cachedIds = useDiveStore((s) => s.cachedIds);
  const hydrated = useDiveStore((s) => s.hydrated);
  const appOnline = useConnectivity((s) => s.online);
  const view = useDiveScreens((s) => s.views[address]) ?? { state: isShell ? "connecting" : "offline", error: null };
  const progress = useDiveScreens((s) => s.progress[address] ?? null);
  const navigate = useNavigate();
  const [visible, setVisible] = useState(PAGE_SIZE);
  const rows = useMemo(() => sortEntries(entries ?? []), [entries]);
  const cached = useMemo(() => new Set(cachedIds), [cachedIds]);
  const legendId = useId();

  // Opening waits for the account's dives, which tell whether the computer
  // has any; offline only this device's cache can tell.
  useEffect(() => {
    if (hydrated || !appOnline) void openComputer(address, isShell);
  }, [address, hydrated, appOnline]);

  const online = view.state === "online";
  const busy = view.state === "connecting" || view.state === "syncing";
  const status = rows.length > 0 && (busy || progress) ? statusText(view.state, progress) : null;
  const unavailable = isShell
    ? { label: "Not downloaded", reason: "Connect the computer to download this dive." }
    : NO_PROFILE;

  const open = (entry: NativeManifestEntry) => {
    useDiveScreens.setState({ selection: { computer: address, entry, online } });
    navigate(paths.dive(address, entry.id));
  };

  return (
    <div className="computer-page">
      <DiveNotice />
      <BackRow to="/dives/computers" label="Computers" />
      <div className="computer-page-head">
        <h2>{computer?.name || address}</h2>
        {online ? <span className="dives-badge dives-badge--live">Online</span> : null}
        {view.state === "connecting" ? <span className="dives-badge">Connecting…</span> : null}
        {view.state === "syncing" ? <span className="dives-badge">Syncing…</span> : null}
        {view.state === "offline" && isShell && address !== IMPORT_ADDRESS ? (
          <button type="button" className="link-button" onClick={() => void connectAndList(address)}>
            Reconnect
          </button>
        ) : null}
      </div>
      {view.error && rows.length === 0 ? (
        <p className="dives-error" role="alert">
          {view.error}
        </p>
      ) : null}
      {status ? (
        <p className="computer-status" role="status">
          <span className="dives-spinner" aria-hidden="true" />
          {status}
        </p>
      ) : null}
      {rows.length === 0 ? (
        busy ? (
          <p className="computer-status" role="status">
            <span className="dives-spinner" aria-hidden="true" />
            {view.state === "connecting" ? "Connecting…" : "Syncing dives…"}
          </p>
        ) : (
          <p className="dives-empty">{`No dives found${view.state === "offline" && isShell ? " (offline)" : ""}.`}</p>
        )
      ) : (
        <>
          {!isShell ? (
            <p id={legendId} className="dives-muted">
              Dives marked No profile are not on your account yet. Download them in the desktop or mobile app.
            </p>
          ) : null}
          <ul className="dive-rows" aria-label="Dives on this computer">
            {rows.slice(0, visible).map((e) => {
              const isCached = cached.has(cacheKey(address, e.id));
              const texts = rowTexts(e);
              const dot = isCached ? <span className="dive-row-dot" aria-label="Downloaded" /> : null;
              if (online || isCached) {
                return (
                  <li key={e.id}>
                    <button type="button" className="dive-row" onClick={() => open(e)}>
                      <span className="dive-row-head">
                        <span className="dive-row-title">{texts.title}</span>
                        {dot}
                      </span>
                      <span className="dive-row-meta">{texts.line}</span>
                    </button>
                  </li>
                );
              }
              return (
                <li key={e.id} className="dive-row dive-row--muted" title={unavailable.reason} aria-disabled="true">
                  <span className="dive-row-head">
                    <span className="dive-row-title">{texts.title}</span>
                  </span>
                  <span className="dive-row-meta">{texts.line}</span>
                  <span className="dive-row-label">
                    {unavailable.label}
                    <span className="visually-hidden">{unavailable.reason}</span>
                  </span>
                </li>
              );
            })}
          </ul>
          {rows.length > visible ? (
            <button type="button" className="dives-more" onClick={() => setVisible((v) => v + PAGE_SIZE)}>
              {showMoreText(visible, rows.length)}
            </button>
          ) : null}
        </>
      )}
    </div>
  );
}
