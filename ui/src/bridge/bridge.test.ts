import { afterEach, describe, expect, it, vi } from "vitest";
import {
  currentWindowLabel,
  emit,
  invoke,
  listen,
  OUTSIDE_VIMRA_ERROR,
  setTransport,
} from ".";
import { createFakeTransport } from "../test/fakeTransport";

afterEach(() => setTransport(null));

describe("invoke", () => {
  it("resolves with the command's value and passes the arguments through", async () => {
    const fake = createFakeTransport("main", { add_task: (args) => ({ id: 7, ...args }) });
    setTransport(fake);

    await expect(invoke("add_task", { title: "Handla" })).resolves.toEqual({
      id: 7,
      title: "Handla",
    });
    expect(fake.calls).toEqual([{ cmd: "add_task", args: { title: "Handla" } }]);
  });

  const circular: Record<string, unknown> = {};
  circular.self = circular;

  it.each([
    ["the exact text of a string", "Uppgiften finns inte.", "Uppgiften finns inte."],
    ["an Error's message", new Error("disk full"), "disk full"],
    ["a plain object's message", { message: "locked" }, "locked"],
    ["an object without message as JSON", { code: 5 }, '{"code":5}'],
    ["a number as its digits", 42, "42"],
    ["undefined as a generic text", undefined, "Okänt fel."],
    ["null as a generic text", null, "Okänt fel."],
    ["a circular object as a generic text", circular, "Okänt fel."],
  ])("rejects with %s", async (_, reason, text) => {
    setTransport(
      createFakeTransport("main", {
        fail: () => {
          throw reason;
        },
      }),
    );
    await expect(invoke("fail")).rejects.toBe(text);
  });

  it("turns a transport that throws synchronously into a rejection", async () => {
    setTransport({
      ...createFakeTransport(),
      invoke: () => {
        throw new Error("not connected");
      },
    });
    await expect(invoke("anything")).rejects.toBe("not connected");
  });
});

describe("listen and emit", () => {
  it("delivers events to the right handlers until unlistened", async () => {
    const fake = createFakeTransport();
    setTransport(fake);
    const first: unknown[] = [];
    const second: unknown[] = [];
    const other: unknown[] = [];

    const stopFirst = listen("tasks-changed", (e) => first.push(e));
    listen<number>("tasks-changed", (e) => second.push(e.payload));
    listen("settings-changed", (e) => other.push(e));

    await emit("tasks-changed", 1);
    stopFirst();
    stopFirst(); // a second call is harmless
    await emit("tasks-changed", 2);

    expect(first).toEqual([{ event: "tasks-changed", payload: 1 }]);
    expect(second).toEqual([1, 2]);
    expect(other).toEqual([]);
    expect(fake.listenerCount("tasks-changed")).toBe(1);
  });

  it("keeps delivering to other handlers when one throws", async () => {
    setTransport(createFakeTransport());
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const received: unknown[] = [];

    listen("ping", () => {
      throw new Error("broken handler");
    });
    listen("ping", (e) => received.push(e.payload));
    await emit("ping", "hej");

    expect(received).toEqual(["hej"]);
    expect(log).toHaveBeenCalledOnce();
  });

  it("rejects emit with text when the transport fails", async () => {
    setTransport({ ...createFakeTransport(), emit: () => Promise.reject(new Error("gone")) });
    await expect(emit("x")).rejects.toBe("gone");
  });
});

describe("window.__SHELL__", () => {
  it.each([
    ["the shell's label", { label: "quickentry" }, "quickentry"],
    ["main when the shell says main", { label: "main" }, "main"],
    ["main when the shell's label is empty", { label: "" }, "main"],
    ["main without a shell", undefined, "main"],
  ])("currentWindowLabel gives %s", (_, shell, expected) => {
    vi.stubGlobal("__SHELL__", shell && { ...createFakeTransport(), ...shell });
    expect(currentWindowLabel()).toBe(expected);
  });

  it("is used when no transport is set, and a set transport takes precedence", async () => {
    vi.stubGlobal("__SHELL__", createFakeTransport("quickentry", { ping: () => "från skalet" }));
    await expect(invoke("ping")).resolves.toBe("från skalet");

    setTransport(createFakeTransport("main", { ping: () => "från testet" }));
    await expect(invoke("ping")).resolves.toBe("från testet");
    expect(currentWindowLabel()).toBe("main");
  });

  it("without it, commands and emits fail with the outside-Vimra text", async () => {
    vi.stubGlobal("__SHELL__", undefined);
    expect(OUTSIDE_VIMRA_ERROR).toBe(
      "Sidan körs utanför Vimra: ingen förbindelse med programmet.",
    );
    await expect(invoke("show_main_window")).rejects.toBe(OUTSIDE_VIMRA_ERROR);
    await expect(emit("tasks-changed")).rejects.toBe(OUTSIDE_VIMRA_ERROR);
    const unlisten = listen("tasks-changed", () => {});
    expect(unlisten).not.toThrow();
  });
});
