// @vitest-environment happy-dom
// The comment thread against the real store through the bridge host: when it
// opens, drafts per task, sending and its keys, one's own comments against
// others', editing and deleting, and the files of a comment. The file picker,
// the system opener and the download from the cloud are the only parts played
// by the test.

import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createRef } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type Transport } from "../../bridge";
import type { BridgeHost } from "../../bridge/host";
import { setSetting } from "../../store/settings";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HERE, THERE, attachment, closeHost, comment, emptyTables, rows, sql, startPageHost, storedFile, task } from "../../test/testRows";
import { type CommentThreadHandle, CommentThread } from "./CommentThread";
import { commentDraftKey } from "../../store/comments";
import { loadTask } from "../../store/views";
import { applyRemoteChanges } from "../../sync/apply";

/** The stamp of the task's comments as the task list reads it. */
const stampOf = async (taskId: string) => (await loadTask(taskId))?.comment_stamp ?? null;

const OWN = "0b1c2d3e-aaaa-bbbb-cccc-000000000001";
const OTHER = "0b1c2d3e-aaaa-bbbb-cccc-000000000002";
const TODAY = "2026-05-01";

let host: BridgeHost;
/** While set, copying a picked file into the store waits for it. */
const held: { gate: Promise<void> | null; reached: boolean } = { gate: null, reached: false };
/** What the desktop was asked to do, and the paths the file picker hands back next. */
const desktop = { picked: [] as string[], opened: [] as string[], pickerTitles: [] as string[], downloads: [] as string[] };

beforeAll(async () => {
  host = await startPageHost();
  const page = host.transport("main");
  const played: Transport = {
    ...page,
    invoke: async (cmd, args) => {
      if (cmd === "dialog:open") {
        desktop.pickerTitles.push(String((args as { title?: string }).title));
        return desktop.picked.length > 0 ? desktop.picked : null;
      }
      if (cmd === "opener:open_path") {
        desktop.opened.push(String((args as { path: string }).path));
        return null;
      }
      if (cmd === "save_attachment_path" && held.gate) {
        // A large file being copied into the store: the copy waits until the test lets it go.
        held.reached = true;
        await held.gate;
      }
      if (cmd === "graph_download") {
        // The download from the cloud, played: the bytes land in the real attachment store.
        const { itemId, filename } = args as { itemId: string; filename: string };
        desktop.downloads.push(itemId);
        return page.invoke("save_attachment_bytes", { base64Data: Buffer.from(`bild ${itemId}`).toString("base64"), filename });
      }
      if (cmd === "opener:open_url") {
        desktop.opened.push(String((args as { url: string }).url));
        return null;
      }
      return page.invoke(cmd, args);
    },
  };
  setTransport(played);
  return () => closeHost(host);
});

beforeEach(async () => {
  await emptyTables();
  await sql("DELETE FROM settings WHERE key LIKE 'utkast.%' OR key LIKE 'konto.%'");
  await setSetting("sync.device_id", HERE);
  await setSetting("konto.oid", OWN);
  await setSetting("konto.namn", "Anna Berg");
  await task("t1");
  await task("t2");
  desktop.picked = [];
  desktop.opened = [];
  desktop.pickerTitles = [];
  desktop.downloads = [];
});

afterEach(() => cleanup());

function show(taskId = "t1", stamp?: string | null) {
  const ref = createRef<CommentThreadHandle>();
  const onChanged = vi.fn();
  const cardKeys = vi.fn();
  const view = render(
    <div onKeyDown={(e) => cardKeys(e.key)}>
      <CommentThread ref={ref} taskId={taskId} todayIso={TODAY} stamp={stamp} onChanged={onChanged} />
    </div>,
  );
  /** The card shown for `next`, with the list's stamp of its comments. */
  const rerender = (next: string, nextStamp?: string | null) =>
    view.rerender(
      <div onKeyDown={(e) => cardKeys(e.key)}>
        <CommentThread ref={ref} taskId={next} todayIso={TODAY} stamp={nextStamp} onChanged={onChanged} />
      </div>,
    );
  return { ref, onChanged, cardKeys, rerender, user: userEvent.setup() };
}

const box = () => screen.getByRole("textbox", { name: "Skriv en kommentar" });
const header = () => screen.getByRole("button", { name: /Kommentarer/ });
const bodies = async () => (await rows<{ body: string }>("SELECT body FROM comments ORDER BY written_at, id")).map((r) => r.body);

