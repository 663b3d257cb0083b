// The upload file name, the per-pass lookups and the Planner link forms: the
// parts of the cloud pass that need no Graph.

import { describe, expect, it, vi } from "vitest";
import { memoAsync } from "./attachmentQueue";
import { uploadFileName } from "./graphDrive";
import { encodeReferenceKey, referenceTypeFor } from "./graphPlanner";

const ID = "3f2a9c1e-7b4d-4e00-9a1b-000000000001";

describe("uploadFileName", () => {
  it.each([
    ["offert.pdf", ID, "offert-3f2a9c1e.pdf"],
    [".gitignore", ID, ".gitignore-3f2a9c1e"],
    ["arkiv.tar.gz", ID, "arkiv.tar-3f2a9c1e.gz"],
    ["utan-ändelse", ID, "utan-ändelse-3f2a9c1e"],
    ["lång.abcdefghijk", ID, "lång.abcdefghijk-3f2a9c1e"],
    ["tio.abcdefghij", ID, "tio-3f2a9c1e.abcdefghij"],
    ["punkt.", ID, "punkt-3f2a9c1e."],
    [".pdf", ID, ".pdf-3f2a9c1e"],
    ["", ID, "bilaga-3f2a9c1e"],
    ["fil.txt", "", "fil-bilaga.txt"],
    ["fil.txt", "ab-cd", "fil-abcd.txt"],
    [`${"x".repeat(70)}.docx`, ID, `${"x".repeat(60)}-3f2a9c1e.docx`],
    [`${"😀".repeat(61)}.png`, ID, `${"😀".repeat(60)}-3f2a9c1e.png`],
  ])("%s on %s becomes %s", (filename, id, expected) => {
    expect(uploadFileName(id, filename)).toBe(expected);
  });

  it("two attachments of one name get different names", () => {
    expect(uploadFileName("aaaaaaaa-1", "a.txt")).not.toBe(uploadFileName("bbbbbbbb-1", "a.txt"));
  });
});

describe("memoAsync", () => {
  it("asks once per key, remembers an empty answer, and forgets a failure", async () => {
    const answers: Record<string, (() => Promise<string | null>)[]> = {
      tom: [async () => null],
      fel: [async () => Promise.reject(new Error("nere")), async () => "andra gången"],
    };
    const lookup = vi.fn((key: string) => answers[key]!.shift()!());
    const cached = memoAsync(lookup);
    const [a, b] = await Promise.all([cached("tom"), cached("tom")]);
    expect([a, b, await cached("tom")]).toEqual([null, null, null]);
    await expect(cached("fel")).rejects.toThrow("nere");
    expect(await cached("fel")).toBe("andra gången");
    expect(await cached("fel")).toBe("andra gången");
    expect(lookup.mock.calls.map(([key]) => key)).toEqual(["tom", "fel", "fel"]);
  });
});

describe("Planner link forms", () => {
  it.each([
    ["https://c.sharepoint.com/a b.docx", "https%3A//c%2Esharepoint%2Ecom/a b%2Edocx"],
    ["https://x/%20#top@me", "https%3A//x/%2520%23top%40me"],
  ])("the key of %s is %s", (url, key) => {
    expect(encodeReferenceKey(url)).toBe(key);
    expect(decodeURIComponent(key)).toBe(url);
  });

  it.each([
    ["Rapport.DOCX", "Word"],
    ["csv", "Excel"],
    ["bild.png", "Other"],
    ["bild.pptx", "PowerPoint"],
  ])("%s is of type %s", (name, type) => {
    expect(referenceTypeFor(name)).toBe(type);
  });
});
