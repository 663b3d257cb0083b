// Names with an emoji: the emoji a name starts with, kept apart from the rest
// when it is stored, and joined to it again for a rename field. No store
// access here, so the screens can use it without the writers' code.

// A flag (two regional indicators), or a pictograph with an optional
// variation selector or skin tone, joined to further ones by zero-width joiners.
const LEADING_EMOJI =
  /^(?:\p{Regional_Indicator}{2}|\p{Extended_Pictographic}(?:\u{FE0F}|\p{Emoji_Modifier})?(?:\u{200D}\p{Extended_Pictographic}(?:\u{FE0F}|\p{Emoji_Modifier})?)*)/u;

/**
 * The emoji at the very start of a name kept apart from the rest. A text that
 * is only an emoji stays the name, with no emoji.
 */
export function splitEmoji(text: string): { emoji: string | null; name: string } {
  const trimmed = text.trim();
  const match = LEADING_EMOJI.exec(trimmed);
  if (match === null) return { emoji: null, name: trimmed };
  const name = trimmed.slice(match[0].length).trim();
  if (name === "") return { emoji: null, name: trimmed };
  return { emoji: match[0], name };
}

/** The text a rename field starts with: the emoji, a blank and the name, or the name alone. */
export function joinEmoji(emoji: string | null, name: string): string {
  return emoji ? `${emoji} ${name}` : name;
}
