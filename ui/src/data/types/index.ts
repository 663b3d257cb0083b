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
