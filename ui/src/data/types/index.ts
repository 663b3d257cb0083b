// Shared data types of the page, and the colour palette that tags and filters
// name. Types only and constants: no logic that touches the database.

/**
 * The twelve colour names that tags and filters store in their `color`
 * column, in the order the colour picker offers them. The stored value is
 * always the name; each theme maps the names to shades of its own.
 */
export const FARGER = [
  "grå",
  "röd",
  "orange",
  "gul",
  "lime",
  "grön",
  "turkos",
  "blå",
  "indigo",
  "lila",
  "rosa",
  "brun",
] as const;

export type Farg = (typeof FARGER)[number];

/** The colour of a row that names none, or a name not in the palette. */
export const STANDARDFARG: Farg = "grå";

/** The palette name a stored `color` is drawn as: itself when known, else "grå". */
export function paletteColor(stored: string | null | undefined): Farg {
  return (FARGER as readonly string[]).includes(stored ?? "") ? (stored as Farg) : STANDARDFARG;
}

/** The signed-in account as the settings keep it ("konto.oid", "konto.namn"). */
export interface Account {
  oid: string;
  namn: string;
}

/** Level of an application log entry. */
export type LogLevel = "info" | "warn" | "error";

/** One row of `app_log`. */
export interface LogEntry {
  /** Order of the entries; assigned by the database, never reused. */
  seq: number;
  /** Time of the call, "YYYY-MM-DDTHH:MM:SSZ". */
  at: string;
  level: LogLevel;
  /** The part of the application that speaks ("synk", "planner", …). */
  area: string;
  /** The event, in Swedish. */
  message: string;
  /** JSON text of the detail, or null when the call gave none. */
  data: string | null;
}

/** The kinds of row the change log names, each with a table of its own. */
export type EntityType =
  | "area"
  | "project"
  | "heading"
  | "task"
  | "checklist_item"
  | "comment"
  | "tag"
  | "filter"
  | "attachment"
  | "notification";

/** The tables whose rows travel through the change log. */
export type SyncTable =
  | "areas"
  | "projects"
  | "headings"
  | "tasks"
  | "checklist_items"
  | "comments"
  | "tags"
  | "filters"
  | "attachments"
  | "notifications";

/** A change record as the queue hands it to the push. */
export interface QueuedChange {
  /** Random UUID; the server de-duplicates on it. */
  change_id: string;
  entity_type: EntityType;
  entity_id: string;
  /** A column of the row's table, or a pseudo-field (`created`, `purged`, `tags`). */
  field: string;
  /** The new value as change-value text; null when the field was cleared. */
  value: string | null;
  /** Time of the change, "YYYY-MM-DDTHH:MM:SSZ". */
  occurred_at: string;
}

/** When a field last got a value, and on which device. */
export interface ClockRecord {
  occurred_at: string;
  device_id: string;
}

/** A UUID computed from a kind and a key, the same on every device. */
export type DerivedId = string;
