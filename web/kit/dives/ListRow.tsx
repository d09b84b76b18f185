// A row of the dive list or of the review list: the item's title and date
// over a line of figures; the whole row is a button that opens its page.

import type { ReactNode } from "react";

export function RowText({ title, date, meta }: { title: string; date: string; meta: string }) {
  return (
    <>
      <span className="dive-row-head">
        <span className="dive-row-title">{title}</span>
        <span className="dive-row-date">{date}</span>
      </span>
      <span className="dive-row-meta">{meta}</span>
    </>
  );
}

/** The row of an item that can be opened, marked while its page is open. */
export function OpenableRow({ active, onOpen, children }: { active: boolean; onOpen(): void; children: ReactNode }) {
  return (
    <li>
      <button type="button" className={`dive-row${active ? " is-active" : ""}`} aria-current={active ? "page" : undefined} onClick={onOpen}>
        {children}
      </button>
    </li>
  );
}
