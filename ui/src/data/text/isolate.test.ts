import { describe, expect, it } from "vitest";
import { isolate } from "./isolate";

const FSI = "\u2068";
const PDI = "\u2069";
const RLO = "\u202e";
const RLI = "\u2067";

describe("isolate", () => {
  it.each([
    ["a plain name", "Flytten", `${FSI}Flytten${PDI}`],
    ["a right-to-left name", "שלום", `${FSI}שלום${PDI}`],
    // The override ends where the isolate does; nothing else is needed.
    ["an unclosed override", `Faktura${RLO}fdp.exe`, `${FSI}Faktura${RLO}fdp.exe${PDI}`],
    ["a stray PDI that would end the isolate early", `a${PDI}${RLO}b`, `${FSI}a${RLO}b${PDI}`],
    ["an isolate the name leaves open", `a${RLI}b`, `${FSI}a${RLI}b${PDI}${PDI}`],
    ["a closed isolate inside the name", `a${RLI}b${PDI}c`, `${FSI}a${RLI}b${PDI}c${PDI}`],
    ["the empty name", "", `${FSI}${PDI}`],
  ])("%s", (_, name, isolated) => {
    expect(isolate(name)).toBe(isolated);
  });

  it("keeps every character of the name but the stray marks", () => {
    const name = `👍🏽 Ärende ${RLO}123`;
    expect(isolate(name).slice(1, -1)).toBe(name);
  });
});
