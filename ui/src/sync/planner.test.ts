// The pure rules of the Planner sync: Planner's dates and completion in the
// store's forms, a task's web link, link names and link equality, Planner's
// write forms, the kinds of plan containers, and how a task's links follow
// Planner's references.

import { afterEach, describe, expect, it, vi } from "vitest";
import {
  checklistPatch,
  decodeUriSafe,
  encodeReferenceKey,
  planContainerKind,
  type PlannerPlan,
  referenceTypeFor,
} from "./graphPlanner";
import { plannerCompletedAt, plannerDueToDate, plannerTaskUrl } from "./planner";
import {
  type AttachmentLink,
  linkNameFromUrl,
  type PlannerAttachmentInput,
  sameUrl,
  setPlannerPartners,
  syncTaskReferences,
} from "./plannerReferences";
import type { SharedLinkItem } from "./graphDrive";

afterEach(() => {
  vi.useRealTimers();
  setPlannerPartners();
});

describe("Planner's due time as a deadline", () => {
  it.each([
    [null, null],
    ["", null],
    ["2026-08-20T00:00:00Z", "2026-08-20"],
    ["2026-08-20T00:00:00.0000000Z", "2026-08-20"],
    // An instant at noon UTC is the same calendar day in every zone within eleven hours of UTC.
    ["2026-08-20T12:00:00Z", "2026-08-20"],
    ["2026-08-20T12:00:00.1234567Z", "2026-08-20"],
    ["inte ett datum", null],
    ["2026-02-30T12:00:00Z", null],
  ])("%s → %s", (due, date) => {
    expect(plannerDueToDate(due)).toBe(date);
  });
});

describe("Planner's completion as a completion time", () => {
  it.each([
    [{ percentComplete: 50, completedDateTime: "2026-01-01T00:00:00Z" }, null],
    [{ percentComplete: 0 }, null],
    [{ percentComplete: 100, completedDateTime: "2026-03-04T05:06:07.9876543Z" }, "2026-03-04T05:06:07Z"],
    [{ percentComplete: 100, completedDateTime: "2026-03-04T07:06:07+02:00" }, "2026-03-04T05:06:07Z"],
    [{ percentComplete: 100, completedDateTime: null }, "2030-05-06T07:08:09Z"],
    [{ percentComplete: 100, completedDateTime: "igår" }, "2030-05-06T07:08:09Z"],
  ])("%o → %s", (fields, completedAt) => {
    vi.useFakeTimers({ now: new Date("2030-05-06T07:08:09.750Z"), toFake: ["Date"] });
    expect(plannerCompletedAt({ id: "PT", ...fields })).toBe(completedAt);
  });
});

describe("a task's web link", () => {
  it.each([
    ["tenant-t", "PT-1", "https://tasks.office.com/tenant-t/Home/Task/PT-1"],
    ["", "PT-1", null],
    ["tenant-t", "../x", null],
    ["a/b", "PT-1", "https://tasks.office.com/a%2Fb/Home/Task/PT-1"],
  ])("tenant %s, task %s → %s", (tenant, id, url) => {
    expect(plannerTaskUrl(tenant, { id })).toBe(url);
  });
});

describe("links", () => {
  it.each([
    ["https://x.example/a/", " HTTPS://X.example/a ", true],
    ["https://x.example/a//", "https://x.example/a", true],
    ["https://x.example/a", "https://x.example/b", false],
    ["", "", false],
    [null, "https://x.example", false],
    ["/", "/", false],
  ])("%s and %s are the same: %s", (a, b, same) => {
    expect(sameUrl(a, b)).toBe(same);
  });

  it.each([
    ["https://contoso.sharepoint.com/sites/x/Delade%20dokument/Rapport%20Q1.docx", "Rapport Q1.docx"],
    ["https://contoso.sharepoint.com/", "contoso.sharepoint.com"],
    ["https://x.example/a/b/", "b"],
    ["inte en länk", "inte en länk"],
    ["https://x.example/%E0%A4%A", "https://x.example/%E0%A4%A"],
    [`ingen länk ${"x".repeat(100)}`, `ingen länk ${"x".repeat(69)}`],
  ])("%s is named %s", (url, name) => {
    expect(linkNameFromUrl(url)).toBe(name);
  });

  it("a reference key escapes the five characters and decodes back to the URL", () => {
    const url = "https://x.example/a%20b/c.docx?d=e@f#g:h";
    const key = encodeReferenceKey(url);
    expect(key).toBe("https%3A//x%2Eexample/a%2520b/c%2Edocx?d=e%40f%23g%3Ah");
    expect(decodeUriSafe(key)).toBe(url);
    expect(decodeUriSafe("100%")).toBe("100%");
  });

  it.each([
    ["Rapport.DOCX", "Word"],
    ["gammal.rtf", "Word"],
    ["csv", "Excel"],
    ["tabell.xlsx", "Excel"],
    ["bilder.pptx", "PowerPoint"],
    ["bild.png", "Other"],
    ["arkiv.tar.doc", "Word"],
    ["constructor", "Other"],
  ])("%s is of reference type %s", (name, type) => {
    expect(referenceTypeFor(name)).toBe(type);
  });
});

