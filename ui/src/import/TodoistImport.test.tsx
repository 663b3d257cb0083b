// @vitest-environment happy-dom
// The import's controls on a project page against the real store: the
// question, the banner's states and the retry with a token. The native
// download is played by the transport (a file served only with the token).

import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setTransport } from "../bridge";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { select } from "../store/db";
import { createProject } from "../store/structure";
import { TodoistImportButton, TodoistReportBanner, type TodoistImportStatus } from "./TodoistImport";

let host: BridgeHost;
const tokens: (string | null)[] = [];

beforeAll(async () => {
  host = await startBridgeHost();
  const page = host.transport("main");
  setTransport({
    ...page,
    invoke: async (cmd, args) => {
      if (cmd !== "save_attachment_url") return page.invoke(cmd, args);
      const { filename, token = null } = args as { filename: string; token?: string };
      tokens.push(token);
      if (token !== "hemlig") throw "Nedladdningen misslyckades: HTTP 401";
      return { path: `/tmp/${filename}`, sha256: "cd".repeat(32), byte_size: 1, filename, mime_type: null, deduplicated: false };
    },
  });
});
afterAll(async () => {
  setTransport(null);
  await host?.close();
});
afterEach(() => cleanup());

const CSV =
  "TYPE,CONTENT,INDENT,DATE\n" +
  "task,Ett,1,\n" +
  'note,"Fil [[file {""file_name"":""a.txt"",""file_url"":""https://files.todoist.com/a.txt""}]]",,2026-01-02\n' +
  'note,"[[file {""file_name"":""b.txt"",""file_url"":""https://files.todoist.com/b.txt""}]]",,2026-01-02\n';

function Page({ project, reloads }: { project: { id: string; name: string; task_total: number }; reloads: () => void }) {
  const [status, setStatus] = useState<TodoistImportStatus | null>(null);
  return (
    <div>
      <TodoistImportButton project={project} onStatus={setStatus} onImporterat={reloads} />
      {status ? <TodoistReportBanner status={status} onStang={() => setStatus(null)} /> : null}
    </div>
  );
}

async function pick(name: string, text: string) {
  const input = screen.getByTestId("todoist-fil") as HTMLInputElement;
  const file = new File([text], name, { type: "text/csv" });
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  await act(async () => {
    fireEvent.change(input);
  });
}

describe("the import controls", () => {
  it("shows the reader's message for a file that is no export, and asks nothing", async () => {
    const id = await createProject(null, "P");
    render(<Page project={{ id, name: "P", task_total: 0 }} reloads={() => {}} />);
    await pick("lista.csv", "a,b\n");
    expect(
      await screen.findByText("\u2068lista.csv\u2069: Filen ser inte ut som en Todoist-export: kolumnerna TYPE och CONTENT saknas."),
    ).toBeTruthy();
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("changes nothing when the question is cancelled", async () => {
    const id = await createProject(null, "");
    const reloads = vi.fn();
    render(<Page project={{ id, name: "", task_total: 1 }} reloads={reloads} />);
    await pick("Hem.csv", CSV);
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByText("Ersätt innehållet i ”\u2068Namnlöst projekt\u2069”?")).toBeTruthy();
    expect(
      within(dialog).getByText("Projektets 1 uppgift läggs i papperskorgen. \u2068Hem.csv\u2069 innehåller 1 uppgift, 0 sektioner och 0 checklistepunkter."),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Avbryt" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(reloads).not.toHaveBeenCalled();
    expect(document.querySelector(".hint")).toBeNull();
    expect(await select("SELECT id FROM tasks WHERE project_id = $1", [id])).toHaveLength(0);
  });

  it("imports, offers the token for the failed files and fetches them on retry", async () => {
    const id = await createProject(null, "P");
    const reloads = vi.fn();
    render(<Page project={{ id, name: "P", task_total: 0 }} reloads={reloads} />);
    await pick("Hem.csv", CSV);
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Importera" }));
    await screen.findByText(/^Importerade 1 uppgift, 2 kommentarer från \u2068Hem\u2069\.$/);
    expect(reloads).toHaveBeenCalledTimes(1);
    expect(screen.getByText(/^2 bilagor ligger kvar hos Todoist\./)).toBeTruthy();

    const field = screen.getByLabelText("API-token") as HTMLInputElement;
    expect(field.type).toBe("password");
    expect(field.getAttribute("autocomplete")).toBe("off");
    const retry = screen.getByRole("button", { name: /Importera om med token/ }) as HTMLButtonElement;
    fireEvent.input(field, { target: { value: "   " } });
    expect(retry.disabled).toBe(true);
    fireEvent.input(field, { target: { value: " hemlig " } });
    expect(retry.disabled).toBe(false);
    await act(async () => {
      fireEvent.keyDown(field, { key: "Enter" });
    });
    await screen.findByText(/^Importerade 1 uppgift, 2 kommentarer, 2 bilagor hämtade från Todoist från \u2068Hem\u2069\. 1 uppgift som fanns förut/);
    expect(tokens.slice(-2)).toEqual(["hemlig", "hemlig"]);
    expect(screen.queryByLabelText("API-token")).toBeNull();
    expect(screen.queryByRole("alertdialog")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Stäng" }));
    expect(document.querySelector(".hint")).toBeNull();
  });
});
