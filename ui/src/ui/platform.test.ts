import { describe, expect, it } from "vitest";
import { detectPlatform } from "./platform";

describe("detectPlatform", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/126.0", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "linux"],
    // Both: macOS wins.
    ["Mozilla/5.0 (Windows; U; Mac OS X) Something", "macos"],
    ["", "linux"],
  ])("%s → %s", (agent, platform) => {
    expect(detectPlatform(agent)).toBe(platform);
  });
});