describe("Planner's write forms and plan containers", () => {
  it("a checklist patch writes items first and removals after; a removal wins over an item", () => {
    const patch = checklistPatch(
      [
        { plannerItemId: "a", title: "A", isChecked: true },
        { plannerItemId: "b", title: "B", isChecked: false },
      ],
      ["c", "a"],
    );
    expect(Object.keys(patch)).toEqual(["a", "b", "c"]);
    expect(patch).toEqual({
      a: null,
      b: { "@odata.type": "#microsoft.graph.plannerChecklistItem", title: "B", isChecked: false },
      c: null,
    });
  });

  it.each<[PlannerPlan, string]>([
    [{ id: "p", container: { url: "https://graph.microsoft.com/v1.0/groups/g1" } }, "group"],
    [{ id: "p", container: { url: "https://graph.microsoft.com/beta/planner/rosters/r1" } }, "roster"],
    [{ id: "p", container: { url: "https://graph.microsoft.com/v1.0/users/u1" } }, "user"],
    [{ id: "p", owner: "g1" }, "group"],
    [{ id: "p", owner: "g1", container: { url: "https://x.example/annat" } }, "okänd"],
    [{ id: "p" }, "okänd"],
  ])("%o is of container kind %s", (plan, kind) => {
    expect(planContainerKind(plan)).toBe(kind);
  });
});

describe("a task's links following Planner's references", () => {
  // The attachment records as a list in memory, with the drive items that
  // shared links resolve to.
  function records(known: AttachmentLink[], drive: Record<string, SharedLinkItem>, queued: string[] = []) {
    const inserted: PlannerAttachmentInput[] = [];
    const dropped: string[] = [];
    setPlannerPartners({
      attachments: {
        listTaskAttachmentLinks: async () => known,
        insertPlannerAttachment: async (_task, link) => {
          inserted.push(link);
          return `ny-${inserted.length}`;
        },
        dropPlannerAttachment: async (id) => void dropped.push(id),
        pendingReferenceUrls: async () => queued,
        resolveSharedLink: async (url) => drive[url] ?? null,
      },
    });
    return { inserted, dropped };
  }
  const file = (itemId: string, url: string): SharedLinkItem => ({
    drive_id: "b!drive",
    item_id: itemId,
    filename: `${itemId}.pdf`,
    byte_size: 10,
    mime_type: "application/pdf",
    web_url: url,
  });
  const refs = (...entries: [string, string | null][]) =>
    Object.fromEntries(entries.map(([url, alias]) => [encodeReferenceKey(url), { alias }]));

  it("adds unknown links, once per drive item, and not those queued for removal", async () => {
    const a = "https://c.sharepoint.com/a.pdf";
    const aAgain = "https://c.sharepoint.com/:b:/s/x/delning-a";
    const { inserted } = records([], { [a]: file("item-a", a), [aAgain]: file("item-a", aAgain) }, [
      "https://x.example/bort/",
    ]);
    await syncTaskReferences(
      "PT",
      "t",
      refs([a, "A"], [aAgain, "A igen"], ["https://x.example/bort", "Bort"], ["https://x.example/sida", "  "]),
      [],
    );
    expect(inserted).toEqual([
      { filename: "item-a.pdf", web_url: a, drive_id: "b!drive", item_id: "item-a", byte_size: 10, mime_type: "application/pdf" },
      { filename: "sida", web_url: "https://x.example/sida" },
    ]);
  });

  it("keeps known links and drops Planner links that Planner no longer has", async () => {
    const kept = "https://x.example/kvar";
    const { inserted, dropped } = records(
      [
        { id: "egen", web_url: "https://x.example/egen", item_id: null, origin: "local" },
        { id: "kvar", web_url: `${kept}/`, item_id: null, origin: "planner" },
        { id: "borta", web_url: "https://x.example/borta", item_id: null, origin: "planner" },
      ],
      {},
    );
    await syncTaskReferences("PT", "t", refs([kept, "Kvar"]), [
      { id: "egen", web_url: "https://x.example/egen", item_id: null, origin: "local" },
      { id: "kvar", web_url: `${kept}/`, item_id: null, origin: "planner" },
      { id: "borta", web_url: "https://x.example/borta", item_id: null, origin: "planner" },
    ]);
    expect(inserted).toEqual([]);
    expect(dropped).toEqual(["borta"]);
  });
});
