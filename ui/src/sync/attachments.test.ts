// Attachment records against the real native side: the bridge host with its
// database service and attachment store, a real vimra.db and real files.

import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { invoke, setTransport } from "../bridge";
import type { BridgeHost } from "../bridge/host";
import { purgeTask, purgeUnreferencedFiles } from "../store/purge";
import {
  attachment,
  closeHost,
  comment,
  createdClock,
  emptyTables,
  heading,
  openHost,
  project,
  rows,
  storedFile,
  task,
} from "../test/testRows";
import {
  attachFileData,
  attachFilePath,
  attachFromUrl,
  attachmentStateSuffix,
  dropPlannerAttachment,
  fetchAttachment,
  formatFileSize,
  insertPlannerAttachment,
  plannerLinkId,
  isImageAttachment,
  listAttachments,
  listCommentAttachments,
  listTaskAttachmentLinks,
  removeAttachment,
  removeImageRefs,
} from "./attachments";

let host: BridgeHost;

beforeAll(async () => {
  host = await openHost();
});
afterAll(async () => {
  await closeHost(host);
});
beforeEach(emptyTables);

/** The queue as "entity:id field=value" lines. */
async function queue(): Promise<string[]> {
  const queuedRows = await rows<{ entity_type: string; entity_id: string; field: string; value: string | null }>(
    "SELECT entity_type, entity_id, field, value FROM change_queue ORDER BY seq",
  );
  return queuedRows.map((r) => `${r.entity_type}:${r.entity_id} ${r.field}=${r.value}`);
}

const file = (content: string | Uint8Array, name?: string, type?: string) => {
  const blob = new Blob([content as BlobPart], type ? { type } : {});
  return Object.assign(blob, { name });
};

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x62, 0x69, 0x6c, 0x64]);

async function row(id: string) {
  return (await rows<Record<string, string | number | null>>("SELECT * FROM attachments WHERE id = $1", [id]))[0]!;
}

