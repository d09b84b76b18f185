// The agent's tools as the conversation shows them: the label while a tool
// runs and the card type of its result.

const TOOLS: Record<string, { label: string; card: string }> = {
  gas_limits: { label: "Checking gas limits", card: "gas_limits" },
  analyze_gas_mix: { label: "Analysing gas mix", card: "gas_analysis" },
  find_optimal_mix: { label: "Finding optimal mix", card: "optimal_mix" },
  calculate_blend: { label: "Calculating blend", card: "gas_blend" },
  create_dive_plan: { label: "Planning the dive", card: "dive_plan" },
  run_plan_variation: { label: "Running plan variation", card: "plan_variation" },
  check_icd_switch: { label: "Checking ICD risk", card: "icd_check" },
  find_safe_switch_gas: { label: "Searching for a safe switch gas", card: "icd_check" },
  search_handbook: { label: "Reading the handbook", card: "handbook" },
};

export function toolLabel(name: string): string {
  return Object.hasOwn(TOOLS, name) ? TOOLS[name]!.label : name.replace(/_/g, " ");
}

export function cardTypeOf(name: string): string {
  return Object.hasOwn(TOOLS, name) ? TOOLS[name]!.card : name;
}
