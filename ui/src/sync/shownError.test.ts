// What the sync status shows of a pass's error text: what failed kept (a
// name in it isolated, the isolate closed), the failure's own text (libcurl's
// English, a service's answer) put as a short Swedish cause read from the
// failure itself, never from words inside a name.

import { describe, expect, it } from "vitest";
import { fromNative, ServiceFailure, shownSyncError, unreadableAnswer } from "./shownError";

const FSI = "\u2068";
const PDI = "\u2069";

/** The text of a native failure, as a pass words it after what failed. */
function failed(statement: string, native: string): string {
  const failure = fromNative(native);
  expect(failure).toBeInstanceOf(ServiceFailure);
  return statement === "" ? String(failure) : `${statement}: ${String(failure)}`;
}

describe("shownSyncError", () => {
  const GRAPH_500 = 'Graph svarade 500 Internal Server Error på /planner/tasks/x: {"error":{"code":"InternalServerError"}}';
  it.each([
    // No answer, or one that broke off.
    [
      "Budget",
      "når inte Graph: Failed to connect to graph.microsoft.com port 443 after 0 ms: Couldn't connect to server",
      `${FSI}Budget${PDI}: ingen nätverksanslutning`,
    ],
    ["", "når inte https://backend.vimra.example: Could not resolve host: backend.vimra.example", "Synken gick inte fram: ingen nätverksanslutning"],
    ["spegling mot To Do", "kan inte läsa svaret: Recv failure: Connection reset by peer", `${FSI}spegling mot To Do${PDI}: ingen nätverksanslutning`],
    // A failing status, whatever service.
    ["Kunde inte läsa kommentarerna i Planner", GRAPH_500, `${FSI}Kunde inte läsa kommentarerna i Planner${PDI}: tjänsten svarade med ett fel (500)`],
    ["", 'Backend svarade 503 Service Unavailable på /api/changes: {"fel":"underhåll"}', "Synken gick inte fram: tjänsten svarade med ett fel (503)"],
    ["skiss.png", "Uppladdningen svarade 507 Insufficient Storage på bytes 0-9/10: full", `${FSI}skiss.png${PDI}: tjänsten svarade med ett fel (507)`],
    ["", 'Microsoft svarade 400 Bad Request: {"error":"invalid_grant"}', "Synken gick inte fram: tjänsten svarade med ett fel (400)"],
    // An answer that could not be read is no failing status.
    ["", "oväntat svar från Graph: parse error at line 1, column 1", "Synken gick inte fram: tjänsten gav ett svar som inte gick att läsa"],
    ["", "Inte inloggad. (graph-förnyelse)", "Synken gick inte fram: du är utloggad"],
    ["", "når inte Microsoft: något annat svarade i stället för Microsofts inloggning (407 Proxy Authentication Required), kanske en proxy eller nätverkets inloggningssida", "Synken gick inte fram: når inte Microsoft"],
    // A title that holds a cause's words, or a colon, is what failed, whole;
    // the cause is the failure's own.
    ["Varför når inte mejlen fram", GRAPH_500, `${FSI}Varför når inte mejlen fram${PDI}: tjänsten svarade med ett fel (500)`],
    ["Fråga: oväntat svar från kunden", "når inte Graph: timeout", `${FSI}Fråga: oväntat svar från kunden${PDI}: ingen nätverksanslutning`],
    ["Graph svarade 404 i går", "oväntat svar från Graph: x", `${FSI}Graph svarade 404 i går${PDI}: tjänsten gav ett svar som inte gick att läsa`],
    // A title that opens an isolate or an override of its own cannot leave it open.
    ["\u2067ימין\u202E", GRAPH_500, `${FSI}\u2067ימין\u202E${PDI}${PDI}: tjänsten svarade med ett fel (500)`],
    // The failure's text decides, though it names a failure of its own further on.
    ["Kunde inte ta bort skiss.png ur molnet", "når inte Graph: Graph svarade 404", `${FSI}Kunde inte ta bort skiss.png ur molnet${PDI}: ingen nätverksanslutning`],
  ])("%j after %j", (statement, native, shown) => {
    expect(shownSyncError(failed(statement, native))).toBe(shown);
  });

  it("cuts a long title before the cause, never the cause", () => {
    const shown = shownSyncError(failed("Lång ".repeat(300), "når inte Graph: timeout"));
    expect(shown.endsWith(`…${PDI}: ingen nätverksanslutning`)).toBe(true);
    expect(shown.length).toBeLessThan(300);
  });

  it("a page's own check of an answer's shape is an answer that could not be read", () => {
    const text = unreadableAnswer("Oväntat svar från backend på /api/changes.").message;
    expect(shownSyncError(`Anteckningar: ${text}`)).toBe(`${FSI}Anteckningar${PDI}: tjänsten gav ett svar som inte gick att läsa`);
  });

  it.each([
    // Texts of the passes themselves stay as they are, also when they begin like a native failure.
    "To Do tog emot ändringen men behöll sitt läge. Mailflaggan i Outlook måste ändras där.",
    "Den lokala datan tillhör ett annat konto än det som är inloggat. Ingenting synkas.",
    "Budget: ingen etag sparad, hoppar över.",
    "når inte fram: ingen etag sparad, hoppar över.",
    "Graph svarade 500 gånger: ingen etag sparad, hoppar över.",
  ])("%j is shown as it is", (text) => {
    expect(shownSyncError(text)).toBe(text);
  });

  it("a native text that names no cause stays a text", () => {
    expect(fromNative("otillåten Graph-sökväg: //x")).toBe("otillåten Graph-sökväg: //x");
  });
});
