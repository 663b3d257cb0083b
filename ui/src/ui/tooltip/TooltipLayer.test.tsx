// @vitest-environment happy-dom
// Which element the window's tooltip follows, and when it goes away.

import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { TooltipLayer } from "./TooltipLayer";
import { tipOnly, tipProps } from "./tips";

function Page() {
  return (
    <div>
      <button id="ny" {...tipProps("Ny uppgift")}>
        <svg id="ny-ikon" />
      </button>
      <div id="rad" {...tipOnly("Radens tips")}>
        <span id="rad-text">text</span>
        <span id="tyst" data-tip="">
          <b id="tyst-inre">inget tips här</b>
        </span>
      </div>
      <button id="vanlig">Vanlig</button>
      <TooltipLayer />
    </div>
  );
}

const tip = () => document.querySelector(".tooltip");
const $ = (id: string) => document.getElementById(id)!;
const over = (id: string, pointerType = "mouse") => act(() => fireEvent.pointerOver($(id), { pointerType }));

beforeEach(() => {
  render(<Page />);
});

afterEach(() => {
  cleanup();
});

describe("TooltipLayer", () => {
  it("shows the text of the nearest element with a tip under the pointer, hidden from assistive technology", () => {
    over("ny-ikon");
    expect(tip()?.textContent).toBe("Ny uppgift");
    expect(tip()?.getAttribute("aria-hidden")).toBe("true");
    over("rad-text");
    expect(tip()?.textContent).toBe("Radens tips");
  });

  it("an empty tip hides its ancestors' tips too", () => {
    over("tyst-inre");
    expect(tip()).toBeNull();
  });

  it("moving within the same target keeps the same tooltip; a new target makes a new one", () => {
    over("ny");
    const first = tip();
    over("ny-ikon");
    expect(tip()).toBe(first);
    over("rad-text");
    over("ny");
    expect(tip()).not.toBe(first);
  });

  it.each([
    ["a press", () => fireEvent.pointerDown($("ny"))],
    ["the pointer leaving the window", () => fireEvent.pointerOut($("ny"), { relatedTarget: null })],
    ["scrolling anywhere", () => fireEvent.scroll($("rad"))],
    ["resizing the window", () => fireEvent(window, new Event("resize"))],
    ["the window losing the focus", () => fireEvent(window, new Event("blur"))],
  ])("%s hides it", (_, hide) => {
    over("ny");
    expect(tip()).not.toBeNull();
    act(hide);
    expect(tip()).toBeNull();
  });

  it("touch shows none", () => {
    over("ny", "touch");
    expect(tip()).toBeNull();
  });

  it("keyboard focus shows the tooltip, focus by a press does not; leaving the target hides it", () => {
    act(() => {
      fireEvent.keyDown(document.body, { key: "Tab" });
      $("ny").focus();
    });
    expect(tip()?.textContent).toBe("Ny uppgift");
    act(() => $("vanlig").focus());
    expect(tip()).toBeNull();

    act(() => {
      fireEvent.pointerDown($("ny"));
      $("ny").focus();
    });
    expect(tip()).toBeNull();
  });

  it("shows the text as text", () => {
    $("vanlig").setAttribute("data-tip", "<b>fet</b>");
    over("vanlig");
    expect(tip()?.textContent).toBe("<b>fet</b>");
    expect(tip()?.querySelector("b")).toBeNull();
  });
});
