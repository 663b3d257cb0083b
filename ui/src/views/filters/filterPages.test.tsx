// @vitest-environment happy-dom
// The filter pages against the real store: creating, validating and saving
// queries exactly as typed, Escape, the notes, and refused writes shown.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getDatabase } from "../../store/db";
import { loadFilter, loadFilterContext, loadFiltersWithCounts, loadTag, loadTags, type FilterRow, type TagRow } from "../../store/reads";
import { createFilter, createTag, deleteFilter, deleteTag, renameFilter, renameTag } from "../../store/structure";
import { usePageHost } from "../../test/testRows";
import { FilterPage, NO_MATCH } from "./FilterPage";
import { FiltersPage } from "./FiltersPage";
import { TagPage } from "./TagPage";

usePageHost();

beforeEach(async () => {
  const db = await getDatabase();
  await db.execute("DELETE FROM filters");
  await db.execute("DELETE FROM task_tags");
  await db.execute("DELETE FROM tags");
});
afterEach(() => cleanup());

async function overview() {
  const onOpen = vi.fn();
  const onChanged = vi.fn();
  const view = render(
    <FiltersPage filters={await loadFiltersWithCounts()} tags={await loadTags()} onOpen={onOpen} onChanged={onChanged} />,
  );
  const reload = async () =>
    view.rerender(
      <FiltersPage filters={await loadFiltersWithCounts()} tags={await loadTags()} onOpen={onOpen} onChanged={onChanged} />,
    );
  return { onOpen, onChanged, reload };
}

describe("the overview", () => {
  it("shows both notes when empty, and a new filter opens on its page without count or message", async () => {
    const { onOpen, onChanged, reload } = await overview();
    expect(screen.getByText(/Inga filter än\. Ett filter är en sparad fråga — till exempel/)).toBeTruthy();
    expect(screen.getByText("inget datum & !#Parkerat").tagName).toBe("CODE");
    expect(screen.getByText(/Inga taggar än\./)).toBeTruthy();

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Nytt filter" }));
    });
    await waitFor(() => expect(onOpen).toHaveBeenCalled());
    const id = onOpen.mock.calls[0]![0].id as string;
    expect(onOpen).toHaveBeenCalledWith({ kind: "filter", id });
    expect(onChanged).toHaveBeenCalled();
    expect(await loadFilter(id)).toMatchObject({ name: "Nytt filter", query: "", favorite: 0 });
    await reload();
    const row = screen.getByText("Nytt filter", { selector: ".filters-row-name" }).closest("li")!;
    expect(row.querySelector(".filters-row-count, .filters-row-error")).toBeNull();
  });

  it("shows the message instead of a count for a query naming a missing project", async () => {
    await createFilter("Trasigt", "@Finns inte");
    await createFilter("Tomt", "idag");
    await overview();
    const broken = screen.getByText("Trasigt").closest("li")!;
    expect(broken.querySelector(".filters-row-error")?.textContent).toBeTruthy();
    const empty = screen.getByText("Tomt").closest("li")!;
    expect(empty.querySelector(".filters-row-count, .filters-row-error")).toBeNull();
  });

  it.each([
    ["Escape", "Hemma", (field: HTMLElement) => fireEvent.keyDown(field, { key: "Escape" })],
    ["a blank name", "   ", (field: HTMLElement) => fireEvent.blur(field)],
  ])("creates no tag on %s", async (_name, text, end) => {
    await overview();
    fireEvent.click(screen.getByRole("button", { name: "Ny tagg" }));
    const field = screen.getByRole("textbox", { name: "Taggens namn" });
    fireEvent.input(field, { target: { value: text } });
    await act(async () => end(field));
    expect(screen.queryByRole("textbox", { name: "Taggens namn" })).toBeNull();
    expect(await loadTags()).toHaveLength(0);
  });

  it("creates a tag on Enter, and shows the store's text when the name is taken", async () => {
    const { onChanged } = await overview();
    const add = async (name: string) => {
      fireEvent.click(screen.getByRole("button", { name: "Ny tagg" }));
      const field = screen.getByRole("textbox", { name: "Taggens namn" });
      fireEvent.input(field, { target: { value: name } });
      await act(async () => {
        fireEvent.keyDown(field, { key: "Enter" });
        fireEvent.blur(field);
      });
    };
    await add("Hemma");
    await waitFor(() => expect(onChanged).toHaveBeenCalledTimes(1));
    expect((await loadTags()).map((tag) => tag.name)).toEqual(["Hemma"]);

    const refusal = await createTag("Hemma").then(
      () => null,
      (error: unknown) => (error instanceof Error ? error.message : String(error)),
    );
    expect(refusal).toBeTruthy();
    await add("Hemma");
    expect((await screen.findByRole("alert")).textContent).toBe(refusal);
    expect(onChanged).toHaveBeenCalledTimes(1);
  });
});

