// One dive: its profile from the cache or the account, else downloaded from
// the computer; the header with its figures, the "Graph" tab (profile chart
// and stats) and the "Configuration" tab (summary, settings, gas mixes).

import type { DiveProfile } from "@quorvane/contract";
import { useEffect, useMemo, useState } from "react";
import { useConnectivity } from "../kit/session/connectivity";
import { isShell } from "../kit/platform/platform";
import { ProfileChart } from "../kit/results/ProfileChart";
import { useDiveStore } from "../kit/dives/dive-store";
import { loadDiveProfile } from "../kit/dives/dive-sync";
import { downloadDive, rejectionText, useDiveScreens, vendorFor, type DiveSelection } from "./dive-flows";
import {
  clockTime,
  cnsTone,
  depthText,
  diveStats,
  durationText,
  fullDate,
  gasMixes,
  metresText,
  modeLabel,
  profileFromSamples,
  rateText,
} from "../kit/dives/dive-model";
import "../kit/dives/dives.css";
import { slots } from "../kit/ui/slots";

type Load = { kind: "loading" } | { kind: "downloading" } | { kind: "shown"; dive: DiveProfile } | { kind: "notice"; text: string } | { kind: "failed"; text: string };

const STORED_ONLINE = "This dive's profile is stored online. Reconnect to open it. Dives you have opened before work offline.";
const NOT_HERE = "This dive's profile isn't on this device yet. Open it while connected, or download it from the computer in the desktop or mobile app.";

export function DivePage() {
  const selection = useDiveScreens((s) => s.selection);
  if (!selection) return <p className="dives-empty dive-page">Loading this dive.</p>;
  return <DiveView key={`${selection.computer}/${selection.entry.id}`} selection={selection} />;
}

function DiveView({ selection }: { selection: DiveSelection }) {
  const { computer: address, entry } = selection;
  const computerName = useDiveStore((s) => s.computers.find((c) => c.address === address)?.name ?? null);
  const [load, setLoad] = useState<Load>({ kind: "loading" });
  const [tab, setTab] = useState<"graph" | "config">("graph");
  // A failed download stores nothing; each retry starts the opening again.
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let live = true;
    const show = (next: Load) => live && setLoad(next);
    void (async () => {
      const stored = await loadDiveProfile(address, entry.id).catch(() => null);
      if (stored) return show({ kind: "shown", dive: stored });
      if (!selection.online || !isShell) {
        return show({ kind: "notice", text: useConnectivity.getState().online ? NOT_HERE : STORED_ONLINE });
      }
      show({ kind: "downloading" });
      try {
        show({ kind: "shown", dive: await downloadDive(address, entry, vendorFor(address, computerName)) });
      } catch (err) {
        show({ kind: "failed", text: rejectionText(err) });
      }
    })();
    return () => {
      live = false;
    };
    // Once per dive and retry: the selection's key remounts this view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [attempt]);

  const dive = load.kind === "shown" ? load.dive : null;
  const stats = useMemo(() => (dive ? diveStats(dive) : null), [dive]);
  const start = entry.start_time > 0 ? `${fullDate(entry.start_time)} ${clockTime(entry.start_time)}` : "Not downloaded";
  const meta = entry.computer_mode ? `${start} · ${modeLabel(entry.computer_mode)}` : start;

  return (
    <article className="dive-page">
      <header className="dive-page-head">
        <h1>{`Dive #${entry.dive_number}`}</h1>
        <p className="dives-muted">{meta}</p>
        <dl className="dive-metrics">
          <Metric label="Duration" value={durationText(stats?.durationSec ?? entry.duration)} />
          <Metric label="Max depth" value={stats ? metresText(stats.maxDepthM) : depthText(entry.max_depth, entry.depth_units)} />
          {stats?.avgDepthM ? <Metric label="Avg depth" value={metresText(stats.avgDepthM)} /> : null}
        </dl>
        <slots.DiveLinks address={address} manifestId={entry.id} />
        <div className="dive-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={tab === "graph"} onClick={() => setTab("graph")}>
            Graph
          </button>
          <button type="button" role="tab" aria-selected={tab === "config"} onClick={() => setTab("config")}>
            Configuration
          </button>
        </div>
      </header>
      {load.kind === "loading" || load.kind === "downloading" ? (
        <p className="computer-status" role="status">
          <span className="dives-spinner" aria-hidden="true" />
          {load.kind === "loading" ? "Loading the dive…" : "Downloading the dive…"}
        </p>
      ) : load.kind === "notice" ? (
        <p className="dives-notice">{load.text}</p>
      ) : load.kind === "failed" ? (
        <div className="dives-error-card">
          <p role="alert">{load.text}</p>
          <button type="button" className="primary-button" onClick={() => setAttempt((n) => n + 1)}>
            Retry
          </button>
        </div>
      ) : tab === "graph" ? (
        <GraphTab dive={load.dive} />
      ) : (
        <ConfigurationTab dive={load.dive} />
      )}
    </article>
  );
}