describe("attaching", () => {
  it("a pasted image without a name is stored as urklipp.png, with the stored type", async () => {
    await task("T");
    const id = await attachFileData("task", "T", file(PNG));
    const made = await row(id);
    expect(made).toMatchObject({
      attachable_type: "task",
      attachable_id: "T",
      filename: "urklipp.png",
      byte_size: 12,
      cache_state: "pending_upload",
      origin: "local",
      sort_index: "a0",
      deleted_at: null,
    });
    expect(made.mime_type).toBe("image/png");
    expect(made.sha256).toMatch(/^[0-9a-f]{64}$/);
    expect(new Uint8Array(readFileSync(made.cache_path as string))).toEqual(PNG);
  });

  it("a dropped file keeps its own name and type, and is logged without its local fields", async () => {
    await project("P");
    const id = await attachFileData("project", "P", file("hej", "anteckning.md", "text/markdown"));
    expect(await row(id)).toMatchObject({ filename: "anteckning.md", mime_type: "text/markdown", byte_size: 3 });
    const sha = (await row(id)).sha256;
    expect(await queue()).toEqual([
      `attachment:${id} created=1`,
      `attachment:${id} attachable_type=project`,
      `attachment:${id} attachable_id=P`,
      `attachment:${id} filename=anteckning.md`,
      `attachment:${id} mime_type=text/markdown`,
      `attachment:${id} byte_size=3`,
      `attachment:${id} sha256=${sha}`,
      `attachment:${id} sort_index=a0`,
    ]);
  });

  it("on a Planner task whose creation was never logged, the task's created record comes first", async () => {
    await task("PT", { planner_task_id: "plan-uppg-1", notes: "från Planner" });
    const id = await attachFileData("task", "PT", file("x", "a.txt"));
    const lines = await queue();
    expect(lines[0]).toBe("task:PT created=1");
    expect(lines).not.toContain("task:PT notes=från Planner");
    expect(lines.indexOf(`attachment:${id} created=1`)).toBeGreaterThan(0);
  });

  it("a task whose creation came from elsewhere gets no second created record", async () => {
    await task("PT", { planner_task_id: "plan-uppg-1" });
    await createdClock("task", "PT", "enhet-dar");
    await attachFileData("task", "PT", file("x", "a.txt"));
    expect((await queue()).filter((l) => l.startsWith("task:"))).toEqual([]);
  });

  it("a second file sorts after the first; a removed one no longer counts", async () => {
    await task("T");
    const first = await attachFileData("task", "T", file("1", "ett.txt"));
    const second = await attachFileData("task", "T", file("2", "två.txt"));
    expect(String((await row(second)).sort_index) > String((await row(first)).sort_index)).toBe(true);
    await removeAttachment(second);
    const third = await attachFileData("task", "T", file("3", "tre.txt"));
    expect((await row(third)).sort_index).toBe((await row(second)).sort_index);
    expect((await listAttachments("task", "T")).map((a) => a.filename)).toEqual(["ett.txt", "tre.txt"]);
  });

  it("a picked path is copied into the store; a missing one fails with the store's text and no row", async () => {
    const dir = mkdtempSync(join(tmpdir(), "vimra-bilaga-"));
    const path = join(dir, "offert.pdf");
    writeFileSync(path, "%PDF-1.4 x");
    await project("P");
    await heading("H", "P");
    const id = await attachFilePath("heading", "H", path);
    const made = await row(id);
    expect(made).toMatchObject({ filename: "offert.pdf", mime_type: "application/pdf", byte_size: 10 });
    expect(made.cache_path).not.toBe(path);
    expect(existsSync(made.cache_path as string)).toBe(true);

    const failure = await attachFilePath("heading", "H", join(dir, "finns-inte.pdf")).catch((e: unknown) => e);
    expect(typeof failure).toBe("string");
    expect(failure).toContain("finns-inte.pdf");
    expect(await rows("SELECT id FROM attachments")).toHaveLength(1);
  });

  it("an address outside the file hosts is refused before any row", async () => {
    await task("T");
    await expect(attachFromUrl("task", "T", "https://example.org/a.txt", "a.txt")).rejects.toMatch(/Todoist/);
    expect(await rows("SELECT id FROM attachments")).toEqual([]);
  });

  it("an owner kind outside the four is refused", async () => {
    await expect(attachFileData("tag" as never, "X", file("x", "a.txt"))).rejects.toThrow(
      "Okänd ägare till en bilaga: tag",
    );
  });

  it("a task deleted for good while its file is being stored gets no row, no record and nothing to upload", async () => {
    await task("T");
    const attached = attachFileData("task", "T", file("sent fil", "sen.txt")).catch((e: unknown) => e);
    await purgeTask("T");
    expect(await attached).toEqual(new Error("Det som filen skulle bifogas till finns inte längre."));
    expect(await rows("SELECT id FROM attachments")).toEqual([]);
    expect((await queue()).filter((line) => line.startsWith("attachment:"))).toEqual([]);
  });

  it("a purge that runs while a file is attached keeps the file, and neither waits for the other forever", async () => {
    await task("T");
    await task("Borta");
    await attachment("gammal", ["task", "Borta"], { cache_path: await storedFile("gammal.txt", "gammal") });
    const attached = attachFileData("task", "T", file("ny fil", "ny.txt"));
    const purged = purgeTask("Borta");
    const alsoPurged = purgeUnreferencedFiles();
    const id = await attached;
    await Promise.all([purged, alsoPurged]);
    expect(existsSync((await row(id)).cache_path as string)).toBe(true);
  });
});

