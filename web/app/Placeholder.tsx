/** Stands in for a screen that is not part of the app yet. */
export function Placeholder({ title }: { title: string }) {
  return (
    <section className="placeholder-page">
      <h1>{title}</h1>
    </section>
  );
}
