// What the sign-in screen says when a sign-in fails. The native side words a
// refusal of the token endpoint as "Microsoft svarade <status>: <the whole
// answer>", which for Microsoft's usual JSON answer is a wall of English,
// trace ids and time stamps. The screen shows its gist in Swedish instead:
// the error code and the first line of its description. The raw text stays in
// the application log (the page's signIn writes it there). Every other text
// is Swedish already and is shown as it is.

import { inSentence } from "../../data/text/isolate";

const TOKEN_REFUSAL = /^Microsoft svarade (\d{3})[^:\n]*: ([\s\S]*)$/;

/** The first non-blank line of `text`, trimmed; "" when there is none. */
function firstLine(text: string): string {
  return text.split(/\r\n|\r|\n/).map((line) => line.trim()).find((line) => line !== "") ?? "";
}

/** Microsoft's error code and description from an answer body, when it is its JSON error. */
function oauthError(body: string): { error: string; description: string } | null {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const { error, error_description: description } = value as Record<string, unknown>;
  if (typeof error !== "string" || error.trim() === "") return null;
  return { error: firstLine(error), description: typeof description === "string" ? firstLine(description) : "" };
}

/** The text the sign-in screen shows for the failure `raw` of a sign-in. */
export function signInErrorText(raw: string): string {
  const refusal = TOKEN_REFUSAL.exec(raw);
  if (!refusal) return raw;
  const status = Number(refusal[1]);
  const parsed = oauthError(refusal[2] ?? "");
  if (parsed) {
    const description = parsed.description ? ` — ${inSentence(parsed.description)}` : "";
    return `Microsoft nekade inloggningen: ${inSentence(parsed.error)}${description}`;
  }
  if (status >= 500) return `Microsofts inloggning svarar inte som den ska just nu (${status}). Försök igen om en stund.`;
  return `Microsoft nekade inloggningen (${status}).`;
}