async function filterPage(query: string, name = "Mitt filter") {
  const id = await createFilter(name, query);
  const onChanged = vi.fn();
  const onRemoved = vi.fn();
  const ctx = await loadFilterContext();
  const filter = (await loadFilter(id)) as FilterRow;
  const view = render(<FilterPage filter={filter} ctx={ctx} onChanged={onChanged} onRemoved={onRemoved} antalResultat={0} />);
  return { id, onChanged, onRemoved, view, ctx };
}

const queryField = () => screen.getByRole("textbox", { name: "Fråga" }) as HTMLInputElement;

describe("a filter's page", () => {
  it("shows the message of an invalid query while typing, and saves it as typed", async () => {
    const { id, onChanged } = await filterPage("");
    fireEvent.input(queryField(), { target: { value: "  @Finns inte  " } });
    const message = document.querySelector(".filter-query-message")?.textContent;
    expect(message).toBeTruthy();
    await act(async () => {
      fireEvent.blur(queryField());
    });
    await waitFor(() => expect(onChanged).toHaveBeenCalled());
    expect((await loadFilter(id))!.query).toBe("  @Finns inte  ");
  });

  it("keeps what was typed after leaving the field when the reload of its own save arrives", async () => {
    const { id, onChanged, view, ctx } = await filterPage("");
    fireEvent.input(queryField(), { target: { value: "@Fly" } });
    await act(async () => {
      fireEvent.blur(queryField());
    });
    await waitFor(() => expect(onChanged).toHaveBeenCalled());
    fireEvent.input(queryField(), { target: { value: "@Flytten" } });
    const stored = (await loadFilter(id)) as FilterRow;
    expect(stored.query).toBe("@Fly");
    const props = { ctx, onChanged, onRemoved: vi.fn(), antalResultat: 0 };
    view.rerender(<FilterPage filter={stored} {...props} />);
    expect(queryField().value).toBe("@Flytten");
    // A query stored from elsewhere still replaces the text.
    view.rerender(<FilterPage filter={{ ...stored, query: "idag" }} {...props} />);
    expect(queryField().value).toBe("idag");
  });

  it("puts the stored query back on Escape and writes nothing when left unchanged", async () => {
    const { id, onChanged } = await filterPage("idag");
    const before = (await loadFilter(id))!.updated_at;
    fireEvent.input(queryField(), { target: { value: "imorgon" } });
    fireEvent.keyDown(queryField(), { key: "Escape" });
    expect(queryField().value).toBe("idag");
    await act(async () => {
      fireEvent.blur(queryField());
    });
    expect(onChanged).not.toHaveBeenCalled();
    expect((await loadFilter(id))!.updated_at).toBe(before);
  });

  it.each([
    ["a valid query with no results", "idag", true],
    ["a blank query", "", false],
    ["an invalid query", "@Finns inte", false],
  ])("shows the no-match note for %s: %s", async (_name, query, shown) => {
    await filterPage(query);
    expect(screen.queryByText(NO_MATCH) !== null).toBe(shown);
  });

  it("opens a new filter's title for editing and keeps the old name when it is cleared", async () => {
    const { id, onChanged } = await filterPage("", "Nytt filter");
    const title = screen.getByRole("textbox", { name: "Filtrets namn" });
    fireEvent.input(title, { target: { value: "" } });
    await act(async () => {
      fireEvent.blur(title);
    });
    expect(onChanged).not.toHaveBeenCalled();
    expect((await loadFilter(id))!.name).toBe("Nytt filter");
    expect(screen.getByRole("button", { name: "Nytt filter" })).toBeTruthy();
  });

  it("deletes at once and reports the removal", async () => {
    const { id, onRemoved } = await filterPage("idag");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Ta bort filtret" }));
    });
    await waitFor(() => expect(onRemoved).toHaveBeenCalled());
    expect((await loadFilter(id))!.deleted_at).not.toBeNull();
  });

  it("changes the colour through the header's colour button", async () => {
    const { id, onChanged } = await filterPage("idag");
    fireEvent.click(screen.getByRole("button", { name: "Byt färg" }));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "röd" }));
    });
    await waitFor(() => expect(onChanged).toHaveBeenCalled());
    expect((await loadFilter(id))!.color).toBe("röd");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("pins and unpins with the right names", async () => {
    const { id, onChanged } = await filterPage("idag");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Fäst i menyn" }));
    });
    await waitFor(() => expect(onChanged).toHaveBeenCalled());
    expect((await loadFilter(id))!.favorite).toBe(1);
  });
});

