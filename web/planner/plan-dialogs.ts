// The frame's plan dialogs: the plan details form (new or edit) and the
// delete confirmation. Any screen opens them; the frame shows them.

import { create } from "zustand";

export type DetailsDialog = { mode: "new" } | { mode: "edit"; planId: string };

interface PlanDialogs {
  details: DetailsDialog | null;
  /** The plan whose deletion awaits confirmation. */
  deleting: string | null;
  openNewPlan(): void;
  editDetails(planId: string): void;
  closeDetails(): void;
  askDelete(planId: string): void;
  closeDelete(): void;
}

export const usePlanDialogs = create<PlanDialogs>((set) => ({
  details: null,
  deleting: null,
  openNewPlan: () => set({ details: { mode: "new" } }),
  editDetails: (planId) => set({ details: { mode: "edit", planId } }),
  closeDetails: () => set({ details: null }),
  askDelete: (planId) => set({ deleting: planId }),
  closeDelete: () => set({ deleting: null }),
}));
