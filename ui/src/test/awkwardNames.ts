// Names as users, services and files give them, for the paths that store,
// send, log or copy one: each must come back exactly as given, with no mark
// and no cut that the user did not type. Only where a name is drawn is it
// isolated and cut.

export const AWKWARD_NAMES: readonly (readonly [kind: string, name: string])[] = [
  // Longer than the 600 characters a name is drawn with.
  ["long", `${"Mycket lång uppgift ".repeat(40)}slut`],
  ["right to left", "שיחה עם דנה על התקציב"],
  ["an override never closed", "Möte \u202Eom budgeten"],
  ["isolate-like characters", "\u2068inuti\u2069 och \u2069ensam \u2067öppen"],
];