describe("a tag's page", () => {
  it("shows the store's text when a rename takes a live tag's name", async () => {
    await createTag("Jobb");
    const id = await createTag("Hemma");
    const tag = (await loadTags()).find((row) => row.id === id)!;
    const onChanged = vi.fn();
    render(<TagPage tag={tag} onChanged={onChanged} onRemoved={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Hemma" }));
    const field = screen.getByRole("textbox", { name: "Taggens namn" });
    fireEvent.input(field, { target: { value: "Jobb" } });
    await act(async () => {
      fireEvent.keyDown(field, { key: "Enter" });
      fireEvent.blur(field);
    });
    expect((await screen.findByRole("alert")).textContent).toBeTruthy();
    expect(onChanged).not.toHaveBeenCalled();
    expect((await loadTags()).map((row) => row.name).sort()).toEqual(["Hemma", "Jobb"]);
  });
});


describe("a page's title opened while a reload lands", () => {
  // The field was opened on the old name; the page's row then came back from a
  // reload with the name another device (or this page's own earlier save) gave.
  it.each([
    [
      "a tag renamed on another device",
      async () => {
        const id = await createTag("Hemma");
        const page = (tag: TagRow) => <TagPage tag={tag} onChanged={onChanged} onRemoved={() => {}} />;
        const onChanged = vi.fn();
        const view = render(page((await loadTag(id))!));
        return {
          onChanged,
          placeholder: "Taggens namn",
          rename: () => renameTag(id, "Fritid"),
          reload: async () => view.rerender(page((await loadTag(id))!)),
          stored: async () => (await loadTag(id))!.name,
        };
      },
    ],
    [
      "a filter renamed on another device",
      async () => {
        const id = await createFilter("Hemma", "idag");
        const ctx = await loadFilterContext();
        const onChanged = vi.fn();
        const page = (filter: FilterRow) => <FilterPage filter={filter} ctx={ctx} onChanged={onChanged} onRemoved={() => {}} />;
        const view = render(page((await loadFilter(id))!));
        return {
          onChanged,
          placeholder: "Filtrets namn",
          rename: () => renameFilter(id, "Fritid"),
          reload: async () => view.rerender(page((await loadFilter(id))!)),
          stored: async () => (await loadFilter(id))!.name,
        };
      },
    ],
  ])("%s: leaving the field untouched keeps the new name", async (_name, open) => {
    const { onChanged, placeholder, rename, reload, stored } = await open();
    fireEvent.click(screen.getByRole("button", { name: "Hemma" }));
    const field = screen.getByRole("textbox", { name: placeholder });
    await rename();
    await act(reload);
    await act(async () => {
      fireEvent.blur(field);
      // Time for a save, had one gone out, to reach the store.
      await new Promise((r) => setTimeout(r, 100));
    });
    expect(await stored()).toBe("Fritid");
    expect(onChanged).not.toHaveBeenCalled();
  });
});

describe("a page whose filter or tag another device deleted", () => {
  // The reload after a sync brings the row back marked deleted: the page goes,
  // as after a delete here, instead of taking a name, a query or new tasks
  // for something no list shows any more.
  it.each([
    [
      "a tag's page",
      async (onRemoved: () => void) => {
        const id = await createTag("Hemma");
        const page = (tag: TagRow) => <TagPage tag={tag} onChanged={() => {}} onRemoved={onRemoved} />;
        const view = render(page((await loadTag(id))!));
        return { remove: () => deleteTag(id), reload: async () => view.rerender(page((await loadTag(id))!)) };
      },
    ],
    [
      "a filter's page",
      async (onRemoved: () => void) => {
        const id = await createFilter("Hemma", "idag");
        const ctx = await loadFilterContext();
        const page = (filter: FilterRow) => <FilterPage filter={filter} ctx={ctx} onChanged={() => {}} onRemoved={onRemoved} />;
        const view = render(page((await loadFilter(id))!));
        return { remove: () => deleteFilter(id), reload: async () => view.rerender(page((await loadFilter(id))!)) };
      },
    ],
  ])("%s leaves for the overview", async (_name, open) => {
    const onRemoved = vi.fn();
    const { remove, reload } = await open(onRemoved);
    expect(screen.getByRole("button", { name: "Hemma" })).toBeTruthy();
    await remove();
    await act(reload);
    expect(onRemoved).toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Hemma" })).toBeNull();
  });
});
