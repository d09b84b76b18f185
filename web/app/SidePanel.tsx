import { useEffect, useRef } from "react";
import { useNavigationType } from "react-router";
import { useConnectivity } from "../kit/session/connectivity";
import { useFrame, useFrameContributions, type SectionView } from "../kit/ui/frame-store";
import { isModalOpen, useModalBehaviour } from "../kit/ui/modal";
import { Placeholder } from "./Placeholder";
import { panelOpensOn, sectionOf, type LayoutClass } from "../kit/ui/routes";

type PanelKey = "plans" | "dives" | "computers" | "reviews" | "tools" | "chat";

/** Which list a path's side panel shows, and its title. */
export function panelFor(pathname: string): { key: PanelKey; title: string } | null {
  switch (sectionOf(pathname)) {
    case "plans":
      return { key: "plans", title: "Plans" };
    case "dives":
      return pathname === "/dives/computers" || pathname.startsWith("/dives/computers/")
        ? { key: "computers", title: "Computers" }
        : { key: "dives", title: "Dives" };
    case "reviews":
      return { key: "reviews", title: "Reviews" };
    case "tools":
      return { key: "tools", title: "Tools" };
    case "chat":
      return { key: "chat", title: "Assistant" };
    default:
      return null;
  }
}

function NewAction({ panel, view }: { panel: PanelKey; view: SectionView | undefined }) {
  const online = useConnectivity((s) => s.online);
  if (panel !== "plans" && panel !== "chat") return null;
  const creating = panel === "chat" && !!view?.creating;
  const disabled = !view?.onNew || creating || (panel === "chat" && !online);
  return (
    <button type="button" className="side-panel-new" disabled={disabled} onClick={() => view?.onNew?.()}>
      {creating ? "Starting…" : "New"}
    </button>
  );
}

export function SidePanel({ pathname, layout }: { pathname: string; layout: LayoutClass }) {
  const open = useFrame((s) => s.panelOpen);
  const setOpen = useFrame((s) => s.setPanelOpen);
  const views = useFrameContributions((s) => s.views);
  const ref = useRef<HTMLElement>(null);
  const panel = panelFor(pathname);
  const modal = layout === "medium";
  const isOpen = open && !!panel;

  // On medium screens the open panel is a modal overlay.
  useModalBehaviour(ref, { open: isOpen && modal, onEscape: () => setOpen(false) });

  // An overlay lies over the page: once the user picks something in it (a
  // new page, not a redirect), it steps aside so the pick can be seen.
  const navigationType = useNavigationType();
  const lastPath = useRef(pathname);
  useEffect(() => {
    const previous = lastPath.current;
    if (previous === pathname) return;
    lastPath.current = pathname;
    // Choosing another section opens its panel anew; a pick stays in the section.
    const picked = navigationType === "PUSH" && sectionOf(previous) === sectionOf(pathname) && !panelOpensOn(pathname);
    if (modal && picked) setOpen(false);
  }, [pathname, modal, navigationType, setOpen]);

  // Wide screens: Escape closes the panel (unless a dialog is open) and focus
  // goes back to where it was when the panel opened.
  useEffect(() => {
    if (!isOpen || modal) return;
    const previous = document.activeElement as HTMLElement | null;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || isModalOpen()) return;
      setOpen(false);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      if (previous && previous.isConnected && ref.current?.contains(document.activeElement)) previous.focus();
    };
  }, [isOpen, modal, setOpen]);

  // A closed panel must not take focus or clicks.
  useEffect(() => {
    const node = ref.current;
    if (!node) return;
    if (isOpen) node.removeAttribute("inert");
    else node.setAttribute("inert", "");
  });

  if (!panel) return null;
  const view = views[panel.key];
  const List = view?.List;
  return (
    <>
      {isOpen && modal ? <div className="side-panel-backdrop" onMouseDown={() => setOpen(false)} /> : null}
      <aside
        ref={ref}
        // A pick of the page already shown (the plan "/plans" opened) moves
        // nothing, so the overlay steps aside for it here.
        onClick={(e) => {
          const link = (e.target as HTMLElement).closest("a[href]");
          if (modal && link && new URL((link as HTMLAnchorElement).href).pathname === pathname) setOpen(false);
        }}
        className={`side-panel${isOpen ? " is-open" : ""}${modal ? " side-panel--overlay" : ""}`}
        aria-label={panel.title}
        role={modal && isOpen ? "dialog" : undefined}
        aria-modal={modal && isOpen ? true : undefined}
        aria-hidden={!isOpen || undefined}
      >
        <div className="side-panel-head">
          <h2>{panel.title}</h2>
          <NewAction panel={panel.key} view={view} />
          <button
            type="button"
            className="side-panel-close"
            aria-label={`Close ${panel.title}`}
            onClick={() => setOpen(false)}
          >
            ×
          </button>
        </div>
        <div className="side-panel-body">{List ? <List /> : <p className="side-panel-empty">Nothing here yet.</p>}</div>
      </aside>
    </>
  );
}

/** The list views of narrow screens, shown as pages of their own. */
export function fullPageFor(pathname: string, sharedPlanOpen: boolean): { key: string; panel: PanelKey; title: string } | null {
  if (pathname === "/plans" && !sharedPlanOpen) return { key: "plans", panel: "plans", title: "Plans" };
  if (pathname === "/dives") return { key: "dives", panel: "dives", title: "Dives" };
  if (pathname === "/reviews") return { key: "reviews", panel: "reviews", title: "Reviews" };
  if (pathname === "/chat") return { key: "chat", panel: "chat", title: "Assistant" };
  if (pathname === "/dives/computers") return { key: "computers", panel: "computers", title: "Computers" };
  const computer = /^\/dives\/computers\/([^/]+)$/.exec(pathname);
  if (computer) return { key: `computers:${computer[1]}`, panel: "computers", title: "Computers" };
  return null;
}

export function FullPage({
  page,
  direction,
}: {
  page: { key: string; panel: PanelKey; title: string };
  direction?: string;
}) {
  const view = useFrameContributions((s) => s.views[page.panel]);
  const List = view?.List;
  return (
    <div className="mobile-full-page" data-nav-dir={direction} key={page.key}>
      {List ? <List /> : <Placeholder title={page.title} />}
    </div>
  );
}
