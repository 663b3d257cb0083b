// The notice while another account's data are here: the former account's
// name, as kept, stands isolated in its sentences, so a name that turns the
// text around (or opens an override it never closes) stays inside itself.

import { expect, it } from "vitest";
import { otherAccountNotice } from "./otherAccount";

it.each([
  ["a plain name", "Anna Berg", "\u2068Anna Berg\u2069"],
  ["a name that opens an isolate of its own", "\u2067ימין", "\u2068\u2067ימין\u2069\u2069"],
])("%s stands isolated wherever the notice names it", (_, namn, shown) => {
  const { text, action } = otherAccountNotice({ unsent: true, namn });
  expect(action).toBe("logga-ut");
  expect(text).toContain(`Det kontot (${shown}) har ändringar`);
  expect(text).toContain(`Logga ut och logga in som ${shown}, så skickas de.`);
});

it("without a kept name the notice speaks of that account", () => {
  expect(otherAccountNotice({ unsent: true, namn: " " }).text).toContain("Logga ut och logga in med det kontot, så skickas de.");
});
