// @vitest-environment happy-dom
// The card's attachments against the real native side (bridge host with its
// database service and attachment store, real files): previews, opening,
// removing, and files taken in by the picker, a paste or a drop. The file
// picker and the system opener are the only parts played by the test.

/// <reference types="node" />
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { EditorView } from "@codemirror/view";
import { useCallback, useEffect, useState } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type Transport } from "../../bridge";
import type { BridgeHost } from "../../bridge/host";
import { loadTask, type TaskProjection } from "../../store/views";
import { fakeColorScheme } from "../../test/pageModules";
import { attachment, closeHost, emptyTables, openHost, rows, storedFile, task } from "../../test/testRows";
import { removeImageRefs } from "../../sync/attachments";
import { imageBlock, loadCardAttachments } from "./useCardAttachments";
import { TaskCard } from "./TaskCard";

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

let host: BridgeHost;
const desktop = { picked: [] as string[], opened: [] as string[], titles: [] as string[], downloads: [] as string[] };
/** A bridge call the test holds until it lets it go: answered by the real side once `gate` resolves. */
let hold: { cmd: string; gate: Promise<void>; reached: () => void } | null = null;

beforeAll(async () => {
  host = await openHost();
  const page = host.transport("main");
  const played: Transport = {
    ...page,
    invoke: async (cmd, args) => {
      const a = (args ?? {}) as Record<string, unknown>;
      if (hold && hold.cmd === cmd) {
        const held = hold;
        hold = null;
        held.reached();
        await held.gate;
      }
      if (cmd === "dialog:open") {
        desktop.titles.push(String(a.title));
        return desktop.picked.length > 0 ? desktop.picked : null;
      }
      if (cmd === "opener:open_path") {
        desktop.opened.push(`fil ${String(a.path)}`);
        return null;
      }
      if (cmd === "graph_download") {
        // As the native side answers once signed in: the file saved in the store.
        const filename = String(a.filename);
        desktop.downloads.push(filename);
        if (filename === "trasig.png") throw "Graph svarade 404 Not Found";
        return page.invoke("save_attachment_bytes", { base64Data: b64(PNG), filename });
      }
      if (cmd === "opener:open_url") {
        desktop.opened.push(`adress ${String(a.url)}`);
        return null;
      }
      return page.invoke(cmd, args);
    },
  };
  setTransport(played);
});
afterAll(() => closeHost(host));
beforeEach(async () => {
  await emptyTables();
  desktop.picked = [];
  desktop.opened = [];
  desktop.titles = [];
  desktop.downloads = [];
  hold = null;
  fakeColorScheme(true);
});
afterEach(cleanup);

const TODAY = "2026-05-13";
const PNG = "som en liten bild";
const b64 = (text: string) => Buffer.from(text).toString("base64");

function Holder({ id, changed }: { id: string; changed: () => void }) {
  const [current, setCurrent] = useState<TaskProjection | null>(null);
  const reload = useCallback(async () => setCurrent(await loadTask(id)), [id]);
  useEffect(() => {
    void reload();
  }, [reload]);
  if (!current) return null;
  return (
    <TaskCard
      task={current}
      todayIso={TODAY}
      onToggle={() => {}}
      onChanged={() => {
        changed();
        void reload();
      }}
      onClose={() => {}}
      onTrash={() => {}}
    />
  );
}

async function openCard(id: string) {
  const changed = vi.fn();
  render(<Holder id={id} changed={changed} />);
  await waitFor(() => expect(document.querySelector(".task-card .notes-host .cm-content")).not.toBeNull());
  return changed;
}

const notesView = () => EditorView.findFromDOM(document.querySelector<HTMLElement>(".task-card .notes-host .cm-editor")!)!;
const errorLine = () => document.querySelector(".task-card .fail")?.textContent ?? null;
const taskAttachments = (taskId: string) =>
  rows<{ id: string; filename: string; mime_type: string | null }>(
    "SELECT id, filename, mime_type FROM attachments WHERE attachable_type = 'task' AND attachable_id = $1 AND deleted_at IS NULL ORDER BY sort_index",
    [taskId],
  );

