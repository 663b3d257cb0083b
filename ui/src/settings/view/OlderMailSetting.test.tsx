// @vitest-environment happy-dom
// The older flagged mails in the settings against the real store. To Do is
// played by the transport (its real traffic is tried through the fakes in
// the sync tests); a store write that fails is played by refusing it.

import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../../bridge";
import { startBridgeHost, type BridgeHost } from "../../bridge/host";
import { getDatabase } from "../../store/db";
import { setSetting } from "../../store/settings";
import { WATERMARK_SETTING } from "../../sync/flaggedMail";
import { OlderMailSetting } from "./OlderMailSetting";

let host: BridgeHost;
let todoTasks: unknown[] = [];
let refuse: { cmd: string; query: string; text: string }[] = [];

const LIST = { id: "AAMkList1=", wellknownListName: "flaggedEmails" };
const DAY = 86_400_000;
const older = (id: string, title: string, daysAgo: number) => ({
  id,
  title,
  status: "notStarted",
  createdDateTime: new Date(Date.now() - daysAgo * DAY).toISOString(),
  linkedResources: [{ externalId: `mail-${id}`, displayName: "Re: något" }],
});

beforeAll(async () => {
  host = await startBridgeHost();
  const page = host.transport("main");
  setTransport({
    ...page,
    invoke: async (cmd, args) => {
      const rule = refuse.find((r) => r.cmd === cmd && JSON.stringify(args ?? {}).includes(r.query));
      if (rule) throw rule.text;
      if (cmd === "graph_get") {
        const path = String((args as { path: string }).path);
        if (path === "/me/todo/lists") return { value: [LIST] };
        if (path.startsWith(`/me/todo/lists/${LIST.id}/tasks`)) return { value: todoTasks };
        throw `Graph svarade 404 Not Found på ${path}: {}`;
      }
      return page.invoke(cmd, args);
    },
  });
});
afterAll(async () => {
  setTransport(null);
  await host?.close();
});
beforeEach(async () => {
  await setSetting(WATERMARK_SETTING, new Date().toISOString());
});
afterEach(async () => {
  cleanup();
  refuse = [];
  todoTasks = [];
  await (await getDatabase()).execute("DELETE FROM tasks WHERE origin = 'todo'");
});

describe("older flagged mails in the settings", () => {
  it("without such mails the section is not there", async () => {
    render(<OlderMailSetting />);
    await new Promise((r) => setTimeout(r, 200));
    expect(screen.queryByText("Flaggade mail")).toBeNull();
  });

  it.each([
    [[older("a", "Offert", 1)], "Läs in", ["igår"]],
    [[older("a", "Offert", 3), older("b", "Faktura", 40)], "Läs in alla", ["3 dagar sedan"]],
  ])("lists %#: the button and the days", async (tasks, label, days) => {
    todoTasks = tasks;
    render(<OlderMailSetting />);
    await screen.findByRole("button", { name: label });
    for (const day of days) expect(screen.getByText(day)).toBeTruthy();
  });

  it("imports them into the inbox, tells the window and disappears", async () => {
    todoTasks = [older("a", "Offert", 2), older("b", "Faktura", 5)];
    const changed = vi.fn();
    render(<OlderMailSetting onChanged={changed} />);
    fireEvent.click(await screen.findByRole("button", { name: "Läs in alla" }));
    await waitFor(() => expect(screen.queryByText("Flaggade mail")).toBeNull());
    expect(changed).toHaveBeenCalledTimes(1);
    const rows = await (await getDatabase()).select<{ title: string; when_type: string }>(
      "SELECT title, when_type FROM tasks WHERE origin = 'todo' ORDER BY title",
    );
    expect(rows).toEqual([
      { title: "Faktura", when_type: "inbox" },
      { title: "Offert", when_type: "inbox" },
    ]);
  });

  it("a mail that fails is named under the list and stays; the others leave it", async () => {
    todoTasks = [older("a", "Trasig", 2), older("b", "Faktura", 5)];
    refuse = [{ cmd: "sql:batch", query: "Trasig", text: "databasfrågan misslyckades: disken är full" }];
    render(<OlderMailSetting />);
    fireEvent.click(await screen.findByRole("button", { name: "Läs in alla" }));
    expect((await screen.findByRole("alert")).textContent).toBe("\u2068Trasig: databasfrågan misslyckades: disken är full\u2069");
    expect(screen.getByText("Trasig")).toBeTruthy();
    expect(screen.queryByText("Faktura")).toBeNull();
    expect(screen.getByRole("button", { name: "Läs in" })).toBeTruthy();
  });
});