function Metric({ label, value }: { label: string; value: string }) {
  return (
    <div className="dive-metric">
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function GraphTab({ dive }: { dive: DiveProfile }) {
  const steps = useMemo(() => profileFromSamples(dive), [dive]);
  const s = diveStats(dive);
  return (
    <section className="dive-graph" aria-label="Dive Profile">
      <h2>Dive Profile</h2>
      {steps.length > 0 ? <ProfileChart steps={steps} /> : <p className="dives-muted">No samples recorded.</p>}
      <dl className="dive-stats">
        <Metric label="Max depth" value={metresText(s.maxDepthM)} />
        <Metric label="Avg depth" value={metresText(s.avgDepthM)} />
        <Metric label="Duration" value={s.durationSec === null ? "-" : durationText(s.durationSec)} />
        {s.cns !== null ? (
          <div className={`dive-metric dive-cns dive-cns--${cnsTone(s.cns)}`} data-tone={cnsTone(s.cns)}>
            <dt>O₂ CNS</dt>
            <dd>{`${s.cns}%`}</dd>
            <span className="dive-cns-bar" aria-hidden="true">
              <span style={{ width: `${Math.min(100, Math.max(0, s.cns))}%` }} />
            </span>
          </div>
        ) : (
          <Metric label="O₂ CNS" value="-" />
        )}
        {s.gf ? <Metric label="GF" value={s.gf} /> : null}
      </dl>
    </section>
  );
}

function Group({ title, caption, rows }: { title: string; caption: string; rows: [string, string | null][] }) {
  const shown = rows.filter((r): r is [string, string] => r[1] !== null);
  return (
    <section className="dive-config-group">
      <h3>{title}</h3>
      <p className="dives-muted">{caption}</p>
      {shown.length > 0 ? (
        <dl>
          {shown.map(([k, v]) => (
            <div key={k} className="dive-config-row">
              <dt>{k}</dt>
              <dd>{v}</dd>
            </div>
          ))}
        </dl>
      ) : (
        <p className="dives-muted">Not recorded.</p>
      )}
    </section>
  );
}

const valueText = (v: unknown): string | null => (v === undefined || v === null || v === "" ? null : String(v));
const numberOf = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

function ConfigurationTab({ dive }: { dive: DiveProfile }) {
  const s = diveStats(dive);
  const o = dive.opening;
  const c = dive.closing;
  const mode = valueText(o.computer_mode);
  const pressure = numberOf(o.surface_pressure_mbars);
  const battery = numberOf(o.battery_voltage_x100);
  return (
    <div className="dive-config">
      <Group
        title="Dive Summary"
        caption="Depth, duration, and ascent/descent rates from the dive computer"
        rows={[
          ["Max Depth", s.maxDepthM === null ? null : metresText(s.maxDepthM)],
          ["Avg Depth", s.avgDepthM === null ? null : metresText(s.avgDepthM)],
          ["Duration", s.durationSec === null ? null : durationText(s.durationSec)],
          ["Max Ascent", rateText(c.max_ascent_rate)],
          ["Avg Ascent", rateText(c.avg_ascent_rate)],
          ["Max Descent", rateText(c.max_descent_rate)],
          ["Avg Descent", rateText(c.avg_descent_rate)],
          ["CNS", s.cns === null ? null : `${s.cns}%`],
        ]}
      />
      <Group
        title="Computer Settings"
        caption="Settings recorded at the start of the dive"
        rows={[
          ["Serial", valueText(c.serial_number)],
          ["Firmware", valueText(c.firmware_version)],
          ["Mode", mode === null ? null : modeLabel(mode)],
          ["GF", s.gf],
          ["Surface Pressure", pressure === null ? null : `${pressure} mbar`],
          ["Battery", battery === null ? null : `${(battery / 100).toFixed(2)} V`],
        ]}
      />
      <Group
        title="Gas Mixes"
        caption="Mixes programmed into the computer before the dive, by circuit"
        rows={gasMixes(dive).map((m) => [m.title, m.he > 0 ? `${m.o2}/${m.he}` : `${m.o2}% O₂`])}
      />
    </div>
  );
}