describe("links from Planner", () => {
  it("a link that resolved to a file is a SharePoint row waiting to be fetched; a plain link has no storage", async () => {
    await task("PT", { planner_task_id: "plan-1" });
    const file = await insertPlannerAttachment("PT", {
      filename: "Budget.xlsx",
      web_url: "https://contoso.sharepoint.com/Budget.xlsx",
      drive_id: "b!drv",
      item_id: "01ITEM",
      byte_size: 2048,
      mime_type: "application/vnd.ms-excel",
    });
    const link = await insertPlannerAttachment("PT", { filename: "Sida", web_url: "https://example.org/sida" });
    expect(await row(file)).toMatchObject({
      storage: "sharepoint",
      drive_id: "b!drv",
      item_id: "01ITEM",
      byte_size: 2048,
      origin: "planner",
      cache_state: "not_downloaded",
      cache_path: null,
      sha256: null,
    });
    expect(await row(link)).toMatchObject({ storage: null, item_id: null, byte_size: 0, mime_type: null });
    expect(String((await row(link)).sort_index) > String((await row(file)).sort_index)).toBe(true);
    const lines = await queue();
    expect(lines[0]).toBe("task:PT created=1");
    expect(lines).toEqual(
      expect.arrayContaining([`attachment:${file} origin=planner`, `attachment:${file} item_id=01ITEM`]),
    );
    expect(await fetchAttachment(await row(link) as never)).toBeNull();
  });

  it("every device makes the same row for a link, and a link that comes back brings its row back", async () => {
    await task("PT", { planner_task_id: "plan-1" });
    const link = { filename: "Sida", web_url: "https://example.org/sida" };
    const id = await insertPlannerAttachment("PT", link);
    // Derived from the task and the link alone: another device finding it makes this id too.
    expect(id).toBe(await plannerLinkId("PT", "https://example.org/sida"));
    expect(await insertPlannerAttachment("PT", link)).toBe(id);
    await dropPlannerAttachment(id);
    await rows("DELETE FROM change_queue");
    expect(await insertPlannerAttachment("PT", { ...link, filename: "Sidan" })).toBe(id);
    expect(await rows("SELECT id, filename, deleted_at FROM attachments")).toEqual([{ id, filename: "Sidan", deleted_at: null }]);
    expect(await queue()).toEqual(expect.arrayContaining([`attachment:${id} deleted_at=null`, `attachment:${id} filename=Sidan`]));
  });

  it("a dropped link is deleted and logged, with nothing queued for the cloud and the notes kept", async () => {
    const notes = `![x](vimra-attachment:L1)`;
    await task("PT", { planner_task_id: "plan-1", notes });
    await attachment("L1", ["task", "PT"], { origin: "planner", web_url: "https://x/l", drive_id: "D", item_id: "I" });
    await dropPlannerAttachment("L1");
    expect((await row("L1")).deleted_at).not.toBeNull();
    expect(await queue()).toEqual([`attachment:L1 deleted_at=${(await row("L1")).deleted_at}`]);
    expect(await rows("SELECT * FROM cloud_deletions")).toEqual([]);
    expect(await rows("SELECT * FROM planner_reference_removals")).toEqual([]);
    expect(await rows("SELECT notes FROM tasks")).toEqual([{ notes }]);
  });
});

describe("removeImageRefs", () => {
  it.each([
    ["no reference", "text\n\nmer", "A", "text\n\nmer"],
    ["a reference to another attachment", "![b](vimra-attachment:AB)", "A", "![b](vimra-attachment:AB)"],
    [
      "two on one line among text; a blank line elsewhere stays",
      "före ![a](vimra-attachment:A) mitt ![](vimra-attachment:A) efter\n\nslut",
      "A",
      "före  mitt  efter\n\nslut",
    ],
    ["a line that held only the reference goes", "ett\n  ![bild](vimra-attachment:A)  \ntvå", "A", "ett\ntvå"],
    ["the id matched character for character", "![a](vimra-attachment:A.B)\n![a](vimra-attachment:AxB)", "A.B", "![a](vimra-attachment:AxB)"],
    ["a link without the exclamation mark is no image", "[a](vimra-attachment:A)", "A", "[a](vimra-attachment:A)"],
    ["alt text with a bracket is not matched", "![a]b](vimra-attachment:A)", "A", "![a]b](vimra-attachment:A)"],
  ])("%s", (_, notes, id, expected) => {
    expect(removeImageRefs(notes, id)).toBe(expected);
  });
});

