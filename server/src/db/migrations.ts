// Versioned migrations, applied in name order at start-up (Kysely's migrator
// keeps the applied ones and a lock, so instances sharing one PostgreSQL
// database do not apply a migration twice). Never edit a released migration:
// add the next one.

import { type Kysely, type Migration, type MigrationProvider, Migrator, sql } from "kysely";

const initial: Migration = {
  async up(db: Kysely<unknown>) {
    await db.schema
      .createTable("users")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("email", "text", (c) => c.notNull())
      .addColumn("email_key", "text", (c) => c.notNull().unique())
      .addColumn("first_name", "text", (c) => c.notNull())
      .addColumn("last_name", "text", (c) => c.notNull())
      .addColumn("password_hash", "text", (c) => c.notNull())
      .addColumn("email_verified", "integer", (c) => c.notNull().defaultTo(0))
      .addColumn("onboarded", "integer", (c) => c.notNull().defaultTo(0))
      .addColumn("accepted_terms_version", "text")
      .addColumn("totp_secret", "text")
      .addColumn("totp_pending_secret", "text")
      .addColumn("totp_last_step", "bigint")
      .addColumn("email_factor", "integer", (c) => c.notNull().defaultTo(0))
      .addColumn("preferences", "text", (c) => c.notNull().defaultTo("{}"))
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addColumn("updated_at", "bigint", (c) => c.notNull())
      .execute();

    await db.schema
      .createTable("sessions")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("token_hash", "text", (c) => c.notNull().unique())
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addColumn("expires_at", "bigint", (c) => c.notNull())
      .addColumn("revoked_at", "bigint")
      .execute();
    await db.schema.createIndex("sessions_user").on("sessions").column("user_id").execute();

    await db.schema
      .createTable("codes")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("purpose", "text", (c) => c.notNull())
      .addColumn("code_hash", "text", (c) => c.notNull())
      .addColumn("attempts", "integer", (c) => c.notNull().defaultTo(0))
      .addColumn("expires_at", "bigint", (c) => c.notNull())
      .addColumn("consumed_at", "bigint")
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("codes_user_purpose").on("codes").columns(["user_id", "purpose"]).execute();

    await db.schema
      .createTable("challenges")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("token_hash", "text", (c) => c.notNull().unique())
      .addColumn("attempts", "integer", (c) => c.notNull().defaultTo(0))
      .addColumn("expires_at", "bigint", (c) => c.notNull())
      .addColumn("consumed_at", "bigint")
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .execute();

    await db.schema
      .createTable("recovery_codes")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("code_hash", "text", (c) => c.notNull())
      .addColumn("used_at", "bigint")
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("recovery_codes_user").on("recovery_codes").column("user_id").execute();

    await db.schema
      .createTable("rate_limits")
      .addColumn("key", "text", (c) => c.primaryKey())
      .addColumn("window_start", "bigint", (c) => c.notNull())
      .addColumn("count", "integer", (c) => c.notNull())
      .execute();

    await db.schema
      .createTable("plans")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("owner_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("name", "text", (c) => c.notNull())
      .addColumn("status", "text", (c) => c.notNull())
      .addColumn("planned_at", "bigint")
      .addColumn("payload", "text")
      .addColumn("shared_config", "text", (c) => c.notNull())
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addColumn("updated_at", "bigint", (c) => c.notNull())
      .execute();

    await db.schema
      .createTable("plan_members")
      .addColumn("plan_id", "text", (c) => c.notNull().references("plans.id").onDelete("cascade"))
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("role", "text", (c) => c.notNull())
      .addColumn("settings", "text")
      .addColumn("ready", "integer", (c) => c.notNull().defaultTo(0))
      .addColumn("ready_at", "bigint")
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addPrimaryKeyConstraint("plan_members_pk", ["plan_id", "user_id"])
      .execute();
    await db.schema.createIndex("plan_members_user").on("plan_members").column("user_id").execute();

    await db.schema
      .createTable("plan_invites")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("plan_id", "text", (c) => c.notNull().references("plans.id").onDelete("cascade"))
      .addColumn("email", "text", (c) => c.notNull())
      .addColumn("role", "text", (c) => c.notNull())
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .execute();
  },
};

// Usage events and session-replay chunks. A deleted account takes its own
// rows with it; a visitor's rows belong to no account.
const analytics: Migration = {
  async up(db: Kysely<unknown>) {
    await db.schema
      .createTable("analytics_events")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("received_at", "bigint", (c) => c.notNull())
      .addColumn("anonymous_id", "text", (c) => c.notNull())
      .addColumn("user_id", "text", (c) => c.references("users.id").onDelete("cascade"))
      .addColumn("session_id", "text", (c) => c.notNull())
      .addColumn("type", "text", (c) => c.notNull())
      .addColumn("name", "text", (c) => c.notNull())
      .addColumn("body", "text", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("analytics_events_session").on("analytics_events").column("session_id").execute();
    await db.schema.createIndex("analytics_events_user").on("analytics_events").column("user_id").execute();

    await db.schema
      .createTable("replay_chunks")
      .addColumn("session_id", "text", (c) => c.notNull())
      .addColumn("seq", "integer", (c) => c.notNull())
      .addColumn("received_at", "bigint", (c) => c.notNull())
      .addColumn("anonymous_id", "text", (c) => c.notNull())
      .addColumn("user_id", "text", (c) => c.references("users.id").onDelete("cascade"))
      .addColumn("events", "text", (c) => c.notNull())
      .addPrimaryKeyConstraint("replay_chunks_pk", ["session_id", "seq"])
      .execute();
    await db.schema.createIndex("replay_chunks_user").on("replay_chunks").column("user_id").execute();
  },
};

// Dive computers and their dives. A device lists its addresses as JSON;
// a dive is one per (device, computer's own dive id) and keeps its profile
// (the downloaded dive document) as JSON text beside its metadata.
const dives: Migration = {
  async up(db: Kysely<unknown>) {
    await db.schema
      .createTable("devices")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("serial_number", "text")
      .addColumn("name", "text")
      .addColumn("product", "text")
      .addColumn("firmware_version", "text")
      .addColumn("addresses", "text", (c) => c.notNull())
      .addColumn("last_connected_at", "bigint")
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addColumn("updated_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("devices_user").on("devices").column("user_id").execute();

    await db.schema
      .createTable("dives")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("device_id", "text", (c) => c.notNull().references("devices.id").onDelete("cascade"))
      .addColumn("manifest_id", "text", (c) => c.notNull())
      .addColumn("dive_number", "bigint", (c) => c.notNull())
      .addColumn("start_time", "bigint", (c) => c.notNull())
      .addColumn("end_time", "bigint")
      .addColumn("duration_sec", "bigint", (c) => c.notNull())
      .addColumn("max_depth_m", "double precision", (c) => c.notNull())
      .addColumn("avg_depth_m", "double precision")
      .addColumn("depth_units", "text", (c) => c.notNull())
      .addColumn("computer_mode", "text")
      .addColumn("record_address_start", "text", (c) => c.notNull())
      .addColumn("record_address_end", "text", (c) => c.notNull())
      .addColumn("manifest_version", "bigint", (c) => c.notNull())
      .addColumn("cns_percent", "double precision")
      .addColumn("sample_count", "bigint")
      .addColumn("sample_rate_sec", "double precision")
      .addColumn("profile", "text")
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addColumn("updated_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("dives_device_manifest").on("dives").columns(["device_id", "manifest_id"]).unique().execute();
    await db.schema.createIndex("dives_user_updated").on("dives").columns(["user_id", "updated_at", "id"]).execute();
  },
};

// Post-dive reviews: one per author, plan and dive (`dive_key` is the dive's
// id, or "" for a review without a recorded dive, so the key is unique on
// both databases); the review itself is kept as JSON.
const reviews: Migration = {
  async up(db: Kysely<unknown>) {
    await db.schema
      .createTable("post_dive_reviews")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("plan_id", "text", (c) => c.notNull().references("plans.id").onDelete("cascade"))
      .addColumn("dive_key", "text", (c) => c.notNull())
      .addColumn("body", "text", (c) => c.notNull())
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addColumn("updated_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("post_dive_reviews_key").on("post_dive_reviews").columns(["user_id", "plan_id", "dive_key"]).unique().execute();
  },
};

// The account's own settings: an address change waiting for its code, the
// profile picture (its bytes in a table of their own, as base64 text so one
// schema serves both databases; its version on the user makes the picture's
// address change with it) and the requests for a copy of the account's data.
const account: Migration = {
  async up(db: Kysely<unknown>) {
    await db.schema.alterTable("users").addColumn("pending_email", "text").execute();
    await db.schema.alterTable("users").addColumn("avatar_version", "bigint").execute();
    await db.schema
      .createTable("avatars")
      .addColumn("user_id", "text", (c) => c.primaryKey().references("users.id").onDelete("cascade"))
      .addColumn("content_type", "text", (c) => c.notNull())
      .addColumn("data", "text", (c) => c.notNull())
      .addColumn("updated_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema
      .createTable("data_requests")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("data_requests_user").on("data_requests").column("user_id").execute();
  },
};

// Notifications: one row per event for one user, with its values as JSON.
const notifications: Migration = {
  async up(db: Kysely<unknown>) {
    await db.schema
      .createTable("notifications")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("type", "text", (c) => c.notNull())
      .addColumn("payload", "text", (c) => c.notNull())
      .addColumn("read_at", "bigint")
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("notifications_user_created").on("notifications").columns(["user_id", "created_at"]).execute();
  },
};

// Courses: the instructor's course, its dives in order (each with the plan
// the instructor configured, if any) and its roster by account.
const courses: Migration = {
  async up(db: Kysely<unknown>) {
    await db.schema
      .createTable("courses")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("instructor_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("name", "text", (c) => c.notNull())
      .addColumn("status", "text", (c) => c.notNull())
      .addColumn("certification", "text")
      .addColumn("agency", "text")
      .addColumn("description", "text")
      .addColumn("starts_on", "text")
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addColumn("updated_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("courses_instructor").on("courses").column("instructor_id").execute();
    await db.schema
      .createTable("course_dives")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("course_id", "text", (c) => c.notNull().references("courses.id").onDelete("cascade"))
      .addColumn("sequence", "integer", (c) => c.notNull())
      .addColumn("label", "text", (c) => c.notNull())
      .addColumn("plan_id", "text", (c) => c.references("plans.id").onDelete("set null"))
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("course_dives_course").on("course_dives").column("course_id").execute();
    await db.schema
      .createTable("course_members")
      .addColumn("course_id", "text", (c) => c.notNull().references("courses.id").onDelete("cascade"))
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("status", "text", (c) => c.notNull())
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addPrimaryKeyConstraint("course_members_pk", ["course_id", "user_id"])
      .execute();
    await db.schema.createIndex("course_members_user").on("course_members").column("user_id").execute();
  },
};

// Assistant chats: one row per conversation of one user, its messages as
// one JSON text (saved whole by the app), and the plan it belongs to as the
// app names it (an account id or a local id), so no foreign key.
const chats: Migration = {
  async up(db: Kysely<unknown>) {
    await db.schema
      .createTable("chats")
      .addColumn("id", "text", (c) => c.primaryKey())
      .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("name", "text", (c) => c.notNull())
      .addColumn("plan_id", "text")
      .addColumn("plan_name", "text")
      .addColumn("messages", "text", (c) => c.notNull())
      .addColumn("message_count", "integer", (c) => c.notNull())
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addColumn("updated_at", "bigint", (c) => c.notNull())
      .execute();
    await db.schema.createIndex("chats_user_created").on("chats").columns(["user_id", "created_at"]).execute();
  },
};

// Plan invitations carry a link token (stored as its SHA-256), so someone
// without an account yet can accept one after signing up.
const team: Migration = {
  async up(db: Kysely<unknown>) {
    await db.schema.alterTable("plan_invites").addColumn("token_hash", "text").execute();
    await db.schema.createIndex("plan_invites_token").on("plan_invites").column("token_hash").execute();
  },
};

// The size of each stored analytics row, so the service can keep their total
// under its cap without reading them, and their age in an index, so expired
// rows go quickly.
const usageSizes: Migration = {
  async up(db: Kysely<unknown>) {
    for (const [table, column] of [
      ["analytics_events", "body"],
      ["replay_chunks", "events"],
    ] as const) {
      await db.schema.alterTable(table).addColumn("bytes", "bigint", (c) => c.notNull().defaultTo(0)).execute();
      await sql`update ${sql.table(table)} set bytes = octet_length(${sql.ref(column)})`.execute(db);
      await db.schema.createIndex(`${table}_received`).on(table).column("received_at").execute();
    }
  },
};

// The keys of plan creations, so a create that is sent again (its answer was
// lost) answers the plan it made instead of making another.
const planCreateKeys: Migration = {
  async up(db: Kysely<unknown>) {
    await db.schema
      .createTable("plan_create_keys")
      .addColumn("owner_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
      .addColumn("key", "text", (c) => c.notNull())
      .addColumn("plan_id", "text", (c) => c.notNull().references("plans.id").onDelete("cascade"))
      .addColumn("created_at", "bigint", (c) => c.notNull())
      .addPrimaryKeyConstraint("plan_create_keys_pk", ["owner_id", "key"])
      .execute();
    await db.schema.createIndex("plan_create_keys_plan").on("plan_create_keys").column("plan_id").execute();
  },
};

// When each second factor was turned on and when the account was last signed
// in to, so a password reset can name the factors turned on since: a diver
// locked out by a factor someone else added learns which one it is.
const factorTimes: Migration = {
  async up(db: Kysely<unknown>) {
    for (const column of ["totp_enabled_at", "email_factor_enabled_at", "last_sign_in_at"]) {
      await db.schema.alterTable("users").addColumn(column, "bigint").execute();
    }
  },
};

const migrations: Record<string, Migration> = {
  "0001_initial": initial,
  "0002_analytics": analytics,
  "0003_dives": dives,
  "0004_reviews": reviews,
  "0005_account": account,
  "0006_notifications": notifications,
  "0007_courses": courses,
  "0008_team": team,
  "0009_chats": chats,
  "0010_usage_sizes": usageSizes,
  "0011_plan_create_keys": planCreateKeys,
  "0012_factor_times": factorTimes,
};

const provider: MigrationProvider = { getMigrations: async () => migrations };

export async function migrateToLatest(db: Kysely<unknown>): Promise<void> {
  const { error, results } = await new Migrator({ db, provider }).migrateToLatest();
  const failed = results?.find((r) => r.status === "Error");
  if (error || failed) {
    throw new Error(`database migration ${failed?.migrationName ?? ""} failed: ${String(error)}`);
  }
}
