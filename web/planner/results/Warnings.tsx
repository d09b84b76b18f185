import { useState } from "react";
import { Modal } from "../../kit/ui/modal";
import {
  countWarnings,
  WARNING_GROUPS,
  warningButtonLabel,
  warningsDialogTitle,
  warningSummary,
  type WarningEntry,
} from "./warnings";

/** The header's warnings button and the dialog it opens. */
export function WarningsButton({ entries }: { entries: readonly WarningEntry[] }) {
  const [open, setOpen] = useState(false);
  const counts = countWarnings(entries);
  const tone = counts.critical > 0 ? "danger" : counts.advisory > 0 ? "warn" : "calm";
  return (
    <>
      <button type="button" className={`warnings-button warnings-button--${tone}`} title={warningSummary(counts)} onClick={() => setOpen(true)}>
        {warningButtonLabel(counts)}
      </button>
      <Modal open={open} onClose={() => setOpen(false)} title={warningsDialogTitle(counts)} className="warnings-dialog">
        {entries.length === 0 ? (
          <p>No warnings. Dive plan looks good!</p>
        ) : (
          WARNING_GROUPS.filter((g) => counts[g.level] > 0).map((g) => (
            <section key={g.level} className={`warnings-group warnings-group--${g.level}`}>
              <h3>
                {g.title} · {counts[g.level]}
              </h3>
              <ul>
                {entries
                  .filter((e) => e.level === g.level)
                  .map((e, i) => (
                    <li key={i}>
                      <span className={`pill pill--${g.level}`}>{g.tag}</span> {e.message}
                    </li>
                  ))}
              </ul>
            </section>
          ))
        )}
      </Modal>
    </>
  );
}
