// Wires what one feature's screens show of another (see kit/ui/slots.ts).

import { useShareDialog } from "../account/shared/ShareDialog";
import { PlannerChatPanel } from "../assistant/PlannerChatPanel";
import { useChatSessions } from "../assistant/sessions-store";
import { fillSlots } from "../kit/ui/slots";
import { DiveLinks } from "../reviews/DiveLinks";
import { BlendingCalculator } from "../tools/BlendingCalculator";

export function fillFeatureSlots(): void {
  fillSlots({
    DiveLinks,
    BlendingCalculator,
    PlannerChatPanel,
    showShareDialog: () => useShareDialog.getState().show(),
    // Its chats keep their conversations but no longer belong to a plan.
    forgetDeletedPlan: (planIds) => useChatSessions.getState().unlinkPlans(planIds),
  });
}