describe("removing", () => {
  const outboxes = async () => ({
    deletions: await rows("SELECT drive_id, item_id, planner_task_id, web_url, filename FROM cloud_deletions"),
    references: await rows("SELECT planner_task_id, url, filename FROM planner_reference_removals"),
  });
  const none = { deletions: [], references: [] };

  it.each<[string, () => Promise<unknown>, Awaited<ReturnType<typeof outboxes>>]>([
    [
      "a Planner link on a plan's task queues one reference removal, also when it resolved to a file",
      async () => {
        await task("T", { planner_task_id: "PL1" });
        await attachment("B", ["task", "T"], {
          origin: "planner",
          web_url: "https://g.sharepoint.com/f.docx",
          drive_id: "D",
          item_id: "I",
          storage: "sharepoint",
        });
      },
      { deletions: [], references: [{ planner_task_id: "PL1", url: "https://g.sharepoint.com/f.docx", filename: "B.txt" }] },
    ],
    [
      "a Planner link on a task no longer linked queues nothing",
      async () => {
        await task("T");
        await attachment("B", ["task", "T"], { origin: "planner", web_url: "https://x/l" });
      },
      none,
    ],
    [
      "an uploaded private file queues its deletion",
      async () => {
        await project("P");
        await attachment("B", ["project", "P"], { drive_id: "D", item_id: "I", web_url: "https://od/f" });
      },
      { deletions: [{ drive_id: "D", item_id: "I", planner_task_id: null, web_url: "https://od/f", filename: "B.txt" }], references: [] },
    ],
    [
      "a group file of a comment on a Planner task is queued with that task",
      async () => {
        await task("T", { planner_task_id: "PL2" });
        await comment("K", "T");
        await attachment("B", ["comment", "K"], { drive_id: "D", item_id: "I", web_url: "https://sp/f", storage: "sharepoint" });
      },
      { deletions: [{ drive_id: "D", item_id: "I", planner_task_id: "PL2", web_url: "https://sp/f", filename: "B.txt" }], references: [] },
    ],
    [
      "an uploaded file another live row shares queues nothing",
      async () => {
        await task("T");
        await attachment("B", ["task", "T"], { drive_id: "D", item_id: "I" });
        await attachment("tvilling", ["task", "T"], { drive_id: "D", item_id: "I" });
      },
      none,
    ],
    [
      "a file that never reached the cloud queues nothing",
      async () => {
        await task("T", { planner_task_id: "PL1" });
        await attachment("B", ["task", "T"], { cache_path: "/x" });
      },
      none,
    ],
  ])("%s", async (_, setup, expected) => {
    await setup();
    await removeAttachment("B");
    expect((await row("B")).deleted_at).not.toBeNull();
    expect(await outboxes()).toEqual(expected);
  });

  it("removing twice writes a new deletion time and leaves one waiting row per file", async () => {
    await task("T");
    await attachment("B", ["task", "T"], { drive_id: "D", item_id: "I", deleted_at: "2026-01-01T00:00:00Z" });
    await removeAttachment("B");
    await removeAttachment("B");
    expect((await row("B")).deleted_at).not.toBe("2026-01-01T00:00:00Z");
    expect(await rows("SELECT item_id FROM cloud_deletions")).toEqual([{ item_id: "I" }]);
  });

  it("an unknown id changes nothing", async () => {
    await removeAttachment("finns-inte");
    expect(await queue()).toEqual([]);
  });

  it.each([
    ["a posted comment is marked for Planner", { planner_post_id: "M1" }, 1],
    ["an unposted comment is left alone", {}, 0],
  ])("removing a comment's SharePoint file: %s", async (_, extra, dirty) => {
    await task("T", { planner_task_id: "PL" });
    await comment("K", "T", { ...extra, updated_at: "2026-05-01T08:00:00Z" });
    await attachment("B", ["comment", "K"], { drive_id: "D", item_id: "I", storage: "sharepoint" });
    await removeAttachment("B");
    expect(await rows("SELECT planner_dirty, updated_at FROM comments")).toEqual([
      { planner_dirty: dirty, updated_at: "2026-05-01T08:00:00Z" },
    ]);
  });

  it.each([
    ["task", () => task("O", { notes: "text\n![b](vimra-attachment:B)\nslut" }), "tasks"],
    ["project", () => project("O", { notes: "text\n![b](vimra-attachment:B)\nslut" }), "projects"],
    ["heading", async () => (await project("P"), await heading("O", "P", { notes: "text\n![b](vimra-attachment:B)\nslut" })), "headings"],
  ] as const)("the %s's notes lose the image, and the new notes are logged", async (kind, make, table) => {
    await make();
    await attachment("B", [kind, "O"]);
    await removeAttachment("B");
    expect(await rows(`SELECT notes FROM ${table}`)).toEqual([{ notes: "text\nslut" }]);
    expect(await queue()).toContain(`${kind}:O notes=text\nslut`);
  });

  it("a Planner task's notes lose the image and the task is marked for Planner, not logged", async () => {
    await task("T", { planner_task_id: "PL", notes: "![b](vimra-attachment:B)" });
    await attachment("B", ["task", "T"]);
    await removeAttachment("B");
    expect(await rows("SELECT notes, planner_dirty FROM tasks")).toEqual([{ notes: "", planner_dirty: 1 }]);
    expect((await queue()).filter((l) => l.includes("notes"))).toEqual([]);
  });
});

