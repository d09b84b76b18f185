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
