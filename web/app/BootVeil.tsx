/**
 * Covers the page until the session has been checked. The animated scene and
 * the reveal timing belong to the boot screens; this is the bare veil.
 */
export function BootVeil() {
  return (
    <div className="boot-veil">
      <span className="visually-hidden" role="status" aria-live="polite" aria-busy="true">
        Loading Quorvane
      </span>
      <div className="boot-veil-rail" aria-hidden="true" />
    </div>
  );
}
