// @vitest-environment happy-dom
// The attachment list: what a row shows and what its buttons report.

import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AttachmentList, type ListedAttachment } from "./AttachmentList";

afterEach(() => cleanup());

const row = (id: string, extra: Partial<ListedAttachment> = {}): ListedAttachment => ({
  id,
  filename: `${id}.pdf`,
  byte_size: 2048,
  mime_type: "application/pdf",
  cache_state: "synced",
  item_id: "I",
  origin: "local",
  ...extra,
});

const handlers = () => ({ onOpen: vi.fn(), onRemove: vi.fn(), onInsert: vi.fn() });

describe("AttachmentList", () => {
  it("shows nothing at all for an empty list", () => {
    const { container } = render(<AttachmentList items={[]} {...handlers()} />);
    expect(container.innerHTML).toBe("");
  });

  it("one row per file in the given order: name, size and state, the open button named by the file", () => {
    render(
      <AttachmentList
        items={[row("b", { byte_size: 1_572_864, cache_state: "pending_upload" }), row("a", { byte_size: 10 })]}
        {...handlers()}
      />,
    );
    const items = screen.getAllByRole("listitem");
    expect(items.map((li) => li.textContent)).toEqual([
      "b.pdf1.5 MB · väntar på uppladdning",
      "a.pdf10 B",
    ]);
    expect(within(items[0]!).getAllByRole("button")[0]!.getAttribute("data-tip")).toBe("Öppna \u2068b.pdf\u2069");
  });

  it("a row being fetched says so whatever its state; the thumbnail replaces the icon", () => {
    render(
      <AttachmentList
        items={[row("bild", { mime_type: "image/png", cache_state: "not_downloaded" }), row("moln", { cache_state: "not_downloaded" })]}
        previews={{ bild: "data:image/png;base64,AAAA" }}
        fetching={new Set(["bild"])}
        {...handlers()}
      />,
    );
    const [bild, moln] = screen.getAllByRole("listitem");
    expect(bild!.textContent).toContain("2 kB · hämtar…");
    expect(moln!.textContent).toContain("2 kB · i molnet");
    expect(bild!.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    expect(moln!.querySelector("img")).toBeNull();
    expect(moln!.querySelector("svg")).not.toBeNull();
  });

  it.each([
    ["an image with an insert action", { mime_type: "image/jpeg" }, true, true],
    ["an image by its name alone", { mime_type: null, filename: "foto.JPG" }, true, true],
    ["an image without an insert action (a comment's file)", { mime_type: "image/jpeg" }, false, false],
    ["a file that is no image", { mime_type: "application/octet-stream", filename: "x.png" }, true, false],
  ])("%s offers insertion: %s", (_, extra, withInsert, offered) => {
    const { onOpen, onRemove, onInsert } = handlers();
    render(<AttachmentList items={[row("x", extra)]} onOpen={onOpen} onRemove={onRemove} onInsert={withInsert ? onInsert : undefined} />);
    expect(screen.queryByRole("button", { name: "Infoga i anteckningen" }) !== null).toBe(offered);
  });

  it("each button reports its own row; removing asks nothing", async () => {
    const { onOpen, onRemove, onInsert } = handlers();
    const items = [row("ett", { mime_type: "image/png" }), row("två", { mime_type: "image/png" })];
    render(<AttachmentList items={items} onOpen={onOpen} onRemove={onRemove} onInsert={onInsert} />);
    const user = userEvent.setup();
    const [, second] = screen.getAllByRole("listitem");
    await user.click(within(second!).getByText("två.pdf"));
    await user.click(within(second!).getByRole("button", { name: "Infoga i anteckningen" }));
    await user.click(within(second!).getByRole("button", { name: "Ta bort bilagan" }));
    expect(onOpen.mock.calls).toEqual([[items[1]]]);
    expect(onInsert.mock.calls).toEqual([[items[1]]]);
    expect(onRemove.mock.calls).toEqual([[items[1]]]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
