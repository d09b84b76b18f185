import { Modal } from "../kit/ui/modal";
import { termsParagraphs } from "../kit/session/terms";

/** The terms document the app carries, to read before accepting it. */
export function TermsDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  return (
    <Modal open={open} onClose={onClose} title="Terms of Use & Acknowledgement of Risk" className="terms-dialog">
      <div className="terms-text">
        {termsParagraphs()
          .filter((p) => !p.heading)
          .map((p, i) => (
            <p key={i}>{p.text}</p>
          ))}
      </div>
    </Modal>
  );
}
