// The dives section's part of the frame: its two lists (dives, computers),
// the names in titles, the main area's pages and the rule that turns the path
// into the selected dive.

import { useEffect, useRef } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { useFrameContributions } from "../kit/ui/frame-store";
import { useRouteParams } from "../kit/ui/navigation";
import { paths } from "../kit/ui/routes";
import { useDiveStore } from "../kit/dives/dive-store";
import { findManifestEntryById } from "../kit/dives/dive-sync";
import { ComputersPanel } from "./ComputersPanel";
import { useDiveScreens } from "./dive-flows";
import { DiveList } from "./DiveList";
import { DivePage } from "./DivePage";
import "../kit/dives/dives.css";

export const UNKNOWN_DIVE = "That dive isn't on this account or hasn't synced yet.";

const computerOf = (address: string) =>
  useDiveStore.getState().computers.find((c) => c.address === address || c.addresses.includes(address)) ?? null;

/** Gives the frame the dive list, the computers panel and the names in titles. */
export function registerDivesView(): void {
  useFrameContributions.setState((s) => ({
    views: { ...s.views, dives: { List: DiveList }, computers: { List: ComputersPanel } },
    titles: {
      ...s.titles,
      computerName: (address) => computerOf(address)?.name || null,
      diveNumber: (address, diveId) => {
        const main = computerOf(address)?.address ?? address;
        return useDiveStore.getState().manifests[main]?.find((e) => e.id === diveId)?.dive_number ?? null;
      },
    },
  }));
}

/**
 * The path decides the selected dive. A dive path naming an unknown dive may
 * carry the account's id of a dive (links from elsewhere do): it is looked up
 * once and replaced by the dive's own path, or by its computer's page with a
 * notice.
 */
function useDiveRoute(): void {
  const { deviceAddress, diveId } = useRouteParams();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const computers = useDiveStore((s) => s.computers);
  const manifests = useDiveStore((s) => s.manifests);
  const hydrated = useDiveStore((s) => s.hydrated);
  const lookedUp = useRef<string | null>(null);
  const currentPath = useRef(pathname);
  currentPath.current = pathname;

  useEffect(() => {
    const notice = useDiveScreens.getState().notice;
    if (notice && notice.path !== pathname) useDiveScreens.setState({ notice: null });
  }, [pathname]);

  useEffect(() => {
    if (!deviceAddress) {
      useDiveScreens.setState({ selection: null });
      return;
    }
    const computer = computers.find((c) => c.address === deviceAddress || c.addresses.includes(deviceAddress)) ?? null;
    const ready = hydrated && computers.length > 0;
    if (!diveId) {
      if (!computer && ready) navigate("/dives/computers", { replace: true });
      return;
    }
    const entry = computer ? manifests[computer.address]?.find((e) => e.id === diveId) : undefined;
    if (computer && entry) {
      const current = useDiveScreens.getState().selection;
      if (current?.computer !== computer.address || current.entry.id !== entry.id) {
        useDiveScreens.setState({ selection: { computer: computer.address, entry, online: false } });
      } else if (current.entry !== entry) {
        useDiveScreens.setState({ selection: { ...current, entry } });
      }
      return;
    }
    if (!ready || lookedUp.current === diveId) return;
    lookedUp.current = diveId;
    const from = pathname;
    void findManifestEntryById(diveId)
      .catch(() => null)
      .then((row) => {
        if (currentPath.current !== from) return;
        if (lookedUp.current === diveId) lookedUp.current = null;
        if (row) {
          navigate(paths.dive(computerOf(row.deviceAddress)?.address ?? row.deviceAddress, row.manifestId), { replace: true });
          return;
        }
        const target = computer ? paths.computer(computer.address) : "/dives";
        useDiveScreens.setState({ notice: { path: target, text: UNKNOWN_DIVE } });
        navigate(target, { replace: true });
      });
  }, [deviceAddress, diveId, computers, manifests, hydrated, navigate, pathname]);
}

function ConnectMessage() {
  return (
    <>
      <p className="dives-muted">Connect your dive computer to bring in the dives it recorded.</p>
      <Link className="primary-button" to="/dives/computers">
        Connect a computer
      </Link>
    </>
  );
}

/** The main area of the dives section when no dive is open. */
export function DivesHome() {
  useDiveRoute();
  const { pathname } = useLocation();
  const hydrated = useDiveStore((s) => s.hydrated);
  // The dive list leaves out entries without a start time.
  const empty = useDiveStore((s) => !Object.values(s.manifests).some((entries) => entries.some((e) => e.start_time > 0)));
  const onComputers = pathname === "/dives/computers" || pathname.startsWith("/dives/computers/");
  return (
    <section className="placeholder-page dives-home">
      {onComputers ? (
        <>
          <h1>Your dive computers</h1>
          <p className="dives-muted">Pick a computer to see the dives on it, or scan to pair a new one.</p>
        </>
      ) : hydrated && empty ? (
        <>
          <h1>No dives yet</h1>
          <ConnectMessage />
        </>
      ) : (
        <>
          <h1>Dives</h1>
          <p className="dives-muted">Pick a dive from the list.</p>
        </>
      )}
    </section>
  );
}

/** "/dives/:deviceAddress/:diveId". */
export function DiveRoute() {
  useDiveRoute();
  return <DivePage />;
}
