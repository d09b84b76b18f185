// Frame state that several parts of the frame (and the screens) share.

import type { ComponentType } from "react";
import { create } from "zustand";
import { noTitleLookups, type TitleLookups } from "./routes";

interface FrameState {
  /** The side panel of the current list section (wide and medium screens). */
  panelOpen: boolean;
  /** A plan shared with the user is open in the shared-plan view. */
  sharedPlanOpen: boolean;
  setPanelOpen(open: boolean): void;
  setSharedPlanOpen(open: boolean): void;
}

export const useFrame = create<FrameState>((set) => ({
  panelOpen: false,
  sharedPlanOpen: false,
  setPanelOpen: (panelOpen) => set({ panelOpen }),
  setSharedPlanOpen: (sharedPlanOpen) => set({ sharedPlanOpen }),
}));

/** One list section's list and its "New" action, provided by its screens. */
export interface SectionView {
  List?: ComponentType;
  onNew?: () => void;
  /** The "New" action is running (the chat one reads "Starting…"). */
  creating?: boolean;
}

interface FrameContributions {
  views: Partial<Record<"plans" | "dives" | "computers" | "reviews" | "tools" | "chat", SectionView>>;
  titles: TitleLookups;
  deleteChat?: (chatId: string) => void;
}

/** What the screens contribute to the frame: lists, actions and names for titles. */
export const useFrameContributions = create<FrameContributions>(() => ({
  views: {},
  titles: noTitleLookups,
}));