describe("reading", () => {
  it("a task's links include its comments' files, deleted comments too, and no deleted files", async () => {
    await task("T");
    await task("U");
    await comment("K", "T");
    await comment("Kbort", "T", { deleted_at: "2026-01-01T00:00:00Z" });
    await attachment("egen", ["task", "T"], { web_url: "https://a" });
    await attachment("inlägg", ["comment", "K"]);
    await attachment("bort-inlägg", ["comment", "Kbort"]);
    await attachment("raderad", ["task", "T"], { deleted_at: "2026-01-01T00:00:00Z" });
    await attachment("annan", ["task", "U"]);
    const links = await listTaskAttachmentLinks("T");
    expect(links.map((l) => l.id).sort()).toEqual(["bort-inlägg", "egen", "inlägg"]);
    expect(links.find((l) => l.id === "egen")).toEqual({
      id: "egen",
      web_url: "https://a",
      item_id: null,
      origin: "local",
      cache_state: "pending_upload",
      attachable_type: "task",
    });
  });

  it("a comment's files come in their order", async () => {
    await task("T");
    await comment("K", "T");
    await attachment("b2", ["comment", "K"], { sort_index: "a2", filename: "två" });
    await attachment("b1", ["comment", "K"], { sort_index: "a1", filename: "ett", storage: "onedrive" });
    expect(await listCommentAttachments("K")).toEqual([
      { filename: "ett", web_url: null, storage: "onedrive", cache_state: "pending_upload" },
      { filename: "två", web_url: null, storage: null, cache_state: "pending_upload" },
    ]);
  });
});

