import type { PlannerGasMix } from "@quorvane/contract";

/** A user as the service answers it (the contract's user record). */
export const SERVICE_USER = {
  id: "u1",
  email: "rhea@example.com",
  firstName: "Rhea",
  lastName: "Tamsin",
  avatarUrl: null,
  emailVerified: true,
  onboarded: true,
  acceptedTermsVersion: "1.0",
  twoFactor: { totp: false, email: false, recoveryCodesRemaining: 0 },
  preferences: {},
  createdAt: "2024-05-01T10:00:00.000Z",
};

/** Air in one 12 L back cylinder: the first gas of a new open-circuit plan. */
export const BACK_AIR: PlannerGasMix = {
  id: 1,
  name: "Air",
  o2: 21,
  he: 0,
  color: "#4a9eca",
  useType: "Bottom Gas",
  cylinders: { sizeL: 12, count: 1, workingPressureBar: 232, mount: "back" },
};
