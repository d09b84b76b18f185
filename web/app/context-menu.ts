// Inside the shell the web view's own context menu (reload, inspect, …) makes
// no sense in an app; it stays only where the user edits or has selected text.

export const EDITABLE_SELECTOR = 'input, textarea, [contenteditable=""], [contenteditable="true"]';

export function keepsContextMenu(target: EventTarget | null, selection: string): boolean {
  if (selection.length > 0) return true;
  const el = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  return !!el?.closest(EDITABLE_SELECTOR);
}

export function installShellContextMenuRule(win: Window = window): () => void {
  const onContextMenu = (event: Event) => {
    let selected = "";
    try {
      selected = win.getSelection()?.toString() ?? "";
    } catch {
      selected = "";
    }
    if (!keepsContextMenu(event.target, selected)) event.preventDefault();
  };
  win.addEventListener("contextmenu", onContextMenu, { capture: true });
  return () => win.removeEventListener("contextmenu", onContextMenu, { capture: true });
}
