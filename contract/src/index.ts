// The contract between the front end and the account service. One file per
// area; this index only re-exports them.
export * from "./envelope";
export * from "./health";
export * from "./auth";
export * from "./bot-check";
export * from "./plans";
export * from "./users";
export * from "./plan-record";
export * from "./deco-models";
export * from "./live";
export * from "./engine";
export * from "./engine-results";
export * from "./desktop";
export * from "./analytics";
export * from "./dives";
export * from "./reviews";
export * from "./notifications";
export * from "./courses";
export * from "./chats";
export * from "./conversation";
// The planner's own request rules, shared so the service plans a member
// exactly as that member's planner does.
export * from "./planner-gases";
export * from "./planner-settings";
export * from "./plan-input";
export * from "./new-plan";
export * from "./plan-payload";
export * from "./plan-chain";
export * from "./assistant-plans";
