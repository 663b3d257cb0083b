import { describe, expect, it } from "vitest";
import { SHOWN_TEXT_LIMIT, shownText } from "./shownText";

describe("shownText", () => {
  it.each([
    ["shorter than the limit", "Mjölk", 10, "Mjölk"],
    ["exactly the limit", "abcde", 5, "abcde"],
    ["longer: its beginning and an ellipsis", "abcdefgh", 5, "abcde…"],
    // "😀" is two code units; the cut falls between them and moves before it.
    ["never half of a character", "abcd😀ef", 5, "abcd…"],
    ["a whole pair at the cut stays", "abc😀ef", 5, "abc😀…"],
  ])("%s", (_, text, limit, shown) => {
    expect(shownText(text, limit)).toBe(shown);
  });

  it("cuts a megabyte title to the limit", () => {
    const shown = shownText("ord ".repeat(250_000));
    expect(shown).toHaveLength(SHOWN_TEXT_LIMIT + 1);
    expect(shown.endsWith("…")).toBe(true);
  });
});
