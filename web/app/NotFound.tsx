import { useNavigate } from "react-router";

export function NotFound() {
  const navigate = useNavigate();
  return (
    <section className="not-found">
      <h1>That page doesn't exist</h1>
      <p>The link may be old, or the address mistyped.</p>
      <div className="not-found-actions">
        <button type="button" onClick={() => navigate("/")}>
          Go to Home
        </button>
        <button type="button" onClick={() => navigate("/plans")}>
          Open plans
        </button>
      </div>
    </section>
  );
}
