// The tables as Kysely sees them. One schema for SQLite and PostgreSQL:
// times are epoch milliseconds (bigint), flags are 0/1 integers and JSON
// documents are text, so every query is written once.

export interface UsersTable {
  id: string;
  email: string;
  email_key: string;
  first_name: string;
  last_name: string;
  password_hash: string;
  email_verified: number;
  onboarded: number;
  accepted_terms_version: string | null;
  totp_secret: string | null;
  totp_pending_secret: string | null;
  totp_last_step: number | null;
  email_factor: number;
  preferences: string;
  created_at: number;
  updated_at: number;
  /** The address an e-mail change waits to confirm, or null. */
  pending_email: string | null;
  /** When the profile picture last changed (epoch ms), or null without one. */
  avatar_version: number | null;
  /** When the authenticator, and the e-mail factor, were turned on (null: off, or before this was kept). */
  totp_enabled_at: number | null;
  email_factor_enabled_at: number | null;
  /** When a session was last opened by signing in (null: not since this was kept). */
  last_sign_in_at: number | null;
}

export interface SessionsTable {
  id: string;
  user_id: string;
  token_hash: string;
  created_at: number;
  expires_at: number;
  revoked_at: number | null;
}

export interface CodesTable {
  id: string;
  user_id: string;
  purpose: string;
  code_hash: string;
  attempts: number;
  expires_at: number;
  consumed_at: number | null;
  created_at: number;
}

export interface ChallengesTable {
  id: string;
  user_id: string;
  token_hash: string;
  attempts: number;
  expires_at: number;
  consumed_at: number | null;
  created_at: number;
}

export interface RecoveryCodesTable {
  id: string;
  user_id: string;
  code_hash: string;
  used_at: number | null;
  created_at: number;
}

export interface RateLimitsTable {
  key: string;
  window_start: number;
  count: number;
}

export interface PlansTable {
  id: string;
  owner_id: string;
  name: string;
  status: string;
  planned_at: number | null;
  payload: string | null;
  shared_config: string;
  created_at: number;
  updated_at: number;
}

export interface PlanMembersTable {
  plan_id: string;
  user_id: string;
  role: string;
  settings: string | null;
  ready: number;
  ready_at: number | null;
  created_at: number;
}

export interface PlanInvitesTable {
  id: string;
  plan_id: string;
  email: string;
  role: string;
  created_at: number;
  /** SHA-256 of the invitation link's token (null for invitations made before links). */
  token_hash: string | null;
}

export interface AnalyticsEventsTable {
  id: string;
  received_at: number;
  anonymous_id: string;
  /** The account whose token sent the event; null for a visitor. */
  user_id: string | null;
  session_id: string;
  type: string;
  name: string;
  /** The event as stored (JSON), with `userId` as the service verified it. */
  body: string;
  /** UTF-8 bytes of `body`: what the row counts against the stored total. */
  bytes: number;
}

export interface ReplayChunksTable {
  session_id: string;
  seq: number;
  received_at: number;
  anonymous_id: string;
  user_id: string | null;
  /** The recorder's events (JSON). */
  events: string;
  /** UTF-8 bytes of `events`. */
  bytes: number;
}

/** The key a plan creation was sent with, and the plan it made. */
export interface PlanCreateKeysTable {
  owner_id: string;
  key: string;
  plan_id: string;
  created_at: number;
}

export interface DevicesTable {
  id: string;
  user_id: string;
  serial_number: string | null;
  name: string | null;
  product: string | null;
  firmware_version: string | null;
  /** JSON list of `{address, lastSeenAt}` (epoch ms or null). */
  addresses: string;
  last_connected_at: number | null;
  created_at: number;
  updated_at: number;
}

export interface DivesTable {
  id: string;
  user_id: string;
  device_id: string;
  manifest_id: string;
  dive_number: number;
  /** Epoch seconds, as the computer reports them. */
  start_time: number;
  end_time: number | null;
  duration_sec: number;
  max_depth_m: number;
  avg_depth_m: number | null;
  depth_units: string;
  computer_mode: string | null;
  /** JSON byte lists. */
  record_address_start: string;
  record_address_end: string;
  manifest_version: number;
  cns_percent: number | null;
  sample_count: number | null;
  sample_rate_sec: number | null;
  /** The dive document (JSON), or null until it is uploaded. */
  profile: string | null;
  created_at: number;
  /** Epoch ms of the last change; GET /api/dives pages in its order. */
  updated_at: number;
}

export interface PostDiveReviewsTable {
  id: string;
  user_id: string;
  plan_id: string;
  /** The reviewed dive's id, or "" when the review has no recorded dive. */
  dive_key: string;
  /** The saved review as the author sent it (JSON). */
  body: string;
  created_at: number;
  updated_at: number;
}

export interface AvatarsTable {
  user_id: string;
  content_type: string;
  /** The picture's bytes, base64. */
  data: string;
  updated_at: number;
}

export interface DataRequestsTable {
  id: string;
  user_id: string;
  created_at: number;
}

export interface NotificationsTable {
  id: string;
  user_id: string;
  type: string;
  /** The type's values (JSON object). */
  payload: string;
  read_at: number | null;
  created_at: number;
}

export interface CoursesTable {
  id: string;
  instructor_id: string;
  name: string;
  status: string;
  certification: string | null;
  agency: string | null;
  description: string | null;
  /** YYYY-MM-DD, or null. */
  starts_on: string | null;
  created_at: number;
  updated_at: number;
}

export interface CourseDivesTable {
  id: string;
  course_id: string;
  sequence: number;
  label: string;
  plan_id: string | null;
  created_at: number;
}

export interface CourseMembersTable {
  course_id: string;
  user_id: string;
  /** "invited", "enrolled", "completed" or "withdrawn". */
  status: string;
  created_at: number;
}

export interface ChatsTable {
  id: string;
  user_id: string;
  name: string;
  plan_id: string | null;
  plan_name: string | null;
  /** The conversation as the app saved it (JSON list of messages). */
  messages: string;
  message_count: number;
  created_at: number;
  updated_at: number;
}

export interface Database {
  users: UsersTable;
  sessions: SessionsTable;
  codes: CodesTable;
  challenges: ChallengesTable;
  recovery_codes: RecoveryCodesTable;
  rate_limits: RateLimitsTable;
  plans: PlansTable;
  plan_members: PlanMembersTable;
  plan_invites: PlanInvitesTable;
  analytics_events: AnalyticsEventsTable;
  replay_chunks: ReplayChunksTable;
  devices: DevicesTable;
  dives: DivesTable;
  post_dive_reviews: PostDiveReviewsTable;
  avatars: AvatarsTable;
  data_requests: DataRequestsTable;
  notifications: NotificationsTable;
  courses: CoursesTable;
  course_dives: CourseDivesTable;
  course_members: CourseMembersTable;
  chats: ChatsTable;
  plan_create_keys: PlanCreateKeysTable;
}
