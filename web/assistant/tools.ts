// The agent's tools as the conversation shows them: the label while a tool
// runs (the card type of its result is the contract's `cardTypeOf`).

const LABELS: Record<string, string> = {
  gas_limits: "Checking gas limits",
  analyze_gas_mix: "Analysing gas mix",
  find_optimal_mix: "Finding optimal mix",
  calculate_blend: "Calculating blend",
  create_dive_plan: "Planning the dive",
  run_plan_variation: "Running plan variation",
  check_icd_switch: "Checking ICD risk",
  find_safe_switch_gas: "Searching for a safe switch gas",
  search_handbook: "Reading the handbook",
};

export function toolLabel(name: string): string {
  return Object.hasOwn(LABELS, name) ? LABELS[name]! : name.replace(/_/g, " ");
}
