// The sign-in screen's wording of a failed sign-in: Microsoft's refusals of
// the token request in Swedish, everything else as the native side wrote it.

import { describe, expect, it } from "vitest";
import { signInErrorText } from "./signInError";

const AADSTS =
  "AADSTS7000218: The request body must contain the following parameter: 'client_assertion' or 'client_secret'.\r\n" +
  "Trace ID: 0b1c2d3e-aaaa-bbbb-cccc-000000000000\r\nCorrelation ID: 11111111-2222-3333-4444-555555555555\r\nTimestamp: 2026-03-10 08:00:00Z";
/** Microsoft's own text as the screen's sentence holds it: isolated. */
const iso = (text: string) => `\u2068${text}\u2069`;
const refused = (status: string, body: unknown) =>
  `Microsoft svarade ${status}: ${typeof body === "string" ? body : JSON.stringify(body)}`;

describe("signInErrorText", () => {
  it.each([
    [
      "the error code and the first line of an AADSTS description",
      refused("400 Bad Request", { error: "invalid_client", error_description: AADSTS, error_codes: [7000218], trace_id: "0b1c" }),
      `Microsoft nekade inloggningen: ${iso("invalid_client")} — ${iso(
        "AADSTS7000218: The request body must contain the following parameter: 'client_assertion' or 'client_secret'.",
      )}`,
    ],
    [
      "a description that starts with blank lines",
      refused("401 Unauthorized", { error: "invalid_grant", error_description: "\n  \nKoden har gått ut.\nTrace ID: x" }),
      `Microsoft nekade inloggningen: ${iso("invalid_grant")} — ${iso("Koden har gått ut.")}`,
    ],
    ["no description", refused("400 Bad Request", { error: "invalid_request" }), `Microsoft nekade inloggningen: ${iso("invalid_request")}`],
    [
      "an empty description",
      refused("400 Bad Request", { error: "invalid_scope", error_description: "" }),
      `Microsoft nekade inloggningen: ${iso("invalid_scope")}`,
    ],
    [
      "a description of another type",
      refused("400 Bad Request", { error: "invalid_scope", error_description: ["a"] }),
      `Microsoft nekade inloggningen: ${iso("invalid_scope")}`,
    ],
    [
      "JSON of several lines, as a server may indent it",
      refused("400 Bad Request", JSON.stringify({ error: "unauthorized_client", error_description: "Nej." }, null, 2)),
      `Microsoft nekade inloggningen: ${iso("unauthorized_client")} — ${iso("Nej.")}`,
    ],
    ["a status without a known reason", refused("499 <unknown status code>", { error: "x" }), `Microsoft nekade inloggningen: ${iso("x")}`],
    ["an HTML page", refused("403 Forbidden", "<html><body>Forbidden</body></html>"), "Microsoft nekade inloggningen (403)."],
    ["an empty body", refused("400 Bad Request", ""), "Microsoft nekade inloggningen (400)."],
    ["JSON without an error code", refused("400 Bad Request", { message: "nope" }), "Microsoft nekade inloggningen (400)."],
    ["an empty error code", refused("400 Bad Request", { error: " ", error_description: "d" }), "Microsoft nekade inloggningen (400)."],
    ["an error code that is no text", refused("400 Bad Request", { error: 5 }), "Microsoft nekade inloggningen (400)."],
    ["a JSON array", refused("400 Bad Request", [{ error: "x" }]), "Microsoft nekade inloggningen (400)."],
    [
      "a server fault without JSON",
      refused("503 Service Unavailable", "upstream connect error"),
      "Microsofts inloggning svarar inte som den ska just nu (503). Försök igen om en stund.",
    ],
    [
      "a server fault with Microsoft's JSON error",
      refused("503 Service Unavailable", { error: "temporarily_unavailable", error_description: "Försök igen." }),
      `Microsoft nekade inloggningen: ${iso("temporarily_unavailable")} — ${iso("Försök igen.")}`,
    ],
  ])("%s", (_, raw, shown) => {
    expect(signInErrorText(raw)).toBe(shown);
  });

  it.each([
    ["a refusal from the browser's redirect", "Microsoft nekade inloggningen: access_denied — The user has cancelled."],
    ["no code in the redirect", "Microsoft skickade ingen kod tillbaka."],
    ["no refresh token", "Microsoft gav ingen refresh-token. Saknas scopet offline_access?"],
    ["the token endpoint out of reach", "når inte Microsoft: Could not resolve host"],
    ["an unreadable success", "oväntat svar från Microsoft: fältet `access_token` saknas"],
    [
      "the missing registration, several lines",
      "Ingen app-registrering är inställd. Bygget saknar inbakade värden, så skapa filen\n\n  /home/a/entra.json\n\nmed innehållet",
    ],
    ["the refusal's words later in a text", "fel: Microsoft svarade 400 Bad Request: {\"error\":\"x\"}"],
    ["the words without a status", "Microsoft svarade inte: tiden gick ut"],
    ["an empty text", ""],
  ])("%s: unchanged", (_, raw) => {
    expect(signInErrorText(raw)).toBe(raw);
  });
});
