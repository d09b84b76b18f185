// A new plan: the contract makes it, so that the service builds the plans of
// the assistant's proposals exactly as this app does.
export { type DetailsSettings, metaOf, newPlanRecord, type PlanDetails, seedOxygen, withOverrunDefaults } from "@quorvane/contract";
