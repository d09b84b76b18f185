// The operation part of the shared-plan view: its timeline and, for the
// owner, its editor.

import type { Plan, Team } from "@quorvane/contract";

export function OperationSection(_props: { plan: Plan; team: Team }) {
  return null;
}
