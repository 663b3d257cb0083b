// @vitest-environment happy-dom
// Initials, and the photo cache: one request per user however many avatars
// ask, a failure kept as no photo until the cache is emptied, and an answer
// for an earlier user never shown.

import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../../bridge";
import { createFakeTransport, type FakeTransport } from "../../test/fakeTransport";
import { clearPhotoCache, initials } from "./avatar";
import { Avatar } from "./Avatar";

const PHOTO = "data:image/png;base64,iVBORw0KGgo=";

describe("initials", () => {
  it.each([
    ["Anna Maria Berg", "AB"],
    ["anna", "A"],
    ["  örjan   ek ", "ÖE"],
    ["", "?"],
    ["   ", "?"],
    [null, "?"],
    ["😀 Glad", "😀G"],
  ])("%j → %s", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe("Avatar and the photo cache", () => {
  let fake: FakeTransport;
  let answers: Map<string, () => unknown>;
  let release: Map<string, (value: unknown) => void>;

  beforeEach(() => {
    clearPhotoCache();
    answers = new Map();
    release = new Map();
    fake = createFakeTransport("main", {
      graph_photo: (args) => {
        const oid = String(args?.oid);
        const answer = answers.get(oid);
        if (answer) return answer();
        return new Promise((resolve) => release.set(oid, resolve));
      },
    });
    setTransport(fake);
  });

  afterEach(() => {
    setTransport(null);
    cleanup();
  });

  const photoRequests = () => fake.calls.filter((c) => c.cmd === "graph_photo").map((c) => c.args?.oid);
  const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

  it("asks once per user however many avatars show them, and shows the photo in all", async () => {
    answers.set("u1", () => PHOTO);
    const { container } = render(
      <div>
        <Avatar oid="u1" namn="Anna Berg" />
        <Avatar oid="u1" namn="Anna Berg" tip="Anna Berg" />
        <Avatar oid="u1" namn="Anna Berg" />
      </div>,
    );
    await settle();
    expect(photoRequests()).toEqual(["u1"]);
    expect([...container.querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual([PHOTO, PHOTO, PHOTO]);
    expect(container.querySelectorAll(".avatar")[1]!.getAttribute("data-tip")).toBe("Anna Berg");
    expect(container.querySelectorAll(".avatar")[1]!.hasAttribute("aria-label")).toBe(false);
  });

  it("keeps a failure as no photo, showing initials, until the cache is emptied", async () => {
    answers.set("u2", () => {
      throw "Graph svarade 503";
    });
    const first = render(<Avatar oid="u2" namn="Bo Ek" />);
    await settle();
    expect(first.container.textContent).toBe("BE");
    render(<Avatar oid="u2" namn="Bo Ek" />);
    await settle();
    expect(photoRequests()).toEqual(["u2"]);

    clearPhotoCache();
    answers.set("u2", () => PHOTO);
    const again = render(<Avatar oid="u2" namn="Bo Ek" />);
    await settle();
    expect(photoRequests()).toEqual(["u2", "u2"]);
    expect(again.container.querySelector("img")?.getAttribute("src")).toBe(PHOTO);
  });

  it("drops an answer that arrives after the user changed", async () => {
    answers.set("ny", () => null);
    const { container, rerender } = render(<Avatar oid="gammal" namn="Gammal Person" />);
    rerender(<Avatar oid="ny" namn="Ny Person" />);
    await settle();
    release.get("gammal")!(PHOTO);
    await settle();
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe("NP");
  });

  it("without an oid asks for nothing; an address that is not an inline image is no photo", async () => {
    answers.set("u3", () => "https://example.se/bild.png");
    const none = render(<Avatar namn="" />);
    const remote = render(<Avatar oid="u3" namn="Ca Di" />);
    await settle();
    expect(photoRequests()).toEqual(["u3"]);
    expect(none.container.textContent).toBe("?");
    expect(remote.container.querySelector("img")).toBeNull();
  });
});
