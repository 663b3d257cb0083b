// How a stored colour name is drawn: palette names as they are, anything else as "grå".

import { describe, expect, it } from "vitest";
import { paletteColor } from ".";

describe("paletteColor", () => {
  it.each([
    ["a palette name", "lila", "lila"],
    ["the default itself", "grå", "grå"],
    ["a name outside the palette", "purple", "grå"],
    ["a palette name in other letter case", "Lila", "grå"],
    ["a colour code", "#aa00ff", "grå"],
    ["the empty text", "", "grå"],
    ["no name", null, "grå"],
    ["a missing value", undefined, "grå"],
  ])("draws %s as its palette colour", (_, stored, drawn) => {
    expect(paletteColor(stored)).toBe(drawn);
  });
});
