import { afterEach, describe, expect, it } from "vitest";
import { createFakeTransport } from "../test/fakeTransport";
import { setTransport } from "./index";
import { ask, currentWindow, openFile, openUrl } from "./system";

afterEach(() => setTransport(null));

describe("shell services", () => {
  it("names each operation and passes its arguments under their keys", async () => {
    const fake = createFakeTransport("quickentry", {
      "window:set_size": () => null,
      "dialog:message": (args) => args?.buttons === "yes_no",
      "dialog:open": () => ["/a", "/b"],
      "opener:open_url": () => null,
    });
    setTransport(fake);

    await currentWindow.setSize({ width: 616, height: 212 });
    expect(await ask("Radera?", { kind: "warning" })).toBe(true);
    expect(await openFile({ multiple: true, filters: [{ name: "Bilder", extensions: ["png"] }] })).toEqual(["/a", "/b"]);
    await openUrl("https://example.org");

    expect(fake.calls).toEqual([
      { cmd: "window:set_size", args: { width: 616, height: 212 } },
      { cmd: "dialog:message", args: { message: "Radera?", buttons: "yes_no", kind: "warning" } },
      { cmd: "dialog:open", args: { multiple: true, filters: [{ name: "Bilder", extensions: ["png"] }] } },
      { cmd: "opener:open_url", args: { url: "https://example.org" } },
    ]);
  });

  it("passes a refusal on as its text", async () => {
    setTransport(createFakeTransport("main", {}));
    await expect(openUrl("file:///etc/passwd")).rejects.toBe("unknown command: opener:open_url");
  });
});
