// The dive list: every listed dive of every computer, newest first, with a
// computer filter and paging (side panel on wide and medium screens, full
// page on narrow ones).

import { useId, useMemo, useState } from "react";
import { Link, useNavigate } from "react-router";
import { isShell } from "../kit/platform/platform";
import { paths } from "../kit/ui/routes";
import { useRouteParams } from "../kit/ui/navigation";
import { useDiveStore } from "../kit/dives/dive-store";
import { ALL, countText, diveListItems, filterOptions, PAGE_SIZE, showMoreText, type DiveListItem } from "../kit/dives/dive-model";
import { OpenableRow, RowText } from "../kit/dives/ListRow";
import { DiveNotice } from "./DiveNotice";
import "../kit/dives/dives.css";

export function ConnectPrompt() {
  return (
    <div className="dives-empty">
      <p>No dives yet.</p>
      <p className="dives-muted">Connect your dive computer to bring in the dives it recorded.</p>
      <Link className="primary-button" to="/dives/computers">
        Connect a computer
      </Link>
    </div>
  );
}

export function DiveList() {
  const computers = useDiveStore((s) => s.computers);
  const manifests = useDiveStore((s) => s.manifests);
  const cachedIds = useDiveStore((s) => s.cachedIds);
  const hydrated = useDiveStore((s) => s.hydrated);
  const items = useMemo(() => diveListItems({ computers, manifests, cachedIds }, isShell), [computers, manifests, cachedIds]);
  const options = useMemo(() => filterOptions(items), [items]);
  const [filterValue, setFilter] = useState(ALL);
  const [visible, setVisible] = useState(PAGE_SIZE);
  const filter = options.some((o) => o.value === filterValue) ? filterValue : ALL;
  const shown = filter === ALL ? items : items.filter((i) => i.computer === filter);
  const { deviceAddress, diveId } = useRouteParams();
  const filterId = useId();

  return (
    <div className="dive-list">
      <DiveNotice />
      <div className="dive-list-toolbar">
        <span className="dive-list-count">{countText(shown.length, items.length, filter !== ALL)}</span>
        <Link className="link-button" to="/dives/computers">
          Computers
        </Link>
      </div>
      {options.length > 0 ? (
        <label className="dive-list-filter" htmlFor={filterId}>
          <span>Computer</span>
          <select
            id={filterId}
            value={filter}
            onChange={(e) => {
              setFilter(e.target.value);
              setVisible(PAGE_SIZE);
            }}
          >
            {options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {shown.length === 0 ? (
        !hydrated ? (
          <p className="dives-empty">Loading your dives.</p>
        ) : filter !== ALL ? (
          <p className="dives-empty">No dives from this computer yet.</p>
        ) : (
          <ConnectPrompt />
        )
      ) : (
        <>
          <ul className="dive-rows" aria-label="Dives">
            {shown.slice(0, visible).map((item) => (
              <DiveRow key={item.key} item={item} active={item.computer === deviceAddress && item.manifestId === diveId} />
            ))}
          </ul>
          {shown.length > visible ? (
            <button type="button" className="dives-more" onClick={() => setVisible((v) => v + PAGE_SIZE)}>
              {showMoreText(visible, shown.length)}
            </button>
          ) : null}
        </>
      )}
    </div>
  );
}

function DiveRow({ item, active }: { item: DiveListItem; active: boolean }) {
  const navigate = useNavigate();
  const reasonId = useId();
  const body = (
    <>
      <RowText title={item.title} date={item.date} meta={item.meta} />
      {item.unavailable ? (
        <span className="dive-row-label">
          {item.unavailable.label}
          <span id={reasonId} className="visually-hidden">
            {item.unavailable.reason}
          </span>
        </span>
      ) : null}
    </>
  );
  if (item.unavailable) {
    return (
      <li className="dive-row dive-row--muted" title={item.unavailable.reason} aria-describedby={reasonId} aria-disabled="true">
        {body}
      </li>
    );
  }
  return (
    <OpenableRow active={active} onOpen={() => navigate(paths.dive(item.computer, item.manifestId))}>
      {body}
    </OpenableRow>
  );
}
