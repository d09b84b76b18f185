import type { GasCard, GasView, LedgerCard, LostCard, RequirementCard, UnusedCard } from "./gas-consumption";

function Swatch({ colour }: { colour: string | null }) {
  // The diver's own colour for the gas, as stored with the plan.
  return <span className="gas-swatch" style={colour ? { background: colour } : undefined} aria-hidden="true" />;
}

function Tags({ tags }: { tags: readonly string[] }) {
  if (tags.length === 0) return null;
  return (
    <ul className="gas-tags">
      {tags.map((t) => (
        <li key={t}>{t}</li>
      ))}
    </ul>
  );
}

/** A cylinder card's head: its colour, name, tags and status pill. */
function CylinderHead({ card, pill, tone }: { card: { name: string; colour: string | null; tags: readonly string[] }; pill?: string; tone?: string }) {
  return (
    <header className="gas-card-head">
      <Swatch colour={card.colour} />
      <h4>{card.name}</h4>
      <Tags tags={card.tags} />
      {pill ? <span className={tone ? `pill pill--${tone}` : "pill"}>{pill}</span> : null}
    </header>
  );
}

function LedgerCardView({ card }: { card: LedgerCard }) {
  return (
    <article className="results-card gas-card" aria-label={card.name}>
      <CylinderHead card={card} pill={card.pill} tone={card.pill === "SHORT" ? "danger" : "warn"} />
      {card.purpose ? <p className="results-muted">{card.purpose}</p> : null}
      <dl className="gas-lines">
        <div>
          <dt>OPENING</dt>
          <dd>
            {card.opening.litres} · {card.opening.bar}
            {card.opening.notBreathedUntil ? <span className="results-muted"> {card.opening.notBreathedUntil}</span> : null}
          </dd>
        </div>
        {card.loopUse ? (
          <div>
            <dt>Loop use</dt>
            <dd>
              {card.loopUse.litres} · {card.loopUse.bar} <span className="results-muted">Already counted below</span>
            </dd>
          </div>
        ) : null}
      </dl>
      {card.phases.length > 0 ? (
        <table className="gas-ledger">
          <caption className="visually-hidden">{card.name} gas ledger</caption>
          <thead>
            <tr>
              <th scope="col">Phase</th>
              <th scope="col">Runtime</th>
              <th scope="col">Used</th>
              <th scope="col">Balance</th>
            </tr>
          </thead>
          <tbody>
            {card.phases.map((p, i) => (
              <tr key={i}>
                <td>
                  <div className="ledger-phase">
                    {p.level ? <span aria-hidden="true">● </span> : null}
                    {p.label}
                    {p.pill ? <span className={`pill ${p.pill === "SHORT" ? "pill--danger" : "pill--warn"}`}>{p.pill}</span> : null}
                  </div>
                  <div className="results-muted">{p.line}</div>
                  {p.ranDry ? <div className="text-danger">{p.ranDry}</div> : null}
                  {p.minimumGas ? <div className="results-muted">{p.minimumGas}</div> : null}
                </td>
                <td>
                  {p.runtime}
                  <div className="results-muted">{p.duration}</div>
                </td>
                <td>
                  {p.used}
                  <div className="results-muted">{p.usedBar}</div>
                </td>
                <td className={p.depleted ? "text-danger" : undefined}>
                  {p.balance}
                  <div className="results-muted">{p.balanceBar}</div>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
      <dl className="gas-lines gas-closing">
        {card.closing.map((c) => (
          <div key={c.label} className={c.tone ? `tone--${c.tone}` : undefined}>
            <dt>{c.label}</dt>
            <dd>
              {c.litres} · {c.bar}
              {c.note ? <span className="results-muted"> {c.note}</span> : null}
            </dd>
          </div>
        ))}
      </dl>
    </article>
  );
}

/** A card's closing figures, a label and its value each. */
function ClosingLines({ lines }: { lines: readonly [string, string][] }) {
  return (
    <dl className="gas-lines gas-closing">
      {lines.map(([label, value]) => (
        <div key={label}>
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function RequirementCardView({ card }: { card: RequirementCard }) {
  return (
    <article className="results-card gas-card" aria-label={card.name}>
      <header className="gas-card-head">
        <h4>{card.name}</h4>
        <Tags tags={card.tags} />
        <span className={`pill pill--${card.status.tone}`}>{card.status.text}</span>
      </header>
      {card.tasks.length > 0 ? (
        <>
          <h5 className="gas-subhead">Tasks</h5>
          <dl className="gas-lines">
            {card.tasks.map((t) => (
              <div key={t.name}>
                <dt>{t.name}</dt>
                <dd>
                  {t.litres} · {t.bar}
                </dd>
              </div>
            ))}
          </dl>
        </>
      ) : null}
      <ClosingLines
        lines={[
          ["Required", `${card.required.litres} · ${card.required.bar}`],
          ["Available", card.available],
        ]}
      />
      {card.note ? <p className="results-muted">{card.note}</p> : null}
    </article>
  );
}

function LostCardView({ card }: { card: LostCard }) {
  return (
    <article className="results-card gas-card gas-card--lost" aria-label={card.name}>
      <CylinderHead card={card} pill={card.status} tone="danger" />
      <p className="results-muted">{card.text}</p>
    </article>
  );
}

function UnusedCardView({ card }: { card: UnusedCard }) {
  return (
    <article className="results-card gas-card" aria-label={card.name}>
      <CylinderHead card={card} pill="NOT BREATHED" />
      <ClosingLines
        lines={[
          ["OPENING", `${card.opening.litres} · ${card.opening.bar}`],
          ["USED", card.used],
        ]}
      />
      <p className={card.noted ? "gas-unused-reason gas-unused-reason--noted" : "gas-unused-reason results-muted"}>
        {card.reason}
      </p>
    </article>
  );
}

function Card({ card }: { card: GasCard }) {
  if (card.kind === "ledger") return <LedgerCardView card={card} />;
  if (card.kind === "requirement") return <RequirementCardView card={card} />;
  if (card.kind === "unused") return <UnusedCardView card={card} />;
  return <LostCardView card={card} />;
}

export function GasConsumptionView({ view, rates }: { view: GasView; rates: readonly string[] }) {
  return (
    <div className="gas-view">
      <p className="gas-rates">{rates.join(" · ")}</p>
      {view.empty ? (
        <p className="results-empty">{view.empty}</p>
      ) : (
        <>
          {view.readiness ? <p className="gas-readiness">{view.readiness}</p> : null}
          {view.sections.map((section, i) => (
            <section key={i} className="gas-section">
              {section.title ? <h3>{section.title}</h3> : null}
              <div className="gas-cards">
                {section.cards.map((card, j) => (
                  <Card key={j} card={card} />
                ))}
              </div>
            </section>
          ))}
        </>
      )}
    </div>
  );
}