describe("fetchAttachment", () => {
  // graph_download as the native side answers it once signed in: the file saved
  // in the store. The Graph side of it is exercised against the fakes.
  function withDownloads(delayMs: number): { calls: () => number; restore: () => void } {
    const page = host.transport("main");
    let calls = 0;
    setTransport({
      ...page,
      invoke: async (cmd, args) => {
        if (cmd !== "graph_download") return page.invoke(cmd, args);
        calls += 1;
        await new Promise((resolve) => setTimeout(resolve, delayMs));
        const { filename } = args as { filename: string };
        if (filename === "trasig.txt") throw "Graph svarade 404 Not Found på /drives/D/items/I";
        return page.invoke("save_attachment_bytes", { base64Data: Buffer.from("från molnet").toString("base64"), filename });
      },
    });
    return { calls: () => calls, restore: () => setTransport(page) };
  }

  it("the stored copy is used when the store still has it, and the row is left alone", async () => {
    const path = await storedFile("här.txt", "här");
    await attachment("B", ["task", "T"], { cache_path: path, drive_id: "D", item_id: "I", cache_state: "pending_upload" });
    const downloads = withDownloads(0);
    try {
      expect(await fetchAttachment(await row("B") as never)).toBe(path);
      expect(downloads.calls()).toBe(0);
      expect((await row("B")).cache_state).toBe("pending_upload");
    } finally {
      downloads.restore();
    }
  });

  it("two calls at once download once, both get the path, and the row becomes synced", async () => {
    await attachment("B", ["task", "T"], { cache_path: "/borta/fil.txt", drive_id: "D", item_id: "I", cache_state: "not_downloaded" });
    const downloads = withDownloads(50);
    try {
      const before = await queue();
      const stale = (await row("B")) as never;
      const [one, two] = await Promise.all([fetchAttachment(stale), fetchAttachment(stale)]);
      expect(downloads.calls()).toBe(1);
      expect(one).toBe(two);
      expect(readFileSync(one!, "utf8")).toBe("från molnet");
      expect(await row("B")).toMatchObject({ cache_path: one, cache_state: "synced", updated_at: "2026-05-01T08:00:00Z" });
      expect(await queue()).toEqual(before);
      // Settled: a later call asks again.
      await fetchAttachment({ ...(await row("B")), cache_path: null } as never);
      expect(downloads.calls()).toBe(2);
    } finally {
      downloads.restore();
    }
  });

  it("a failed download reaches the caller and is forgotten", async () => {
    await attachment("B", ["task", "T"], { filename: "trasig.txt", drive_id: "D", item_id: "I", cache_state: "not_downloaded" });
    const downloads = withDownloads(0);
    try {
      await expect(fetchAttachment(await row("B") as never)).rejects.toThrow(/^Graph svarade 404/);
      await expect(fetchAttachment(await row("B") as never)).rejects.toThrow(/^Graph svarade 404/);
      expect(downloads.calls()).toBe(2);
      expect((await row("B")).cache_state).toBe("not_downloaded");
    } finally {
      downloads.restore();
    }
  });

  it("a row neither here nor in the cloud gives none", async () => {
    await attachment("B", ["task", "T"], { cache_path: "/borta/x" });
    expect(await fetchAttachment(await row("B") as never)).toBeNull();
    expect(await invoke("attachment_exists", { path: "/borta/x" })).toBe(false);
  });
});

describe("how an attachment is shown", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 kB"],
    [1535, "1 kB"],
    [1536, "2 kB"],
    [1_048_064, "1024 kB"],
    [1_048_575, "1024 kB"],
    [1_048_576, "1.0 MB"],
    [1_572_864, "1.5 MB"],
    [25 * 1024 * 1024, "25.0 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });

  it.each([
    ["bild.PNG", null, true],
    ["bild.png", "application/octet-stream", false],
    ["foto.HEIC", null, true],
    ["ritning.svg", "", true],
    ["dokument", "image/tiff", true],
    ["png", null, false],
    ["bild.png.txt", null, false],
  ])("%s with type %s is an image: %s", (filename, mime_type, image) => {
    expect(isImageAttachment({ filename, mime_type })).toBe(image);
  });

  it.each([
    ["being opened, whatever its state", { cache_state: "synced", item_id: "I", origin: "local" }, true, " · hämtar…"],
    ["waiting for upload here", { cache_state: "pending_upload", item_id: null, origin: "local" }, false, " · väntar på uppladdning"],
    ["here and in the cloud", { cache_state: "synced", item_id: "I", origin: "local" }, false, ""],
    ["in the cloud only", { cache_state: "not_downloaded", item_id: "I", origin: "local" }, false, " · i molnet"],
    ["a plain Planner link", { cache_state: "not_downloaded", item_id: null, origin: "planner" }, false, " · länk"],
    ["still on another device", { cache_state: "not_downloaded", item_id: null, origin: "local" }, false, " · laddas upp på en annan enhet"],
  ] as const)("%s", (_, state, opening, suffix) => {
    expect(attachmentStateSuffix(state, opening)).toBe(suffix);
  });
});
