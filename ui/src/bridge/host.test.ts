// The host transport itself: both windows' pages on one bridge host, with an
// event from one page reaching the listeners of both, and a refusal's text.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startBridgeHost, type BridgeHost } from "./host";

describe("the bridge host transport", () => {
  let host: BridgeHost;
  beforeAll(async () => {
    host = await startBridgeHost();
  });
  afterAll(() => host?.close());

  it("delivers an event from the panel to the listeners of both pages, until unlistened", async () => {
    const main = host.transport("main");
    const panel = host.transport("quickentry");
    const seen: string[] = [];
    const stopMain = main.listen("uppgift-tillagd", (e) => seen.push(`main ${JSON.stringify(e.payload)}`));
    panel.listen("uppgift-tillagd", (e) => seen.push(`quickentry ${JSON.stringify(e.payload)}`));

    await panel.emit("uppgift-tillagd", { id: "t1" });
    stopMain();
    await panel.emit("uppgift-tillagd", { id: "t2" });

    expect(seen).toEqual(['main {"id":"t1"}', 'quickentry {"id":"t1"}', 'quickentry {"id":"t2"}']);
  });

  it("rejects with the native side's text", async () => {
    await expect(host.transport().invoke("finns_inte")).rejects.toBe("kommandot finns_inte finns inte");
  });
});