describe("opening", () => {
  it("a task with comments opens its thread and counts them; one without comments or draft starts closed", async () => {
    await comment("c1", "t1", { body: "Första", author_oid: OWN, author_name: "Anna Berg" });
    const { rerender } = show("t1");
    await screen.findByText("Första");
    expect(header().getAttribute("aria-expanded")).toBe("true");
    expect(header().textContent).toContain("1");
    rerender("t2");
    await waitFor(() => expect(screen.queryByText("Första")).toBeNull());
    expect(header().getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("another stamp from the list reads the comments again and keeps what is being written", async () => {
    await comment("c1", "t1", { body: "Första", author_oid: OWN, author_name: "Anna Berg" });
    const { rerender, user } = show("t1", await stampOf("t1"));
    await screen.findByText("Första");
    await user.type(box(), "Halv");
    // A sync brings a colleague's comment; the list is read again.
    await comment("c2", "t1", { body: "Från Planner", author_oid: "oid-2", author_name: "Bo Ek" });
    rerender("t1", await stampOf("t1"));
    await screen.findByText("Från Planner");
    expect(screen.getByText("Första")).toBeTruthy();
    expect((box() as HTMLTextAreaElement).value).toBe("Halv");
  });

  it("a comment edited on another device shows once the list brings its stamp, the count unchanged", async () => {
    await comment("c1", "t1", { body: "Första", author_oid: OTHER, author_name: "Bo Ek" });
    await comment("c2", "t1", { body: "Andra", author_oid: OWN, author_name: "Anna Berg", updated_at: "2026-05-01T09:00:00Z" });
    const before = await stampOf("t1");
    const { rerender } = show("t1", before);
    await screen.findByText("Första");
    // The edit lands through the sync, stamped earlier than the other comment's last write.
    const edit = (field: string, value: string, version: number) => ({
      entity_type: "comment",
      entity_id: "c1",
      field,
      value,
      occurred_at: "2026-05-01T08:30:00Z",
      device_id: THERE,
      version,
    });
    await applyRemoteChanges([edit("body", "Första, rättad", 1), edit("edited_at", "2026-05-01T08:30:00Z", 2)], false);
    expect((await loadTask("t1"))?.comment_count).toBe(2);
    const after = await stampOf("t1");
    expect(after).not.toBe(before);
    rerender("t1", after);
    await screen.findByText("Första, rättad");
    expect(screen.getByText("Andra")).toBeTruthy();
  });

  it("a stored draft opens the thread with its text in the box", async () => {
    await setSetting(commentDraftKey("t1"), "Halvfärdig");
    show("t1");
    await waitFor(() => expect((box() as HTMLTextAreaElement).value).toBe("Halvfärdig"));
  });

  it("a click on the header opens the thread with the focus in the box, and closes it again", async () => {
    const { user } = show("t1");
    await user.click(header());
    await waitFor(() => expect(document.activeElement).toBe(box()));
    await user.click(header());
    expect(screen.queryByRole("textbox")).toBeNull();
  });
});

describe("drafts", () => {
  it("typing and moving to another task at once stores the draft for the first task", async () => {
    const { user, rerender } = show("t1");
    await user.click(header());
    await user.type(box(), "Hinner inte");
    rerender("t2");
    await waitFor(async () =>
      expect(await rows("SELECT key, value FROM settings WHERE key LIKE 'utkast.%'")).toEqual([
        { key: commentDraftKey("t1"), value: "Hinner inte" },
      ]),
    );
  });

  it("a pause in typing stores the draft; a draft of spaces leaves no row", async () => {
    const { user } = show("t1");
    await user.click(header());
    await user.type(box(), "Utkast");
    await waitFor(async () => expect(await rows("SELECT value FROM settings WHERE key = $1", [commentDraftKey("t1")])).toEqual([{ value: "Utkast" }]), {
      timeout: 10_000,
    });
    await user.clear(box());
    await user.type(box(), "   ");
    await waitFor(async () => expect(await rows("SELECT value FROM settings WHERE key = $1", [commentDraftKey("t1")])).toEqual([]), {
      timeout: 10_000,
    });
  });
});

describe("sending", () => {
  it("Ctrl+Enter sends the trimmed text, empties the box, drops the draft and keeps the key from the card", async () => {
    const { user, onChanged, cardKeys } = show("t1");
    await user.click(header());
    await user.type(box(), "  Hej då  ");
    await user.keyboard("{Control>}{Enter}{/Control}");
    await screen.findByText("Hej då");
    expect(await bodies()).toEqual(["Hej då"]);
    expect((box() as HTMLTextAreaElement).value).toBe("");
    await waitFor(() => expect(onChanged).toHaveBeenCalledTimes(1));
    expect(cardKeys).not.toHaveBeenCalledWith("Enter");
    expect(await rows("SELECT key FROM settings WHERE key LIKE 'utkast.%'")).toEqual([]);
  });

  it("Kommentera is disabled for blank text, and Avbryt empties the box and the stored draft", async () => {
    await setSetting(commentDraftKey("t1"), "Bort med det");
    const { user } = show("t1");
    await waitFor(() => expect((box() as HTMLTextAreaElement).value).toBe("Bort med det"));
    await user.click(screen.getByRole("button", { name: "Avbryt" }));
    expect((box() as HTMLTextAreaElement).value).toBe("");
    expect((screen.getByRole("button", { name: "Kommentera" }) as HTMLButtonElement).disabled).toBe(true);
    await user.type(box(), "  ");
    expect((screen.getByRole("button", { name: "Kommentera" }) as HTMLButtonElement).disabled).toBe(true);
    await waitFor(async () => expect(await rows("SELECT key FROM settings WHERE key LIKE 'utkast.%'")).toEqual([]));
    expect(await bodies()).toEqual([]);
  });

  it("what is written and added while a comment goes out stays for the next one", async () => {
    const dir = mkdtempSync(join(tmpdir(), "vimra-kommentar-"));
    let release = () => {};
    held.gate = new Promise<void>((resolve) => (release = resolve));
    held.reached = false;
    try {
      writeFileSync(join(dir, "stor.pdf"), "PDF");
      desktop.picked = [join(dir, "stor.pdf")];
      const { user, ref } = show("t1");
      await user.click(header());
      await user.click(screen.getByRole("button", { name: "Bifoga fil till kommentaren" }));
      await screen.findByText("stor.pdf");
      await user.type(box(), "Här är avtalet");
      await user.click(screen.getByRole("button", { name: "Kommentera" }));
      await waitFor(() => expect(held.reached).toBe(true));
      // While the file is copied, the next comment is begun: new text, a pasted file.
      await user.clear(box());
      await user.type(box(), "Och en sak till");
      act(() => ref.current!.taEmotFil(new File(["B"], "bild.png", { type: "image/png" })));
      release();
      await screen.findByText("Här är avtalet");
      expect(await bodies()).toEqual(["Här är avtalet"]);
      const files = await rows<{ filename: string }>("SELECT filename FROM attachments WHERE attachable_type = 'comment' AND deleted_at IS NULL");
      expect(files.map((a) => a.filename)).toEqual(["stor.pdf"]);
      expect((box() as HTMLTextAreaElement).value).toBe("Och en sak till");
      const pending = document.querySelector(".comment-pending") as HTMLElement;
      expect(within(pending).getByText("bild.png")).toBeTruthy();
      expect(within(pending).queryByText("stor.pdf")).toBeNull();
      await waitFor(async () => expect(await rows("SELECT value FROM settings WHERE key = $1", [commentDraftKey("t1")])).toEqual([{ value: "Och en sak till" }]), {
        timeout: 4000,
      });
    } finally {
      held.gate = null;
      release();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("hasFocus tells whether the comment box has the focus", async () => {
    const { user, ref } = show("t1");
    await user.click(header());
    await waitFor(() => expect(ref.current!.hasFocus()).toBe(true));
    act(() => box().blur());
    expect(ref.current!.hasFocus()).toBe(false);
  });
});

describe("own comments and others'", () => {
  beforeEach(async () => {
    await comment("own", "t1", { body: "Min", author_oid: OWN, author_name: "Anna Berg", written_at: "2026-05-01T08:00:00Z" });
    await comment("other", "t1", { body: "Din", author_oid: OTHER, author_name: "Bo Ek", written_at: "2026-05-01T09:00:00Z" });
    await comment("anon", "t1", { body: "Okänd", written_at: "2026-05-01T10:00:00Z", edited_at: "2026-05-01T11:00:00Z" });
  });

  const item = (text: string) => screen.getByText(text).closest("li") as HTMLElement;

  it("only one's own comment has the edit and delete actions; a writer without name shows so, with ? for an avatar", async () => {
    show("t1");
    await screen.findByText("Min");
    expect(within(item("Min")).getByRole("button", { name: "Ändra kommentaren" })).toBeTruthy();
    expect(within(item("Min")).getByRole("button", { name: "Ta bort kommentaren" })).toBeTruthy();
    for (const text of ["Din", "Okänd"]) {
      expect(within(item(text)).queryByRole("button", { name: "Ändra kommentaren" })).toBeNull();
      expect(within(item(text)).queryByRole("button", { name: "Ta bort kommentaren" })).toBeNull();
    }
    expect(within(item("Okänd")).getByText("Okänd avsändare")).toBeTruthy();
    expect(within(item("Okänd")).getByText("?")).toBeTruthy();
    expect(item("Okänd").textContent).toContain(" · ändrad");
    expect(item("Min").textContent).not.toContain("ändrad");
  });

  it("a text holding markup is shown as the characters it is", async () => {
    await comment("html", "t1", { body: '<img src=x onerror="alert(1)"><b>fet</b>', written_at: "2026-05-01T12:00:00Z" });
    show("t1");
    await screen.findByText('<img src=x onerror="alert(1)"><b>fet</b>');
    expect(document.querySelector(".comment-body img, .comment-body b")).toBeNull();
  });

  it("an edit saved with Ctrl+Enter changes the text and shows it as changed; Escape stays from the card", async () => {
    const { user, cardKeys } = show("t1");
    await screen.findByText("Min");
    await user.click(within(item("Min")).getByRole("button", { name: "Ändra kommentaren" }));
    const edit = screen.getByRole("textbox", { name: "Ändra kommentaren" }) as HTMLTextAreaElement;
    await waitFor(() => expect(document.activeElement).toBe(edit));
    expect(edit.selectionStart).toBe("Min".length);
    await user.type(edit, " text");
    await user.keyboard("{Escape}");
    expect(cardKeys).not.toHaveBeenCalledWith("Escape");
    expect(screen.queryByRole("textbox", { name: "Ändra kommentaren" })).toBeNull();
    expect(await bodies()).toEqual(["Min", "Din", "Okänd"]);

    await user.click(within(item("Min")).getByRole("button", { name: "Ändra kommentaren" }));
    await user.type(screen.getByRole("textbox", { name: "Ändra kommentaren" }), " nu");
    await user.keyboard("{Control>}{Enter}{/Control}");
    await screen.findByText("Min nu");
    expect(item("Min nu").textContent).toContain(" · ändrad");
    expect(cardKeys).not.toHaveBeenCalledWith("Enter");
  });

  it("saving an unchanged text sets no edit time", async () => {
    const { user } = show("t1");
    await screen.findByText("Min");
    await user.click(within(item("Min")).getByRole("button", { name: "Ändra kommentaren" }));
    await user.type(screen.getByRole("textbox", { name: "Ändra kommentaren" }), "  ");
    await user.click(screen.getByRole("button", { name: "Spara" }));
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Ändra kommentaren" })).toBeNull());
    expect(await rows("SELECT edited_at FROM comments WHERE id = 'own'")).toEqual([{ edited_at: null }]);
  });

  it("deleting removes the comment at once and reports the count", async () => {
    const { user, onChanged } = show("t1");
    await screen.findByText("Min");
    await user.click(within(item("Min")).getByRole("button", { name: "Ta bort kommentaren" }));
    await waitFor(() => expect(screen.queryByText("Min")).toBeNull());
    await waitFor(() => expect(onChanged).toHaveBeenCalledTimes(1));
    expect((await rows<{ deleted_at: string | null }>("SELECT deleted_at FROM comments WHERE id = 'own'"))[0]!.deleted_at).not.toBeNull();
  });
});

describe("files", () => {
  const attachments = () =>
    rows<{ attachable_id: string; filename: string; deleted_at: string | null }>(
      "SELECT attachable_id, filename, deleted_at FROM attachments WHERE attachable_type = 'comment' ORDER BY sort_index, id",
    );

  it("a handed file with no name joins as urklipp.png and opens the thread; sent without text it makes an empty comment", async () => {
    const { ref, user, onChanged } = show("t1");
    await waitFor(() => expect(ref.current).not.toBeNull());
    act(() => ref.current!.taEmotFil(new File(["png-bytes"], "", { type: "image/png" })));
    await screen.findByText("urklipp.png");
    expect(header().getAttribute("aria-expanded")).toBe("true");
    await user.click(screen.getByRole("button", { name: "Kommentera" }));
    await waitFor(() => expect(onChanged).toHaveBeenCalledTimes(1));
    const [made] = await rows<{ id: string; body: string }>("SELECT id, body FROM comments");
    expect(made!.body).toBe("");
    expect(await attachments()).toEqual([{ attachable_id: made!.id, filename: "urklipp.png", deleted_at: null }]);
    expect(screen.queryByRole("button", { name: "Ta bort filen ur kommentaren" })).toBeNull();
  });

  it("picked paths join under the name after the last slash, can be taken off, and are attached in order", async () => {
    const dir = mkdtempSync(join(tmpdir(), "vimra-kommentar-"));
    try {
      writeFileSync(join(dir, "a.txt"), "A");
      writeFileSync(join(dir, "b.txt"), "B");
      writeFileSync(join(dir, "c.txt"), "C");
      desktop.picked = [join(dir, "a.txt"), join(dir, "b.txt"), join(dir, "c.txt")];
      const { user } = show("t1");
      await user.click(header());
      await user.click(screen.getByRole("button", { name: "Bifoga fil till kommentaren" }));
      await screen.findByText("c.txt");
      expect(desktop.pickerTitles).toEqual(["Bifoga fil"]);
      const pendingB = screen.getByText("b.txt").closest("li") as HTMLElement;
      await user.click(within(pendingB).getByRole("button", { name: "Ta bort filen ur kommentaren" }));
      await user.type(box(), "Två filer");
      await user.keyboard("{Control>}{Enter}{/Control}");
      await screen.findByText("Två filer");
      expect((await attachments()).map((a) => a.filename)).toEqual(["a.txt", "c.txt"]);
      // The files show under the comment.
      const sent = screen.getByText("Två filer").closest("li") as HTMLElement;
      expect(await within(sent).findByText("a.txt")).toBeTruthy();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("a dropped file joins the comment being written and the drop stays from the card", async () => {
    const cardDrop = vi.fn();
    render(
      <div onDrop={cardDrop}>
        <CommentThread taskId="t1" todayIso={TODAY} />
      </div>,
    );
    fireEvent.click(screen.getByRole("button", { name: /Kommentarer/ }));
    const area = box().closest(".comment-write") as HTMLElement;
    const file = new File(["x"], "släppt.txt", { type: "text/plain" });
    fireEvent.drop(area, { dataTransfer: { types: ["Files"], files: [file] } });
    await screen.findByText("släppt.txt");
    expect(cardDrop).not.toHaveBeenCalled();
  });

  it("another writer's comment keeps the remove button of its files; deleting one's own comment removes its files", async () => {
    await comment("own", "t1", { body: "Min", author_oid: OWN, author_name: "Anna Berg" });
    await comment("other", "t1", { body: "Din", author_oid: OTHER, author_name: "Bo Ek", written_at: "2026-05-01T09:00:00Z" });
    await attachment("fa", ["comment", "own"], { filename: "min.txt" });
    await attachment("fb", ["comment", "other"], { filename: "din.txt" });
    const { user } = show("t1");
    await screen.findByText("din.txt");
    const theirs = screen.getByText("Din").closest("li") as HTMLElement;
    await user.click(within(theirs).getByRole("button", { name: "Ta bort bilagan" }));
    await waitFor(() => expect(screen.queryByText("din.txt")).toBeNull());
    const mine = screen.getByText("Min").closest("li") as HTMLElement;
    await user.click(within(mine).getByRole("button", { name: "Ta bort kommentaren" }));
    await waitFor(() => expect(screen.queryByText("Min")).toBeNull());
    expect((await attachments()).every((a) => a.deleted_at !== null)).toBe(true);
  });

  it.each<[string, { cache_path?: string; web_url?: string }, string | null, string | null]>([
    ["a file in the store opens with its program", { cache_path: "STORED" }, "STORED", null],
    ["a file only on the web opens its address", { web_url: "https://contoso.sharepoint.com/f.txt" }, "https://contoso.sharepoint.com/f.txt", null],
    ["a file not yet uploaded from the other computer says so", {}, null, "\u2068f.txt\u2069 har inte laddats upp från den andra datorn ännu."],
  ])("opening: %s", async (_, extra, opened, error) => {
    const stored = extra.cache_path ? await storedFile("f.txt", "innehåll") : undefined;
    await comment("c", "t1", { body: "Med fil", author_oid: OTHER });
    await attachment("f", ["comment", "c"], {
      filename: "f.txt",
      cache_state: extra.cache_path ? "synced" : "not_downloaded",
      ...(stored ? { cache_path: stored } : {}),
      ...(extra.web_url ? { web_url: extra.web_url } : {}),
    });
    const { user } = show("t1");
    await user.click(await screen.findByText("f.txt"));
    if (opened !== null) await waitFor(() => expect(desktop.opened).toEqual([opened === "STORED" ? stored : opened]));
    if (error !== null) expect((await screen.findByRole("alert")).textContent).toBe(error);
    else expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a file that cannot be attached shows the error; the box and the pending files stay, the comment made stays", async () => {
    desktop.picked = ["/finns/inte/borta.txt"];
    const { user } = show("t1");
    await user.click(header());
    await user.click(screen.getByRole("button", { name: "Bifoga fil till kommentaren" }));
    await screen.findByText("borta.txt");
    await user.type(box(), "Med saknad fil");
    await user.click(screen.getByRole("button", { name: "Kommentera" }));
    const error = await screen.findByRole("alert");
    expect(error.textContent).not.toBe("");
    expect((box() as HTMLTextAreaElement).value).toBe("Med saknad fil");
    expect(screen.getByText("borta.txt")).toBeTruthy();
    expect(await bodies()).toEqual(["Med saknad fil"]);
    expect(await attachments()).toEqual([]);

    // Sent again without the missing file and with the text changed: the
    // comment made the first time is finished, not made a second time.
    await user.click(within(screen.getByText("borta.txt").closest("li") as HTMLElement).getByRole("button", { name: "Ta bort filen ur kommentaren" }));
    await user.type(box(), " nu");
    await user.click(screen.getByRole("button", { name: "Kommentera" }));
    await screen.findByText("Med saknad fil nu");
    expect(await bodies()).toEqual(["Med saknad fil nu"]);
    expect((box() as HTMLTextAreaElement).value).toBe("");
  });

  it("an image of at most 4 MiB that lies only in the cloud is fetched for its preview; a larger one keeps its icon", async () => {
    await comment("c", "t1", { body: "Bilder", author_oid: OTHER });
    const cloud = { mime_type: "image/png", cache_state: "not_downloaded", storage: "sharepoint", drive_id: "b!grupp" };
    await attachment("liten", ["comment", "c"], { ...cloud, filename: "liten.png", item_id: "ITEM-LITEN", byte_size: 4 * 1024 * 1024, sort_index: "a0" });
    await attachment("stor", ["comment", "c"], { ...cloud, filename: "stor.png", item_id: "ITEM-STOR", byte_size: 4 * 1024 * 1024 + 1, sort_index: "a1" });
    show("t1");
    await screen.findByText("stor.png");
    await waitFor(() => expect(document.querySelectorAll("img.bilaga-miniatyr")).toHaveLength(1));
    const image = document.querySelector("img.bilaga-miniatyr") as HTMLImageElement;
    expect(image.closest("li")!.textContent).toContain("liten.png");
    expect(image.getAttribute("src")).toBe(`data:image/png;base64,${Buffer.from("bild ITEM-LITEN").toString("base64")}`);
    expect(desktop.downloads).toEqual(["ITEM-LITEN"]);
    expect(await rows("SELECT id, cache_state FROM attachments ORDER BY id")).toEqual([
      { id: "liten", cache_state: "synced" },
      { id: "stor", cache_state: "not_downloaded" },
    ]);
  });

  it("an image in the store shows its preview as a data address of its type", async () => {
    const path = await storedFile("bild.png", "PNGDATA");
    await comment("c", "t1", { body: "Bild", author_oid: OTHER });
    await attachment("img", ["comment", "c"], { filename: "bild.png", mime_type: "image/png", cache_path: path, cache_state: "synced" });
    show("t1");
    await screen.findByText("bild.png");
    const image = await waitFor(() => {
      const found = document.querySelector("img.bilaga-miniatyr");
      expect(found).not.toBeNull();
      return found as HTMLImageElement;
    });
    expect(image.getAttribute("src")).toBe(`data:image/png;base64,${Buffer.from("PNGDATA").toString("base64")}`);
  });
});
