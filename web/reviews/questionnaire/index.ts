// The post-dive questionnaire: its questions as data, the answers the dive
// data gives, the reading, the triage and the steps that ask them.

export * from "./questionnaire";
export * from "./answers";
export * from "./derive";
export * from "./reading";
export * from "./triage";
export * from "./emergency";
export * from "./steps";
export { ReviewSteps, answerLabel, EmergencyGuidance, type ReviewStepsProps } from "./ReviewSteps";
