// @vitest-environment happy-dom
// The drop-down Popover and the ContextMenu as the user meets them: opening,
// the press that opened a menu not closing it, closing from outside, Escape
// kept from other key handlers, and the context menu's other ways out.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useEffect, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ContextMenu } from "./ContextMenu";
import { MenuItem, MenuSeparator } from "./Menu";
import { Popover } from "./Popover";

const tick = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

function WindowKeys({ onKey }: { onKey: (key: string) => void }) {
  useEffect(() => {
    const listener = (e: KeyboardEvent) => onKey(e.key);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, [onKey]);
  return null;
}

afterEach(() => {
  cleanup();
});

describe("Popover", () => {
  let onOpenChange: ReturnType<typeof vi.fn<(open: boolean) => void>>;
  let outerKeys: ReturnType<typeof vi.fn<(key: string) => void>>;
  let chosen: ReturnType<typeof vi.fn<() => void>>;

  beforeEach(() => {
    onOpenChange = vi.fn();
    outerKeys = vi.fn();
    chosen = vi.fn();
    render(
      <div>
        <WindowKeys onKey={outerKeys} />
        <p id="utanfor">utanför</p>
        <Popover label="Idag" title="Välj datum" onOpenChange={onOpenChange}>
          {(close) => (
            <button
              type="button"
              className="menu-item"
              onClick={() => {
                chosen();
                close();
              }}
            >
              Imorgon
            </button>
          )}
        </Popover>
      </div>,
    );
  });

  const trigger = () => screen.getByRole("button", { name: "Idag" });
  const menu = () => screen.queryByRole("menu");

  it("is a trigger with a tooltip that opens and closes its menu and tells its owner", async () => {
    expect(onOpenChange.mock.calls).toEqual([[false]]);
    expect(trigger().getAttribute("data-tip")).toBe("Välj datum");
    expect(trigger().getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(trigger());
    expect(menu()).not.toBeNull();
    expect(trigger().getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(trigger());
    expect(menu()).toBeNull();
    expect(onOpenChange.mock.calls).toEqual([[false], [true], [false]]);
  });

  it("hands the owner the closing operation", () => {
    fireEvent.click(trigger());
    fireEvent.click(screen.getByText("Imorgon"));
    expect(chosen).toHaveBeenCalledOnce();
    expect(menu()).toBeNull();
  });

  it("closes on a press outside from one tick after opening, not on a press inside", async () => {
    fireEvent.click(trigger());
    fireEvent.pointerDown(document.getElementById("utanfor")!);
    expect(menu()).not.toBeNull();
    await tick();
    fireEvent.pointerDown(screen.getByText("Imorgon"));
    expect(menu()).not.toBeNull();
    fireEvent.pointerDown(document.getElementById("utanfor")!);
    expect(menu()).toBeNull();
  });

  it("closes on Escape, which reaches no other key handler", async () => {
    fireEvent.click(trigger());
    await tick();
    fireEvent.keyDown(screen.getByText("Imorgon"), { key: "Escape" });
    expect(menu()).toBeNull();
    expect(outerKeys).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(outerKeys).toHaveBeenCalledWith("Escape");
  });
});

describe("ContextMenu", () => {
  function Host({ onStäng }: { onStäng: () => void }) {
    const [open, setOpen] = useState(true);
    return (
      <div>
        <div id="lista" style={{ overflow: "auto" }}>
          rader
        </div>
        {open ? (
          <ContextMenu
            punkt={{ x: 40, y: 50 }}
            onStäng={() => {
              onStäng();
              setOpen(false);
            }}
          >
            {(close) => (
              <div id="innehall" style={{ overflow: "auto" }}>
                <button type="button" className="menu-item" onClick={close}>
                  Ta bort
                </button>
              </div>
            )}
          </ContextMenu>
        ) : null}
      </div>
    );
  }

  let onStäng: ReturnType<typeof vi.fn<() => void>>;
  beforeEach(async () => {
    onStäng = vi.fn();
    render(<Host onStäng={onStäng} />);
    await tick();
  });

  it("stands at the point above everything, outside the page's own tree", () => {
    const menu = screen.getByRole("menu");
    expect(menu.parentElement).toBe(document.body);
    expect(menu.className).toBe("menu context-menu");
  });

  it.each([
    ["a press outside", () => fireEvent.pointerDown(document.getElementById("lista")!)],
    ["Escape", () => fireEvent.keyDown(screen.getByText("Ta bort"), { key: "Escape" })],
    ["scrolling the list under it", () => fireEvent.scroll(document.getElementById("lista")!)],
    ["resizing the window", () => fireEvent(window, new Event("resize"))],
    ["leaving the window", () => fireEvent(window, new Event("blur"))],
    ["its own item", () => fireEvent.click(screen.getByText("Ta bort"))],
  ])("closes on %s", (_, action) => {
    act(action);
    expect(onStäng).toHaveBeenCalledOnce();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("stays open on a press or scrolling inside it, and opens no system menu", () => {
    act(() => {
      fireEvent.pointerDown(screen.getByText("Ta bort"));
      fireEvent.scroll(document.getElementById("innehall")!);
    });
    expect(onStäng).not.toHaveBeenCalled();
    const request = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    screen.getByText("Ta bort").dispatchEvent(request);
    expect(request.defaultPrevented).toBe(true);
  });
});

describe("the keyboard in menus", () => {
  const focused = () => document.activeElement?.textContent;

  it("moves among a popover's entries with the arrows, skipping disabled ones, and Escape returns to the trigger", async () => {
    render(
      <Popover label="Flytta">
        {(close) => (
          <>
            <MenuItem icon="inbox" onChoose={close}>
              Inkorg
            </MenuItem>
            <MenuItem current onChoose={close}>
              Idag
            </MenuItem>
            <MenuSeparator />
            <MenuItem disabled onChoose={close}>
              Loggbok
            </MenuItem>
            <MenuItem onChoose={close}>Någon gång</MenuItem>
          </>
        )}
      </Popover>,
    );
    const trigger = screen.getByRole("button", { name: "Flytta" });
    fireEvent.click(trigger);
    await tick();
    const menu = screen.getByRole("menu");
    expect(screen.getByRole("menuitemradio", { name: "Idag" }).getAttribute("aria-checked")).toBe("true");
    const key = (name: string) => fireEvent.keyDown(document.activeElement ?? menu, { key: name });
    act(() => {
      screen.getByRole("menuitem", { name: "Inkorg" }).focus();
    });
    key("ArrowDown");
    expect(focused()).toBe("Idag");
    key("ArrowDown");
    expect(focused()).toBe("Någon gång");
    key("ArrowDown");
    expect(focused()).toBe("Inkorg");
    key("ArrowUp");
    expect(focused()).toBe("Någon gång");
    key("Home");
    expect(focused()).toBe("Inkorg");
    act(() => key("Escape"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it("a context menu takes the focus on its first entry and gives it back when it closes", async () => {
    function Row() {
      const [open, setOpen] = useState(false);
      return (
        <div>
          <button type="button" onClick={() => setOpen(true)}>
            Rad
          </button>
          {open ? (
            <ContextMenu punkt={{ x: 10, y: 10 }} onStäng={() => setOpen(false)}>
              {(close) => (
                <>
                  <MenuItem onChoose={close}>Byt namn</MenuItem>
                  <MenuItem onChoose={close}>Ta bort</MenuItem>
                </>
              )}
            </ContextMenu>
          ) : null}
        </div>
      );
    }
    render(<Row />);
    const row = screen.getByRole("button", { name: "Rad" });
    act(() => row.focus());
    act(() => fireEvent.click(row));
    await tick();
    expect(focused()).toBe("Byt namn");
    act(() => {
      fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    });
    expect(focused()).toBe("Ta bort");
    act(() => fireEvent.click(document.activeElement!));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(row);
  });
});
