// The warnings list is the kit's: the assistant's cards show a plan's
// warnings as the review does.
export * from "../../kit/results/warnings";
