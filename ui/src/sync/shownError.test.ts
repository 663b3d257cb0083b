// What the sync status shows of a pass's error text: the statement kept, a
// transport's own text (libcurl's English, a service's answer body) put as a
// short Swedish cause.

import { describe, expect, it } from "vitest";
import { shownSyncError } from "./shownError";

describe("shownSyncError", () => {
  it.each([
    [
      "Budget: når inte Graph: Failed to connect to graph.microsoft.com port 443 after 0 ms: Couldn't connect to server",
      "Budget: ingen nätverksanslutning",
    ],
    ["når inte https://backend.vimra.example: Could not resolve host: backend.vimra.example", "Synken gick inte fram: ingen nätverksanslutning"],
    ["spegling mot To Do: kan inte läsa svaret: Recv failure: Connection reset by peer", "spegling mot To Do: ingen nätverksanslutning"],
    [
      'Kunde inte läsa kommentarerna i Planner: Graph svarade 500 Internal Server Error på /planner/tasks/x/messages: {"error":{"code":"InternalServerError"}}',
      "Kunde inte läsa kommentarerna i Planner: tjänsten svarade med ett fel (500)",
    ],
    ['Backend svarade 503 Service Unavailable på /api/changes: {"fel":"underhåll"}', "Synken gick inte fram: tjänsten svarade med ett fel (503)"],
    ["skiss.png: Uppladdningen svarade 507 Insufficient Storage på bytes 0-9/10: full", "skiss.png: tjänsten svarade med ett fel (507)"],
    ['Microsoft svarade 400 Bad Request: {"error":"invalid_grant"}', "Synken gick inte fram: tjänsten svarade med ett fel (400)"],
    ["oväntat svar från Graph: not json", "Synken gick inte fram: tjänsten svarade med ett fel"],
    ["Inte inloggad. (graph-förnyelse)", "Synken gick inte fram: du är utloggad"],
    // The earliest transport text decides; the statement's own words stay.
    ["Kunde inte ta bort skiss.png ur molnet: når inte Graph: Graph svarade 404", "Kunde inte ta bort skiss.png ur molnet: ingen nätverksanslutning"],
    // Texts of the passes themselves stay as they are.
    ["To Do tog emot ändringen men behöll sitt läge. Mailflaggan i Outlook måste ändras där.", null],
    ["Den lokala datan tillhör ett annat konto än det som är inloggat. Ingenting synkas.", null],
    ["Budget: ingen etag sparad, hoppar över.", null],
  ])("%s", (raw, shown) => {
    expect(shownSyncError(raw)).toBe(shown ?? raw);
  });
});
