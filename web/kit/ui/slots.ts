// What a screen shows or does of another feature. The features stay apart:
// app fills these slots at start-up (app/slots.ts), before the first render,
// and a screen reads its slot when it draws. A slot nobody filled shows
// nothing and does nothing.

import type { PlanRecord } from "@quorvane/contract";
import type { ComponentType } from "react";

export interface FeatureSlots {
  /** On a dive's page: the reviews its dive is linked to. */
  DiveLinks: ComponentType<{ address: string; manifestId: string }>;
  /** From a gas's card: the blending calculator for that gas. */
  BlendingCalculator: ComponentType<{
    gas: { name: string; o2: number; he: number; workingPressureBar?: number | null };
    onClose: () => void;
  }>;
  /** Beside the plan editor: the assistant's chat about the plan. */
  PlannerChatPanel: ComponentType<{ plan: PlanRecord; onClose(): void }>;
  /** Opens the dialog that shares the active plan with a dive team. */
  showShareDialog(): void;
  /** A plan was deleted: what other features keep about it, under either
      of its ids (local and account), lets go of it. */
  forgetDeletedPlan(planIds: readonly string[]): void;
}

const nothing = () => null;

export const slots: FeatureSlots = {
  DiveLinks: nothing,
  BlendingCalculator: nothing,
  PlannerChatPanel: nothing,
  showShareDialog: () => {},
  forgetDeletedPlan: () => {},
};

export function fillSlots(filled: FeatureSlots): void {
  Object.assign(slots, filled);
}