function paste(files: File[], target: EventTarget = document.body) {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", { value: { files, types: files.length > 0 ? ["Files"] : ["text/plain"] } });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

describe("previews", () => {
  it("only images of at most 4 MiB with a readable file get one; the rows all show", async () => {
    await task("T1");
    const small = await storedFile("liten.png", PNG);
    const big = await storedFile("stor.png", PNG);
    await attachment("A1", ["task", "T1"], { filename: "liten.png", mime_type: "image/png", byte_size: 18, cache_path: small, sort_index: "a1" });
    await attachment("A2", ["task", "T1"], { filename: "stor.png", mime_type: "image/png", byte_size: 5 * 1024 * 1024, cache_path: big, sort_index: "a2" });
    await attachment("A3", ["task", "T1"], { filename: "borta.png", mime_type: "image/png", byte_size: 18, sort_index: "a3" });
    await attachment("A4", ["task", "T1"], { filename: "kvitto.pdf", mime_type: "application/pdf", byte_size: 18, cache_path: small, sort_index: "a4" });
    await attachment("A5", ["task", "T1"], { filename: "skiss.svg", byte_size: 18, cache_path: small, sort_index: "a5" });
    const { items, previews } = await loadCardAttachments("T1");
    expect(items.map((i) => i.id)).toEqual(["A1", "A2", "A3", "A4", "A5"]);
    expect([...previews]).toEqual([
      ["A1", `data:image/png;base64,${b64(PNG)}`],
      ["A5", `data:image/*;base64,${b64(PNG)}`],
    ]);
  });

  it("an image only in the cloud is fetched for its preview when small enough; a failed fetch is simply no preview", async () => {
    await task("T1");
    const cloud = { drive_id: "D", mime_type: "image/png", byte_size: 18 };
    await attachment("A1", ["task", "T1"], { ...cloud, filename: "moln.png", item_id: "I1", sort_index: "a1", cache_state: "not_downloaded" });
    await attachment("A2", ["task", "T1"], { ...cloud, filename: "trasig.png", item_id: "I2", sort_index: "a2", cache_state: "not_downloaded" });
    await attachment("A3", ["task", "T1"], { ...cloud, filename: "jatte.png", item_id: "I3", byte_size: 4 * 1024 * 1024 + 1, sort_index: "a3", cache_state: "not_downloaded" });
    await attachment("A4", ["task", "T1"], { ...cloud, filename: "sist.png", item_id: "I4", sort_index: "a4", cache_state: "not_downloaded" });
    const { items, previews } = await loadCardAttachments("T1");
    expect(desktop.downloads).toEqual(["moln.png", "trasig.png", "sist.png"]);
    expect([...previews.keys()]).toEqual(["A1", "A4"]);
    expect(previews.get("A1")).toBe(`data:image/png;base64,${b64(PNG)}`);
    // Read again after the fetches: the rows show where the files are now.
    expect(items.map((i) => [i.id, i.cache_state])).toEqual([
      ["A1", "synced"],
      ["A2", "not_downloaded"],
      ["A3", "not_downloaded"],
      ["A4", "synced"],
    ]);
  });
});

interface Opened {
  filename: string;
  local?: boolean;
  web_url?: string;
  cloud?: boolean;
}

describe("opening", () => {
  it.each<[string, Opened, string[], string | null]>([
    ["a local file through the checked opener", { filename: "kvitto.pdf", local: true }, ["fil"], null],
    ["a file only in the cloud, fetched first (before its web address)", { filename: "moln.pdf", cloud: true, web_url: "https://contoso.sharepoint.com/moln.pdf" }, ["fil"], null],
    ["a web address without a local copy", { filename: "plan.pdf", web_url: "https://contoso.sharepoint.com/plan.pdf" }, ["adress https://contoso.sharepoint.com/plan.pdf"], null],
    ["neither", { filename: "plan.pdf" }, [], "\u2068plan.pdf\u2069 har inte laddats upp från den andra datorn ännu."],
    [
      "a launcher in the store",
      { filename: "start.desktop", local: true },
      [],
      "Kunde inte öppna \u2068start.desktop\u2069: program, skript och startfiler öppnas inte från Vimra",
    ],
    ["a script in the store", { filename: "Installera.SH", local: true }, [], "Kunde inte öppna \u2068Installera.SH\u2069: program, skript och startfiler öppnas inte från Vimra"],
    ["an address that is not the web", { filename: "x.pdf", web_url: "file:///etc/passwd" }, [], "Kunde inte öppna \u2068x.pdf\u2069: bara webbadresser öppnas: \u2068file:///etc/passwd\u2069"],
  ])("%s", async (_, row, opened, error) => {
    await task("T1");
    const path = row.local ? await storedFile(row.filename, "innehåll") : null;
    const cloud = row.cloud ? { drive_id: "D", item_id: "I", cache_state: "not_downloaded" } : {};
    await attachment("A1", ["task", "T1"], { filename: row.filename, byte_size: 8, cache_path: path, web_url: row.web_url ?? null, ...cloud });
    await openCard("T1");
    const open = (await screen.findByText(row.filename)).closest("button")!;
    act(() => fireEvent.click(open));
    if (error) await waitFor(() => expect(errorLine()).toBe(error));
    else await waitFor(() => expect(desktop.opened).toHaveLength(1));
    expect(desktop.opened.map((line) => (line.startsWith("fil ") ? "fil" : line))).toEqual(opened);
    if (path && opened.length > 0) expect(desktop.opened[0]).toBe(`fil ${path}`);
    if (row.cloud) {
      expect(desktop.downloads).toEqual([row.filename]);
      // Loaded again after the fetch: the row says the file is here now.
      await waitFor(async () => expect((await rows<{ cache_state: string }>("SELECT cache_state FROM attachments"))[0]!.cache_state).toBe("synced"));
      await waitFor(() => expect(document.querySelector(".task-card .bilaga-storlek")?.textContent).toBe("8 B"));
    }
  });
});

describe("removing and inserting", () => {
  it("removing an image takes its reference out of the notes the card shows", async () => {
    await task("T1", { notes: "Före\n![liten](vimra-attachment:A1)\nEfter" });
    const path = await storedFile("liten.png", PNG);
    await attachment("A1", ["task", "T1"], { filename: "liten.png", mime_type: "image/png", byte_size: 18, cache_path: path });
    const changed = await openCard("T1");
    const removeButton = await screen.findByRole("button", { name: "Ta bort bilagan" });
    act(() => fireEvent.click(removeButton));
    await waitFor(() => expect(notesView().state.doc.toString()).toBe("Före\nEfter"));
    expect(await taskAttachments("T1")).toEqual([]);
    expect((await rows<{ notes: string }>("SELECT notes FROM tasks"))[0]!.notes).toBe("Före\nEfter");
    expect(changed).toHaveBeenCalled();
  });

  it("a removed file does not come back when an earlier reading of the list ends after the removal's", async () => {
    await task("T1");
    const image = await storedFile("liten.png", PNG);
    const pdf = await storedFile("kvitto.pdf", "kvitto");
    await attachment("A1", ["task", "T1"], { filename: "liten.png", mime_type: "image/png", byte_size: 18, cache_path: image, sort_index: "a1" });
    await attachment("A2", ["task", "T1"], { filename: "kvitto.pdf", mime_type: "application/pdf", byte_size: 6, cache_path: pdf, sort_index: "a2" });
    await openCard("T1");
    await screen.findByText("kvitto.pdf");
    // The list read after a drop waits on its first preview.
    let release!: () => void;
    let reached!: () => void;
    const held = new Promise<void>((resolve) => (reached = resolve));
    hold = { cmd: "read_attachment_base64", gate: new Promise<void>((resolve) => (release = resolve)), reached };
    const card = document.querySelector(".task-card")!;
    fireEvent.drop(card, { dataTransfer: { types: ["Files"], files: [new File(["data"], "plan.pdf", { type: "application/pdf" })] } });
    await held;
    const names = () => [...document.querySelectorAll(".task-card .bilaga-namn")].map((n) => n.textContent);
    const removeButtons = screen.getAllByRole("button", { name: "Ta bort bilagan" });
    act(() => fireEvent.click(removeButtons[1]!));
    await waitFor(() => expect(names()).toEqual(["liten.png", "plan.pdf"]));
    await act(async () => {
      release();
      await new Promise((resolve) => setTimeout(resolve, 200));
    });
    expect(names()).toEqual(["liten.png", "plan.pdf"]);
  });

  it("inserting puts the image's block at the end of notes that never had the focus", async () => {
    await task("T1", { notes: "Text" });
    const path = await storedFile("liten.png", PNG);
    await attachment("A1", ["task", "T1"], { filename: "liten.png", mime_type: "image/png", byte_size: 18, cache_path: path });
    await openCard("T1");
    const insertButton = await screen.findByRole("button", { name: "Infoga i anteckningen" });
    act(() => fireEvent.click(insertButton));
    expect(notesView().state.doc.toString()).toContain("![liten.png](vimra-attachment:A1)");
    expect(notesView().state.doc.toString().startsWith("Text")).toBe(true);
  });
});

describe("taking files in", () => {
  it("the attach button: the picker titled Bifoga fil, every chosen file attached; nothing chosen does nothing", async () => {
    await task("T1");
    await openCard("T1");
    const button = screen.getByRole("button", { name: "Bifoga fil" });
    act(() => fireEvent.click(button));
    await waitFor(() => expect(desktop.titles).toEqual(["Bifoga fil"]));
    expect(await taskAttachments("T1")).toEqual([]);

    const dir = mkdtempSync(join(tmpdir(), "kort-"));
    writeFileSync(join(dir, "a.txt"), "a");
    writeFileSync(join(dir, "b.pdf"), "b");
    desktop.picked = [join(dir, "a.txt"), join(dir, "b.pdf")];
    act(() => fireEvent.click(button));
    await waitFor(async () => expect((await taskAttachments("T1")).map((a) => a.filename)).toEqual(["a.txt", "b.pdf"]));
    await screen.findByText("b.pdf");
  });

  it("a pasted unnamed image while the notes have the focus is attached and shown at the cursor as bild", async () => {
    await task("T1", { notes: "Början" });
    await openCard("T1");
    act(() => {
      notesView().focus();
      notesView().dispatch({ selection: { anchor: 0 } });
    });
    const event = paste([new File([PNG], "", { type: "image/png" })], notesView().contentDOM);
    expect(event.defaultPrevented).toBe(true);
    await waitFor(async () => expect(await taskAttachments("T1")).toHaveLength(1));
    const [row] = await taskAttachments("T1");
    expect(row).toMatchObject({ filename: "urklipp.png", mime_type: "image/png" });
    await waitFor(() => expect(notesView().state.doc.toString()).toContain(`![bild](vimra-attachment:${row!.id})`));
    expect(notesView().state.doc.toString().indexOf("![bild]")).toBeLessThan(notesView().state.doc.toString().indexOf("Början"));
  });

  it("a pasted file elsewhere is attached without touching the notes; plain text is ordinary pasting", async () => {
    await task("T1", { notes: "Början" });
    await openCard("T1");
    const text = paste([]);
    expect(text.defaultPrevented).toBe(false);
    paste([new File(["x"], "lista.txt", { type: "text/plain" })]);
    await waitFor(async () => expect((await taskAttachments("T1")).map((a) => a.filename)).toEqual(["lista.txt"]));
    expect(notesView().state.doc.toString()).toBe("Början");
  });

  it("a paste while the comment field has the focus goes to the comment, not the task", async () => {
    await task("T1");
    await openCard("T1");
    act(() => fireEvent.click(screen.getByRole("button", { name: /^Kommentarer/ })));
    const field = await screen.findByPlaceholderText("Skriv en kommentar");
    act(() => (field as HTMLElement).focus());
    paste([new File([PNG], "", { type: "image/png" })], field);
    await waitFor(() => expect(document.querySelector(".comment-pending-name")?.textContent).toBe("urklipp.png"));
    expect(await taskAttachments("T1")).toEqual([]);
  });

  it("a dropped file is attached and the drop goes no further; a drag without files passes", async () => {
    await task("T1");
    await openCard("T1");
    const outer = vi.fn();
    document.body.addEventListener("drop", outer);
    const card = document.querySelector(".task-card")!;
    const withFiles = { types: ["Files"], files: [new File(["data"], "plan.pdf", { type: "application/pdf" })] };
    const over = fireEvent.dragOver(card, { dataTransfer: withFiles });
    expect(over).toBe(false); // default prevented: the card takes it
    expect(fireEvent.dragOver(card, { dataTransfer: { types: ["text/plain"], files: [] } })).toBe(true);
    fireEvent.drop(card, { dataTransfer: withFiles });
    await waitFor(async () => expect((await taskAttachments("T1")).map((a) => a.filename)).toEqual(["plan.pdf"]));
    expect(outer).not.toHaveBeenCalled();
    document.body.removeEventListener("drop", outer);
  });
});

describe("the image block", () => {
  it.each([
    ["bild", "![bild](vimra-attachment:A1)"],
    ["skärmbild 1.png", "![skärmbild 1.png](vimra-attachment:A1)"],
    ["x](vimra-attachment:B2)", "![x(vimra-attachment:B2)](vimra-attachment:A1)"],
    ["rad\nett [två]\\", "![rad ett två](vimra-attachment:A1)"],
  ])("%j gives %j, which the removal finds again", (name, block) => {
    expect(imageBlock(name, "A1")).toBe(block);
    expect(removeImageRefs(`före\n${block}\nefter`, "A1")).toBe("före\nefter");
  });
});
