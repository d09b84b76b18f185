// Shared behaviour of every modal of the front end (dialogs, confirmations,
// side panels on medium screens, sheets): a stack in which only the topmost
// handles keys, focus kept inside and given back, and no page scrolling
// behind an open modal.

import { useEffect, useId, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";

interface StackEntry {
  node: () => HTMLElement | null;
  onEscape: () => void;
}

const stack: StackEntry[] = [];

export function isModalOpen(): boolean {
  return stack.length > 0;
}

let bodyLocks = 0;
let savedOverflow = "";

function lockBody(): void {
  if (bodyLocks++ === 0) {
    savedOverflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
  }
}

function unlockBody(): void {
  if (bodyLocks > 0 && --bodyLocks === 0) document.body.style.overflow = savedOverflow;
}

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  'input:not([type="hidden"]):not([disabled])',
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable=""]',
  '[contenteditable="true"]',
].join(", ");

function isVisible(el: HTMLElement): boolean {
  if (typeof el.checkVisibility === "function") return el.checkVisibility({ visibilityProperty: true });
  // Older engines: hidden elements and hidden or undisplayed ones only.
  const style = getComputedStyle(el);
  return !el.closest("[hidden]") && style.display !== "none" && style.visibility !== "hidden";
}

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !el.closest("[inert]") && isVisible(el),
  );
}

function onDocumentKeyDown(event: KeyboardEvent): void {
  const top = stack[stack.length - 1];
  if (!top) return;
  const node = top.node();
  if (!node) return;
  if (event.key === "Escape") {
    if (event.defaultPrevented) return;
    event.preventDefault();
    top.onEscape();
    return;
  }
  if (event.key !== "Tab") return;
  const items = focusableIn(node);
  if (items.length === 0) {
    event.preventDefault();
    node.focus();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement as HTMLElement | null;
  const inside = !!active && node.contains(active);
  if (event.shiftKey && (!inside || active === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}

let listening = false;
function ensureListener(): void {
  if (listening) return;
  listening = true;
  document.addEventListener("keydown", onDocumentKeyDown);
}

function pointerIsCoarse(): boolean {
  try {
    return window.matchMedia("(pointer: coarse)").matches;
  } catch {
    return false;
  }
}

function initialFocusTarget(node: HTMLElement, requested?: HTMLElement | null): HTMLElement {
  if (requested) return requested;
  const auto = node.querySelector<HTMLElement>("[autofocus], [data-autofocus]");
  if (auto) return auto;
  if (!pointerIsCoarse()) {
    const field = node.querySelector<HTMLElement>(
      'input:not([type="hidden"]):not([disabled]), select:not([disabled]), textarea:not([disabled])',
    );
    if (field) return field;
  }
  return node;
}

export interface ModalBehaviour {
  open: boolean;
  onEscape: () => void;
  initialFocus?: RefObject<HTMLElement | null>;
}

/** Joins the modal stack while open; see the file comment. */
export function useModalBehaviour(ref: RefObject<HTMLElement | null>, behaviour: ModalBehaviour): void {
  const escapeRef = useRef(behaviour.onEscape);
  escapeRef.current = behaviour.onEscape;
  const { open, initialFocus } = behaviour;

  useEffect(() => {
    if (!open) return;
    ensureListener();
    const previous = document.activeElement as HTMLElement | null;
    const entry: StackEntry = { node: () => ref.current, onEscape: () => escapeRef.current() };
    stack.push(entry);
    lockBody();
    const node = ref.current;
    if (node) {
      if (!node.hasAttribute("tabindex")) node.setAttribute("tabindex", "-1");
      initialFocusTarget(node, initialFocus?.current).focus();
    }
    return () => {
      const at = stack.indexOf(entry);
      if (at >= 0) stack.splice(at, 1);
      unlockBody();
      requestAnimationFrame(() => {
        if (previous && previous.isConnected) previous.focus();
        else document.querySelector<HTMLElement>("main")?.focus();
      });
    };
  }, [open, ref, initialFocus]);
}

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: string;
  subtitle?: string;
  /** False for a modal that the user cannot dismiss (Escape, backdrop, close button). */
  dismissible?: boolean;
  closeOnBackdrop?: boolean;
  /** Set while the modal holds unsaved changes: closing asks first with this message. */
  unsavedMessage?: string | null;
  initialFocus?: RefObject<HTMLElement | null>;
  className?: string;
  children?: ReactNode;
  footer?: ReactNode;
}

export function Modal(props: ModalProps) {
  const { open, onClose, title, subtitle, dismissible = true, closeOnBackdrop = true, unsavedMessage } = props;
  const ref = useRef<HTMLDivElement>(null);
  const keepEditingRef = useRef<HTMLButtonElement>(null);
  const [confirming, setConfirming] = useState(false);
  const titleId = useId();
  const subtitleId = useId();

  useEffect(() => {
    if (!open) setConfirming(false);
  }, [open]);
  useEffect(() => {
    if (confirming) keepEditingRef.current?.focus();
  }, [confirming]);

  const requestClose = () => {
    if (!dismissible) return;
    if (unsavedMessage) setConfirming(true);
    else onClose();
  };
  const onEscape = () => {
    if (confirming) setConfirming(false);
    else requestClose();
  };
  useModalBehaviour(ref, { open, onEscape, initialFocus: props.initialFocus });

  if (!open) return null;
  return createPortal(
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && closeOnBackdrop) requestClose();
      }}
    >
      <div
        ref={ref}
        className={`modal ${props.className ?? ""}`.trim()}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={subtitle ? subtitleId : undefined}
      >
        <header className="modal-header">
          <h2 id={titleId}>{title}</h2>
          {subtitle ? <p id={subtitleId}>{subtitle}</p> : null}
          {dismissible ? (
            <button type="button" className="modal-close" aria-label="Close" onClick={requestClose}>
              ×
            </button>
          ) : null}
        </header>
        <div className="modal-body">{props.children}</div>
        {confirming ? (
          <div className="modal-footer" role="group" aria-label="Discard changes?">
            <p>{unsavedMessage}</p>
            <button type="button" onClick={onClose}>
              Discard
            </button>
            <button type="button" ref={keepEditingRef} onClick={() => setConfirming(false)}>
              Keep editing
            </button>
          </div>
        ) : props.footer ? (
          <div className="modal-footer">{props.footer}</div>
        ) : null}
      </div>
    </div>,
    document.body,
  );
}

/** The question of a delete confirmation when the caller gives no message of its own. */
export function confirmationQuestion(action: string = "Delete", itemName?: string | null): string {
  return itemName ? `${action} "${itemName}"?` : `${action} this item?`;
}

/** A question before a step that cannot be undone: "Cancel" or the danger button. */
export function ConfirmDialog(props: {
  title: string;
  confirmLabel: string;
  onConfirm: () => void;
  onClose: () => void;
  busy?: boolean;
  children: ReactNode;
}) {
  const { title, confirmLabel, onConfirm, onClose, busy = false, children } = props;
  return (
    <Modal
      open
      onClose={onClose}
      title={title}
      className="confirm-dialog"
      footer={
        <>
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="danger-button" disabled={busy} onClick={onConfirm}>
            {confirmLabel}
          </button>
        </>
      }
    >
      {children}
    </Modal>
  );
}
